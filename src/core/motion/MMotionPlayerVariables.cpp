// Parameters and variables of a motion player.

#include <algorithm>
#include <cmath>

#include "src/core/motion/MMotionPlayer.h"

float MMotionPlayer::MapParameterValue(const MMotionParameter& parameter, float v)
{
    if (parameter.rangeBegin == parameter.rangeEnd || !(parameter.division > 0.0f) || !std::isfinite(v))
        return 0.0f;
    const float x = parameter.discretization ? std::trunc(v) : v;
    const float lo = std::min(parameter.rangeBegin, parameter.rangeEnd);
    const float hi = std::max(parameter.rangeBegin, parameter.rangeEnd);
    const float clamped = std::min(std::max(x, lo), hi);
    const float value =
        (clamped - parameter.rangeBegin) * parameter.division / (parameter.rangeEnd - parameter.rangeBegin);
    // A range too wide for single precision can still overflow; such a value means nothing.
    return std::isfinite(value) ? value : 0.0f;
}

void MMotionPlayer::ReadParameters(const PSBValueRef& list)
{
    const uint32_t count = list.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const PSBValueRef entry = list.Item(i);
        auto parameter = std::make_unique<MMotionParameter>();
        parameter->id = entry.GetKey("id").ToString();
        parameter->discretization = entry.GetKey("discretization").ToBool();
        parameter->rangeBegin = entry.GetKey("rangeBegin").ToFloat();
        parameter->rangeEnd = entry.GetKey("rangeEnd").ToFloat();
        parameter->division = entry.GetKey("division").ToFloat();
        parameter->value = MapParameterValue(*parameter, InheritedVariableValue(parameter->id));
        parameter->flags = 0;
        m_parameters.push_back(std::move(parameter));
    }
}

void MMotionPlayer::RegisterParameters()
{
    for (MMotionPlayer* player = this; player; player = player->m_parentPlayer)
        for (const auto& parameter : m_parameters)
            player->m_parametersById.emplace(parameter->id, parameter.get());
}

void MMotionPlayer::UnregisterParameters()
{
    for (MMotionPlayer* player = this; player; player = player->m_parentPlayer) {
        for (const auto& parameter : m_parameters) {
            auto [first, last] = player->m_parametersById.equal_range(parameter->id);
            for (auto it = first; it != last; ++it) {
                if (it->second == parameter.get()) {
                    player->m_parametersById.erase(it);
                    break;
                }
            }
        }
    }
}

namespace {
// Whether node `index` of `parent` owns `child` (as its nested player or one of its particles).
bool NodeOwnsPlayer(const MMotionLayerNode& node, const MMotionPlayer* child)
{
    if (node.NestedPlayer() == child)
        return child != nullptr;
    if (const MMotionParticlePayload* particles = node.As<MMotionParticlePayload>())
        for (const MMotionParticle& particle : particles->particles)
            if (particle.player.get() == child)
                return true;
    return false;
}
} // namespace

float MMotionPlayer::InheritedVariableValue(const std::string& id) const
{
    for (const MMotionPlayer* player = this; player; player = player->m_parentPlayer) {
        auto value = player->m_variableValues.find(id);
        if (value != player->m_variableValues.end())
            return value->second;
        const MMotionPlayer* parent = player->m_parentPlayer;
        if (!parent)
            break;
        const std::string suffix = "::" + id;
        for (const auto& [key, scoped] : parent->m_scopedVariables) {
            if (key.find(suffix) == std::string::npos)
                continue;
            for (int32_t index : scoped.nodes)
                if (index > 0 && static_cast<size_t>(index) < parent->m_nodes.size() &&
                    NodeOwnsPlayer(parent->m_nodes[index], player))
                    return scoped.value;
        }
    }
    return 0.0f;
}

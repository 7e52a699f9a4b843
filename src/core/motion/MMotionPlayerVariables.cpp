// Parameters and variables of a motion player.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionText.h"

// Maps v from [rangeBegin, rangeEnd] onto [0, division], truncating first when discretized and
// clamping to the range. Example: range 10..20, division 5: v = 14 gives 4 * 5 / 10 = 2, and v =
// 30 clamps to 20 and gives 5. A reversed range 20..10 maps 14 to 3. An empty range, a division
// that is not positive or is NaN, and a non-finite v all give 0.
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
        // The starting value is the nearest variable set on this player or an ancestor, mapped as
        // any later set would be.
        parameter->value = MapParameterValue(*parameter, InheritedVariableValue(parameter->id));
        parameter->flags = 0;
        m_parameters.push_back(std::move(parameter));
    }
}

// Publishes each of this player's parameters in its own id map and in every ancestor's.
// SetParameterValue on any ancestor then reaches it. The maps hold several entries per id and are
// read with equal_range.
void MMotionPlayer::RegisterParameters()
{
    for (MMotionPlayer* player = this; player; player = player->m_parentPlayer)
        for (const auto& parameter : m_parameters)
            player->m_parametersById.emplace(parameter->id, parameter.get());
}

// Each id's entries are walked once a player, whatever the number of parameters sharing it (a
// clip may name one parameter object many times).
void MMotionPlayer::UnregisterParameters()
{
    if (m_parameters.empty())
        return;
    std::vector<const MMotionParameter*> own;
    std::vector<const std::string*> ids;
    for (const auto& parameter : m_parameters) {
        own.push_back(parameter.get());
        ids.push_back(&parameter->id);
    }
    // Sorted so each map entry can be tested for ownership by binary search. Only entries that
    // point at this player's own parameters are erased; other players' parameters with the same id
    // stay.
    std::sort(own.begin(), own.end());
    std::sort(ids.begin(), ids.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    // Duplicate ids are dropped, so each id's range is walked once per player.
    ids.erase(std::unique(ids.begin(), ids.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
              ids.end());
    for (MMotionPlayer* player = this; player; player = player->m_parentPlayer) {
        for (const std::string* id : ids) {
            auto [it, last] = player->m_parametersById.equal_range(*id);
            // erase returns the following iterator, so the walk never advances an erased one.
            while (it != last)
                it = std::binary_search(own.begin(), own.end(), it->second) ? player->m_parametersById.erase(it)
                                                                            : std::next(it);
        }
    }
}

namespace {
// Whether node `index` of `parent` owns `child` (as its nested player or one of its particles).
bool NodeOwnsPlayer(const MMotionLayerNode& node, const MMotionPlayer* child)
{
    // A null child matches no node, not even a node that has no nested player.
    if (node.NestedPlayer() == child)
        return child != nullptr;
    if (const MMotionParticlePayload* particles = node.As<MMotionParticlePayload>())
        for (const MMotionParticle& particle : particles->particles)
            if (particle.player.get() == child)
                return true;
    return false;
}
} // namespace

// Walks from this player to the root. At each level a plain variable of that player wins; failing
// that, a scoped variable of the parent wins if its key contains "::id" and one of its resolved
// nodes owns this level's player. A name matched nowhere gives 0.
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

bool MMotionPlayer::SplitScopedName(const std::string& name, std::string* variable, std::string* scope)
{
    // Splits at the last "::", or at the last '/' when there is none. "a/b::v" gives scope "a/b"
    // and variable "v", and "a/b" gives scope "a" and variable "b". A name with neither separator
    // is not scoped.
    size_t at = name.rfind("::");
    size_t length = 2;
    if (at == std::string::npos) {
        at = name.rfind('/');
        length = 1;
    }
    if (at == std::string::npos)
        return false;
    *scope = name.substr(0, at);
    *variable = name.substr(at + length);
    return true;
}

void MMotionPlayer::SetParameterValue(const std::string& id, int32_t flags, float value)
{
    // Sets each parameter registered under the id, including those that descendant players
    // registered upward into this map.
    auto [first, last] = m_parametersById.equal_range(id);
    for (auto it = first; it != last; ++it) {
        it->second->flags = flags;
        it->second->value = MapParameterValue(*it->second, value);
    }
}

// Node i matches when the path's labels are a chain of directly nested layers ending at node i
// or at one of its ancestors (the root's label is never part of it).
void MMotionPlayer::ResolveScopedVariable(MMotionScopedVariable& entry)
{
    // The node list is rebuilt only while resolvePending is nonzero, which makes repeated calls
    // cheap until the flag is set again.
    if (entry.resolvePending == 0.0f)
        return;
    entry.resolvePending = 0.0f;
    entry.nodes.clear();
    const size_t length = entry.path.size();
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const int32_t type = m_nodes[i].type;
        if (type != kMotionLayerMotion && type != kMotionLayerParticle)
            continue;
        // The window keeps at most `length` labels, from the node reached so far down toward node
        // i. It is compared after each climb. Example: path {"a","b"} and node i "c" under "b"
        // under "a" gives {c}, then {b,c}, then {a,b} with "c" dropped, which matches.
        std::vector<std::string> window;
        for (size_t current = i;;) {
            window.insert(window.begin(), m_nodes[current].label);
            if (window.size() > length)
                window.pop_back();
            if (window == entry.path) {
                entry.nodes.push_back(static_cast<int32_t>(i));
                break;
            }
            const int32_t parent = m_nodes[current].parent;
            // A parent of 0 or below ends the climb before the root's label is added.
            if (parent <= 0)
                break;
            current = static_cast<size_t>(parent);
        }
    }
}

void MMotionPlayer::SetVariable(const std::string& name, int32_t flags, float value)
{
    // Non-finite values are stored as 0.
    if (!std::isfinite(value))
        value = 0.0f;
    std::string variable, scope;
    if (!SplitScopedName(name, &variable, &scope)) {
        m_variableValues[name] = value;
        SetParameterValue(name, flags, value);
        return;
    }
    // Both separators lead to the same key, so "a/b/v" and "a/b::v" share one entry.
    const std::string key = scope + "::" + variable;
    auto found = m_scopedVariables.find(key);
    if (found == m_scopedVariables.end()) {
        MMotionScopedVariable entry;
        // Each path piece is trimmed of blanks, so "a / b" matches labels "a" and "b".
        for (const std::string& piece : MotionSplitText(scope, "/"))
            entry.path.push_back(MotionTrimBlanks(piece));
        found = m_scopedVariables.emplace(key, std::move(entry)).first;
    }
    MMotionScopedVariable& entry = found->second;
    entry.value = value;
    ResolveScopedVariable(entry);
    // The value reaches the players of each matching node: its nested player, or the player of
    // each particle that has one.
    for (int32_t index : entry.nodes) {
        MMotionLayerNode& node = m_nodes[index];
        if (MMotionPlayer* nested = node.NestedPlayer())
            nested->SetParameterValue(variable, flags, value);
        else if (MMotionParticlePayload* particles = node.As<MMotionParticlePayload>())
            for (MMotionParticle& particle : particles->particles)
                if (particle.player)
                    particle.player->SetParameterValue(variable, flags, value);
    }
}

// Only values stored by SetVariable are read; a name never set gives 0.
float MMotionPlayer::GetVariable(const std::string& name) const
{
    std::string variable, scope;
    if (!SplitScopedName(name, &variable, &scope)) {
        auto found = m_variableValues.find(name);
        return found == m_variableValues.end() ? 0.0f : found->second;
    }
    auto found = m_scopedVariables.find(scope + "::" + variable);
    return found == m_scopedVariables.end() ? 0.0f : found->second.value;
}

void MMotionPlayer::GetVariableKeys(std::vector<std::string>* out) const
{
    out->clear();
    // The keys come from the registered parameters, so an id appears once for each entry under it.
    for (const auto& [id, parameter] : m_parametersById)
        out->push_back(id);
}

// Searches this player and its children depth first for parameters named `name` and joins their
// ranges. It returns false when none is found (max stays -FLT_MAX) or when every range is a single
// point.
bool MMotionPlayer::GetVariableRange(const std::string& name, float* min, float* max) const
{
    *min = FLT_MAX;
    *max = -FLT_MAX;
    std::vector<const MMotionPlayer*> pending = {this};
    while (!pending.empty()) {
        const MMotionPlayer* player = pending.back();
        pending.pop_back();
        for (const auto& parameter : player->m_parameters) {
            if (parameter->id != name)
                continue;
            *min = std::min({*min, parameter->rangeBegin, parameter->rangeEnd});
            *max = std::max({*max, parameter->rangeBegin, parameter->rangeEnd});
        }
        std::vector<MMotionPlayer*> children;
        player->CollectChildPlayers(&children);
        // Children are pushed in reverse, so they are popped in the order they were collected.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return *max > *min;
}

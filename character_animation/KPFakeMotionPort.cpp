/*
 * Implements the recording fake. Each setter first stores its argument in the matching public
 * field, then hands one entry to Log, which appends it to `writes` only while recordWrites is on.
 * The getters answer from the maps and lists the test fills in. WritesOf and LastWritten scan the
 * log afterwards.
 */
#include "character_animation/KPFakeMotionPort.h"

#include <limits>

namespace kinra {

void KPFakeMotionPort::Log(Write::Kind kind, const std::string& name, float value)
{
    if (recordWrites)
        writes.push_back({kind, name, value});
}

std::unique_ptr<KPMotionPort> KPFakeMotionPort::Clone() const
{
    // The copy takes every field, including the cloneCount pointer, so source and copy count into
    // one shared int. Only its own log and draw list start empty.
    auto copy = std::make_unique<KPFakeMotionPort>(*this);
    copy->writes.clear();
    copy->draws.clear();
    ++*cloneCount;
    return copy;
}

void KPFakeMotionPort::SetChara(const std::string& name, int32_t /*flags*/)
{
    chara = name;
    Log(Write::kChara, name, 0.0f);
}

void KPFakeMotionPort::Play(const std::string& name, int32_t /*flags*/)
{
    motion = name;
    Log(Write::kPlay, name, 0.0f);
}

void KPFakeMotionPort::Progress(float dt)
{
    time += dt;
    ++progressCalls;
    Log(Write::kProgress, "", dt);
}

void KPFakeMotionPort::SetVariable(const std::string& name, float value)
{
    variables[name] = value;
    Log(Write::kVariable, name, value);
}

float KPFakeMotionPort::GetVariable(const std::string& name) const
{
    auto it = variables.find(name);
    // An unset variable reads as 0. LastWritten reports NaN for the same case.
    return it == variables.end() ? 0.0f : it->second;
}

bool KPFakeMotionPort::GetVariableRange(const std::string& name, float* min, float* max) const
{
    auto it = ranges.find(name);
    if (it == ranges.end())
        return false;
    *min = it->second.first;
    *max = it->second.second;
    // A stored pair such as (1, 1) still fills min and max but returns false, because an empty
    // range counts as no range.
    return *max > *min;
}

void KPFakeMotionPort::GetLayerNames(std::vector<std::string>* out, const std::string& prefix)
{
    out->clear();
    // An empty prefix matches every name. A name shorter than the prefix, such as "ey" against
    // "eye", never matches.
    for (const std::string& name : layerNames)
        if (name.compare(0, prefix.size(), prefix) == 0)
            out->push_back(name);
}

bool KPFakeMotionPort::FindLayerShape(const std::string& name, MotionShape* out)
{
    auto it = shapes.find(name);
    if (it == shapes.end())
        return false;
    *out = it->second;
    return true;
}

void KPFakeMotionPort::SetRoot(const KPRootTransform& value)
{
    root = value;
    ++rootChanges;
    // Only the root's x reaches the log. Read `root` for the other fields. rootChanges counts even
    // with recording off.
    Log(Write::kRoot, "", value.x);
}

void KPFakeMotionPort::SetColor(uint32_t value)
{
    color = value;
    // A float keeps 24 bits of mantissa, so a large colour word can round in the log. Compare
    // `color` when the exact value matters.
    Log(Write::kColor, "", static_cast<float>(value));
}

void KPFakeMotionPort::SelectByAngle(float degrees, int32_t /*flags*/)
{
    selectionAngle = degrees;
    Log(Write::kSelect, "", degrees);
}

void KPFakeMotionPort::SetColorFilter(int32_t type, uint32_t value)
{
    colorFilterType = type;
    colorFilterValue = value;
    // Only the filter type is logged. The filter value is kept in colorFilterValue.
    Log(Write::kColorFilter, "", static_cast<float>(type));
}

void KPFakeMotionPort::SetMeshDivisionRatio(float ratio)
{
    meshDivisionRatio = ratio;
    Log(Write::kMeshRatio, "", ratio);
}

// Draws go to `draws`, not to the write log, and are kept even when recordWrites is off.
void KPFakeMotionPort::BuildDrawList(uint32_t parentColor) { draws.push_back(parentColor); }

std::vector<KPFakeMotionPort::Write> KPFakeMotionPort::WritesOf(Write::Kind kind) const
{
    std::vector<Write> out;
    for (const Write& write : writes)
        if (write.kind == kind)
            out.push_back(write);
    return out;
}

float KPFakeMotionPort::LastWritten(const std::string& name) const
{
    // The scan runs from the newest entry, so the latest kVariable write wins. Chara or play
    // entries with the same name are skipped.
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
        if (it->kind == Write::kVariable && it->name == name)
            return it->value;
    // NaN tells "never written" apart from a write of 0. Test it with std::isnan, since NaN never
    // compares equal.
    return std::numeric_limits<float>::quiet_NaN();
}

} // namespace kinra

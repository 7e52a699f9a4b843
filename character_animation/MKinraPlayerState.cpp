// The state copy: one character continues where another stands, matched by names.
#include <algorithm>

#include "character_animation/MKinraPlayer.h"

using namespace kinra;

namespace {
// The whole eased state goes through a state record, so the target resumes at the same point of
// its easing.
void CopyTransition(const KPTransitionControl& source, KPTransitionControl& target)
{
    KPTransitionState record;
    source.GetState(&record);
    target.SetState(record);
}

// The first entry of `list` whose label equals `label`, or null.
template <class Entry>
Entry* FindByLabel(std::vector<Entry>& list, const std::string& label)
{
    // Only the first entry with the label is found.
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& entry) { return entry.label == label; });
    return it == list.end() ? nullptr : &*it;
}
} // namespace

void MKinraPlayer::AssignState(const MKinraPlayer& source)
{
    // A copy onto itself returns at once, before the timeline calls below change the state it
    // would read.
    if (&source == this)
        return;
    // 1. Scalars.
    m_bustScale = source.m_bustScale;
    // m_baseScale, m_inverseScale and m_mirrored are not copied: they come from this player's own
    // document.
    m_hairScale = source.m_hairScale;
    m_partsScale = source.m_partsScale;
    m_queuing = source.m_queuing;
    m_roundRobinCount = source.m_roundRobinCount;
    m_roundRobinPhase = source.m_roundRobinPhase;
    m_roundRobinCounter = source.m_roundRobinCounter;
    m_accumulatedTime = source.m_accumulatedTime;
    m_stereoEnabled = source.m_stereoEnabled;
    m_stereoParameters[0] = source.m_stereoParameters[0];
    m_stereoParameters[1] = source.m_stereoParameters[1];
    m_selectedMotionPlayer = source.m_selectedMotionPlayer;
    m_stereoPlayerCount = source.m_stereoPlayerCount;
    // The copy marks stereovision dirty whatever the source's flag, so it is rebuilt for this
    // player's own motion players.
    m_stereoDirty = true;

    // 2. Wind: started again from the source's numbers when the source has a wind; a source
    // without one leaves the copy's wind as it is (restarting from stale numbers would blow a
    // wind nobody asked for).
    if (source.m_wind) {
        std::copy(std::begin(source.m_windParameters), std::end(source.m_windParameters), m_windParameters);
        // The five stored numbers are passed to StartWind in its parameter order.
        StartWind(m_windParameters[0], m_windParameters[1], m_windParameters[2], m_windParameters[3],
                  m_windParameters[4]);
    }

    // 3. Whole-state copies.
    CopyTransition(*source.m_coord, *m_coord);
    // Both players' transform controls are dereferenced without a check, so both players must have
    // been through Setup.
    CopyTransition(*source.m_scale, *m_scale);
    CopyTransition(*source.m_color, *m_color);
    // The rotation controls exchange their state directly rather than through a record.
    m_rotation->SetState(source.m_rotation->GetState());
    CopyTransition(*source.m_filterAmount, *m_filterAmount);
    for (int i = 0; i < 3; ++i)
        CopyTransition(*source.m_bodyVelocity[i], *m_bodyVelocity[i]);
    m_bodyRotation->SetState(source.m_bodyRotation->GetState());

    // 4.-8. Controls matched by label.
    for (const KPEyeEntry& entry : source.m_eyes)
        if (KPEyeEntry* target = FindByLabel(m_eyes, entry.label))
            target->control->CopyMovementFrom(*entry.control);
    // Controls are matched by label. A control with no counterpart in the source keeps its own
    // movement, and a source-only label is ignored.
    for (const KPEyebrowEntry& entry : source.m_eyebrows)
        if (KPEyebrowEntry* target = FindByLabel(m_eyebrows, entry.label))
            target->control->CopyMovementFrom(*entry.control);
    for (const KPMouthEntry& entry : source.m_mouths)
        if (KPMouthEntry* target = FindByLabel(m_mouths, entry.label))
            target->control->CopyMovementFrom(*entry.control);
    for (const KPSelectorEntry& entry : source.m_selectors)
        if (KPSelectorEntry* target = FindByLabel(m_selectors, entry.label))
            target->control->CopyMovementFrom(*entry.control);
    for (const KPTransitionEntry& entry : source.m_transitions)
        if (KPTransitionEntry* target = FindByLabel(m_transitions, entry.label))
            CopyTransition(*entry.control, *target->control);

    // 9. Timelines.
    StopTimeline("");
    // Every timeline the source is playing and that both players know is started with the source's
    // flags and then seeked to its time. A label missing on either side is skipped.
    for (const std::string& label : source.m_playingTimelines) {
        auto from = source.m_timelines.find(label);
        auto to = m_timelines.find(label);
        if (from == source.m_timelines.end() || to == m_timelines.end())
            continue;
        PlayTimeline(label, from->second->playFlags);
        SeekTimeline(label, from->second->time);
        to->second->stopWhenFaded = from->second->stopWhenFaded;
        // The blend ratio is copied whole, so a fade in progress continues at the same point.
        CopyTransition(from->second->blendRatio, to->second->blendRatio);
    }
}

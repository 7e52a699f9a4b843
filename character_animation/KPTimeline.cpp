// Character timelines: declared by the document, read at their first play, stepped by the player
// with the whole frame time before its controls.
#include "character_animation/KPTimeline.h"

#include <algorithm>
#include <cmath>

#include "character_animation/KPControls.h"
#include "character_animation/MKinraPlayer.h"
#include "src/core/base/DebugLog.h"

using namespace kinra;

namespace {
// Maps NaN and both infinities to 0. Every time read from the document goes through it, and so
// does the step length in StepTimelines, so later sums and comparisons stay finite.
float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// How long a pass's difference timeline takes to fade out, in frames.
constexpr float kPassFade = 20.0f;
} // namespace

// Registers each declared timeline under its label in the main or the difference label list. Its
// tracks are not read here but at its first play. Each item takes one document object before
// anything is kept, and the first refusal leaves out that item and every later one.
void MKinraPlayer::LoadTimelineControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        const std::string label = item.GetKey("label").ToString();
        if (!TakeDocumentObjects(1, "timelineControl"))
            return;
        PSBValueRef diff;
        const bool difference = item.FindKey("diff", &diff) && diff.ToBool();
        (difference ? m_diffTimelineLabels : m_mainTimelineLabels).push_back(label);
        // A label declared twice is listed twice, but the timeline made from its first item is
        // kept.
        if (m_timelines.find(label) == m_timelines.end())
            m_timelines.emplace(label, std::make_unique<KPTimeline>(item));
    }
}

// Reads the loop bounds, last time and tracks of a timeline at its first play, then marks it
// loaded so later plays reuse what was read.
void MKinraPlayer::LoadTimeline(KPTimeline& timeline)
{
    const PSBValueRef& source = timeline.source;
    timeline.tracks.clear();
    timeline.loopBegin = FiniteOrZero(source.GetKey("loopBegin").ToFloat());
    timeline.loopEnd = FiniteOrZero(source.GetKey("loopEnd").ToFloat());
    // A negative last time is replaced below by the greatest key time. For example, -1 with keys
    // at 0, 30 and 60 gives 60.
    timeline.lastTime = FiniteOrZero(source.GetKey("lastTime").ToFloat());
    float greatest = 0.0f;
    const PSBValueRef variables = source.GetKey("variableList");
    // The whole timeline is counted before any of it is made: one past the count plays nothing.
    uint64_t objects = 0;
    // Each variable counts once for itself plus once per frame. Counting stops as soon as the
    // total passes the limit, so a huge list is not walked to its end.
    for (uint32_t i = 0; i < variables.Count() && objects <= kMostDocumentObjects; ++i)
        objects += 1 + uint64_t(variables.Item(i).GetKey("frameList").Count());
    // When the budget refuses, no track is made, yet the timeline is still marked loaded and plays
    // with no tracks.
    const uint32_t made = TakeDocumentObjects(objects, "timelineControl") ? variables.Count() : 0;
    for (uint32_t i = 0; i < made; ++i) {
        const PSBValueRef variable = variables.Item(i);
        KPTimelineTrack track;
        track.label = variable.GetKey("label").ToString();
        track.instant = m_instantVariables.count(track.label) != 0;
        const PSBValueRef frames = variable.GetKey("frameList");
        for (uint32_t j = 0; j < frames.Count(); ++j) {
            const PSBValueRef frame = frames.Item(j);
            KPTimelineKey key;
            key.time = FiniteOrZero(frame.GetKey("time").ToFloat());
            // A frame of type 0 carries no value. It still holds a position and counts toward the
            // greatest time, but applying it sets nothing.
            key.hasContent = frame.GetKey("type").ToInt() != 0;
            if (key.hasContent) {
                const PSBValueRef content = frame.GetKey("content");
                key.value = content.GetKey("value").ToFloat();
                key.easing = FiniteOrZero(content.GetKey("easing").ToFloat());
            }
            greatest = std::max(greatest, key.time);
            track.keys.push_back(key);
        }
        // Dropping keyless tracks lets SeekTimeline read keys.front() and AdvanceTimeline read
        // keys[k + 1] without checking for empty.
        if (!track.keys.empty())
            timeline.tracks.push_back(std::move(track));
    }
    if (timeline.lastTime < 0.0f)
        timeline.lastTime = greatest;
    // A loop that ends where it begins (or before) would wrap forever: it plays once instead.
    if (timeline.loopBegin >= 0.0f && !(timeline.loopEnd > timeline.loopBegin) && MayWarnOfItem())
        DebugLog(1, __FILE__, __LINE__, __func__,
                 "kinra: timeline '%s' loops from %g to %g, which is no loop; it plays once.\n",
                 ShownInLog(source.GetKey("label").ToString()).c_str(), timeline.loopBegin, timeline.loopEnd);
    // SeekTimeline sets the real positions right after this, when PlayTimeline starts the
    // timeline.
    timeline.positions.assign(timeline.tracks.size(), 0);
    timeline.loaded = true;
}

// Sets the blend ratio to 1 at once and stores the flags. For a difference play, each non-instant
// track gets a one-value control, made the first time, whose old difference is snapped to 0.
void MKinraPlayer::StartTimeline(KPTimeline& timeline, uint32_t flags)
{
    const float one = 1.0f;
    const float zero = 0.0f;
    timeline.blendRatio.SetTarget(&one, false, 0.0f, 1.0f);
    timeline.stopWhenFaded = false;
    timeline.playFlags = flags;
    if (!(flags & kTimelineDifference))
        return;
    for (KPTimelineTrack& track : timeline.tracks) {
        if (track.instant)
            continue;
        if (!track.difference)
            track.difference = std::make_unique<KPTransitionControl>(1);
        track.difference->SetTarget(&zero, false, 0.0f, 1.0f);
    }
}

// Sends one key's value either to the track's difference control or to the variable itself. The
// time it gets is measured from `time`. For example, with a key at 10, the next at 30 and time 10,
// d is 19, so the value lands at frame 29. A seek to 25 gives d = 4, and any time later than that
// gives 0.
void MKinraPlayer::ApplyTimelineKey(const KPTimeline& timeline, KPTimelineTrack& track, size_t key, float time)
{
    const KPTimelineKey& k = track.keys[key];
    // The value arrives one frame before the next key; the last key has none to wait for and
    // lands at once.
    const float d = key + 1 < track.keys.size() ? std::max(0.0f, track.keys[key + 1].time - time - 1.0f) : 0.0f;
    if ((timeline.playFlags & kTimelineDifference) && !track.instant && track.difference)
        track.difference->SetTarget(&k.value, m_queuing, d, EasingToPower(k.easing));
    else
        SetVariable(track.label, k.value, d, k.easing);
}

// Jumps every track to `time`. It records the key whose segment holds that time and applies the
// latest key with content up to that segment.
void MKinraPlayer::SeekTimeline(KPTimeline& timeline, float time)
{
    timeline.positions.assign(timeline.tracks.size(), 0);
    for (size_t i = 0; i < timeline.tracks.size(); ++i) {
        KPTimelineTrack& track = timeline.tracks[i];
        // The remaining keys of these instant tracks were already set by PassTimelines.
        if ((timeline.playFlags & kTimelinePassed) && track.instant)
            continue;
        const std::vector<KPTimelineKey>& keys = track.keys;
        // Before the first key nothing has happened yet; advancing applies the first key when its
        // time comes.
        if (time < keys.front().time) {
            // -1 lets AdvanceTimeline treat the first key as the next one to cross.
            timeline.positions[i] = -1;
            continue;
        }
        // Example: keys at 0 (value), 10 (no value) and 20 (value) with time 15. The loop stops at
        // k = 1 with content = 0. Key 0 is applied with d = max(0, 10 - 15 - 1) = 0, so it lands
        // at once.
        size_t k = 0;
        size_t content = keys.size();
        while (k + 1 < keys.size()) {
            if (keys[k].hasContent)
                content = k;
            if (keys[k].time <= time && time < keys[k + 1].time)
                break;
            ++k;
        }
        timeline.positions[i] = static_cast<int32_t>(k);
        if (content < keys.size())
            ApplyTimelineKey(timeline, track, content, time);
    }
    timeline.time = time;
}

// Moves each track past every key whose time has been reached and applies each key with content in
// order. `inclusive` decides whether a key exactly at `time` is crossed. A loop's wrap passes
// false, so a key exactly at the loop end is not applied before the seek back to the loop begin.
void MKinraPlayer::AdvanceTimeline(KPTimeline& timeline, float time, bool inclusive)
{
    for (size_t i = 0; i < timeline.tracks.size(); ++i) {
        KPTimelineTrack& track = timeline.tracks[i];
        if ((timeline.playFlags & kTimelinePassed) && track.instant)
            continue;
        const int32_t last = static_cast<int32_t>(track.keys.size()) - 1;
        int32_t k = timeline.positions[i];
        while (k < last) {
            const float next = track.keys[k + 1].time;
            if (!(inclusive ? time >= next : time > next))
                break;
            ++k;
            if (track.keys[k].hasContent)
                ApplyTimelineKey(timeline, track, static_cast<size_t>(k), time);
        }
        timeline.positions[i] = k;
    }
    timeline.time = time;
}

// Moves the blend ratio and each track's difference by dt. AddTimelineDifferences reads the
// results.
void MKinraPlayer::StepTimelineDifferences(KPTimeline& timeline, float dt)
{
    timeline.blendRatio.Step(nullptr, dt);
    for (KPTimelineTrack& track : timeline.tracks)
        if (!track.instant && track.difference)
            track.difference->Step(nullptr, dt);
}

// Advances every playing timeline by t frames. A step of 0 or one that is not finite does nothing.
// Labels with no timeline stay in the list untouched. Indexing by i lets entries be erased in
// place, and i only moves on when nothing was erased.
void MKinraPlayer::StepTimelines(float t)
{
    t = FiniteOrZero(t);
    if (t == 0.0f)
        return;
    for (size_t i = 0; i < m_playingTimelines.size();) {
        auto found = m_timelines.find(m_playingTimelines[i]);
        if (found == m_timelines.end()) {
            ++i;
            continue;
        }
        KPTimeline& timeline = *found->second;
        const bool difference = (timeline.playFlags & kTimelineDifference) != 0;
        bool remove = false;
        if (!timeline.IsLoop()) {
            AdvanceTimeline(timeline, timeline.time + t, true);
            if (difference)
                StepTimelineDifferences(timeline, t);
            // Reaching the last time ends a timeline that does not loop. A looping one leaves this
            // list only through a fade with stopWhenFaded, or when it is stopped.
            remove = timeline.time >= timeline.lastTime;
        } else {
            const float length = timeline.loopEnd - timeline.loopBegin;
            float remaining = t;
            bool wrapped = false;
            // Example: loop 10 to 30, time 25 and t = 50. The first wrap leaves 45 after advancing
            // to 30 and seeking to 10. fmod(45, 20) gives 5, and 10 + 5 is short of 30, so the
            // timeline plays on to 15.
            while (timeline.time + remaining >= timeline.loopEnd) {
                remaining -= timeline.loopEnd - timeline.time;
                AdvanceTimeline(timeline, timeline.loopEnd, false);
                SeekTimeline(timeline, timeline.loopBegin);
                // Whole loops more end where one ends: one wrap stands for them, so a long step
                // over a short loop costs no more than one.
                if (!wrapped && remaining >= length)
                    remaining = std::fmod(remaining, length);
                wrapped = true;
            }
            // The advance below never moves the timeline backwards.
            remaining = std::max(0.0f, remaining);
            AdvanceTimeline(timeline, timeline.time + remaining, true);
            if (difference)
                StepTimelineDifferences(timeline, wrapped ? remaining : t);
        }
        // Catches a fade set with stopWhenFaded, such as the one PassTimelines starts: the
        // timeline stops once its blend ratio has no running or waiting target.
        if (!remove && timeline.stopWhenFaded && !timeline.blendRatio.IsMoving())
            remove = true;
        if (remove)
            m_playingTimelines.erase(m_playingTimelines.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

// Ends the current playback at once. A timeline that does not loop has every remaining key applied
// up to its last time and is stopped. A looping one keeps playing, but its blend ratio lands on
// its target. Difference controls are left as they are.
void MKinraPlayer::SkipTimelines()
{
    for (size_t i = 0; i < m_playingTimelines.size();) {
        auto found = m_timelines.find(m_playingTimelines[i]);
        if (found == m_timelines.end()) {
            ++i;
            continue;
        }
        KPTimeline& timeline = *found->second;
        if (timeline.IsLoop()) {
            timeline.blendRatio.Skip();
            ++i;
            continue;
        }
        AdvanceTimeline(timeline, timeline.lastTime, true);
        m_playingTimelines.erase(m_playingTimelines.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void MKinraPlayer::PassTimelines()
{
    // Iterates over a copy because StopTimeline below erases from m_playingTimelines.
    const std::vector<std::string> playing = m_playingTimelines;
    for (const std::string& label : playing) {
        auto found = m_timelines.find(label);
        if (found == m_timelines.end())
            continue;
        KPTimeline& timeline = *found->second;
        const bool difference = (timeline.playFlags & kTimelineDifference) != 0;
        // Loops are left playing. A difference timeline that was already passed is skipped, so a
        // second pass changes nothing.
        if (timeline.IsLoop() || (difference && (timeline.playFlags & kTimelinePassed)))
            continue;
        // A difference timeline fades to 0 over kPassFade frames and then stops on its own. Only
        // its instant tracks get their remaining keys set at once.
        if (difference) {
            SetTimelineBlendRatio(label, 0.0f, kPassFade, 0.0f, true);
            timeline.playFlags |= kTimelinePassed;
        }
        for (size_t i = 0; i < timeline.tracks.size(); ++i) {
            KPTimelineTrack& track = timeline.tracks[i];
            if (difference && !track.instant)
                continue;
            // Starts at the key after the current position. A position of -1 starts at key 0. Each
            // key's own time is passed as the transition time.
            for (size_t k = static_cast<size_t>(timeline.positions[i] + 1); k < track.keys.size(); ++k) {
                const KPTimelineKey& key = track.keys[k];
                if (key.hasContent)
                    SetVariable(track.label, key.value, key.time, key.easing);
            }
        }
        if (!difference)
            StopTimeline(label);
    }
}

// A play without the parallel flag stops every playing timeline first, even when the label is
// unknown. Playing a label that is already playing restarts it from 0 without listing it twice.
// The seek to 0 applies any key at time 0 straight away.
void MKinraPlayer::PlayTimeline(const std::string& label, uint32_t flags)
{
    if (!(flags & kTimelineParallel))
        StopTimeline("");
    auto found = m_timelines.find(label);
    if (found == m_timelines.end())
        return;
    if (std::find(m_playingTimelines.begin(), m_playingTimelines.end(), label) == m_playingTimelines.end())
        m_playingTimelines.push_back(label);
    KPTimeline& timeline = *found->second;
    if (!timeline.loaded)
        LoadTimeline(timeline);
    StartTimeline(timeline, flags);
    SeekTimeline(timeline, 0.0f);
}

void MKinraPlayer::StopTimeline(const std::string& label)
{
    // An empty label stops all timelines.
    if (label.empty()) {
        m_playingTimelines.clear();
        return;
    }
    m_playingTimelines.erase(std::remove(m_playingTimelines.begin(), m_playingTimelines.end(), label),
                             m_playingTimelines.end());
}

// Seeking works whether or not the timeline is playing, but a timeline never played is not loaded,
// and then the seek does nothing.
void MKinraPlayer::SeekTimeline(const std::string& label, float time)
{
    auto found = m_timelines.find(label);
    if (found != m_timelines.end() && found->second->loaded)
        SeekTimeline(*found->second, FiniteOrZero(time));
}

bool MKinraPlayer::IsTimelinePlaying(const std::string& label) const
{
    if (label.empty())
        return !m_playingTimelines.empty();
    return std::find(m_playingTimelines.begin(), m_playingTimelines.end(), label) != m_playingTimelines.end();
}

// Does nothing for a timeline never played. Each call replaces stopWhenFaded, and m_queuing
// decides whether the new target waits behind the current one.
void MKinraPlayer::SetTimelineBlendRatio(const std::string& label, float ratio, float time, float easing,
                                         bool stopWhenFaded)
{
    auto found = m_timelines.find(label);
    if (found == m_timelines.end() || !found->second->loaded)
        return;
    KPTimeline& timeline = *found->second;
    timeline.blendRatio.SetTarget(&ratio, m_queuing, FiniteOrZero(time), EasingToPower(easing));
    timeline.stopWhenFaded = stopWhenFaded;
}

float MKinraPlayer::GetTimelineBlendRatio(const std::string& label) const
{
    auto found = m_timelines.find(label);
    return found != m_timelines.end() && found->second->loaded ? found->second->BlendRatio() : 0.0f;
}

// A timeline that is not yet playing starts as a parallel difference timeline. StartTimeline sets
// its ratio to 1, so the zero-time call snaps it back to 0 and the fade then rises from there. A
// timeline already playing only gets the fade.
void MKinraPlayer::FadeInTimeline(const std::string& label, float time, float easing)
{
    if (!IsTimelinePlaying(label)) {
        PlayTimeline(label, kTimelineParallel | kTimelineDifference);
        SetTimelineBlendRatio(label, 0.0f, 0.0f, 0.0f, false);
    }
    SetTimelineBlendRatio(label, 1.0f, time, easing, false);
}

bool MKinraPlayer::IsLoopTimeline(const std::string& label) const
{
    // A timeline never played has not read its loop yet: it answers false.
    auto found = m_timelines.find(label);
    return found != m_timelines.end() && found->second->IsLoop();
}

uint32_t MKinraPlayer::GetPlayingTimelineFlags(const std::string& label) const
{
    auto found = m_timelines.find(label);
    if (found == m_timelines.end() || !IsTimelinePlaying(label))
        return 0;
    // The parallel bit is reported for every playing timeline, whatever flags it was started with.
    return found->second->playFlags | kTimelineParallel;
}

// Sums, over playing difference timelines, each non-instant track named `name`, weighted by its
// timeline's blend ratio. For example, 0.5 at ratio 1 plus 2.0 at ratio 0.25 gives 1.0. A passed
// timeline still adds its share while it fades.
float MKinraPlayer::AddTimelineDifferences(const std::string& name) const
{
    float sum = 0.0f;
    for (const std::string& label : m_playingTimelines) {
        auto found = m_timelines.find(label);
        if (found == m_timelines.end())
            continue;
        const KPTimeline& timeline = *found->second;
        if (!(timeline.playFlags & kTimelineDifference))
            continue;
        for (const KPTimelineTrack& track : timeline.tracks)
            if (!track.instant && track.label == name)
                sum += track.DifferenceValue() * timeline.BlendRatio();
    }
    return sum;
}

// A timeline never played has no tracks yet and adds nothing. `out` must not be null.
void MKinraPlayer::CollectTimelineVariables(const std::string& label, std::set<std::string>* out) const
{
    auto found = m_timelines.find(label);
    if (found == m_timelines.end())
        return;
    for (const KPTimelineTrack& track : found->second->tracks)
        out->insert(track.label);
}

void MKinraPlayer::ClearTimelines()
{
    m_timelines.clear();
    m_playingTimelines.clear();
    m_mainTimelineLabels.clear();
    m_diffTimelineLabels.clear();
}

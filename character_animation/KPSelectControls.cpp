// Transition, selector and loop controls and their loaders.
#include <cmath>
#include <utility>

#include "character_animation/KPControls.h"
#include "character_animation/KPNumeric.h"
#include "character_animation/MKinraPlayer.h"
#include "src/core/base/DebugLog.h"

namespace kinra {

namespace {
constexpr float kArriveTolerance = 0.0001f;
// Below this an idle option counts as standing on its target.
constexpr float kStandingTolerance = 1.1920929e-07f;
// A step this many cycles long is reduced by whole cycles first, so a huge step cannot spin.
constexpr float kLongStepCycles = 16.0f;
} // namespace

// Option 0 starts on and every other option off, all landing at once.
KPSelectorControl::KPSelectorControl(std::vector<KPSelectorOption> optionList) : options(std::move(optionList))
{
    Select(0, 0.0f, 0.0f);
}

// The present value is read with a zero-time step and compared with the on or off value. The given
// time is scaled by the share of the swing still to go. For example, off 0, on 1, present 0.25 and
// target 1 give a share of 0.75, so 10 frames become 7.5. An index matching no option turns every
// option off.
void KPSelectorControl::Select(int32_t index, float time, float power)
{
    selected = index;
    for (size_t i = 0; i < options.size(); ++i) {
        KPSelectorOption& option = options[i];
        if (!option.control)
            continue;
        float target = static_cast<int32_t>(i) == selected ? option.onValue : option.offValue;
        float present = 0.0f;
        option.control->Step(&present, 0.0f);
        // The share of a full swing still to go; an option whose off and on values are equal has
        // no swing to share (it would divide by zero) and takes the given time.
        const float span = option.onValue - option.offValue;
        float share = span != 0.0f ? std::fabs((present - target) / span) : 1.0f;
        if (!std::isfinite(share))
            share = 1.0f;
        // Options already idle at their target get no new target, so their running state is left
        // alone.
        if (!option.control->IsMoving() && std::fabs(present - target) < kStandingTolerance)
            continue;
        option.control->SetTarget(&target, false, time * share, power);
    }
}

void KPSelectorControl::SetTarget(float value, float time, float power, bool queued)
{
    // A non-finite time becomes 0. A non-positive time clears the queue and selects at once.
    // Otherwise the target is appended, and the queue is cleared first unless queued is set.
    time = FiniteOrZero(time);
    if (time <= 0.0f) {
        targets.clear();
        moveState = 0;
        Select(SaturatingInt(value), 0.0f, 0.0f);
        return;
    }
    if (!queued) {
        targets.clear();
        moveState = 0;
    }
    targets.push_back({value, time, power});
}

float KPSelectorControl::Step(float dt)
{
    for (;;) {
        if (moveState == 0) {
            if (targets.empty())
                break;
            const KPFrameTarget target = targets.front();
            targets.pop_front();
            // The selection changes at once and only the options ease. progress merely times how
            // long this target occupies the selector before the next one is taken.
            Select(SaturatingInt(target.value), target.time, target.power);
            moveState = 1;
            // Every target SetTarget queues has a positive time, so speed is finite.
            speed = 1.0f / target.time;
            progress = 0.0f;
            continue;
        }
        progress += speed * dt;
        // For example, a 4-frame target with dt 1 finishes on the fourth step, and the next queued
        // target starts in that same call.
        if (progress - 1.0f >= -kArriveTolerance) {
            progress = 1.0f;
            moveState = 0;
            continue;
        }
        break;
    }
    return static_cast<float>(selected);
}

void KPSelectorControl::Skip()
{
    if (!targets.empty()) {
        moveState = 0;
        // Jumps to the newest queued selection. When nothing is queued but a move is running, the
        // current selection is landed at once instead.
        const int32_t newest = SaturatingInt(targets.back().value);
        targets.clear();
        Select(newest, 0.0f, 0.0f);
    } else if (moveState != 0) {
        moveState = 0;
        Select(selected, 0.0f, 0.0f);
    }
}

void KPSelectorControl::CopyMovementFrom(const KPSelectorControl& source)
{
    // Only the movement state is copied. The options and the controls they point to stay this
    // selector's own.
    targets = source.targets;
    selected = source.selected;
    moveState = source.moveState;
    speed = source.speed;
    progress = source.progress;
}

float KPLoopControl::Step(float dt)
{
    // Relies on a non-empty list of segments with positive times, which LoadLoopControl checks.
    // For example, times 2 and 3 with time 6.5 from index 0 end on index 0 with 1.5 left, so t =
    // 0.75.
    time += FiniteOrZero(dt);
    float cycle = 0.0f;
    for (const KPLoopSegment& segment : segments)
        cycle += segment.time;
    // Stepping a whole cycle from any index returns to the same index, so fmod keeps the phase and
    // bounds the loop below.
    if (time >= cycle * kLongStepCycles)
        time = std::fmod(time, cycle);
    while (time >= segments[index].time) {
        time -= segments[index].time;
        index = (index + 1) % static_cast<uint32_t>(segments.size());
    }
    const KPLoopSegment& running = segments[index];
    const float t = time / running.time;
    return (1.0f - t) * running.from + t * running.to;
}

} // namespace kinra

using namespace kinra;

void MKinraPlayer::LoadTransitionControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        if (!TakeDocumentObjects(1, "transitionControl"))
            return;
        KPTransitionEntry entry;
        entry.control = std::make_unique<KPTransitionControl>(1);
        entry.label = item.GetKey("label").ToString();
        // The owner index is the entry's place in m_transitions.
        RegisterOwner(entry.label, kOwnerTransition, static_cast<uint32_t>(m_transitions.size()));
        m_transitions.push_back(std::move(entry));
    }
}

void MKinraPlayer::LoadSelectorControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool()) {
            // A disabled selector also drops its label from the variable list.
            EraseVariableListEntry(item.GetKey("label").ToString());
            continue;
        }
        std::vector<KPSelectorOption> options;
        const PSBValueRef optionList = item.GetKey("optionList");
        // Counts one object for the selector plus one per option. uint64_t keeps the sum from
        // wrapping.
        if (!TakeDocumentObjects(1 + uint64_t(optionList.Count()), "selectorControl"))
            return;
        for (uint32_t j = 0; j < optionList.Count(); ++j) {
            const PSBValueRef optionItem = optionList.Item(j);
            KPSelectorOption option;
            option.offValue = optionItem.GetKey("offValue").ToFloat();
            option.onValue = optionItem.GetKey("onValue").ToFloat();
            const std::string label = optionItem.GetKey("label").ToString();
            // The selector takes the transition variable over: the script no longer sets it.
            for (KPTransitionEntry& transition : m_transitions) {
                if (transition.label != label)
                    continue;
                // Not owned: this points at the transition's heap control, which stays put when
                // m_transitions grows. Only the first transition with this label is taken, and an
                // option without a match keeps a null control, which Select skips.
                option.control = transition.control.get();
                transition.settable = false;
                EraseVariableListEntry(label);
                break;
            }
            options.push_back(option);
        }
        KPSelectorEntry entry;
        entry.control = std::make_unique<KPSelectorControl>(std::move(options));
        entry.label = item.GetKey("label").ToString();
        RegisterOwner(entry.label, kOwnerSelector, static_cast<uint32_t>(m_selectors.size()));
        m_selectors.push_back(std::move(entry));
    }
}

void MKinraPlayer::LoadLoopControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        const PSBValueRef steps = item.GetKey("transitionList");
        if (!TakeDocumentObjects(1 + uint64_t(steps.Count()), "loopControl"))
            return;
        std::vector<KPLoopSegment> segments;
        // An empty list is unplayable. The loop stops at the first step that has fewer than three
        // items or a non-positive time.
        bool playable = steps.Count() > 0;
        for (uint32_t j = 0; j < steps.Count() && playable; ++j) {
            const PSBValueRef step = steps.Item(j);
            if (step.Count() < 3) {
                playable = false;
                break;
            }
            const KPLoopSegment segment{step.Item(0).ToFloat(), step.Item(1).ToFloat(),
                                        FiniteOrZero(step.Item(2).ToFloat())};
            playable = segment.time > 0.0f;
            segments.push_back(segment);
        }
        const std::string label = item.GetKey("var_loop").ToString();
        if (!playable) {
            // A cycle without length would divide by zero or never leave its step.
            if (MayWarnOfItem())
                DebugLog(1, __FILE__, __LINE__, __func__,
                         "kinra: loop of '%s' has no steps or a step without a positive time; skipped.\n",
                         ShownInLog(label).c_str());
            continue;
        }
        KPLoopEntry entry;
        entry.control = std::make_unique<KPLoopControl>(std::move(segments));
        entry.label = label;
        RegisterOwner(entry.label, kOwnerLoop, static_cast<uint32_t>(m_loops.size()));
        m_loops.push_back(std::move(entry));
    }
}

void MKinraPlayer::StepTransitionControls(float dt)
{
    for (KPTransitionEntry& entry : m_transitions) {
        float value = 0.0f;
        entry.control->Step(&value, dt);
        // The variable is written on every call, even when the value has not changed.
        m_values[entry.label] = value;
    }
}

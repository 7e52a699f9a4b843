// Transition, selector and loop controls and their loaders.
//
// The transition variables are complete; the selector and loop controls are placeholders until
// they land (a selection lands at once, a loop holds 0, and their loaders build nothing).
#include <cmath>

#include "character_animation/KPControls.h"
#include "character_animation/MKinraPlayer.h"

namespace kinra {

void KPSelectorControl::SetTarget(float value, float /*time*/, float /*power*/, bool /*queued*/)
{
    targets.clear();
    moveState = 0;
    selected =
        std::isfinite(value) ? static_cast<int32_t>(std::fmax(std::fmin(value, 2147483520.0f), -2147483520.0f)) : 0;
}
float KPSelectorControl::Step(float /*dt*/) { return static_cast<float>(selected); }
void KPSelectorControl::Skip() {}
void KPSelectorControl::CopyMovementFrom(const KPSelectorControl& source)
{
    targets = source.targets;
    selected = source.selected;
    moveState = source.moveState;
}

float KPLoopControl::Step(float /*dt*/) { return 0.0f; }

} // namespace kinra

using namespace kinra;

void MKinraPlayer::LoadTransitionControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        KPTransitionEntry entry;
        entry.control = std::make_unique<KPTransitionControl>(1);
        entry.label = item.GetKey("label").ToString();
        RegisterOwner(entry.label, kOwnerTransition, static_cast<uint32_t>(m_transitions.size()));
        m_transitions.push_back(std::move(entry));
    }
}

void MKinraPlayer::LoadSelectorControl(const PSBValueRef& /*list*/) {}
void MKinraPlayer::LoadLoopControl(const PSBValueRef& /*list*/) {}
void MKinraPlayer::ClearTransitionControls() { m_transitions.clear(); }
void MKinraPlayer::ClearSelectorControls() { m_selectors.clear(); }
void MKinraPlayer::ClearLoopControls() { m_loops.clear(); }

void MKinraPlayer::SkipTransitionControls()
{
    for (KPTransitionEntry& entry : m_transitions)
        entry.control->Skip();
}

void MKinraPlayer::SkipSelectorControls()
{
    for (KPSelectorEntry& entry : m_selectors)
        entry.control->Skip();
}

void MKinraPlayer::StepTransitionControls(float dt)
{
    for (KPTransitionEntry& entry : m_transitions) {
        float value = 0.0f;
        entry.control->Step(&value, dt);
        m_values[entry.label] = value;
    }
}

void MKinraPlayer::StepSelectorControls(float dt)
{
    for (KPSelectorEntry& entry : m_selectors)
        m_values[entry.label] = entry.control->Step(dt);
}

void MKinraPlayer::StepLoopControls(float dt)
{
    for (KPLoopEntry& entry : m_loops)
        m_values[entry.label] = entry.control->Step(dt);
}

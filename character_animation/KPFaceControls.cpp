// Eye, eyebrow and mouth controls and their loaders.
//
// Placeholder behaviour until the route graph and blinking land: a target lands at once and the
// loaders build nothing (the sections are still required by the set-up).
#include "character_animation/KPControls.h"
#include "character_animation/MKinraPlayer.h"

namespace kinra {

void KPEyeControl::SetTarget(float value, float /*time*/, float /*power*/, bool /*queued*/)
{
    targets.clear();
    moveState = 0;
    frame = value;
}
float KPEyeControl::Step(float /*dt*/) { return frame; }
void KPEyeControl::Skip() {}
void KPEyeControl::CopyMovementFrom(const KPEyeControl& source)
{
    targets = source.targets;
    moveState = source.moveState;
    frame = source.frame;
}

void KPEyebrowControl::SetTarget(float value, float /*time*/, float /*power*/, bool /*queued*/)
{
    targets.clear();
    moveState = 0;
    frame = value;
}
float KPEyebrowControl::Step(float /*dt*/) { return frame; }
void KPEyebrowControl::Skip() {}
void KPEyebrowControl::CopyMovementFrom(const KPEyebrowControl& source)
{
    targets = source.targets;
    moveState = source.moveState;
    frame = source.frame;
}

void KPMouthControl::SetTarget(float value, float /*time*/, float /*power*/, bool /*queued*/)
{
    targets.clear();
    moveState = 0;
    talk = value;
}
void KPMouthControl::Step(float /*dt*/, float* shapeOut, float* talkOut)
{
    *shapeOut = static_cast<float>(shape);
    *talkOut = talk;
}
void KPMouthControl::Skip() {}
void KPMouthControl::CopyMovementFrom(const KPMouthControl& source)
{
    targets = source.targets;
    moveState = source.moveState;
    shape = source.shape;
    talk = source.talk;
}

} // namespace kinra

using namespace kinra;

void MKinraPlayer::LoadEyeControl(const PSBValueRef& /*list*/) {}
void MKinraPlayer::LoadEyebrowControl(const PSBValueRef& /*list*/) {}
void MKinraPlayer::LoadMouthControl(const PSBValueRef& /*list*/) {}
void MKinraPlayer::ClearEyeControls() { m_eyes.clear(); }
void MKinraPlayer::ClearEyebrowControls() { m_eyebrows.clear(); }
void MKinraPlayer::ClearMouthControls() { m_mouths.clear(); }

void MKinraPlayer::SkipEyeControls()
{
    for (KPEyeEntry& entry : m_eyes)
        entry.control->Skip();
}

void MKinraPlayer::SkipEyebrowControls()
{
    for (KPEyebrowEntry& entry : m_eyebrows)
        entry.control->Skip();
}

void MKinraPlayer::SkipMouthControls()
{
    for (KPMouthEntry& entry : m_mouths)
        entry.control->Skip();
}

void MKinraPlayer::StepEyeControls(float dt)
{
    for (KPEyeEntry& entry : m_eyes)
        m_values[entry.label] = entry.control->Step(dt);
}

void MKinraPlayer::StepEyebrowControls(float dt)
{
    for (KPEyebrowEntry& entry : m_eyebrows)
        m_values[entry.label] = entry.control->Step(dt);
}

void MKinraPlayer::StepMouthControls(float dt)
{
    for (KPMouthEntry& entry : m_mouths) {
        float shape = 0.0f;
        float talk = 0.0f;
        entry.control->Step(dt, &shape, &talk);
        m_values[entry.label] = shape;
        m_values[entry.talkLabel] = talk;
    }
}

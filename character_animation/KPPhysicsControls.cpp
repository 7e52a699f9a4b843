// Bust and pendulum physics and their loaders.
//
// Placeholders until the physics land: the loaders build nothing and the steps write nothing.
#include "character_animation/MKinraPlayer.h"

using namespace kinra;

void MKinraPlayer::LoadBustControl(const PSBValueRef& /*list*/) {}
void MKinraPlayer::LoadPendControl(const PSBValueRef& /*list*/, int32_t /*ownerKind*/) {}
void MKinraPlayer::ClearBust() { m_bustControls.clear(); }
void MKinraPlayer::ClearPendulums(int32_t ownerKind)
{
    (ownerKind == kOwnerHair ? m_hairPendulums : m_partsPendulums).clear();
}
void MKinraPlayer::ResetBust() {}
void MKinraPlayer::ResetPendulums(int32_t /*ownerKind*/) {}
void MKinraPlayer::StepBust(float /*t*/) {}
void MKinraPlayer::StepPendulums(int32_t /*ownerKind*/, float /*t*/) {}

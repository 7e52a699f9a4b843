// The wind across a character.
//
// Placeholder until the gusts land: StartWind keeps the numbers and enables a control that
// spawns nothing.
#include "character_animation/KPControls.h"
#include "character_animation/MKinraPlayer.h"

namespace kinra {
void KPWindControl::Step(float /*dt*/) {}
} // namespace kinra

using namespace kinra;

void MKinraPlayer::StartWind(float start, float end, float speed, float strengthBound, float strengthBase)
{
    if (start == end || speed == 0.0f || (strengthBound == 0.0f && strengthBase == 0.0f)) {
        m_wind.reset();
        return;
    }
    if (!m_wind)
        m_wind = std::make_unique<KPWindControl>();
    const float numbers[5] = {start, end, speed, strengthBound, strengthBase};
    std::copy(std::begin(numbers), std::end(numbers), m_windParameters);
    m_wind->enabled = true;
}

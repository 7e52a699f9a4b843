// The wind across a character and the player's start and stop of it.
#include "character_animation/KPWindControl.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "character_animation/KPSharedRandom.h"
#include "character_animation/MKinraPlayer.h"

namespace kinra {

namespace {
// The most spawn attempts one step makes: a step of thousands of frames (the character's longest
// sub-step) draws for this many frames and no more, so its work stays bounded.
constexpr float kMaxSpawnAttempts = 1024.0f;
} // namespace

void KPWindControl::Step(float dt)
{
    accumulator = std::min(accumulator + dt, kMaxSpawnAttempts - 1.0f);
    while (accumulator >= 0.0f) {
        accumulator -= 1.0f;
        SharedRandom& random = SharedRandom::Instance();
        if (!(random.NextFloat() < kSpawnChance))
            continue;
        auto slot = std::find_if(std::begin(gusts), std::end(gusts), [](const Gust& gust) { return !gust.active; });
        if (slot == std::end(gusts))
            continue;
        slot->active = true;
        slot->position = start;
        slot->strength = strengthBase + (strengthBound - strengthBase) * random.NextFloat();
    }
    for (Gust& gust : gusts) {
        if (!gust.active)
            continue;
        gust.position += speed * dt;
        if ((speed > 0.0f && gust.position > end) || (speed < 0.0f && gust.position < end))
            gust.active = false;
    }
}

float KPWindControl::PushAt(float x) const
{
    for (const Gust& gust : gusts) {
        if (gust.active && gust.position - 2.0f * gust.strength < x && x < gust.position + 2.0f * gust.strength)
            return speed >= 0.0f ? gust.strength : -gust.strength;
    }
    return 0.0f;
}

} // namespace kinra

using namespace kinra;

void MKinraPlayer::StartWind(float start, float end, float speed, float strengthBound, float strengthBase)
{
    if (speed < 0.0f) {
        speed = -speed;
        std::swap(start, end);
    }
    // Numbers that are not finite would send gusts nowhere (or everywhere): refused like a stop.
    const bool finite = std::isfinite(start) && std::isfinite(end) && std::isfinite(speed) &&
                        std::isfinite(strengthBound) && std::isfinite(strengthBase);
    if (!finite || start == end || speed == 0.0f || (strengthBound == 0.0f && strengthBase == 0.0f)) {
        m_wind.reset();
        return;
    }
    // The same path keeps the gusts in flight; another path starts a fresh wind.
    if (!m_wind || m_windParameters[0] != start || m_windParameters[1] != end)
        m_wind = std::make_unique<KPWindControl>(start / m_baseScale, end / m_baseScale);
    const float numbers[5] = {start, end, speed, strengthBound, strengthBase};
    std::copy(std::begin(numbers), std::end(numbers), m_windParameters);
    m_wind->strengthBound = strengthBound;
    m_wind->strengthBase = strengthBase;
    m_wind->speed = (m_wind->end - m_wind->start >= 0.0f ? 1.0f : -1.0f) * speed / m_baseScale;
    m_wind->enabled = true;
    m_wind->accumulator = 0.0f;
}

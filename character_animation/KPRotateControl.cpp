/*
 * Eases an angle toward queued targets along the shorter arc. SetTarget lands the angle at once,
 * replaces the queue or appends to it. Step pops a target when idle, picks from and to so that
 * they differ by at most pi, and advances progress by dt over the target's time, raised to its
 * power as the ease. Skip jumps to the newest queued angle or the current destination.
 */
#include "character_animation/KPRotateControl.h"

#include <cmath>

namespace kinra {

float NormalizeRadians(float angle)
{
    if (!std::isfinite(angle))
        return 0.0f;
    // For example, 100 is at least 4 * 2pi, so fmod takes it to about 5.75 before the loops run.
    if (angle >= 4.0f * kTwoPi || angle <= -4.0f * kTwoPi)
        angle = std::fmod(angle, kTwoPi);
    while (angle < 0.0f)
        angle += kTwoPi;
    while (angle >= kTwoPi)
        angle -= kTwoPi;
    return angle;
}

void KPRotateControl::SetTarget(float value, float time, float power, bool queued)
{
    if (!std::isfinite(value))
        return;
    value = NormalizeRadians(value);
    KPRotateState& s = m_state;
    if (!std::isfinite(time) || time <= 0.0f) {
        s.targets.clear();
        s.moveState = 0;
        s.angle = value;
        return;
    }
    const KPFrameTarget target{value, time, std::isfinite(power) ? power : 1.0f};
    if (queued) {
        s.targets.push_back(target);
        return;
    }
    // When the same destination is already in flight, a request slower than the remaining (1 -
    // progress) / speed frames keeps the current move.
    if (s.moveState != 0 && NormalizeRadians(s.to) == value && time > (1.0f - s.progress) / s.speed)
        return;
    s.targets.clear();
    s.moveState = 0;
    s.targets.push_back(target);
}

float KPRotateControl::Step(float dt)
{
    KPRotateState& s = m_state;
    for (;;) {
        if (s.moveState == 0) {
            if (s.targets.empty())
                break;
            const KPFrameTarget target = s.targets.front();
            s.targets.pop_front();
            s.from = s.angle;
            s.to = target.value;
            // For example, from 0.2 to 6.0 becomes a move to about -0.28, turning backward by
            // about 0.48.
            if (s.to > s.from && s.to - s.from > kPi)
                s.to -= kTwoPi;
            if (s.to <= s.from && s.from - s.to > kPi)
                s.to += kTwoPi;
            s.moveState = 1;
            s.speed = 1.0f / target.time;
            s.progress = 0.0f;
            s.power = target.power;
            continue;
        }
        s.progress += s.speed * dt;
        if (s.progress - 1.0f >= -0.0001f) {
            s.progress = 1.0f;
            s.angle = NormalizeRadians(s.to);
            s.moveState = 0;
            continue;
        }
        const float p = static_cast<float>(std::pow(static_cast<double>(s.progress), static_cast<double>(s.power)));
        s.angle = NormalizeRadians(s.from + (s.to - s.from) * p);
        break;
    }
    return s.angle;
}

void KPRotateControl::Skip()
{
    KPRotateState& s = m_state;
    if (!s.targets.empty()) {
        s.moveState = 0;
        // Queued values were normalised in SetTarget.
        s.angle = s.targets.back().value;
        s.targets.clear();
    } else if (s.moveState != 0) {
        s.moveState = 0;
        s.angle = NormalizeRadians(s.to);
    }
}

} // namespace kinra

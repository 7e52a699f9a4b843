/*
 * Implements the stepping of eased animations and the value kinds built on it. Each Update
 * advances the elapsed frame count by the whole frames of GetFrameStep and maps it linearly to a
 * step in 0 .. resolution-1. It then eases that step and calls the kind's Apply only when the step
 * has changed. At the end of a loop the animation either wraps or finishes. Constructors set a
 * resolution and then call Configure, which replaces it by 16 × duration while automaticResolution
 * is set.
 */
#include "src/core/task/MAnime.h"

#include <algorithm>
#include <cmath>

#include "src/core/task/MLooper.h"

uint32_t MAnime::EaseIn(uint32_t x, uint32_t T, int n)
{
    if (T == 0)
        return x;
    // r never exceeds T, so r * x fits in 64 bits for every 32-bit T.
    uint64_t r = x;
    // Each pass multiplies by x and divides by T, truncating. For x=5, T=10, n=1 this gives 25/10
    // = 2.
    for (int i = 0; i < n; ++i)
        r = (r * x) / T;
    return static_cast<uint32_t>(r);
}

uint32_t MAnime::EaseOut(uint32_t x, uint32_t T, int n)
{
    if (T == 0)
        return x;
    // Callers keep x ≤ T, so the difference does not wrap. For x=5, T=10, n=1, d = 25/10 = 2 and
    // the result is 8.
    const uint64_t remaining = T - x;
    uint64_t d = remaining;
    for (int i = 0; i < n; ++i)
        d = (d * remaining) / T;
    return static_cast<uint32_t>(T - d);
}

uint32_t MAnime::Ease(uint32_t s, uint32_t R, int32_t e)
{
    if (e == 0 || R == 0)
        return s;
    // Codes 1..10 spread the curve over all R steps, whose highest is R-1.
    if (e >= 1 && e <= 10)
        return EaseIn(s, R - 1, e);
    if (e <= -1 && e >= -10)
        return EaseOut(s, R - 1, -e);
    // Codes beyond ±10 split the steps at h. The first half eases over 0 .. h-1, and the second
    // eases over the rest, shifted up by h.
    const uint32_t h = R / 2;
    if (h == 0)
        return s; // resolution 1: the only step is 0
    if (e > 10) {
        // The order is capped at 2^20, which bounds the loop and keeps it within int. For R=256,
        // e=11: h=128 and n=1. Step 64 gives 64*64/127 = 32, and step 192 gives 128 + 127 -
        // 63*63/127 = 224.
        const int n = static_cast<int>(std::min<int64_t>(int64_t{e} - 10, 1 << 20));
        if (s < h)
            return EaseIn(s, h - 1, n);
        return EaseOut(s - h, R - h - 1, n) + h;
    }
    const int n = static_cast<int>(std::min<int64_t>(-10 - int64_t{e}, 1 << 20));
    if (s < h)
        return EaseOut(s, h - 1, n);
    return EaseIn(s - h, R - h - 1, n) + h;
}

void MAnime::ApplyAutomaticResolution()
{
    if (!automaticResolution)
        return;
    // The product is taken in 64 bits and capped at 2^32-1; a 100-frame duration gives 1600 steps.
    resolution = duration == 0 ? 1 : static_cast<uint32_t>(std::min<uint64_t>(uint64_t{duration} * 16, 0xFFFFFFFF));
}

void MAnime::Configure(uint32_t newDuration, uint32_t newLoops, int32_t newEasing, bool hold)
{
    duration = newDuration;
    loops = newLoops;
    easing = newEasing;
    holdLastFrame = hold;
    ApplyAutomaticResolution();
}

// Resolution 1 would divide by zero here. Its only step, 0, is the last step, which the kinds
// handle before calling this.
float MAnime::Fraction(int32_t step) const { return static_cast<float>(step) / static_cast<float>(resolution - 1); }

uint32_t MAnime::ResolutionFromDistance(float distance)
{
    const float steps = distance + 1.0f;
    // A distance of 99.5 gives 100 steps; distances below 0 give 1.
    if (!(steps >= 1.0f))
        return 1; // also NaN
    // 4294967295.0f rounds to 2^32 as a float, so anything at or above it is clamped before the
    // cast.
    if (steps >= 4294967295.0f)
        return 0xFFFFFFFF;
    return static_cast<uint32_t>(steps);
}

void MAnime::ApplyIfChanged(int32_t step)
{
    // Keeps Apply from running again for frames that land on the same step.
    if (step == currentStep)
        return;
    currentStep = step;
    Apply(step);
}

void MAnime::Update()
{
    // Progress is reset on the first update, with the loop count taken from the configured loops.
    if (!started) {
        started = true;
        elapsed = 0;
        currentStep = -1;
        loopsLeft = loops;
    }
    // With holdLastFrame, the final values stay for this one extra update, which finishes without
    // applying anything.
    if (finishPending) {
        finishPending = false;
        SetState(kFinished);
        return;
    }
    // Duration 0 jumps to the last step at once, and loops play no part.
    if (duration == 0) {
        Apply(static_cast<int32_t>(resolution - 1));
        if (holdLastFrame) {
            finishPending = true;
        } else {
            SetState(kFinished);
        }
        return;
    }
    // A negative frame step counts as 0, and any fraction of a frame is dropped.
    const uint64_t advanced = uint64_t{elapsed} + static_cast<uint64_t>(std::max(GetFrameStep(), 0.0f));
    const auto stepAt = [this](uint64_t frames) {
        // The linear step is computed in 64 bits and then eased. For resolution 1600, duration 100
        // and frame 50, it is 1599*50/100 = 799.
        return Ease(static_cast<uint32_t>(uint64_t{resolution - 1} * frames / duration));
    };
    if (advanced < duration) {
        elapsed = static_cast<uint32_t>(advanced);
        ApplyIfChanged(stepAt(elapsed));
        return;
    }
    // kForever never counts down. Otherwise the loop that brings the count to 0 ends the
    // animation.
    const bool lastLoop = loopsLeft != kForever && --loopsLeft == 0;
    if (lastLoop) {
        // Pinning elapsed to duration gives step resolution-1, so the exact end values are applied
        // in the finishing update.
        elapsed = duration;
        if (holdLastFrame) {
            finishPending = true;
        } else {
            SetState(kFinished);
        }
        ApplyIfChanged(stepAt(elapsed));
        return;
    }
    // Frames past the end carry into the next loop.
    elapsed = static_cast<uint32_t>(advanced % duration);
    // currentStep records the wrapped position's step, so the next update applies again only once
    // the step differs from it.
    currentStep = stepAt(elapsed);
    Apply(0); // the first step is shown in the frame of the wrap
}

namespace {

float Lerp(float from, float to, float t) { return from * (1.0f - t) + to * t; }

} // namespace

MValueAnime::MValueAnime(float from, float to, uint32_t duration, uint32_t loops, int32_t easing, bool hold)
    : current(from),
      from(from),
      to(to)
{
    // With automaticResolution at its default, Configure replaces this by 16 × duration.
    resolution = ResolutionFromDistance(std::fabs(from - to));
    Configure(duration, loops, easing, hold);
}

void MValueAnime::Apply(int32_t step)
{
    if (IsLastStep(step)) {
        current = to;
        return;
    }
    current = Lerp(from, to, Fraction(step));
}

MPointAnime::MPointAnime(float fromX, float fromY, float toX, float toY, uint32_t duration, uint32_t loops,
                         int32_t easing, bool hold)
    : currentX(fromX),
      currentY(fromY),
      fromX(fromX),
      fromY(fromY),
      toX(toX),
      toY(toY)
{
    // The larger of the two axis distances sets the step count.
    resolution = ResolutionFromDistance(std::max(std::fabs(fromX - toX), std::fabs(fromY - toY)));
    Configure(duration, loops, easing, hold);
}

void MPointAnime::Apply(int32_t step)
{
    if (IsLastStep(step)) {
        currentX = toX;
        currentY = toY;
        return;
    }
    const float t = Fraction(step);
    currentX = Lerp(fromX, toX, t);
    currentY = Lerp(fromY, toY, t);
}

MVectorAnime::MVectorAnime(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, uint32_t duration,
                           uint32_t loops, int32_t easing, bool hold)
    : currentX(fromX),
      currentY(fromY),
      currentZ(fromZ),
      fromX(fromX),
      fromY(fromY),
      fromZ(fromZ),
      toX(toX),
      toY(toY),
      toZ(toZ)
{
    resolution = ResolutionFromDistance(std::max(std::fabs(fromX - toX), std::fabs(fromY - toY)));
    Configure(duration, loops, easing, hold);
}

void MVectorAnime::Apply(int32_t step)
{
    if (IsLastStep(step)) {
        currentX = toX;
        currentY = toY;
        currentZ = toZ;
        return;
    }
    const float t = Fraction(step);
    currentX = Lerp(fromX, toX, t);
    currentY = Lerp(fromY, toY, t);
    currentZ = Lerp(fromZ, toZ, t);
}

MColor3fAnime::MColor3fAnime(float fromR, float fromG, float fromB, float toR, float toG, float toB, uint32_t duration,
                             uint32_t loops, int32_t easing, bool hold)
    : fromR(fromR),
      fromG(fromG),
      fromB(fromB),
      toR(toR),
      toG(toG),
      toB(toB)
{
    resolution = 256;
    Configure(duration, loops, easing, hold);
}

void MColor3fAnime::Apply(int32_t step)
{
    if (IsLastStep(step)) {
        currentR = toR;
        currentG = toG;
        currentB = toB;
        return;
    }
    const float t = Fraction(step);
    currentR = Lerp(fromR, toR, t);
    currentG = Lerp(fromG, toG, t);
    currentB = Lerp(fromB, toB, t);
}

MColorAnime::MColorAnime(uint32_t from, uint32_t to, uint32_t duration, uint32_t loops, int32_t easing, bool hold,
                         uint32_t kindResolution)
    : current(from),
      from(from),
      to(to)
{
    // The resolution is at least 1, so resolution - 1 does not wrap.
    resolution = std::max<uint32_t>(kindResolution, 1);
    Configure(duration, loops, easing, hold);
}

void MColorAnime::Interpolate(int32_t step)
{
    if (IsLastStep(step)) {
        current = to;
        return;
    }
    const float t = Fraction(step);
    uint32_t packed = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>((from >> shift) & 0xFF);
        const float b = static_cast<float>((to >> shift) & 0xFF);
        // A channel going from 0x00 to 0xFF at t = 0.5 gives 127.5, which rounds to 128. The clamp
        // keeps every result within one byte.
        const long channel = std::lround(Lerp(a, b, t)); // halves away from zero
        packed |= static_cast<uint32_t>(std::clamp<long>(channel, 0, 255)) << shift;
    }
    current = packed;
}

/*
 * Four eased animations, each driving one placement property of a 2D camera locator. Each
 * constructor hands the start and target to the point or value animation base, then switches that
 * base to frame-based resolution. Each Apply lets the base compute the current step's value and
 * copies it into the locator's fields, which the locator reads when it builds its matrix at its
 * next draw. The rotation animation steps in degrees and converts to radians on every write.
 */
#include "src/core/layer/M2DCameraLocatorAnime.h"

namespace {
// A worked case: a 90 degree step writes 90 × 0.017453292 ≈ 1.5708 radians.
constexpr float kRadiansPerDegree = 0.017453292f;

// 16 steps per frame of duration, whatever the distance covered.
template <class Anime>
void UseFrameResolution(Anime& anime)
{
    // The flag is set before the resolution is applied, so the step count comes from the duration
    // and not from the distance.
    anime.automaticResolution = true;
    anime.ApplyAutomaticResolution();
}
} // namespace

M2DCameraLocatorOffsetAnime::M2DCameraLocatorOffsetAnime(M2DCameraLocator* locator, float fromX, float fromY, float toX,
                                                         float toY, uint32_t duration, int32_t easing)
    : MPointAnime(fromX, fromY, toX, toY, duration, 1, easing, false),
      locator(locator)
{
    UseFrameResolution(*this);
}

void M2DCameraLocatorOffsetAnime::Apply(int32_t step)
{
    // The base runs first, so currentX and currentY hold this step's value when they are copied;
    // the locator is only written, never owned.
    MPointAnime::Apply(step);
    locator->offsetX = currentX;
    locator->offsetY = currentY;
}

M2DCameraLocatorCenterAnime::M2DCameraLocatorCenterAnime(M2DCameraLocator* locator, float fromX, float fromY, float toX,
                                                         float toY, uint32_t duration, int32_t easing)
    : MPointAnime(fromX, fromY, toX, toY, duration, 1, easing, false),
      locator(locator)
{
    UseFrameResolution(*this);
}

void M2DCameraLocatorCenterAnime::Apply(int32_t step)
{
    MPointAnime::Apply(step);
    locator->centerX = currentX;
    locator->centerY = currentY;
}

M2DCameraLocatorScaleAnime::M2DCameraLocatorScaleAnime(M2DCameraLocator* locator, float fromX, float fromY, float toX,
                                                       float toY, uint32_t duration, int32_t easing)
    : MPointAnime(fromX, fromY, toX, toY, duration, 1, easing, false),
      locator(locator)
{
    UseFrameResolution(*this);
}

void M2DCameraLocatorScaleAnime::Apply(int32_t step)
{
    MPointAnime::Apply(step);
    locator->scaleX = currentX;
    locator->scaleY = currentY;
}

M2DCameraLocatorRotDegAnime::M2DCameraLocatorRotDegAnime(M2DCameraLocator* locator, uint32_t duration, int32_t easing,
                                                         float fromDegrees, float toDegrees)
    : MValueAnime(fromDegrees, toDegrees, duration, 1, easing, false),
      locator(locator)
{
    UseFrameResolution(*this);
}

void M2DCameraLocatorRotDegAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    // The conversion happens at every step, so the locator never holds degrees, even for a single
    // frame.
    locator->rotation = current * kRadiansPerDegree;
}

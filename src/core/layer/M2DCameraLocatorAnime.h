#pragma once
// Eased animations of a 2D camera locator's placement: offset, centre, scale (two floats each)
// and rotation (degrees, written as radians). Each has 16 steps per frame of duration (one step
// for duration 0); the last step sets exactly the target. They point at their locator without
// owning it: the owner keeps them in a set that goes no later than the locator.
#include <cstdint>

#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/task/MAnime.h"

class M2DCameraLocatorOffsetAnime : public MPointAnime {
public:
    M2DCameraLocatorOffsetAnime(M2DCameraLocator* locator, float fromX, float fromY, float toX, float toY,
                                uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    M2DCameraLocator* locator;
};

class M2DCameraLocatorCenterAnime : public MPointAnime {
public:
    M2DCameraLocatorCenterAnime(M2DCameraLocator* locator, float fromX, float fromY, float toX, float toY,
                                uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    M2DCameraLocator* locator;
};

class M2DCameraLocatorScaleAnime : public MPointAnime {
public:
    M2DCameraLocatorScaleAnime(M2DCameraLocator* locator, float fromX, float fromY, float toX, float toY,
                               uint32_t duration, int32_t easing);
    void Apply(int32_t step) override;
    M2DCameraLocator* locator;
};

// Steps in degrees; each step writes value × 0.017453292 (single precision) into the rotation.
class M2DCameraLocatorRotDegAnime : public MValueAnime {
public:
    M2DCameraLocatorRotDegAnime(M2DCameraLocator* locator, uint32_t duration, int32_t easing, float fromDegrees,
                                float toDegrees);
    void Apply(int32_t step) override;
    M2DCameraLocator* locator;
};

#pragma once
// Eased interpolation between two key frames: numbers, angles, positions along a path, point
// lists and colours, each with the frame's easing reference (linear when it is empty), plus the
// angle normalisation that several passes share and the mesh offset.

#include <cstdint>
#include <vector>

#include "src/core/motion/MMotionCurve.h"
#include "src/core/motion/MotionTypes.h"

// Which plane a path is laid in.
enum MotionCoordinate : int32_t {
    kMotionCoordinateXY = 0,
    kMotionCoordinateXZ = 1,
};

// a when a equals b, else a * (1 - e) + b * e with e the eased u.
float MotionEaseLerp(MMotionEasingRef& easing, float a, float b, float u);

// Degrees the shorter way round; equal ends give a unchanged, otherwise the result is folded
// once into [0, 360).
float MotionEaseAngle(MMotionEasingRef& easing, float a, float b, float u);

// Into [0, 360) by whole turns: ordinary values step by 360 as they always did; values too large
// for such steps to end are reduced with fmod first, and NaN and infinities become 0.
float MotionNormalizeAngle(float degrees);

// The position between a and b at u: straight, or along the path laid on the chord from a to b
// in the XY or XZ plane (the other coordinate interpolates straight).
void MotionPathPosition(MotionVector3* out, int32_t coordinate, const MotionVector3& a, const MotionVector3& b, float u,
                        MMotionPathRef& path, MMotionEasingRef& easing);

// out[i] = a[i] * (1 - e) + b[i] * e over the points the two lists have in common.
void MotionLerpPoints(std::vector<MotionPoint>* out, const std::vector<MotionPoint>& a,
                      const std::vector<MotionPoint>& b, MMotionEasingRef& easing, float u);

// The channel blend of a and b with weight trunc(e * 256), the weight clamped to 0..256.
uint32_t MotionColorLerp(uint32_t a, uint32_t b, MMotionEasingRef& easing, float u);

// target[i] += points[i] - MotionDefaultControlGrid()[i], over the points the lists and the
// 16-point default grid have in common.
void MotionMeshAddOffset(const std::vector<MotionPoint>& points, std::vector<MotionPoint>* target);

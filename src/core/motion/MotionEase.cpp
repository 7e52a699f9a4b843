/*
 * Interpolates between two key-frame values after passing u through MotionEase with the frame's
 * easing reference. It handles plain numbers, angles taken the shorter way round, positions along
 * a straight chord or a path curve, point lists and packed colours. Each blend goes through the
 * local Lerp. The number, angle, position and colour functions return the start value when the
 * ends are equal, before any easing. The mesh offset adds each point's displacement from the
 * default control grid to a target list.
 */
#include "src/core/motion/MotionEase.h"

#include <algorithm>
#include <cmath>

#include "src/core/base/MAngle.h"
#include "src/core/motion/MMotionMesh.h"
#include "src/core/motion/MotionColor.h"

namespace {
// Written as a * (1 - e) + b * e, so for finite ends e = 0 gives exactly a and e = 1 gives exactly
// b.
float Lerp(float a, float b, float e) { return a * (1.0f - e) + b * e; }
} // namespace

float MotionEaseLerp(MMotionEasingRef& easing, float a, float b, float u)
{
    if (a == b)
        return a;
    return Lerp(a, b, MotionEase(easing, u));
}

float MotionEaseAngle(MMotionEasingRef& easing, float a, float b, float u)
{
    if (a == b)
        return a;
    // Shifts b by a whole turn when the ends are more than 180 apart: a = 350, b = 10 gives b =
    // 370, and halfway yields 360, folded to 0 below.
    if (b > a && b - a > 180.0f)
        b -= 360.0f;
    else if (b <= a && a - b > 180.0f)
        b += 360.0f;
    // Ends exactly a whole turn apart, such as 0 and 360, become equal here and give a.
    float value = a == b ? a : Lerp(a, b, MotionEase(easing, u));
    // Only one turn is added or removed, so only results within one turn of [0, 360) land inside
    // it.
    if (value < 0.0f)
        value += 360.0f;
    else if (value >= 360.0f)
        value -= 360.0f;
    return value;
}

float MotionNormalizeAngle(float degrees) { return std::isfinite(degrees) ? WrapDegrees(degrees) : 0.0f; }

void MotionPathPosition(MotionVector3* out, int32_t coordinate, const MotionVector3& a, const MotionVector3& b, float u,
                        MMotionPathRef& path, MMotionEasingRef& easing)
{
    if (a == b) {
        *out = a;
        return;
    }
    const float e = MotionEase(easing, u);
    if (!path.curve) {
        *out = {Lerp(a.x, b.x, e), Lerp(a.y, b.y, e), Lerp(a.z, b.z, e)};
        return;
    }
    const MotionPoint p = MMotionPathCurve::Evaluate(path.curve, &path.segmentHint, &path.pointHint, e);
    // p.x runs along the chord and p.y across it. With a = (0,0,0), b = (10,0,0) in XY and p =
    // (0.5, 0.2), the result is (5, 2, 0).
    const float dx = b.x - a.x;
    if (coordinate == kMotionCoordinateXZ) {
        const float dz = b.z - a.z;
        *out = {a.x + dx * p.x - dz * p.y, Lerp(a.y, b.y, e), a.z + dz * p.x + dx * p.y};
    } else {
        const float dy = b.y - a.y;
        *out = {a.x + dx * p.x - dy * p.y, a.y + dy * p.x + dx * p.y, Lerp(a.z, b.z, e)};
    }
}

void MotionLerpPoints(std::vector<MotionPoint>* out, const std::vector<MotionPoint>& a,
                      const std::vector<MotionPoint>& b, MMotionEasingRef& easing, float u)
{
    out->clear();
    const float e = MotionEase(easing, u);
    // Points beyond the shorter list are dropped, and out is cleared first so no earlier result
    // remains.
    const size_t count = std::min(a.size(), b.size());
    out->reserve(count);
    for (size_t i = 0; i < count; ++i)
        out->push_back({Lerp(a[i].x, b[i].x, e), Lerp(a[i].y, b[i].y, e)});
}

uint32_t MotionColorLerp(uint32_t a, uint32_t b, MMotionEasingRef& easing, float u)
{
    if (a == b)
        return a;
    // e = 0.5 gives weight 128, an even blend; e = 1 gives 256, which the blend turns into b
    // exactly.
    const float weight = MotionEase(easing, u) * 256.0f;
    // Clamped before the conversion: a weight outside 0..256 (or NaN) must not reach the integer.
    const int32_t w = weight > 0.0f ? static_cast<int32_t>(std::min(weight, 256.0f)) : 0;
    return MotionColorBlend(a, b, w);
}

void MotionMeshAddOffset(const std::vector<MotionPoint>& points, std::vector<MotionPoint>* target)
{
    // A points list equal to the default grid adds nothing to target.
    const MotionControlGrid& grid = MotionDefaultControlGrid();
    const size_t count = std::min({points.size(), target->size(), grid.size()});
    for (size_t i = 0; i < count; ++i) {
        (*target)[i].x += points[i].x - grid[i].x;
        (*target)[i].y += points[i].y - grid[i].y;
    }
}

/*
 * Builds untextured vertex arrays for an ellipse, a rectangle and a polygon and hands each to the
 * display's device. Each shape first fetches the device through Device() and returns without
 * drawing when there is none.
 */
#include "src/core/display/MPrimitives.h"

#include "src/core/display/MDisplay.h"

#include <cmath>

namespace {

// Null when there is no display instance or when it has no device; every drawing function checks
// this before building vertices.
MDisplayDevice* Device()
{
    MDisplay* display = MDisplay::Instance();
    return display ? display->GetDevice() : nullptr;
}

constexpr uint32_t kPolygonColour = 0xFFFFFF00u; // opaque yellow, ARGB

} // namespace

void DrawEllipse(uint32_t rgba, float left, float top, float right, float bottom, float z)
{
    MDisplayDevice* device = Device();
    if (!device)
        return;
    const uint32_t argb = RgbaToArgb(rgba);
    const float cx = (left + right) / 2.0f, cy = (top + bottom) / 2.0f;
    // For left 10 and right 30 the centre x is 20 and rx is 10. A rectangle given right-to-left
    // yields a negative radius, which mirrors the rim but covers the same ellipse.
    const float rx = (right - left) / 2.0f, ry = (bottom - top) / 2.0f;
    MDrawVertex fan[34];
    fan[0] = MDrawVertex{cx, cy, z, argb, 0.0f, 0.0f};
    // i runs 0..32, so 33 rim points fill fan[1..33]. At i = 32 the angle is 2π, which repeats the
    // first rim point and closes the fan.
    for (int i = 0; i <= 32; ++i) {
        const float angle = 2.0f * 3.14159265358979f * static_cast<float>(i) / 32.0f;
        fan[i + 1] = MDrawVertex{cx + std::cos(angle) * rx, cy + std::sin(angle) * ry, z, argb, 0.0f, 0.0f};
    }
    device->DrawUntexturedFan(fan, 34);
}

void FillRectColor(uint32_t rgba, float z, float left, float top, float right, float bottom)
{
    MDisplayDevice* device = Device();
    if (!device)
        return;
    const uint32_t argb = RgbaToArgb(rgba);
    MDrawVertex quad[4] = {{left, top, z, argb, 0.0f, 0.0f},
                           {right, top, z, argb, 0.0f, 0.0f},
                           {right, bottom, z, argb, 0.0f, 0.0f},
                           {left, bottom, z, argb, 0.0f, 0.0f}};
    device->DrawUntexturedQuad(quad);
}

void FillPolygon(const std::vector<MPolygonPoint>& points, float z)
{
    MDisplayDevice* device = Device();
    if (!device || points.size() < 3)
        return;
    std::vector<MDrawVertex> fan;
    fan.reserve(points.size());
    for (const MPolygonPoint& p : points)
        fan.push_back(MDrawVertex{p.x, p.y, z, kPolygonColour, 0.0f, 0.0f});
    device->DrawUntexturedFan(fan.data(), static_cast<int>(fan.size()));
}

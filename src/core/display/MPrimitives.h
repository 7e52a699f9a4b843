#pragma once
// Immediate-mode untextured shapes for cursors, gauges and debug overlays, drawn through the
// display's device under the current transform with the plain alpha blend. Colours given as
// 0xRRGGBBAA (as scripts write them) reach the device as 0xAARRGGBB. Without a display or device
// nothing is drawn.
#include <cstdint>
#include <vector>

// 0xRRGGBBAA -> 0xAARRGGBB.
constexpr uint32_t RgbaToArgb(uint32_t rgba) { return (rgba >> 8) | (rgba << 24); }

struct MPolygonPoint {
    float x = 0, y = 0;
};

// The filled ellipse inscribed in the rectangle: a fan of 34 vertices, the centre, then 33 rim
// points at angles 2πi/32 (the last closes the rim on the first).
void DrawEllipse(uint32_t rgba, float left, float top, float right, float bottom, float z);
// The rectangle as one quad (left, top), (right, top), (right, bottom), (left, bottom).
void FillRectColor(uint32_t rgba, float z, float left, float top, float right, float bottom);
// A convex polygon as a fan of its points in order, every vertex opaque yellow; fewer than three
// points draw nothing.
void FillPolygon(const std::vector<MPolygonPoint>& points, float z);

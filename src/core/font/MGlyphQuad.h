#pragma once
// One glyph quad drawn from an atlas or glyph sheet: the rectangle on screen, the texture
// rectangle and one vertex colour, sent to the display's device with the basic alpha blend. In
// multi-view mode the quad is drawn once per view, as every text draw is. And the test by which
// text off the screen is left alone.
#include "src/core/display/MTextureRecord.h"

#include <cstdint>

struct MGlyphQuad {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
    uint32_t argb = 0xFFFFFFFF;
};

/// Draws `quad` with `texture` through the current display; nothing without a display, a
/// device or a texture.
void DrawGlyphQuad(const MGlyphQuad& quad, MTextureRecord* texture);

/// Whether the rectangle (in the units of the current transform) lies wholly outside the part of
/// the screen being drawn (the display's clip rectangle), so that text in it need not be measured,
/// rasterised or drawn. False whenever that cannot be told for sure: no display or device, or a
/// scene being drawn into a texture (whose picture the screen's clip does not describe).
bool IsOffScreen(float left, float top, float right, float bottom);

/*
 * Draws the flat-coloured parts of the engine's modal boxes. FillRect turns a rectangle into one
 * untextured four-vertex quad. Frame paints a border by filling the whole rectangle and then an
 * inset one. Button picks its colours from its look and focus, draws one or two frames, then
 * centres its label. NextCharacter steps through UTF-8 text one character at a time.
 */
#include "src/win/WinApp/MBoxDrawing.h"

#include "src/core/display/MDisplayDevice.h"
#include "src/core/display/MUiFont.h"

#include <algorithm>
#include <cmath>

namespace BoxDrawing {

void FillRect(MDisplayDevice& device, float left, float top, float right, float bottom, uint32_t argb)
{
    // Corners run clockwise from the top-left, with zero depth and zero texture coordinates.
    MDrawVertex v[4] = {
        {left, top, 0.0f, argb, 0.0f, 0.0f},
        {right, top, 0.0f, argb, 0.0f, 0.0f},
        {right, bottom, 0.0f, argb, 0.0f, 0.0f},
        {left, bottom, 0.0f, argb, 0.0f, 0.0f},
    };
    device.DrawUntexturedQuad(v);
}

void Frame(MDisplayDevice& device, const MEditBoxRect& r, uint32_t fill, uint32_t borderColour, int border)
{
    const float l = static_cast<float>(r.x), t = static_cast<float>(r.y);
    const float rr = l + static_cast<float>(r.width), b = t + static_cast<float>(r.height);
    const float w = static_cast<float>(border);
    FillRect(device, l, t, rr, b, borderColour);
    // Painted over the border colour, leaving a ring of width border: a 100x40 rect with border 1
    // fills 98x38 inside.
    FillRect(device, l + w, t + w, rr - w, b - w, fill);
}

void Button(MDisplayDevice& device, MUiFont* font, const MEditBoxRect& r, const std::string& label, float textSize,
            ButtonLook look, bool focused)
{
    const bool pressed = look == ButtonLook::Pressed;
    const uint32_t fill = pressed ? kPressedFill : look == ButtonLook::Hovered ? kHoverFill : kButtonFill;
    uint32_t border = pressed ? kPressedBorder : look == ButtonLook::Hovered ? kHoverBorder : kButtonBorder;
    if (focused && !pressed)
        border = kHoverBorder;
    Frame(device, r, fill, border);
    // A second frame one pixel inside thickens the focused button's border.
    if (focused)
        Frame(device, {r.x + 1, r.y + 1, r.width - 2, r.height - 2}, fill, border);
    if (!font)
        return;
    const MUiTextSize size = font->Measure(label, textSize);
    // Floored to whole pixels; a pressed label is then shifted one pixel right and down.
    const float x = std::floor(static_cast<float>(r.x) + (static_cast<float>(r.width) - size.width) / 2);
    const float y = std::floor(static_cast<float>(r.y) + (static_cast<float>(r.height) - size.height) / 2);
    font->Draw(label, pressed ? x + 1 : x, pressed ? y + 1 : y, textSize, kText);
}

std::size_t NextCharacter(const std::string& utf8, std::size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(utf8[at]);
    std::size_t length = 1;
    // The lead byte's high bits give the length; a continuation or invalid byte steps one byte.
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    // Clamped so that a sequence cut off at the end stops at the string's size.
    return std::min(utf8.size(), at + length);
}

} // namespace BoxDrawing

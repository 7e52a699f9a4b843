#pragma once
// The font the engine's own boxes write with (the text-entry box, the common dialogs, the
// frame-statistics meter): one proportional face of the system that covers Japanese, drawn
// straight through the device in the current 2D transform. Game text never uses it; it goes
// through the game's own fonts.
#include <cstdint>
#include <string>

struct MUiTextSize {
    float width = 0.0f;  // advance of the whole line
    float height = 0.0f; // line height (ascent + descent) at the asked size
};

class MUiFont {
public:
    virtual ~MUiFont() = default;

    // Size of a single line of UTF-8 text at a pixel height of `size`; line breaks are not
    // interpreted. Invalid UTF-8 is measured as U+FFFD.
    virtual MUiTextSize Measure(const std::string& utf8, float size) = 0;

    // Draws a single line with its top-left corner at (x, y) in screen units of the current
    // transform, `argb` giving the colour (alpha in the top byte).
    virtual void Draw(const std::string& utf8, float x, float y, float size, uint32_t argb) = 0;
};

// The process's font for the engine's boxes; null until the platform installs one (tests install
// a fake). Main thread only.
MUiFont* GetUiFont();
void SetUiFont(MUiFont* font);

/*
 * Measures and draws UTF-8 text through the process's UI font at a pixel size of 24 times the
 * scale. Text splits into lines at '\n' and lines into code points. With letter spacing, LineWidth
 * and DrawLine both step through the same code points, so the measured width matches the drawn
 * width.
 */
#include "src/core/dialog/MEmbedFont.h"

#include "src/core/display/MUiFont.h"

#include <algorithm>

namespace {

// The code points of a line, each as its own UTF-8 text.
std::vector<std::string> SplitCodePoints(const std::string& line)
{
    std::vector<std::string> out;
    for (unsigned char c : line) {
        // A byte of the form 10xxxxxx continues the current code point, and any other byte starts
        // a new one. For example, the bytes C3 A9 21 give two pieces. A continuation byte at the
        // very start opens a piece of its own.
        if ((c & 0xC0) != 0x80 || out.empty())
            out.emplace_back();
        out.back().push_back(static_cast<char>(c));
    }
    return out;
}

// Width of one line. Without letter spacing the font measures the line whole (with its own
// kerning); with spacing each character is placed on its own, as DrawLine places it.
float LineWidth(MUiFont& font, const std::string& line, float size, float spacingX)
{
    if (spacingX == 0.0f)
        return font.Measure(line, size).width;
    float width = 0.0f;
    const std::vector<std::string> glyphs = SplitCodePoints(line);
    for (const std::string& glyph : glyphs)
        width += font.Measure(glyph, size).width;
    // Spacing goes only between neighbours: three glyphs 10 wide with spacingX 2 measure 30 + 2*2
    // = 34.
    if (glyphs.size() > 1)
        width += spacingX * static_cast<float>(glyphs.size() - 1);
    return width;
}

} // namespace

// A trailing '\n' yields a trailing empty line, so "a\n" gives "a" and "".
std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

MTextExtent MEmbedFont::MeasureTextUtf8(const std::string& text, float spacingX, float spacingY) const
{
    MUiFont* font = GetUiFont();
    if (!font)
        return {};
    MTextExtent extent;
    bool first = true;
    for (const std::string& line : SplitTextLines(text)) {
        const float height = font->Measure(line, GetPixelSize()).height;
        extent.width = std::max(extent.width, LineWidth(*font, line, GetPixelSize(), spacingX));
        extent.height += height + (first ? 0.0f : spacingY);
        first = false;
    }
    return extent;
}

void MEmbedFont::DrawLine(const std::string& line, float x, float y, float spacingX, uint32_t argb) const
{
    MUiFont* font = GetUiFont();
    if (!font)
        return;
    if (spacingX == 0.0f) {
        font->Draw(line, x, y, GetPixelSize(), argb);
        return;
    }
    for (const std::string& glyph : SplitCodePoints(line)) {
        font->Draw(glyph, x, y, GetPixelSize(), argb);
        // The pen advances by the glyph's width plus spacingX, the same step LineWidth adds.
        x += font->Measure(glyph, GetPixelSize()).width + spacingX;
    }
}

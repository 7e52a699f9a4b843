#pragma once
// A rasteriser without fonts, for tests of the rasterised fonts: every unit of a text is
// pixelSize / 2 wide and the text pixelSize high, its coverage a pattern that tells every pixel
// apart; one-bit glyphs are a checkerboard (10 x 12, origin (2, 20), ascent 24 unless a test sets
// another default or gives a code point its own), and the space, unless a test gives it a glyph of
// its own, is blank and advances half the pixel height. Every request is recorded.
#include "src/core/font/MGlyphRasterizer.h"

#include <algorithm>
#include <map>
#include <set>

class MFakeGlyphRasterizer : public MGlyphRasterizer {
public:
    struct TextCall {
        std::string face;
        int pixelSize;
        std::u16string text;
    };
    struct GlyphCall {
        std::string face;
        int pixelHeight;
        char32_t codePoint;
    };

    /// The coverage byte of pixel (x, y) of a rendered text.
    static uint8_t Coverage(int x, int y) { return static_cast<uint8_t>(1 + (x * 5 + y * 11) % 255); }

    MRenderedTextSize RenderText(const std::string& face, int pixelSize, const std::u16string& text, uint8_t* coverage,
                                 int edge) override
    {
        textCalls.push_back({face, pixelSize, text});
        std::fill_n(coverage, static_cast<size_t>(edge) * static_cast<size_t>(edge), uint8_t{0});
        const MRenderedTextSize size{static_cast<int>(text.size()) * (pixelSize / 2), pixelSize};
        for (int y = 0; y < std::min(size.height, edge); ++y)
            for (int x = 0; x < std::min(size.width, edge); ++x)
                coverage[y * edge + x] = Coverage(x, y);
        return size;
    }

    bool RenderMonoGlyph(const std::string& face, int pixelHeight, char32_t codePoint, MMonoGlyph& glyph) override
    {
        glyphCalls.push_back({face, pixelHeight, codePoint});
        if (failing.count(codePoint))
            return false;
        auto own = glyphs.find(codePoint);
        if (own != glyphs.end()) {
            glyph = own->second;
            return true;
        }
        if (codePoint == U' ') {
            glyph = MMonoGlyph{};
            glyph.ascent = defaultGlyph.ascent;
            glyph.advance = pixelHeight / 2;
            return true;
        }
        glyph = defaultGlyph;
        return true;
    }

    /// A glyph whose set bits are those with (column + row) even.
    static MMonoGlyph Checkerboard(int width, int height, int originX, int originY, int ascent)
    {
        MMonoGlyph glyph;
        glyph.blackBoxWidth = width;
        glyph.blackBoxHeight = height;
        glyph.originX = originX;
        glyph.originY = originY;
        glyph.ascent = ascent;
        glyph.bits.assign(static_cast<size_t>(glyph.Pitch()) * static_cast<size_t>(height), 0);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                if ((column + row) % 2 == 0)
                    glyph.bits[static_cast<size_t>(row * glyph.Pitch() + column / 8)] |=
                        static_cast<uint8_t>(0x80 >> (column % 8));
        return glyph;
    }

    std::vector<TextCall> textCalls;
    std::vector<GlyphCall> glyphCalls;
    MMonoGlyph defaultGlyph = Checkerboard(10, 12, 2, 20, 24);
    std::map<char32_t, MMonoGlyph> glyphs; // own glyphs by code point
    std::set<char32_t> failing;            // code points that give no glyph
};

#pragma once
// A rasteriser without fonts, for tests of the rasterised fonts: every unit of a text is
// pixelSize / 2 wide and the text pixelSize high, its ink that box (or larger by the overhang a
// test sets), its coverage a pattern that tells every pixel of the ink apart; one-bit glyphs are a
// checkerboard (10 x 12, origin (2, 20), ascent 24 unless a test sets another default or gives a
// code point its own, for every row height or for one), and the space, unless a test gives it a
// glyph of its own, is blank and advances half the pixel height. A text holding one of the code
// points a test names as colour ones is drawn in colour (ColorTexel) for a caller that keeps
// colour. Every request is recorded, with the selector of a variant asked for. Faces say nothing of
// their ink's reach unless a test sets it.
#include "src/core/font/MGlyphRasterizer.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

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
        char32_t selector = 0;
    };

    /// The coverage byte of pixel (x, y) of a rendered text.
    static uint8_t Coverage(int x, int y) { return static_cast<uint8_t>(1 + (x * 5 + y * 11) % 255); }
    /// The texel (0xAARRGGBB, straight alpha) of pixel (x, y) of a text rendered in colour.
    static uint32_t ColorTexel(int x, int y)
    {
        return static_cast<uint32_t>(0x80 + (x + y) % 128) << 24 | static_cast<uint32_t>(Coverage(x, y)) << 16 |
               static_cast<uint32_t>(Coverage(y, x)) << 8 | 0x40u;
    }

    MRenderedTextSize RenderColorText(const std::string& face, int pixelSize, const std::u16string& text,
                                      uint8_t* coverage, uint32_t* color, int edge) override
    {
        const bool colored = color && std::any_of(text.begin(), text.end(),
                                                  [this](char16_t unit) { return colorCodePoints.count(unit) != 0; });
        if (!colored)
            return RenderText(face, pixelSize, text, coverage, edge);
        textCalls.push_back({face, pixelSize, text});
        MRenderedTextSize size = RenderText(face, pixelSize, text, nullptr, 0);
        textCalls.pop_back();
        size.colored = size.inkWidth > 0;
        if (size.inkWidth > edge || size.inkHeight > edge)
            return size;
        for (int y = 0; y < size.inkHeight; ++y)
            for (int x = 0; x < size.inkWidth; ++x)
                color[y * edge + x] = ColorTexel(x, y);
        return size;
    }

    MRenderedTextSize RenderText(const std::string& face, int pixelSize, const std::u16string& text, uint8_t* coverage,
                                 int edge) override
    {
        textCalls.push_back({face, pixelSize, text});
        MRenderedTextSize size{static_cast<int>(text.size()) * (pixelSize / 2), pixelSize};
        if (size.width <= 0 || size.height <= 0)
            return size;
        size.inkLeft = -overhang.left;
        size.inkTop = -overhang.top;
        size.inkWidth = size.width + overhang.left + overhang.right;
        size.inkHeight = size.height + overhang.top + overhang.bottom;
        if (size.inkWidth > edge || size.inkHeight > edge)
            return size;
        for (int y = 0; y < size.inkHeight; ++y)
            for (int x = 0; x < size.inkWidth; ++x)
                coverage[y * edge + x] = Coverage(x, y);
        return size;
    }

    double InkReach(const std::string& /*face*/) override { return inkReach; }

    bool RenderMonoVariant(const std::string& face, int pixelHeight, char32_t codePoint, char32_t selector,
                           MMonoGlyph& glyph) override
    {
        const bool rendered = RenderMonoGlyph(face, pixelHeight, codePoint, glyph);
        glyphCalls.back().selector = selector;
        auto variant = variants.find({codePoint, selector});
        if (rendered && variant != variants.end())
            glyph = variant->second;
        return rendered;
    }

    bool RenderMonoGlyph(const std::string& face, int pixelHeight, char32_t codePoint, MMonoGlyph& glyph) override
    {
        glyphCalls.push_back({face, pixelHeight, codePoint});
        if (failing.count(codePoint))
            return false;
        auto sized = sizedGlyphs.find({codePoint, pixelHeight});
        if (sized != sizedGlyphs.end()) {
            glyph = sized->second;
            return true;
        }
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

    /// Ink past the line on each side, in pixels, of every text (none unless a test sets it).
    struct Overhang {
        int left = 0, top = 0, right = 0, bottom = 0;
    } overhang;
    /// What InkReach says of every face, in ems (nothing unless a test sets it).
    double inkReach = 0.0;
    std::vector<TextCall> textCalls;
    std::vector<GlyphCall> glyphCalls;
    MMonoGlyph defaultGlyph = Checkerboard(10, 12, 2, 20, 24);
    std::map<char32_t, MMonoGlyph> glyphs;                        // own glyphs by code point
    std::map<std::pair<char32_t, int>, MMonoGlyph> sizedGlyphs;   // own glyphs of one row height
    std::set<char32_t> failing;                                   // code points that give no glyph
    std::map<std::pair<char32_t, char32_t>, MMonoGlyph> variants; // by code point and selector
    std::set<char16_t> colorCodePoints;                           // units of texts drawn in colour
};

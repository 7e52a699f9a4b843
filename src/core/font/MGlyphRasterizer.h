#pragma once
// What the rasterised fonts ask of the platform's glyph rasteriser (FreeType with fontconfig on
// Linux, src/win/font): a whole text measured and its ink rendered as 8-bit coverage (or in its own
// colours, for a face that has them) into a square, and a one-bit glyph bitmap with its black box,
// origin, advance and the face's ascent. Every size asked for is drawn at that size, from a face of
// fixed sizes (a bitmap face, a colour emoji face) too: its nearest size scaled. Faces are named as
// configured (UTF-8); an empty name is the default Japanese face, and a name the system does
// not have falls back the same way.
//
// The platform installs one rasteriser for the process (SetGlyphRasterizer); tests install
// MFakeGlyphRasterizer. Without one, texts measure as nothing and draw nothing. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

/// What a rendered text measures, in pixels: the line it takes (not clipped to the coverage) and the
/// box of its ink in that line. The ink may reach past the line on any side: left of the pen (the
/// hook of a "j"), past the last advance (an "f"), above the ascent or below the descent.
struct MRenderedTextSize {
    int width = 0;  // the sum of the advances
    int height = 0; // the line: ascent and descent
    // The ink's box: its top-left corner from the line's top-left corner, where the pen starts
    // (negative where the ink reaches left of the pen or above the line), and its size; 0 x 0 for
    // a text without ink.
    int inkLeft = 0, inkTop = 0, inkWidth = 0, inkHeight = 0;
    // The ink was written in colour (RenderColorText), not as coverage.
    bool colored = false;
};

/// A one-bit glyph: rows `Pitch()` bytes apart (a whole number of 32-bit words), each row's
/// pixels from the most significant bit of its first byte.
struct MMonoGlyph {
    int blackBoxWidth = 0, blackBoxHeight = 0;
    int originX = 0; // black box left of the pen
    int originY = 0; // black box top above the baseline
    int ascent = 0;  // of the face at this size: baseline below the line's top
    int advance = 0; // the pen's move to the next glyph, in whole pixels
    std::vector<uint8_t> bits;

    int Pitch() const { return (blackBoxWidth + 31) / 32 * 4; }
    bool Bit(int column, int row) const
    {
        const size_t index = static_cast<size_t>(row) * static_cast<size_t>(Pitch()) + static_cast<size_t>(column / 8);
        return index < bits.size() && (bits[index] & (0x80 >> (column % 8))) != 0;
    }
};

class MGlyphRasterizer {
public:
    virtual ~MGlyphRasterizer() = default;
    /// Renders `text` as one line at `pixelSize` pixels and returns what it measures. When its ink
    /// box fits `edge` x `edge`, the box is written whole as white coverage into the top-left corner
    /// of `coverage` (rows `edge` bytes apart, 0 where there is no ink; the rest of it is left as it
    /// was); a larger box is only measured, so that a huge size costs no huge bitmaps.
    virtual MRenderedTextSize RenderText(const std::string& face, int pixelSize, const std::u16string& text,
                                         uint8_t* coverage, int edge) = 0;
    /// As RenderText, for a caller that keeps colour: where the face draws a glyph of the text in
    /// colours of its own (a colour emoji face), the ink's box is written into `color` instead, as
    /// 0xAARRGGBB texels with straight alpha (rows `edge` apart; the text's other glyphs white with
    /// their coverage as alpha), `coverage` is left as it was and the result says `colored`.
    /// By default a rasteriser has no colour: RenderText.
    virtual MRenderedTextSize RenderColorText(const std::string& face, int pixelSize, const std::u16string& text,
                                              uint8_t* coverage, uint32_t* /*color*/, int edge)
    {
        return RenderText(face, pixelSize, text, coverage, edge);
    }
    /// How far, in ems, the ink of the face's glyphs may lie from their origin (left of the pen,
    /// right of it, above the baseline or below it), as the face says of itself (its box); 0 when
    /// it says nothing, and the caller allows what it allows any face.
    virtual double InkReach(const std::string& /*face*/) { return 0.0; }
    /// The one-bit glyph of `codePoint` for a line `pixelHeight` rows high: the face is sized so that
    /// its ascent and descent together fill those rows (a character height, not an em), so every
    /// glyph lies within them when its top is put ascent - originY rows below the line's top.
    /// False when no glyph can be made.
    virtual bool RenderMonoGlyph(const std::string& face, int pixelHeight, char32_t codePoint, MMonoGlyph& glyph) = 0;
    /// As RenderMonoGlyph, for a character followed by a variation selector: the face's variant
    /// of it where the face has one, else its base glyph. By default the base glyph.
    virtual bool RenderMonoVariant(const std::string& face, int pixelHeight, char32_t codePoint, char32_t /*selector*/,
                                   MMonoGlyph& glyph)
    {
        return RenderMonoGlyph(face, pixelHeight, codePoint, glyph);
    }
};

/// The process's rasteriser (null until installed).
MGlyphRasterizer* GetGlyphRasterizer();
void SetGlyphRasterizer(MGlyphRasterizer* rasterizer);

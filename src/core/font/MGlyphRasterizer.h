#pragma once
// What the rasterised fonts ask of the platform's glyph rasteriser (FreeType with fontconfig on
// Linux, src/win/font): a whole text measured and rendered as 8-bit coverage into a square, and a
// one-bit glyph bitmap with its black box, origin, advance and the face's ascent. Faces are named as
// configured (UTF-8); an empty name is the default Japanese face, and a name the system does
// not have falls back the same way.
//
// The platform installs one rasteriser for the process (SetGlyphRasterizer); tests install
// MFakeGlyphRasterizer. Without one, texts measure as nothing and draw nothing. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

/// The measured size of a rendered text, in pixels (not clipped to the cell).
struct MRenderedTextSize {
    int width = 0;
    int height = 0;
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
    /// Renders `text` as one line at `pixelSize` pixels, white coverage from the top-left corner,
    /// into `coverage` (`edge` rows of `edge` bytes, cleared first) and returns the text's measured
    /// size. Only a text whose measured size fits `edge` x `edge` is sure to be rendered whole: of
    /// a larger one, what lies past the edge is cut off, and a line higher than `edge` may be only
    /// measured (so that a huge size costs no huge bitmaps).
    virtual MRenderedTextSize RenderText(const std::string& face, int pixelSize, const std::u16string& text,
                                         uint8_t* coverage, int edge) = 0;
    /// The one-bit glyph of `codePoint` for a line `pixelHeight` rows high: the face is sized so that
    /// its ascent and descent together fill those rows (a character height, not an em), so every
    /// glyph lies within them when its top is put ascent - originY rows below the line's top.
    /// False when no glyph can be made.
    virtual bool RenderMonoGlyph(const std::string& face, int pixelHeight, char32_t codePoint, MMonoGlyph& glyph) = 0;
};

/// The process's rasteriser (null until installed).
MGlyphRasterizer* GetGlyphRasterizer();
void SetGlyphRasterizer(MGlyphRasterizer* rasterizer);

#pragma once
// The glyph rasteriser of the system and engine fonts on Linux: faces chosen by fontconfig
// (MFontFace), rendered by FreeType. A face name is passed whole to fontconfig; an empty name is
// the default Japanese sans-serif face, and a name fontconfig cannot place falls back to it. A
// name with no usable face is reported once on the debug log and then renders nothing. Faces
// stay open for the rasteriser's life, one for each face file (and index in it) whatever the
// number of names that lead to it. Main thread only.
//
// The module (orvek_win_font) also holds FindFontFace and the FreeType face (MFontFace.h) and
// MFreeTypeUiFont (MFreeTypeUiFont.h), the font of the engine's own boxes: glyphs rasterised on
// demand and kept per code point and pixel size in A8 atlas pages on the device.
// InstallGlyphRasterizer and InstallUiFont put them in place at start-up.
#include "src/core/font/MGlyphCharacters.h"
#include "src/core/font/MGlyphRasterizer.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MFreeTypeFace;

class MFreeTypeRasterizer : public MGlyphRasterizer {
public:
    /// Faces through fontconfig.
    MFreeTypeRasterizer();
    /// Every face name uses face `index` of the file at `path` (tests, explicit choices).
    MFreeTypeRasterizer(const std::string& path, int index);
    ~MFreeTypeRasterizer() override;

    /// The text's characters as they are drawn (MGlyphCharacters.h: ignorables take no room, a
    /// selector chooses the face's variant where it has one, a modifier leaves its base alone),
    /// glyphs side by side from the pen at the left edge, the baseline the face's ascent below
    /// the top; width the sum of the advances, height ascent + descent (both rounded up); the ink's
    /// box the union of the glyphs' bitmaps, as FreeType renders them. Ink larger than `edge` is
    /// measured without rendering a glyph.
    MRenderedTextSize RenderText(const std::string& face, int pixelSize, const std::u16string& text, uint8_t* coverage,
                                 int edge) override;
    /// As RenderText, in colour where the face has colour glyphs (loaded in colour; FreeType's
    /// premultiplied texels made straight). A face of fixed sizes renders at its size nearest
    /// the one asked for, scaled to it.
    MRenderedTextSize RenderColorText(const std::string& face, int pixelSize, const std::u16string& text,
                                      uint8_t* coverage, uint32_t* color, int edge) override;
    /// The face sized by its cell (MFreeTypeFace::SetCellHeight), the glyph rendered one bit deep
    /// (coverage of half or more sets a bit), the ascent rounded to the nearest pixel.
    bool RenderMonoGlyph(const std::string& face, int pixelHeight, char32_t codePoint, MMonoGlyph& glyph) override;
    /// The face's variant where it has one (as RenderText chooses it), else the base. A face of
    /// fixed sizes renders at the size whose line is nearest the cell, scaled to it (its bits set
    /// where half or more of a pixel is ink).
    bool RenderMonoVariant(const std::string& face, int pixelHeight, char32_t codePoint, char32_t selector,
                           MMonoGlyph& glyph) override;

    /// The face's box, read at the em it is drawn at (MFreeTypeFace::InkReachEms); 0 without a face.
    double InkReach(const std::string& face) override;

    /// Faces opened so far (one for each face file and index, whatever the names).
    size_t OpenedFaceCount() const { return m_opened.size(); }

private:
    MFreeTypeFace* FaceFor(const std::string& name);

    // Where a text's ink goes: coverage, or premultiplied colour (0xAARRGGBB), rows `edge` apart.
    struct InkTarget {
        uint8_t* coverage;
        uint32_t* premultiplied;
        int edge;
    };
    // RenderText and RenderColorText (`color` null for the first).
    MRenderedTextSize Render(const std::string& face, int pixelSize, const std::u16string& text, uint8_t* coverage,
                             uint32_t* color, int edge);
    // The text at the size the face has set, its ink into `target` when it fits.
    MRenderedTextSize RenderAtSize(MFreeTypeFace& face, const std::u16string& text, const InkTarget& target);
    static void FinishColor(MRenderedTextSize& size, uint8_t* coverage, uint32_t* color, int edge);

    // A glyph of the text being rendered that has ink: its index in the face and its pen (26.6).
    struct InkedGlyph {
        unsigned int index;
        long pen;
    };

    std::string m_fixedPath;
    int m_fixedIndex = 0;
    std::map<std::pair<std::string, int>, std::unique_ptr<MFreeTypeFace>> m_opened; // by file and index; null: unusable
    std::map<std::string, MFreeTypeFace*> m_faces;                                  // by name; null: none usable
    std::vector<InkedGlyph> m_inked; // kept between calls, so that rendering allocates nothing
    std::vector<MDrawnCharacter> m_drawn;
    // A text at a face's fixed size, before it is scaled.
    std::vector<uint8_t> m_strikeCoverage;
    std::vector<uint32_t> m_strikeColor;
};

/// Creates the process's rasteriser (fontconfig's faces) and installs it (SetGlyphRasterizer).
MFreeTypeRasterizer* InstallGlyphRasterizer();
/// Uninstalls and deletes it.
void ReleaseGlyphRasterizer();

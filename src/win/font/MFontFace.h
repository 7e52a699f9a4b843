#pragma once
// Font faces on Linux: fontconfig's choice for a family name (with the language "ja", so that
// its fallback is a face that covers Japanese), from a font configuration loaded once for the
// process, and one FreeType face opened from a file with a library of its own. The box font and
// the glyph rasteriser both find and open their faces here; finding is safe from any thread.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <string>

struct MFontFaceChoice {
    std::string path; // empty when nothing was found
    std::string family;
    int index = 0; // face in a collection file
};

/// fontconfig's face for `family` (empty means "sans-serif") for Japanese text. With
/// `requireJapanese`, a face that does not cover kana and kanji counts as none; a family holding a
/// zero byte has none.
MFontFaceChoice FindFontFace(const std::string& family, bool requireJapanese);
/// How many times the font configuration has been loaded: once, by the first FindFontFace, and
/// again only after the variables naming it (FONTCONFIG_FILE, FONTCONFIG_PATH,
/// FONTCONFIG_SYSROOT) have changed.
size_t FontConfigurationLoads();
/// Destroys the loaded font configuration (the next FindFontFace loads it again). A process that
/// ends without destroying its static objects calls it before its own leak check: fontconfig
/// refers to the elements of a pattern by their offset from it rather than by a pointer, so the
/// check takes the elements of a pattern that a live configuration holds for lost.
void ReleaseFontConfiguration();

/// One open face with its own FreeType library; closed by Close or the destructor.
class MFreeTypeFace {
public:
    MFreeTypeFace() = default;
    ~MFreeTypeFace() { Close(); }
    MFreeTypeFace(const MFreeTypeFace&) = delete;
    MFreeTypeFace& operator=(const MFreeTypeFace&) = delete;

    /// Opens face `index` of `path` with its Unicode character map; false (and closed) when the
    /// file cannot be opened. A scalable face whose em is damaged (EmOf) is read at a sound one:
    /// its outlines, advances and line are scaled from its own em to that one as they are loaded,
    /// and the debug log says so once.
    bool Open(const std::string& path, int index);
    void Close();
    /// Selects `pixels` as the size (of the em). A face of fixed sizes (a bitmap font, a colour
    /// emoji face) selects the one nearest `pixels`, which its user scales by StrikeScale. False
    /// when no size could be set.
    bool SetPixelSize(int pixels);
    /// Selects the size at which the face's line cell, its ascent and descent together, is
    /// `pixels` high: a character height, which holds every glyph of the face between the line's
    /// top and bottom (an em of `pixels` makes the cell taller than that for most faces, whose
    /// ascent and descent reach beyond the em). A face of fixed sizes selects the size whose line
    /// is nearest `pixels` high. False when no size could be set.
    bool SetCellHeight(int pixels);
    /// How much what the face gives at the size set last (bitmaps, metrics) is to be scaled to the
    /// size asked for: 1 for a scalable face, the size asked for over the size selected for a face
    /// of fixed sizes.
    double StrikeScale() const { return m_strikeScale; }
    /// The baseline's distance below the line's top, in whole pixels, for the size set last. A
    /// scalable face rounds its ascent to the nearest pixel (rounding it up as FreeType's metrics do
    /// would give the ascent and the descent one row more than the cell has); a bitmap face gives
    /// its own (at the size selected, unscaled).
    int Ascent() const;
    /// The line at the size set last, in 26.6 pixels: the baseline below its top, and its height,
    /// never negative. Scalable faces read their line as LineUnits gives it; a face of fixed sizes
    /// gives the selected size's own (unscaled).
    FT_Pos LineAscender() const;
    FT_Pos LineHeight() const;
    /// Whether the glyph loaded last (not yet rendered) is at most `limit` pixels wide and high, as
    /// it is drawn,
    /// so that rendering it costs what a glyph of the size asked for costs: a damaged outline of
    /// huge coordinates is refused before its bitmap is made.
    bool LoadedGlyphWithin(int limit) const;

    /// A scalable face's line in font units (ascender above the baseline, descender below it,
    /// negative as FreeType gives it). The face's own metrics when they make a line at least half
    /// an em and at most four ems high with the baseline in it; otherwise (a damaged face, whose
    /// line would size a cell of a few rows to an em of thousands, or be of negative height) the
    /// face's bounding box under the same rule, or else 0.88 and -0.12 of an em.
    struct LineUnits {
        FT_Long ascender = 0, descender = 0;
        bool own = true; // the face's own metrics
    };
    static LineUnits LineOf(FT_Face face);
    /// The em a scalable face is read at, in its units: its own (units_per_EM), unless that makes
    /// its glyphs' box reach more than kMostEms ems from their origin while its line is no sound
    /// line of that em (over four ems, or none): the em is damaged (16 units for outlines drawn on
    /// 1,000 would draw glyphs of sixty ems, far past any box they are shown in), and the face is
    /// read at an em of its line's height (about an em in sound faces), or of its box's height when
    /// it has no line. Never smaller than the face's own em.
    static FT_Long EmOf(FT_Face face);
    static constexpr FT_Long kMostEms = 8;
    /// How far, in ems of the face as it is drawn, its glyphs' ink may lie from their origin
    /// (left of it, right of it, above or below the baseline): the face's box, read at EmOf; for
    /// a face of fixed sizes that has none (BDF, PCF), its glyphs' own bitmaps at its first size,
    /// every glyph loaded once (the size set last is then set again when next asked for).
    double InkReachEms();

    FT_Face Face() const { return m_face; }
    bool IsOpen() const { return m_face != nullptr; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    // Selects the fixed size nearest `pixels`, by its em or its line, and the scale to it.
    bool SelectNearestStrike(int pixels, bool byLine);

    // Lengths of the size set, as FreeType gives them for the face's own em, scaled to the em the
    // face is read at (26.6 pixels).
    FT_Pos AtReadEm(FT_Pos value) const;

    // The size last set: pixels, and whether they are the cell's height or the em's.
    int m_pixelSize = 0;
    bool m_cellSize = false;
    double m_strikeScale = 1.0;
    // The face's own em over the em it is read at (1 for a sound face); FreeType's transform
    // scales what it loads by it.
    double m_emScale = 1.0;
    double m_inkReach = -1.0; // InkReachEms, once known
};

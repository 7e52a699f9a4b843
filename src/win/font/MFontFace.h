#pragma once
// Font faces on Linux: fontconfig's choice for a family name (with the language "ja", so that
// its fallback is a face that covers Japanese), and one FreeType face opened from a file with a
// library of its own. The box font and the glyph rasteriser both find and open their faces here.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

struct MFontFaceChoice {
    std::string path; // empty when nothing was found
    std::string family;
    int index = 0; // face in a collection file
};

/// fontconfig's face for `family` (empty means "sans-serif") for Japanese text. With
/// `requireJapanese`, a face that does not cover kana and kanji counts as none.
MFontFaceChoice FindFontFace(const std::string& family, bool requireJapanese);

/// One open face with its own FreeType library; closed by Close or the destructor.
class MFreeTypeFace {
public:
    MFreeTypeFace() = default;
    ~MFreeTypeFace() { Close(); }
    MFreeTypeFace(const MFreeTypeFace&) = delete;
    MFreeTypeFace& operator=(const MFreeTypeFace&) = delete;

    /// Opens face `index` of `path` with its Unicode character map; false (and closed) when the
    /// file cannot be opened.
    bool Open(const std::string& path, int index);
    void Close();
    /// Selects `pixels` as the size; a face of fixed sizes (a bitmap font) takes its first one
    /// when it has not that size. False when no size could be set.
    bool SetPixelSize(int pixels);

    FT_Face Face() const { return m_face; }
    bool IsOpen() const { return m_face != nullptr; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    int m_pixelSize = 0;
};

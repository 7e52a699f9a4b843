#include "src/win/font/MFreeTypeRasterizer.h"

#include "src/core/base/DebugLog.h"
#include "src/win/font/MFontFace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

MFreeTypeRasterizer* g_installed = nullptr;

// The code points of a UTF-16 text; a surrogate half without its partner is U+FFFD.
std::vector<char32_t> CodePoints(const std::u16string& text)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

// Whole pixels, rounded up; a length past what an int holds (a very long text at a huge size)
// reads as the largest.
int CeilPixels(FT_Pos value)
{
    return static_cast<int>(std::min<FT_Pos>((value + 63) >> 6, std::numeric_limits<int>::max()));
}

// Loads the glyph (its metrics and advance) without rendering it.
bool Load(FT_Face face, char32_t codePoint, bool mono)
{
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    const FT_Int32 flags = mono ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_DEFAULT;
    return FT_Load_Glyph(face, index, flags) == 0;
}

// Renders the glyph loaded last in the requested mode; bitmap faces give their own bitmaps.
bool Render(FT_Face face, bool mono)
{
    return face->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
           FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
}

// Pixel (x, y) of a rendered bitmap as coverage 0..255.
uint8_t CoverageAt(const FT_Bitmap& bitmap, int x, int y)
{
    const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    if (bitmap.pitch < 0)
        row = bitmap.buffer + static_cast<ptrdiff_t>(static_cast<int>(bitmap.rows) - 1 - y) * -bitmap.pitch;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        return (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
        return row[x];
    return 0;
}

} // namespace

MFreeTypeRasterizer::MFreeTypeRasterizer() = default;

MFreeTypeRasterizer::MFreeTypeRasterizer(const std::string& path, int index) : m_fixedPath(path), m_fixedIndex(index) {}

MFreeTypeRasterizer::~MFreeTypeRasterizer() = default;

MFreeTypeFace* MFreeTypeRasterizer::FaceFor(const std::string& name)
{
    const std::string key = m_fixedPath.empty() ? name : std::string();
    auto known = m_faces.find(key);
    if (known != m_faces.end())
        return known->second;
    MFontFaceChoice choice;
    if (!m_fixedPath.empty()) {
        choice.path = m_fixedPath;
        choice.index = m_fixedIndex;
    } else {
        choice = FindFontFace(name, name.empty());
        if (choice.path.empty())
            choice = FindFontFace("", true);
    }
    // Names that lead to the same face share it: every unknown name falls back to the default
    // one, which is opened once.
    std::unique_ptr<MFreeTypeFace>& face = m_opened[{choice.path, choice.index}];
    if (!face) {
        face = std::make_unique<MFreeTypeFace>();
        if (!face->Open(choice.path, choice.index))
            face.reset();
    }
    if (!face)
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "orvek: no font face for \"%s\" could be opened; its text is not shown.\n", ShownInLog(name).c_str());
    return m_faces[key] = face.get();
}

MRenderedTextSize MFreeTypeRasterizer::RenderText(const std::string& faceName, int pixelSize,
                                                  const std::u16string& text, uint8_t* coverage, int edge)
{
    std::fill_n(coverage, static_cast<size_t>(edge) * static_cast<size_t>(edge), uint8_t{0});
    MFreeTypeFace* face = FaceFor(faceName);
    if (!face || !face->SetPixelSize(pixelSize))
        return {};
    FT_Face ft = face->Face();
    const int ascent = CeilPixels(ft->size->metrics.ascender);
    const int height = CeilPixels(ft->size->metrics.ascender - ft->size->metrics.descender);
    // A line higher than the coverage is only measured: its glyphs, as large as the size asked
    // for, are not rendered, and neither is a glyph whose pen lies past the coverage's edge.
    const bool render = height <= edge;
    FT_Pos pen = 0;
    for (char32_t codePoint : CodePoints(text)) {
        // Control characters take no room on a single line.
        if (codePoint < 0x20 || codePoint == 0x7F || !Load(ft, codePoint, false))
            continue;
        const FT_GlyphSlot slot = ft->glyph;
        const FT_Pos advance = slot->advance.x;
        if (render && (pen >> 6) < edge && Render(ft, false)) {
            const FT_Bitmap& bitmap = slot->bitmap;
            const int left = static_cast<int>(pen >> 6) + slot->bitmap_left, top = ascent - slot->bitmap_top;
            for (int y = 0; y < static_cast<int>(bitmap.rows); ++y) {
                const int cy = top + y;
                if (cy < 0 || cy >= edge)
                    continue;
                for (int x = 0; x < static_cast<int>(bitmap.width); ++x) {
                    const int cx = left + x;
                    if (cx < 0 || cx >= edge)
                        continue;
                    uint8_t& out = coverage[cy * edge + cx];
                    out = std::max(out, CoverageAt(bitmap, x, y));
                }
            }
        }
        pen += advance;
    }
    return {CeilPixels(pen), height};
}

bool MFreeTypeRasterizer::RenderMonoGlyph(const std::string& faceName, int pixelHeight, char32_t codePoint,
                                          MMonoGlyph& glyph)
{
    MFreeTypeFace* face = FaceFor(faceName);
    if (!face || !face->SetCellHeight(pixelHeight) || !Load(face->Face(), codePoint, true) ||
        !Render(face->Face(), true))
        return false;
    const FT_GlyphSlot slot = face->Face()->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph = MMonoGlyph{};
    glyph.blackBoxWidth = static_cast<int>(bitmap.width);
    glyph.blackBoxHeight = static_cast<int>(bitmap.rows);
    glyph.originX = slot->bitmap_left;
    glyph.originY = slot->bitmap_top;
    glyph.ascent = face->Ascent();
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph.bits.assign(static_cast<size_t>(glyph.Pitch()) * static_cast<size_t>(glyph.blackBoxHeight), 0);
    for (int y = 0; y < glyph.blackBoxHeight; ++y)
        for (int x = 0; x < glyph.blackBoxWidth; ++x)
            if (CoverageAt(bitmap, x, y) >= 128)
                glyph.bits[static_cast<size_t>(y * glyph.Pitch() + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return true;
}

MFreeTypeRasterizer* InstallGlyphRasterizer()
{
    ReleaseGlyphRasterizer();
    g_installed = new MFreeTypeRasterizer();
    SetGlyphRasterizer(g_installed);
    return g_installed;
}

void ReleaseGlyphRasterizer()
{
    if (!g_installed)
        return;
    if (GetGlyphRasterizer() == g_installed)
        SetGlyphRasterizer(nullptr);
    delete g_installed;
    g_installed = nullptr;
}

#include "src/win/font/MFreeTypeRasterizer.h"

#include "src/core/base/DebugLog.h"
#include "src/win/font/MFontFace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

MFreeTypeRasterizer* g_installed = nullptr;

// The most a one-bit glyph may measure, in cells of its row height, on either side.
constexpr int kMostCells = 8;

// Whole pixels held within what an int holds (a very long text at a huge size reaches past it).
int ClampPixels(long long pixels)
{
    return static_cast<int>(
        std::clamp<long long>(pixels, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Whole pixels of a 26.6 length, rounded up.
int CeilPixels(FT_Pos value) { return ClampPixels((value + 63) >> 6); }

// The face's glyph for a character: the variant its selector chooses where the face has one, the
// base's own glyph otherwise.
FT_UInt GlyphIndex(FT_Face face, const MDrawnCharacter& character)
{
    if (character.selector != 0)
        if (const FT_UInt variant = FT_Face_GetCharVariantIndex(face, character.base, character.selector))
            return variant;
    return FT_Get_Char_Index(face, character.base);
}

// Loads the glyph (its metrics and advance) without rendering it.
bool Load(FT_Face face, FT_UInt index, bool mono)
{
    const FT_Int32 flags = mono ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_DEFAULT;
    return FT_Load_Glyph(face, index, flags) == 0;
}

// Renders the glyph loaded last in the requested mode; bitmap faces give their own bitmaps.
bool Render(FT_Face face, bool mono)
{
    return face->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
           FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
}

// Row y of a rendered bitmap, from the top whichever way its rows are stored.
const uint8_t* RowOf(const FT_Bitmap& bitmap, int y)
{
    if (bitmap.pitch < 0)
        return bitmap.buffer + static_cast<ptrdiff_t>(static_cast<int>(bitmap.rows) - 1 - y) * -bitmap.pitch;
    return bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
}

// Pixel (x, y) of a rendered bitmap as coverage 0..255.
uint8_t CoverageAt(const FT_Bitmap& bitmap, int x, int y)
{
    const uint8_t* row = RowOf(bitmap, y);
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
    MFreeTypeFace* face = FaceFor(faceName);
    if (!face || !face->SetPixelSize(pixelSize))
        return {};
    FT_Face ft = face->Face();
    // The face's line as a line of non-negative height, a damaged face's too (LineOf).
    const long long ascent = CeilPixels(face->LineAscender());
    MRenderedTextSize size;
    size.height = CeilPixels(face->LineHeight());

    // 1. Where each glyph's ink lies, from the bitmap box FreeType gives a loaded glyph before it
    // is rendered (a huge size is measured without a huge bitmap). Glyphs stand side by side from
    // the pen at the left edge, the baseline the ascent below the top; the ink's box is the union
    // of theirs, whatever side of the line it reaches past.
    m_inked.clear();
    long long left = 0, top = 0, right = 0, bottom = 0;
    FT_Pos pen = 0;
    DrawnCharacters(CodePointsOf(text), m_drawn);
    for (const MDrawnCharacter& character : m_drawn) {
        // Control characters take no room on a single line (ignorables are not among the drawn).
        const char32_t codePoint = character.base;
        if (codePoint < 0x20 || codePoint == 0x7F || !Load(ft, GlyphIndex(ft, character), false))
            continue;
        const FT_GlyphSlot slot = ft->glyph;
        const long long x = (pen >> 6) + slot->bitmap_left, y = ascent - slot->bitmap_top;
        const long long w = slot->bitmap.width, h = slot->bitmap.rows;
        if (w > 0 && h > 0) {
            const bool first = m_inked.empty();
            left = first ? x : std::min(left, x);
            top = first ? y : std::min(top, y);
            right = first ? x + w : std::max(right, x + w);
            bottom = first ? y + h : std::max(bottom, y + h);
            m_inked.push_back({slot->glyph_index, pen});
        }
        pen += slot->advance.x;
    }
    size.width = CeilPixels(pen);
    if (m_inked.empty())
        return size;
    size.inkLeft = ClampPixels(left);
    size.inkTop = ClampPixels(top);
    size.inkWidth = ClampPixels(right - left);
    size.inkHeight = ClampPixels(bottom - top);
    if (size.inkWidth > edge || size.inkHeight > edge)
        return size;

    // 2. The box cleared and each glyph's coverage put at its place; where glyphs overlap, the
    // larger coverage. A glyph still in the slot (loaded last, or rendered just before) is not
    // loaded again: every load of this text is of the same size.
    for (int y = 0; y < size.inkHeight; ++y)
        std::fill_n(coverage + static_cast<ptrdiff_t>(y) * edge, size.inkWidth, uint8_t{0});
    for (const InkedGlyph& glyph : m_inked) {
        if (ft->glyph->glyph_index != glyph.index && FT_Load_Glyph(ft, glyph.index, FT_LOAD_DEFAULT) != 0)
            continue;
        if (!Render(ft, false))
            continue;
        const FT_GlyphSlot slot = ft->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // The bitmap's columns and rows that lie in the box (all of them, unless the rendering
        // differs from the box FreeType gave beforehand).
        const long long x0 = (glyph.pen >> 6) + slot->bitmap_left - left, y0 = ascent - slot->bitmap_top - top;
        const int xFrom = static_cast<int>(std::max(0LL, -x0));
        const int xTo = static_cast<int>(std::min<long long>(bitmap.width, size.inkWidth - x0));
        const int yFrom = static_cast<int>(std::max(0LL, -y0));
        const int yTo = static_cast<int>(std::min<long long>(bitmap.rows, size.inkHeight - y0));
        for (int y = yFrom; y < yTo; ++y) {
            uint8_t* out = coverage + (y0 + y) * edge + x0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const uint8_t* row = RowOf(bitmap, y);
                for (int x = xFrom; x < xTo; ++x)
                    out[x] = std::max(out[x], row[x]);
            } else {
                for (int x = xFrom; x < xTo; ++x)
                    out[x] = std::max(out[x], CoverageAt(bitmap, x, y));
            }
        }
    }
    return size;
}

bool MFreeTypeRasterizer::RenderMonoGlyph(const std::string& faceName, int pixelHeight, char32_t codePoint,
                                          MMonoGlyph& glyph)
{
    MFreeTypeFace* face = FaceFor(faceName);
    // A glyph many times its cell (a damaged outline) is refused before its bitmap is made.
    if (!face || !face->SetCellHeight(pixelHeight) ||
        !Load(face->Face(), FT_Get_Char_Index(face->Face(), codePoint), true) ||
        !face->LoadedGlyphWithin(kMostCells * pixelHeight) || !Render(face->Face(), true))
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

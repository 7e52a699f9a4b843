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
bool RenderLoaded(FT_Face face, bool mono)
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

// Pixel (x, y) of a rendered bitmap as coverage 0..255 (a colour bitmap's alpha).
uint8_t CoverageAt(const FT_Bitmap& bitmap, int x, int y)
{
    const uint8_t* row = RowOf(bitmap, y);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        return (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
        return row[x];
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA)
        return row[x * 4 + 3];
    return 0;
}

// Pixel (x, y) of a rendered bitmap as premultiplied 0xAARRGGBB: a colour bitmap's own (FreeType's
// are premultiplied), any other white at its coverage.
uint32_t PremultipliedAt(const FT_Bitmap& bitmap, int x, int y)
{
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
        const uint8_t* p = RowOf(bitmap, y) + x * 4;
        return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    const uint32_t c = CoverageAt(bitmap, x, y);
    return c << 24 | c << 16 | c << 8 | c;
}

uint32_t MaxPerChannel(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= std::max((a >> shift) & 0xFFu, (b >> shift) & 0xFFu) << shift;
    return out;
}

// The ink of a text rendered at a face's fixed size, as it measures at the size asked for: every
// length scaled, the ink's box grown to whole pixels.
MRenderedTextSize ScaledSize(const MRenderedTextSize& strike, const MFreeTypeFace& face, double scale)
{
    const auto whole = [](double v) {
        return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                           static_cast<double>(std::numeric_limits<int>::max())));
    };
    MRenderedTextSize size;
    size.width = whole(std::ceil(strike.width * scale - 1e-9));
    size.height = whole(std::ceil(static_cast<double>(face.LineHeight()) / 64.0 * scale - 1e-9));
    if (strike.inkWidth <= 0 || strike.inkHeight <= 0)
        return size;
    // An edge that scales to a whole pixel stays there, whatever the rounding of the scale.
    constexpr double kSlack = 1e-9;
    const auto down = [&](double v) { return whole(std::floor(v * scale + kSlack)); };
    const auto up = [&](double v) { return whole(std::ceil(v * scale - kSlack)); };
    size.inkLeft = down(strike.inkLeft);
    size.inkTop = down(strike.inkTop);
    size.inkWidth = up(static_cast<double>(strike.inkLeft) + strike.inkWidth) - size.inkLeft;
    size.inkHeight = up(static_cast<double>(strike.inkTop) + strike.inkHeight) - size.inkTop;
    return size;
}

// Scales an ink's box from the size a face gave it to the size asked for: each pixel of the
// scaled box the average of the part of the original that it covers (pixels past the box count as
// clear), channel by channel.
class InkResampler {
public:
    InkResampler(const MRenderedTextSize& from, const MRenderedTextSize& to, double scale)
        : m_columns(Taps(to.inkLeft, to.inkWidth, from.inkLeft, from.inkWidth, scale)),
          m_rows(Taps(to.inkTop, to.inkHeight, from.inkTop, from.inkHeight, scale))
    {}
    // `channels` bytes a pixel; rows `sourcePitch` and `targetPitch` bytes apart.
    void Apply(const uint8_t* source, int sourcePitch, int channels, uint8_t* target, int targetPitch) const
    {
        for (size_t y = 0; y < m_rows.size(); ++y) {
            uint8_t* out = target + static_cast<ptrdiff_t>(y) * targetPitch;
            for (size_t x = 0; x < m_columns.size(); ++x) {
                for (int c = 0; c < channels; ++c) {
                    double sum = 0.0;
                    for (const Tap& row : m_rows[y]) {
                        const uint8_t* in = source + static_cast<ptrdiff_t>(row.index) * sourcePitch + c;
                        for (const Tap& column : m_columns[x])
                            sum += row.weight * column.weight * in[static_cast<ptrdiff_t>(column.index) * channels];
                    }
                    out[x * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                        static_cast<uint8_t>(std::clamp(sum + 0.5, 0.0, 255.0));
                }
            }
        }
    }

private:
    struct Tap {
        int index;
        double weight;
    };
    // For each of `count` pixels from `origin` at the scaled size, the original's pixels (of
    // `fromCount` from `fromOrigin`) that it covers, weighted by how much of it each covers.
    static std::vector<std::vector<Tap>> Taps(int origin, int count, int fromOrigin, int fromCount, double scale)
    {
        std::vector<std::vector<Tap>> taps(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            const double a = (origin + i) / scale - fromOrigin, b = (origin + i + 1) / scale - fromOrigin;
            const int first = std::max(0, static_cast<int>(std::floor(a)));
            const int last = std::min(fromCount, static_cast<int>(std::ceil(b)));
            for (int j = first; j < last; ++j) {
                const double covered = std::min(b, j + 1.0) - std::max(a, static_cast<double>(j));
                if (covered > 0.0)
                    taps[static_cast<size_t>(i)].push_back({j, covered / (b - a)});
            }
        }
        return taps;
    }
    std::vector<std::vector<Tap>> m_columns, m_rows;
};

} // namespace

// A colour rendering ends as colour where a glyph had its own (straight alpha, as the atlas
// blends), and as coverage otherwise (the alpha of its white), as RenderText would have given it.
void MFreeTypeRasterizer::FinishColor(MRenderedTextSize& size, uint8_t* coverage, uint32_t* color, int edge)
{
    for (int y = 0; y < size.inkHeight; ++y) {
        uint32_t* row = color + static_cast<ptrdiff_t>(y) * edge;
        for (int x = 0; x < size.inkWidth; ++x) {
            const uint32_t p = row[x], a = p >> 24;
            if (!size.colored) {
                if (coverage)
                    coverage[static_cast<ptrdiff_t>(y) * edge + x] = static_cast<uint8_t>(a);
                continue;
            }
            uint32_t straight = a << 24;
            for (int shift = 0; shift < 24 && a > 0; shift += 8)
                straight |= std::min(255u, (((p >> shift) & 0xFFu) * 255u + a / 2) / a) << shift;
            row[x] = straight;
        }
    }
}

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
    return Render(faceName, pixelSize, text, coverage, nullptr, edge);
}

MRenderedTextSize MFreeTypeRasterizer::RenderColorText(const std::string& faceName, int pixelSize,
                                                       const std::u16string& text, uint8_t* coverage, uint32_t* color,
                                                       int edge)
{
    return Render(faceName, pixelSize, text, coverage, color, edge);
}

MRenderedTextSize MFreeTypeRasterizer::Render(const std::string& faceName, int pixelSize, const std::u16string& text,
                                              uint8_t* coverage, uint32_t* color, int edge)
{
    MFreeTypeFace* face = FaceFor(faceName);
    if (!face || !face->SetPixelSize(pixelSize))
        return {};
    // Colour only where the face has some and the caller keeps it.
    if (!FT_HAS_COLOR(face->Face()))
        color = nullptr;
    const double scale = face->StrikeScale();
    if (scale == 1.0) {
        MRenderedTextSize size = RenderAtSize(*face, text, {coverage, color, edge});
        if (color && size.inkWidth <= edge && size.inkHeight <= edge)
            FinishColor(size, coverage, color, edge);
        return size;
    }

    // A face of fixed sizes: the text rendered at the size selected, then scaled to the size asked
    // for, each pixel the average of what it covers there (a whole number larger keeps a bitmap
    // face's pixels square and sharp; smaller, an emoji's colours blend rather than drop out).
    const MRenderedTextSize strike = RenderAtSize(*face, text, {nullptr, nullptr, 0});
    MRenderedTextSize size = ScaledSize(strike, *face, scale);
    if (size.inkWidth == 0 || size.inkWidth > edge || size.inkHeight > edge)
        return size;
    const int strikeEdge = std::max(strike.inkWidth, strike.inkHeight);
    InkTarget scratch{nullptr, nullptr, strikeEdge};
    if (color) {
        m_strikeColor.assign(static_cast<size_t>(strikeEdge) * static_cast<size_t>(strikeEdge), 0u);
        scratch.premultiplied = m_strikeColor.data();
    } else {
        m_strikeCoverage.assign(static_cast<size_t>(strikeEdge) * static_cast<size_t>(strikeEdge), 0);
        scratch.coverage = m_strikeCoverage.data();
    }
    const MRenderedTextSize rendered = RenderAtSize(*face, text, scratch);
    if (rendered.inkWidth != strike.inkWidth || rendered.inkHeight != strike.inkHeight)
        return {};
    InkResampler resample(strike, size, scale);
    if (color) {
        resample.Apply(reinterpret_cast<const uint8_t*>(m_strikeColor.data()), strikeEdge * 4, 4,
                       reinterpret_cast<uint8_t*>(color), edge * 4);
        size.colored = rendered.colored;
        FinishColor(size, coverage, color, edge);
    } else {
        resample.Apply(m_strikeCoverage.data(), strikeEdge, 1, coverage, edge);
    }
    return size;
}

MRenderedTextSize MFreeTypeRasterizer::RenderAtSize(MFreeTypeFace& face, const std::u16string& text,
                                                    const InkTarget& target)
{
    FT_Face ft = face.Face();
    const int edge = target.edge;
    const FT_Int32 loadFlags = target.premultiplied ? FT_LOAD_COLOR : FT_LOAD_DEFAULT;
    // The face's line as a line of non-negative height, a damaged face's too (LineOf).
    const long long ascent = CeilPixels(face.LineAscender());
    MRenderedTextSize size;
    size.height = CeilPixels(face.LineHeight());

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
        if (codePoint < 0x20 || codePoint == 0x7F || FT_Load_Glyph(ft, GlyphIndex(ft, character), loadFlags) != 0)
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

    // 2. The box cleared and each glyph's ink put at its place; where glyphs overlap, the larger
    // of the two. A glyph still in the slot (loaded last, or rendered just before) is not loaded
    // again: every load of this text is of the same size.
    for (int y = 0; y < size.inkHeight; ++y) {
        if (target.premultiplied)
            std::fill_n(target.premultiplied + static_cast<ptrdiff_t>(y) * edge, size.inkWidth, 0u);
        else
            std::fill_n(target.coverage + static_cast<ptrdiff_t>(y) * edge, size.inkWidth, uint8_t{0});
    }
    for (const InkedGlyph& glyph : m_inked) {
        if (ft->glyph->glyph_index != glyph.index && FT_Load_Glyph(ft, glyph.index, loadFlags) != 0)
            continue;
        if (!RenderLoaded(ft, false))
            continue;
        const FT_GlyphSlot slot = ft->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        size.colored = size.colored || bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
        // The bitmap's columns and rows that lie in the box (all of them, unless the rendering
        // differs from the box FreeType gave beforehand).
        const long long x0 = (glyph.pen >> 6) + slot->bitmap_left - left, y0 = ascent - slot->bitmap_top - top;
        const int xFrom = static_cast<int>(std::max(0LL, -x0));
        const int xTo = static_cast<int>(std::min<long long>(bitmap.width, size.inkWidth - x0));
        const int yFrom = static_cast<int>(std::max(0LL, -y0));
        const int yTo = static_cast<int>(std::min<long long>(bitmap.rows, size.inkHeight - y0));
        for (int y = yFrom; y < yTo; ++y) {
            const ptrdiff_t at = (y0 + y) * edge + x0;
            if (target.premultiplied) {
                uint32_t* out = target.premultiplied + at;
                for (int x = xFrom; x < xTo; ++x)
                    out[x] = MaxPerChannel(out[x], PremultipliedAt(bitmap, x, y));
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                uint8_t* out = target.coverage + at;
                const uint8_t* row = RowOf(bitmap, y);
                for (int x = xFrom; x < xTo; ++x)
                    out[x] = std::max(out[x], row[x]);
            } else {
                uint8_t* out = target.coverage + at;
                for (int x = xFrom; x < xTo; ++x)
                    out[x] = std::max(out[x], CoverageAt(bitmap, x, y));
            }
        }
    }
    return size;
}

double MFreeTypeRasterizer::InkReach(const std::string& faceName)
{
    MFreeTypeFace* face = FaceFor(faceName);
    return face ? face->InkReachEms() : 0.0;
}

bool MFreeTypeRasterizer::RenderMonoGlyph(const std::string& faceName, int pixelHeight, char32_t codePoint,
                                          MMonoGlyph& glyph)
{
    return RenderMonoVariant(faceName, pixelHeight, codePoint, 0, glyph);
}

bool MFreeTypeRasterizer::RenderMonoVariant(const std::string& faceName, int pixelHeight, char32_t codePoint,
                                            char32_t selector, MMonoGlyph& glyph)
{
    MFreeTypeFace* face = FaceFor(faceName);
    if (!face || !face->SetCellHeight(pixelHeight))
        return false;
    FT_Face ft = face->Face();
    const double scale = face->StrikeScale();
    // A glyph many times its cell (a damaged outline) is refused before its bitmap is made.
    const int most = static_cast<int>(std::min(kMostCells * pixelHeight / scale, 1.0e6));
    if (!Load(ft, GlyphIndex(ft, {codePoint, selector}), true) || !face->LoadedGlyphWithin(most) ||
        !RenderLoaded(ft, true))
        return false;
    const FT_GlyphSlot slot = ft->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // The black box, from the baseline down: its top -originY.
    MRenderedTextSize box;
    box.inkLeft = slot->bitmap_left;
    box.inkTop = -slot->bitmap_top;
    box.inkWidth = static_cast<int>(bitmap.width);
    box.inkHeight = static_cast<int>(bitmap.rows);
    std::vector<uint8_t> ink(static_cast<size_t>(box.inkWidth) * static_cast<size_t>(box.inkHeight));
    for (int y = 0; y < box.inkHeight; ++y)
        for (int x = 0; x < box.inkWidth; ++x)
            ink[static_cast<size_t>(y * box.inkWidth + x)] = CoverageAt(bitmap, x, y);
    glyph = MMonoGlyph{};
    glyph.ascent = face->Ascent();
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    // A face of fixed sizes: the glyph and its metrics scaled from the size selected.
    if (scale != 1.0 && box.inkWidth > 0 && box.inkHeight > 0) {
        const MRenderedTextSize scaled = ScaledSize(box, *face, scale);
        std::vector<uint8_t> resampled(static_cast<size_t>(scaled.inkWidth) * static_cast<size_t>(scaled.inkHeight));
        InkResampler(box, scaled, scale).Apply(ink.data(), box.inkWidth, 1, resampled.data(), scaled.inkWidth);
        ink = std::move(resampled);
        box = scaled;
    }
    if (scale != 1.0) {
        glyph.ascent = static_cast<int>(std::lround(glyph.ascent * scale));
        glyph.advance = static_cast<int>(std::lround(slot->advance.x / 64.0 * scale));
    }
    glyph.blackBoxWidth = box.inkWidth;
    glyph.blackBoxHeight = box.inkHeight;
    glyph.originX = box.inkLeft;
    glyph.originY = -box.inkTop;
    glyph.bits.assign(static_cast<size_t>(glyph.Pitch()) * static_cast<size_t>(glyph.blackBoxHeight), 0);
    for (int y = 0; y < glyph.blackBoxHeight; ++y)
        for (int x = 0; x < glyph.blackBoxWidth; ++x)
            if (ink[static_cast<size_t>(y * glyph.blackBoxWidth + x)] >= 128)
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

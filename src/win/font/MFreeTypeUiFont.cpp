#include "src/win/font/MFreeTypeUiFont.h"

#include "src/core/base/DebugLog.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MGlyphCharacters.h"
#include "src/win/d3d/MWinD3D.h"
#include "src/win/font/MFontFace.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

// One blank texel around every glyph cell, uploaded with the glyph, so that filtered samples
// at a glyph's edge never pick up a neighbour or what an earlier atlas generation left there.
constexpr int kBorder = 1;

// The characters of a UTF-8 line as they are drawn, through the engine's strict decoder (each
// invalid sequence is one U+FFFD, and a surrogate half without its partner is one as well): the
// ignorables dropped, a selector given to the character before it, a modifier after a character
// dropped (MGlyphCharacters.h), and control characters, which take no room and draw nothing on a
// single line, dropped too.
std::vector<MDrawnCharacter> Characters(const std::string& utf8)
{
    std::vector<MDrawnCharacter> out;
    DrawnCharacters(CodePointsOf(AnsiToWide(utf8)), out);
    std::erase_if(out, [](const MDrawnCharacter& c) { return c.base < 0x20 || (c.base >= 0x7F && c.base < 0xA0); });
    return out;
}

int PixelSizeFor(float size)
{
    if (!(size > 0.0f))
        return 0;
    const float rounded = std::round(size);
    if (rounded < 1.0f)
        return 1;
    if (rounded > static_cast<float>(MFreeTypeUiFont::kMaxPixelSize))
        return MFreeTypeUiFont::kMaxPixelSize;
    return static_cast<int>(rounded);
}

} // namespace

struct MFreeTypeUiFont::Impl {
    struct Glyph {
        float advance = 0.0f; // pixels at the glyph's pixel size
        float texel = 1.0f;   // pixels a texel of its bitmap (a face of fixed sizes is scaled)
        bool rasterised = false;
        int left = 0, top = 0;     // bitmap origin relative to pen and baseline (top up)
        int width = 0, height = 0; // bitmap size; 0 for blank glyphs
        int page = -1;             // atlas placement, valid for `generation` only
        int cellX = 0, cellY = 0;
        uint64_t generation = 0;
    };
    struct SizeMetrics {
        float ascent = 0.0f;
        float lineHeight = 0.0f;
    };
    struct Page {
        MTextureRecord* texture = nullptr;
        int shelfY = 0, shelfHeight = 0, cursorX = 0;
    };

    MFreeTypeFace opened;
    FT_Face face = nullptr;
    std::string path;
    std::string family;
    int currentPixelSize = 0;
    std::unordered_map<uint64_t, Glyph> glyphs;
    std::unordered_map<int, SizeMetrics> sizes;
    MWinD3D* device = nullptr;
    std::vector<Page> pages;
    uint64_t generation = 1;
    Stats stats;

    bool Open(const std::string& file, int index)
    {
        path = file;
        if (!opened.Open(file, index))
            return false;
        face = opened.Face();
        if (family.empty() && face->family_name)
            family = face->family_name;
        return true;
    }

    void Close()
    {
        opened.Close();
        face = nullptr;
    }

    // A face of fixed sizes takes the one nearest `px`, its bitmaps and metrics then scaled by
    // StrikeScale.
    bool SetPixelSize(int px)
    {
        if (px == currentPixelSize)
            return true;
        if (!opened.SetPixelSize(px))
            return false;
        currentPixelSize = px;
        return true;
    }

    const SizeMetrics* Metrics(int px)
    {
        auto it = sizes.find(px);
        if (it != sizes.end())
            return &it->second;
        if (!SetPixelSize(px))
            return nullptr;
        // The face's line as a line of non-negative height, a damaged face's too.
        SizeMetrics m;
        const float strike = static_cast<float>(opened.StrikeScale());
        m.ascent = static_cast<float>(opened.LineAscender()) / 64.0f * strike;
        m.lineHeight = static_cast<float>(opened.LineHeight()) / 64.0f * strike;
        return &sizes.emplace(px, m).first->second;
    }

    // Glyphs are kept by their index in the face, so that a character's variant and its base are
    // two glyphs.
    static uint64_t Key(FT_UInt index, int px) { return (static_cast<uint64_t>(px) << 32) | index; }

    // The face's glyph for a character: the variant its selector chooses where the face has one,
    // the base's own glyph otherwise.
    FT_UInt GlyphIndex(const MDrawnCharacter& character) const
    {
        if (character.selector != 0)
            if (const FT_UInt variant = FT_Face_GetCharVariantIndex(face, character.base, character.selector))
                return variant;
        return FT_Get_Char_Index(face, character.base);
    }

    // The glyph's record with its advance; loads the outline the first time.
    Glyph* Find(FT_UInt index, int px)
    {
        const uint64_t key = Key(index, px);
        auto it = glyphs.find(key);
        if (it != glyphs.end())
            return &it->second;
        if (!SetPixelSize(px))
            return nullptr;
        Glyph g;
        g.texel = static_cast<float>(opened.StrikeScale());
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0)
            g.advance = static_cast<float>(face->glyph->advance.x) / 64.0f * g.texel;
        return &glyphs.emplace(key, g).first->second;
    }

    // Makes the glyph's bitmap and places it in the atlas. False when the atlas could not take
    // it (no device, no texture); a full atlas starts over and then takes it.
    bool Place(FT_UInt index, int px, Glyph& g, bool& atlasReset)
    {
        if (g.rasterised && (g.width == 0 || (g.page >= 0 && g.generation == generation)))
            return true;
        std::vector<uint8_t> cell;
        if (!g.rasterised) {
            if (!SetPixelSize(px))
                return false;
            // A glyph many times its size (a damaged outline) is refused before its bitmap is made.
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
                !opened.LoadedGlyphWithin(static_cast<int>(8.0f * static_cast<float>(px) / g.texel)) ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
                g.rasterised = true; // nothing to draw, but it keeps its advance
                g.width = g.height = 0;
                return true;
            }
            ++stats.glyphsRasterised;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            g.rasterised = true;
            g.left = face->glyph->bitmap_left;
            g.top = face->glyph->bitmap_top;
            g.width = static_cast<int>(bitmap.width);
            g.height = static_cast<int>(bitmap.rows);
            if (g.width == 0 || g.height == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
                g.width = g.height = 0;
                return true;
            }
        }
        // Re-rendering is needed when the glyph was placed in an earlier generation; FreeType's
        // slot holds only the last glyph loaded.
        if (!RenderCell(index, px, g, cell))
            return false;
        const int cw = g.width + 2 * kBorder, ch = g.height + 2 * kBorder;
        int pageIndex = -1, x = 0, y = 0;
        if (!Allocate(cw, ch, pageIndex, x, y)) {
            // Every page is full: the atlas starts over with the glyphs still wanted.
            ResetAtlas();
            atlasReset = true;
            if (!Allocate(cw, ch, pageIndex, x, y))
                return false;
        }
        Page& page = pages[static_cast<size_t>(pageIndex)];
        if (!device->UploadTexture(page.texture, 0, {x, y, x + cw, y + ch}, cell.data(), cw))
            return false;
        ++stats.uploads;
        g.page = pageIndex;
        g.cellX = x;
        g.cellY = y;
        g.generation = generation;
        return true;
    }

    // The glyph's bitmap with its blank border, row by row.
    bool RenderCell(FT_UInt index, int px, const Glyph& g, std::vector<uint8_t>& cell)
    {
        // The slot still holds this glyph right after it was rendered in Place; otherwise render
        // it again.
        const FT_Bitmap* bitmap = &face->glyph->bitmap;
        if (face->glyph->glyph_index != index || currentPixelSize != px ||
            face->glyph->format != FT_GLYPH_FORMAT_BITMAP || static_cast<int>(bitmap->width) != g.width ||
            static_cast<int>(bitmap->rows) != g.height) {
            if (!SetPixelSize(px) || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                return false;
            ++stats.glyphsRasterised;
            bitmap = &face->glyph->bitmap;
            if (static_cast<int>(bitmap->width) != g.width || static_cast<int>(bitmap->rows) != g.height)
                return false;
        }
        const int cw = g.width + 2 * kBorder, ch = g.height + 2 * kBorder;
        cell.assign(static_cast<size_t>(cw) * static_cast<size_t>(ch), 0);
        for (int row = 0; row < g.height; ++row) {
            const long offset = static_cast<long>(bitmap->pitch) * row;
            const uint8_t* src = bitmap->pitch >= 0
                                     ? bitmap->buffer + offset
                                     : bitmap->buffer + static_cast<long>(-bitmap->pitch) * (g.height - 1 - row);
            std::copy(src, src + g.width, cell.begin() + static_cast<long>(row + kBorder) * cw + kBorder);
        }
        return true;
    }

    // A cell of w x h on a page with room: shelves filled left to right, top to bottom.
    bool Allocate(int w, int h, int& pageIndex, int& x, int& y)
    {
        if (w > kPageSize || h > kPageSize)
            return false;
        for (size_t i = 0; i <= pages.size() && i < static_cast<size_t>(kMaxPages); ++i) {
            if (i == pages.size()) {
                Page page;
                page.texture = device->CreateTexture(kPageSize, kPageSize, D3DFMT_A8, false, 1);
                if (!page.texture)
                    return false;
                page.texture->minFilter = page.texture->magFilter = 1;
                pages.push_back(page);
                stats.pages = static_cast<int>(pages.size());
            }
            Page& page = pages[i];
            if (page.cursorX + w > kPageSize) {
                page.shelfY += page.shelfHeight;
                page.shelfHeight = 0;
                page.cursorX = 0;
            }
            if (page.shelfY + h > kPageSize)
                continue;
            x = page.cursorX;
            y = page.shelfY;
            page.cursorX += w;
            page.shelfHeight = std::max(page.shelfHeight, h);
            pageIndex = static_cast<int>(i);
            return true;
        }
        return false;
    }

    void ResetAtlas()
    {
        ++generation;
        ++stats.atlasResets;
        for (Page& page : pages)
            page.shelfY = page.shelfHeight = page.cursorX = 0;
    }

    void ReleasePages()
    {
        if (device) {
            for (Page& page : pages)
                if (page.texture)
                    device->ReleaseTexture(page.texture);
        }
        pages.clear();
        stats.pages = 0;
        ++generation;
    }
};

MFreeTypeUiFont::MFreeTypeUiFont() : m_impl(std::make_unique<Impl>())
{
    const MFontFaceChoice choice = FindFontFace("sans-serif", true);
    m_impl->family = choice.family;
    if (choice.path.empty()) {
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "orvek: no sans-serif font covering Japanese was found; the engine's boxes show no text.\n");
        return;
    }
    if (!m_impl->Open(choice.path, choice.index)) {
        DebugLog(0, __FILE__, __LINE__, __func__, "orvek: the box font \"%s\" could not be opened; no text is shown.\n",
                 ShownInLog(choice.path).c_str());
        m_impl->Close();
    }
}

MFreeTypeUiFont::MFreeTypeUiFont(const std::string& path, int faceIndex) : m_impl(std::make_unique<Impl>())
{
    if (!m_impl->Open(path, faceIndex)) {
        DebugLog(0, __FILE__, __LINE__, __func__, "orvek: the box font \"%s\" could not be opened; no text is shown.\n",
                 ShownInLog(path).c_str());
        m_impl->Close();
    }
}

MFreeTypeUiFont::~MFreeTypeUiFont()
{
    m_impl->ReleasePages();
    m_impl->Close();
}

bool MFreeTypeUiFont::IsAvailable() const { return m_impl->face != nullptr; }

const std::string& MFreeTypeUiFont::FacePath() const
{
    static const std::string none;
    return IsAvailable() ? m_impl->path : none;
}

const std::string& MFreeTypeUiFont::FamilyName() const
{
    static const std::string none;
    return IsAvailable() ? m_impl->family : none;
}

void MFreeTypeUiFont::AttachDevice(MWinD3D* device)
{
    if (device == m_impl->device)
        return;
    m_impl->ReleasePages();
    m_impl->device = device;
}

MWinD3D* MFreeTypeUiFont::AttachedDevice() const { return m_impl->device; }

MUiTextSize MFreeTypeUiFont::Measure(const std::string& utf8, float size)
{
    MUiTextSize result;
    const int px = PixelSizeFor(size);
    if (!IsAvailable() || px == 0)
        return result;
    const Impl::SizeMetrics* metrics = m_impl->Metrics(px);
    if (!metrics)
        return result;
    const float scale = size / static_cast<float>(px);
    float width = 0.0f;
    for (const MDrawnCharacter& character : Characters(utf8)) {
        if (const Impl::Glyph* g = m_impl->Find(m_impl->GlyphIndex(character), px))
            width += g->advance;
    }
    result.width = width * scale;
    result.height = metrics->lineHeight * scale;
    return result;
}

void MFreeTypeUiFont::Draw(const std::string& utf8, float x, float y, float size, uint32_t argb)
{
    const int px = PixelSizeFor(size);
    Impl& impl = *m_impl;
    if (!IsAvailable() || px == 0 || !impl.device || (argb >> 24) == 0)
        return;
    const Impl::SizeMetrics* metrics = impl.Metrics(px);
    if (!metrics)
        return;
    const float scale = size / static_cast<float>(px);
    std::vector<FT_UInt> indexes;
    for (const MDrawnCharacter& character : Characters(utf8))
        indexes.push_back(impl.GlyphIndex(character));
    std::vector<Impl::Glyph*> line;
    line.reserve(indexes.size());
    // Every glyph of the line is placed before any is drawn: a full atlas that starts over in
    // the middle of the line would leave the earlier glyphs pointing at cells now reused. A line
    // that cannot fit the whole atlas at once is drawn as far as the last pass placed it.
    for (int pass = 0; pass < 2; ++pass) {
        line.clear();
        bool reset = false;
        for (const FT_UInt index : indexes) {
            Impl::Glyph* g = impl.Find(index, px);
            // A glyph the atlas could not take keeps its room on the line but is not drawn.
            if (g)
                impl.Place(index, px, *g, reset);
            line.push_back(g);
        }
        if (!reset)
            break;
    }
    float pen = 0.0f;
    const float baseline = y + metrics->ascent * scale;
    const float unit = 1.0f / static_cast<float>(kPageSize); // of the texture coordinates
    for (Impl::Glyph* g : line) {
        if (!g)
            continue;
        if (g->width > 0 && g->page >= 0 && g->generation == impl.generation) {
            // The bitmap with its blank border: the atlas is sampled smoothly, and at a half-pixel
            // place the pixels at the bitmap's edges take half of its outer columns and rows,
            // whose other half lies in the border; a quad of the bitmap alone would cut it.
            const float border = static_cast<float>(kBorder);
            const float texel = scale * g->texel;
            const float left = x + pen * scale + (static_cast<float>(g->left) - border) * texel;
            const float top = baseline - (static_cast<float>(g->top) + border) * texel;
            const float right = left + (static_cast<float>(g->width) + 2.0f * border) * texel;
            const float bottom = top + (static_cast<float>(g->height) + 2.0f * border) * texel;
            const float u0 = static_cast<float>(g->cellX) * unit;
            const float v0 = static_cast<float>(g->cellY) * unit;
            const float u1 = u0 + static_cast<float>(g->width + 2 * kBorder) * unit;
            const float v1 = v0 + static_cast<float>(g->height + 2 * kBorder) * unit;
            MDrawVertex quad[4] = {
                {left, top, 0.0f, argb, u0, v0},
                {right, top, 0.0f, argb, u1, v0},
                {right, bottom, 0.0f, argb, u1, v1},
                {left, bottom, 0.0f, argb, u0, v1},
            };
            impl.device->DrawTexturedQuad(quad, impl.pages[static_cast<size_t>(g->page)].texture, kBlendAlpha, 0.0f, 0,
                                          0);
        }
        pen += g->advance;
    }
}

MFreeTypeUiFont::Stats MFreeTypeUiFont::GetStats() const { return m_impl->stats; }

namespace {

// The installed box font: its face is looked for and opened (fontconfig, FreeType) when the first
// box text is measured or drawn, not at start; most games never show a box.
class DeferredUiFont final : public MUiFont {
public:
    ~DeferredUiFont() override
    {
        if (m_font)
            m_font->AttachDevice(nullptr);
    }
    void AttachDevice(MWinD3D* device)
    {
        m_device = device;
        if (m_font)
            m_font->AttachDevice(device);
    }
    MUiTextSize Measure(const std::string& utf8, float size) override { return Font().Measure(utf8, size); }
    void Draw(const std::string& utf8, float x, float y, float size, uint32_t argb) override
    {
        Font().Draw(utf8, x, y, size, argb);
    }

private:
    MFreeTypeUiFont& Font()
    {
        if (!m_font) {
            m_font = std::make_unique<MFreeTypeUiFont>();
            m_font->AttachDevice(m_device);
        }
        return *m_font;
    }

    MWinD3D* m_device = nullptr;
    std::unique_ptr<MFreeTypeUiFont> m_font;
};

DeferredUiFont* g_installed = nullptr;

} // namespace

MUiFont* InstallUiFont(MWinD3D* device)
{
    if (!g_installed)
        g_installed = new DeferredUiFont();
    g_installed->AttachDevice(device);
    SetUiFont(g_installed);
    return g_installed;
}

void ReleaseUiFont()
{
    if (!g_installed)
        return;
    if (GetUiFont() == g_installed)
        SetUiFont(nullptr);
    g_installed->AttachDevice(nullptr);
    delete g_installed;
    g_installed = nullptr;
}

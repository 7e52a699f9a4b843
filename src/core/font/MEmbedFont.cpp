#include "src/core/font/MEmbedFont.h"

#include "src/core/base/MTextEncoding.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/font/MGlyphQuad.h"
#include "src/core/font/MGlyphRasterizer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kSetTexel = 0xFFFFFFFFu;
constexpr uint32_t kClearTexel = 0x00FFFFFFu; // white, alpha 0

MDisplayDevice* CurrentDevice()
{
    MDisplay* display = MDisplay::Instance();
    return display ? display->GetDevice() : nullptr;
}

} // namespace

MEmbedFont::MEmbedFont(float size)
    : m_pixelHeight(static_cast<int32_t>(std::trunc(size * static_cast<float>(kSlotSize)))),
      m_face(AppSettings().embedFont)
{
    m_device = CurrentDevice();
}

MEmbedFont::~MEmbedFont()
{
    if (m_atlas && m_device && CurrentDevice() == m_device)
        m_device->ReleaseTexture(m_atlas);
}

char32_t MEmbedFont::FirstCodePoint(const std::u16string& text)
{
    if (text.empty())
        return 0;
    const char32_t first = text[0];
    if (first >= 0xD800 && first <= 0xDBFF && text.size() > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
        return 0x10000 + ((first - 0xD800) << 10) + (static_cast<char32_t>(text[1]) - 0xDC00);
    return first;
}

MFontSize MEmbedFont::GetMaxSize()
{
    const float edge = static_cast<float>(m_pixelHeight) * m_scale;
    return {edge, edge};
}

MFontSize MEmbedFont::MeasureUtf8(const std::string& utf8) { return MeasureText(Utf8ToWide(utf8)); }

const MEmbedFont::EmbedGlyph* MEmbedFont::FindGlyph(char32_t codePoint) const
{
    auto found = m_glyphs.find(codePoint);
    return found == m_glyphs.end() ? nullptr : &found->second;
}

MFontSize MEmbedFont::MeasureCode(char32_t codePoint)
{
    const float height = static_cast<float>(m_pixelHeight) * m_scale;
    if (codePoint == U' ')
        return {SpaceAdvance() * m_scale, height};
    if (const EmbedGlyph* glyph = FindGlyph(codePoint))
        return {static_cast<float>(glyph->width + 1) * m_scale, height};
    // Not rendered: its metrics from the rasteriser, the atlas untouched and nothing kept.
    MMonoGlyph mono;
    MGlyphRasterizer* rasterizer = GetGlyphRasterizer();
    if (!rasterizer || !rasterizer->RenderMonoGlyph(m_face, m_pixelHeight, codePoint, mono))
        mono.blackBoxWidth = 0;
    return {static_cast<float>(mono.blackBoxWidth + 1) * m_scale, height};
}

// The other characters stand one pixel apart (their black box and one column), so a space as wide
// as half the row, as a fixed-pitch face's would be, opened gaps of several letters between words.
float MEmbedFont::SpaceAdvance()
{
    if (m_spaceAdvance < 0) {
        MMonoGlyph mono;
        MGlyphRasterizer* rasterizer = GetGlyphRasterizer();
        if (!rasterizer || !rasterizer->RenderMonoGlyph(m_face, m_pixelHeight, U' ', mono))
            return static_cast<float>(m_pixelHeight) * 0.5f;
        m_spaceAdvance = mono.advance;
    }
    return static_cast<float>(m_spaceAdvance);
}

void MEmbedFont::RenderGlyph(char32_t codePoint)
{
    if (m_glyphs.count(codePoint) || m_nextSlot >= static_cast<uint32_t>(kSlotCount))
        return;
    const int slotX = static_cast<int>(m_nextSlot % kSlotsPerRow) * kSlotSize;
    const int slotY = static_cast<int>(m_nextSlot / kSlotsPerRow) * kSlotSize;
    // Without a rasteriser nothing is rendered (the slot waits for one); a character the face
    // cannot give takes its slot empty, so it is not asked for again every frame.
    MGlyphRasterizer* rasterizer = GetGlyphRasterizer();
    if (!rasterizer)
        return;
    MMonoGlyph mono;
    if (!rasterizer->RenderMonoGlyph(m_face, m_pixelHeight, codePoint, mono))
        mono = MMonoGlyph{};
    // The atlas comes with the first glyph: a font that never draws (the resource meter while it
    // is hidden) keeps no texture.
    if (!m_atlas && m_device && CurrentDevice() == m_device)
        m_atlas = m_device->CreateTexture(kAtlasSize, kAtlasSize, D3DFMT_A8R8G8B8, false, 1);
    const int bandRows = std::min(m_pixelHeight, kAtlasSize - slotY);
    int pitch = 0;
    void* bits = nullptr;
    if (!m_atlas || bandRows <= 0 ||
        !m_device->LockTextureDiscard(m_atlas, MRect{0, slotY, kAtlasSize, slotY + bandRows}, pitch, bits))
        return;

    if (m_texels.empty())
        m_texels.assign(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0u);
    // Bitmap row j goes to band row (ascent - origin y) + j, column i to slot x + origin x + i;
    // whatever falls outside the 28 x 28 slot (or the band) is cut off.
    const int rowLimit = std::min(kSlotSize, bandRows);
    const int topRow = mono.ascent - mono.originY;
    for (int j = 0; j < mono.blackBoxHeight; ++j) {
        const int row = topRow + j;
        if (row < 0 || row >= rowLimit)
            continue;
        for (int i = 0; i < mono.blackBoxWidth; ++i) {
            const int column = mono.originX + i;
            if (column < 0 || column >= kSlotSize)
                continue;
            m_texels[static_cast<size_t>(slotY + row) * kAtlasSize + static_cast<size_t>(slotX + column)] =
                mono.Bit(i, j) ? kSetTexel : kClearTexel;
        }
    }
    // The lock discards the whole band: it is written back with the slots already there.
    for (int row = 0; row < bandRows; ++row)
        std::copy_n(m_texels.data() + static_cast<size_t>(slotY + row) * kAtlasSize, kAtlasSize,
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(row) * pitch));
    m_device->UnlockTexture(m_atlas);
    m_glyphs[codePoint] = {slotX + mono.originX, slotY, mono.blackBoxWidth, mono.blackBoxHeight};
    ++m_nextSlot;
}

void MEmbedFont::PrepareText(const std::string& utf8)
{
    const std::u16string text = Utf8ToWide(utf8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t codePoint = FirstCodePoint(text.substr(i, 2));
        if (codePoint > 0xFFFF)
            ++i;
        RenderGlyph(codePoint);
    }
}

void MEmbedFont::DrawChar(float x, float y, const MGlyphItem& item)
{
    const char32_t codePoint = FirstCodePoint(item.text);
    RenderGlyph(codePoint);
    const EmbedGlyph* glyph = FindGlyph(codePoint);
    if (!glyph || !m_atlas || m_atlas->width <= 0 || m_atlas->height <= 0)
        return;
    const float s = item.scale;
    const float atlasW = static_cast<float>(m_atlas->width), atlasH = static_cast<float>(m_atlas->height);
    MGlyphQuad quad;
    quad.left = x;
    quad.top = y;
    quad.right = x + static_cast<float>(glyph->width) * m_scale * s;
    quad.bottom = y + m_scale * static_cast<float>(kSlotSize) * s;
    quad.u0 = static_cast<float>(glyph->x) / atlasW;
    quad.v0 = static_cast<float>(glyph->y) / atlasH;
    quad.u1 = static_cast<float>(glyph->x + glyph->width) / atlasW;
    quad.v1 = static_cast<float>(glyph->y + kSlotSize) / atlasH;
    quad.argb = 0xFFFFFFFFu; // the item colour is not used
    DrawGlyphQuad(quad, m_atlas);
}

#include "src/core/font/MEmbedFont.h"

#include "src/core/base/MSaturatingInt.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/font/MGlyphCharacters.h"
#include "src/core/font/MGlyphQuad.h"
#include "src/core/font/MGlyphRasterizer.h"

#include <algorithm>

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
    : m_pixelHeight(SaturatingInt(ReadScale(size) * static_cast<float>(kSlotSize))),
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

MDrawnCharacter MEmbedFont::FirstCharacter(const std::u16string& text)
{
    MDrawnCharacter first{FirstCodePoint(text), 0};
    size_t pos = first.base > 0xFFFF ? 2 : 1;
    while (pos < text.size()) {
        const char32_t next = FirstCodePoint(text.substr(pos, 2));
        if (!JoinsPreviousGlyph(next))
            break;
        if (IsVariationSelector(next) && first.selector == 0)
            first.selector = next;
        pos += next > 0xFFFF ? 2 : 1;
    }
    return first;
}

MFontSize MEmbedFont::GetMaxSize()
{
    const float edge = static_cast<float>(m_pixelHeight) * m_scale;
    return {edge, edge};
}

MFontSize MEmbedFont::MeasureUtf8(const std::string& utf8) { return MeasureText(Utf8ToWide(utf8)); }

const MEmbedFont::EmbedGlyph* MEmbedFont::FindGlyph(char32_t codePoint, char32_t selector) const
{
    auto found = m_glyphs.find({codePoint, selector});
    return found == m_glyphs.end() ? nullptr : &found->second;
}

MFontSize MEmbedFont::Measure(const MDrawnCharacter& character)
{
    const float height = static_cast<float>(m_pixelHeight) * m_scale;
    // A character that takes no room (a zero-width space, a joiner, a lone selector).
    if (IsDefaultIgnorable(character.base))
        return {0.0f, height};
    if (character.base == U' ')
        return {SpaceAdvance() * m_scale, height};
    if (const EmbedGlyph* glyph = FindGlyph(character.base, character.selector))
        return {static_cast<float>(glyph->boxWidth + 1) * m_scale, height};
    // Not rendered: its metrics from the rasteriser, the atlas untouched and nothing kept.
    MMonoGlyph mono;
    MGlyphRasterizer* rasterizer = GetGlyphRasterizer();
    if (!rasterizer || !rasterizer->RenderMonoVariant(m_face, m_pixelHeight, character.base, character.selector, mono))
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

// The glyph rendered again at the largest row height whose black box fits a slot within its margin
// (a few tries, as sizes do not scale exactly); a blank glyph when none does.
MMonoGlyph MEmbedFont::FitSlot(MGlyphRasterizer& rasterizer, const MDrawnCharacter& character, MMonoGlyph glyph)
{
    constexpr int room = kSlotSize - 2 * kMargin;
    int rows = m_pixelHeight;
    for (int tries = 0; glyph.blackBoxWidth > room || glyph.blackBoxHeight > room; ++tries) {
        const double fit = std::min(static_cast<double>(room) / std::max(glyph.blackBoxWidth, 1),
                                    static_cast<double>(room) / std::max(glyph.blackBoxHeight, 1));
        rows = std::min(rows - 1, static_cast<int>(rows * fit));
        if (tries == 8 || rows < 1 ||
            !rasterizer.RenderMonoVariant(m_face, rows, character.base, character.selector, glyph))
            return MMonoGlyph{};
    }
    return glyph;
}

void MEmbedFont::RenderGlyph(char32_t codePoint, char32_t selector)
{
    // A character that takes no room draws nothing and takes no slot.
    if (IsDefaultIgnorable(codePoint) || m_glyphs.count({codePoint, selector}) ||
        m_nextSlot >= static_cast<uint32_t>(kSlotCount))
        return;
    const int slotX = static_cast<int>(m_nextSlot % kSlotsPerRow) * kSlotSize;
    const int slotY = static_cast<int>(m_nextSlot / kSlotsPerRow) * kSlotSize;
    // Without a rasteriser nothing is rendered (the slot waits for one); a character the face
    // cannot give takes its slot empty, so it is not asked for again every frame.
    MGlyphRasterizer* rasterizer = GetGlyphRasterizer();
    if (!rasterizer)
        return;
    MMonoGlyph mono;
    if (!rasterizer->RenderMonoVariant(m_face, m_pixelHeight, codePoint, selector, mono))
        mono = MMonoGlyph{};
    const MMonoGlyph held = FitSlot(*rasterizer, {codePoint, selector}, mono);
    // The atlas comes with the first glyph: a font that never draws (the resource meter while it
    // is hidden) keeps no texture.
    if (!m_atlas && m_device && CurrentDevice() == m_device)
        m_atlas = m_device->CreateTexture(kAtlasSize, kAtlasSize, D3DFMT_A8R8G8B8, false, 1);
    int pitch = 0;
    void* bits = nullptr;
    if (!m_atlas || !m_device->LockTextureDiscard(m_atlas, MRect{0, slotY, kAtlasSize, slotY + kSlotSize}, pitch, bits))
        return;

    if (m_texels.empty())
        m_texels.assign(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0u);
    // The black box whole, inside the slot's clear margin.
    const int boxX = slotX + kMargin, boxY = slotY + kMargin;
    for (int j = 0; j < held.blackBoxHeight; ++j)
        for (int i = 0; i < held.blackBoxWidth; ++i)
            m_texels[static_cast<size_t>(boxY + j) * kAtlasSize + static_cast<size_t>(boxX + i)] =
                held.Bit(i, j) ? kSetTexel : kClearTexel;
    // The lock discards the whole band: it is written back with the slots already there.
    for (int row = 0; row < kSlotSize; ++row)
        std::copy_n(m_texels.data() + static_cast<size_t>(slotY + row) * kAtlasSize, kAtlasSize,
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(row) * pitch));
    m_device->UnlockTexture(m_atlas);
    m_glyphs[{codePoint, selector}] = {boxX,
                                       boxY,
                                       held.blackBoxWidth,
                                       held.blackBoxHeight,
                                       mono.ascent - mono.originY,
                                       mono.blackBoxWidth,
                                       mono.blackBoxHeight};
    ++m_nextSlot;
}

void MEmbedFont::PrepareText(const std::string& utf8)
{
    std::vector<MDrawnCharacter> characters;
    DrawnCharacters(CodePointsOf(Utf8ToWide(utf8)), characters);
    for (const MDrawnCharacter& character : characters)
        RenderGlyph(character.base, character.selector);
}

void MEmbedFont::DrawChar(float x, float y, const MGlyphItem& item)
{
    const MDrawnCharacter character = FirstCharacter(item.text);
    RenderGlyph(character.base, character.selector);
    const EmbedGlyph* glyph = FindGlyph(character.base, character.selector);
    if (!glyph || !m_atlas || m_atlas->width <= 0 || m_atlas->height <= 0)
        return;
    if (glyph->width <= 0 || glyph->height <= 0)
        return;
    const float s = m_scale * item.scale;
    const float atlasW = static_cast<float>(m_atlas->width), atlasH = static_cast<float>(m_atlas->height);
    // The black box with its left edge at the pen, its top where the face puts it, and the clear
    // margin around it: a quad edge on a pixel's centre (text at a half-pixel place) then samples
    // the margin rather than losing the box's outer row or column.
    const float texelX = s * static_cast<float>(glyph->boxWidth) / static_cast<float>(glyph->width);
    const float texelY = s * static_cast<float>(glyph->boxHeight) / static_cast<float>(glyph->height);
    const float top = y + static_cast<float>(glyph->top) * s;
    MGlyphQuad quad;
    quad.left = x - kMargin * texelX;
    quad.top = top - kMargin * texelY;
    quad.right = x + static_cast<float>(glyph->boxWidth) * s + kMargin * texelX;
    quad.bottom = top + static_cast<float>(glyph->boxHeight) * s + kMargin * texelY;
    quad.u0 = static_cast<float>(glyph->x - kMargin) / atlasW;
    quad.v0 = static_cast<float>(glyph->y - kMargin) / atlasH;
    quad.u1 = static_cast<float>(glyph->x + glyph->width + kMargin) / atlasW;
    quad.v1 = static_cast<float>(glyph->y + glyph->height + kMargin) / atlasH;
    quad.argb = 0xFFFFFFFFu; // the item colour is not used
    DrawGlyphQuad(quad, m_atlas);
}

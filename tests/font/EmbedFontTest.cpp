// The engine's own font over the fake rasteriser and the fake device: the 512 x 512 atlas of
// 28 x 28 slots, one-bit texels placed by ascent and origin, measuring, the full atlas, refused
// locks and glyphs larger than their slot.
#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MEmbedFont.h"
#include "tests/font/RasterFontFixture.h"

#include <vector>

namespace {

class EmbedFont : public RasterFontFixture {
protected:
    void SetUp() override
    {
        RasterFontFixture::SetUp();
        savedFace = AppSettings().embedFont;
        AppSettings().embedFont = "Test Gothic";
    }
    void TearDown() override
    {
        AppSettings().embedFont = savedFace;
        RasterFontFixture::TearDown();
    }
    // The atlas as its uploads left it.
    std::vector<uint32_t> Texels(MEmbedFont& font)
    {
        std::vector<uint32_t> texels(512 * 512);
        EXPECT_TRUE(device->ReadTexture(font.GetAtlas(), texels.data(), 512 * 4));
        return texels;
    }
    static uint32_t At(const std::vector<uint32_t>& texels, int x, int y)
    {
        return texels[static_cast<size_t>(y) * 512 + static_cast<size_t>(x)];
    }
    // The checkerboard glyph of the fake rasteriser written at slot (sx, sy): rows from
    // ascent 24 - origin 20 = 4, columns from origin 2.
    void ExpectDefaultGlyph(const std::vector<uint32_t>& texels, int sx, int sy, const char* name)
    {
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ(At(texels, sx + 2 + i, sy + 4 + j), (i + j) % 2 == 0 ? 0xFFFFFFFFu : 0x00FFFFFFu)
                    << name << " " << i << "," << j;
        EXPECT_EQ(At(texels, sx + 1, sy + 4), 0u) << name;
        EXPECT_EQ(At(texels, sx + 2, sy + 3), 0u) << name;
    }

    std::string savedFace;
};

} // namespace

TEST_F(EmbedFont, CharactersAreWhiteOneBitGlyphsInTheirSlots)
{
    MEmbedFont font(1.0f);
    EXPECT_EQ(font.GetAtlas(), nullptr); // made with the first glyph
    EXPECT_EQ(font.GetMaxSize(), (MFontSize{28.0f, 28.0f}));
    EXPECT_TRUE(device->textures.empty());
    font.RenderGlyph(U'A');
    ASSERT_NE(font.GetAtlas(), nullptr);
    EXPECT_EQ(font.GetAtlas()->width, 512);
    EXPECT_EQ(font.GetAtlas()->format, static_cast<uint32_t>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(font.GetPixelHeight(), 28);
    EXPECT_EQ(font.GetMaxSize(), (MFontSize{28.0f, 28.0f}));

    // Drawn red: rendered into slot 0 through a lock of its 28-row band, drawn white.
    font.DrawChar(5.0f, 6.0f, {u"A", 0xFF0000FFu, 1.0f});
    ASSERT_EQ(rasterizer.glyphCalls.size(), 1u);
    EXPECT_EQ(rasterizer.glyphCalls[0].face, "Test Gothic");
    EXPECT_EQ(rasterizer.glyphCalls[0].pixelHeight, 28);
    EXPECT_EQ(rasterizer.glyphCalls[0].codePoint, U'A');
    auto uploads = device->UploadsOf(font.GetAtlas());
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]->rect, (MRect{0, 0, 512, 28}));
    ExpectDefaultGlyph(Texels(font), 0, 0, "A");
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    const auto& quad = device->texturedQuads[0];
    EXPECT_EQ(quad.texture, font.GetAtlas());
    const float corners[4][4] = {{5, 6, 2.0f / 512, 0},
                                 {15, 6, 12.0f / 512, 0},
                                 {15, 34, 12.0f / 512, 28.0f / 512},
                                 {5, 34, 2.0f / 512, 28.0f / 512}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad.vertices[i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].y, corners[i][1]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].u, corners[i][2]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].v, corners[i][3]) << i;
        EXPECT_EQ(quad.vertices[i].color, 0xFFFFFFFFu) << i;
    }
    // Width: black box + 1; a space is the face's advance (the fake's: half the pixel height) and
    // takes no slot.
    EXPECT_EQ(font.MeasureChar(u'A'), (MFontSize{11.0f, 28.0f}));
    EXPECT_EQ(font.MeasureChar(u' '), (MFontSize{14.0f, 28.0f}));
    EXPECT_EQ(rasterizer.glyphCalls.size(), 2u);
    EXPECT_EQ(font.GetNextSlot(), 1u);
    // An item of scale 2 and a font scale of 0.5.
    font.SetSize(0.5f);
    EXPECT_EQ(font.MeasureText(u"A"), (MFontSize{5.5f, 14.0f}));
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 2.0f});
    EXPECT_FLOAT_EQ(device->texturedQuads.back().vertices[2].x, 10.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads.back().vertices[2].y, 28.0f);
    EXPECT_EQ(device->UploadsOf(font.GetAtlas()).size(), 1u);
}

TEST_F(EmbedFont, UnrenderedCharactersMeasureThroughTheRasteriserAlone)
{
    MEmbedFont font(1.0f);
    rasterizer.glyphs[U'W'] = MFakeGlyphRasterizer::Checkerboard(20, 5, 0, 10, 24);
    EXPECT_EQ(font.MeasureChar(u'W'), (MFontSize{21.0f, 28.0f}));
    EXPECT_EQ(font.MeasureUtf8("WA"), (MFontSize{21.0f, 28.0f}));
    EXPECT_EQ(rasterizer.glyphCalls.size(), 2u);
    EXPECT_EQ(font.FindGlyph(U'W'), nullptr);
    EXPECT_EQ(font.GetNextSlot(), 0u);
    EXPECT_TRUE(device->uploads.empty());
    // Without a glyph the black box counts as empty.
    rasterizer.failing.insert(U'?');
    EXPECT_EQ(font.MeasureChar(u'?'), (MFontSize{1.0f, 28.0f}));
}

TEST_F(EmbedFont, ASpaceAdvancesAsTheFacesSpaceDoes)
{
    // Letters stand a column apart, so words are parted by the face's own space, not by a fixed
    // half row ("Overwrite a file?" read with gaps of several letters).
    MMonoGlyph space;
    space.advance = 6;
    struct Case {
        const char* name;
        bool rasteriser;
        float scale;
        MFontSize measured;
    } const cases[] = {
        {"the face's space", true, 1.0f, {6.0f, 28.0f}},
        {"at the font's scale", true, 0.5f, {3.0f, 14.0f}},
        {"no face to ask: half the row", false, 1.0f, {14.0f, 28.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rasterizer.glyphCalls.clear();
        rasterizer.glyphs[U' '] = space;
        SetGlyphRasterizer(c.rasteriser ? &rasterizer : nullptr);
        MEmbedFont font(1.0f);
        font.SetSize(c.scale);
        EXPECT_EQ(font.MeasureChar(u' '), c.measured);
        EXPECT_EQ(font.MeasureUtf8(" "), c.measured);
        // Asked once, and no slot taken.
        EXPECT_EQ(rasterizer.glyphCalls.size(), c.rasteriser ? 1u : 0u);
        EXPECT_EQ(font.GetNextSlot(), 0u);
    }
    // Between words: "A A" is two black boxes and their columns, and the space.
    SetGlyphRasterizer(&rasterizer);
    MEmbedFont font(1.0f);
    EXPECT_EQ(font.MeasureTextUtf8("A A", 0.0f, 4.0f), (MFontSize{11.0f + 6.0f + 11.0f, 28.0f}));
}

TEST_F(EmbedFont, SlotsFillRowByRowAndTheAtlasHolds324Characters)
{
    MEmbedFont font(1.0f);
    // PrepareText renders each new character once, in order.
    font.PrepareText("ABAC");
    EXPECT_EQ(font.GetNextSlot(), 3u);
    EXPECT_EQ(rasterizer.glyphCalls.size(), 3u);
    std::string text;
    for (int i = 3; i < 18; ++i)
        text += static_cast<char>('D' + i - 3);
    font.PrepareText(text);
    EXPECT_EQ(font.GetNextSlot(), 18u);
    // The 19th character goes to (0, 28).
    font.DrawChar(0.0f, 0.0f, {u"\x4E00", 0xFFFFFFFFu, 1.0f});
    const MEmbedFont::EmbedGlyph* nineteenth = font.FindGlyph(0x4E00);
    ASSERT_NE(nineteenth, nullptr);
    EXPECT_EQ(nineteenth->x, 0 + 2);
    EXPECT_EQ(nineteenth->y, 28);
    EXPECT_EQ(device->UploadsOf(font.GetAtlas()).back()->rect, (MRect{0, 28, 512, 56}));

    // Up to 324; the 325th is not rendered or drawn and the others stay as they were.
    std::u16string many;
    for (int i = 1; i < 324 - 18; ++i)
        many.push_back(static_cast<char16_t>(0x4E00 + i));
    font.PrepareText(WideToUtf8(many));
    EXPECT_EQ(font.GetNextSlot(), 324u);
    const size_t uploads = device->UploadsOf(font.GetAtlas()).size();
    const size_t quads = device->texturedQuads.size();
    font.DrawChar(0.0f, 0.0f, {u"\x9000", 0xFFFFFFFFu, 1.0f});
    EXPECT_EQ(font.FindGlyph(0x9000), nullptr);
    EXPECT_EQ(device->UploadsOf(font.GetAtlas()).size(), uploads);
    EXPECT_EQ(device->texturedQuads.size(), quads);
    EXPECT_EQ(font.MeasureChar(u'\x9000'), (MFontSize{11.0f, 28.0f}));
    const std::vector<uint32_t> texels = Texels(font);
    ExpectDefaultGlyph(texels, 0, 0, "slot 0");
    ExpectDefaultGlyph(texels, 17 * 28, 0, "slot 17");
    ExpectDefaultGlyph(texels, 5 * 28, 9 * 28, "slot 167");
    ExpectDefaultGlyph(texels, 17 * 28, 17 * 28, "slot 323");
}

TEST_F(EmbedFont, ARefusedLockLeavesTheCharacterForTheSameSlot)
{
    MEmbedFont font(1.0f);
    device->lockSucceeds = false;
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.0f});
    EXPECT_EQ(font.FindGlyph(U'A'), nullptr);
    EXPECT_EQ(font.GetNextSlot(), 0u);
    EXPECT_TRUE(device->texturedQuads.empty());
    device->lockSucceeds = true;
    font.DrawChar(0.0f, 0.0f, {u"B", 0xFFFFFFFFu, 1.0f});
    ASSERT_NE(font.FindGlyph(U'B'), nullptr);
    EXPECT_EQ(font.FindGlyph(U'B')->x, 2);
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.0f});
    EXPECT_EQ(font.FindGlyph(U'A')->x, 28 + 2);
}

TEST_F(EmbedFont, GlyphsLeavingTheirSlotAreClippedToIt)
{
    MEmbedFont font(1.0f);
    // 40 x 40 with its top 6 rows above the band and 17 columns past the slot's right edge.
    rasterizer.glyphs[U'M'] = MFakeGlyphRasterizer::Checkerboard(40, 40, 5, 30, 24);
    font.DrawChar(0.0f, 0.0f, {u"M", 0xFFFFFFFFu, 1.0f});
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.0f});
    const std::vector<uint32_t> texels = Texels(font);
    // Bitmap row 6 is the slot's first row, bitmap column 22 its last column.
    EXPECT_EQ(At(texels, 5, 0), 0xFFFFFFFFu); // (0 + 6) even
    EXPECT_EQ(At(texels, 6, 0), 0x00FFFFFFu);
    EXPECT_EQ(At(texels, 27, 27), (22 + 33) % 2 == 0 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    // Nothing past the slot: the next slot holds the next character unharmed, and no row
    // below the band was written.
    ExpectDefaultGlyph(texels, 28, 0, "next slot");
    for (const auto* upload : device->UploadsOf(font.GetAtlas()))
        EXPECT_EQ(upload->rect, (MRect{0, 0, 512, 28}));
}

TEST_F(EmbedFont, OtherSizesAndCodePoints)
{
    // Size 1.5: rows 42 high, slots and quads still 28.
    MEmbedFont font(1.5f);
    EXPECT_EQ(font.GetPixelHeight(), 42);
    EXPECT_EQ(font.MeasureChar(u' '), (MFontSize{21.0f, 42.0f}));
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.0f});
    EXPECT_EQ(device->UploadsOf(font.GetAtlas()).back()->rect, (MRect{0, 0, 512, 42}));
    EXPECT_FLOAT_EQ(device->texturedQuads.back().vertices[2].y, 28.0f);
    EXPECT_EQ(rasterizer.glyphCalls.back().pixelHeight, 42);
    // A surrogate pair is one character.
    font.DrawChar(0.0f, 0.0f, {u"\xD83D\xDE00", 0xFFFFFFFFu, 1.0f});
    EXPECT_EQ(rasterizer.glyphCalls.back().codePoint, U'\x1F600');
    EXPECT_NE(font.FindGlyph(0x1F600), nullptr);
    EXPECT_EQ(MEmbedFont::FirstCodePoint(u"\xD83D"), 0xD83Du);
    EXPECT_EQ(MEmbedFont::FirstCodePoint(u""), 0u);
    // The atlas goes back with the font.
    MTextureRecord* atlas = font.GetAtlas();
    {
        MEmbedFont other(1.0f);
        other.RenderGlyph(U'A');
        EXPECT_EQ(device->textures.size(), 2u);
    }
    EXPECT_EQ(device->textures.size(), 1u);
    EXPECT_EQ(device->textures[0].get(), atlas);
}

// The engine's own font over the fake rasteriser and the fake device: the 512 x 512 atlas of
// 28 x 28 slots, one-bit black boxes kept whole and drawn where the face puts them, measuring, the
// full atlas, refused locks and glyphs larger than their slot.
#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MEmbedFont.h"
#include "tests/font/RasterFontFixture.h"

#include <utility>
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
    // A checkerboard glyph of the fake rasteriser (10 x 12 unless given) written whole at slot
    // (sx, sy), inside its margin of one texel, and nothing around it.
    void ExpectDefaultGlyph(const std::vector<uint32_t>& texels, int sx, int sy, const char* name, int w = 10,
                            int h = 12)
    {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                ASSERT_EQ(At(texels, sx + 1 + i, sy + 1 + j), (i + j) % 2 == 0 ? 0xFFFFFFFFu : 0x00FFFFFFu)
                    << name << " " << i << "," << j;
        for (const auto& [x, y] : {std::pair{sx, sy + 1}, {sx + 1, sy}, {sx + 1 + w, sy + 1}, {sx + 1, sy + 1 + h}})
            EXPECT_EQ(At(texels, x, y), 0u) << name << " " << x << "," << y;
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
    // The black box from the pen, its top ascent 24 - origin 20 = 4 rows below the line's top,
    // with its margin of one texel around it.
    const float corners[4][4] = {
        {4, 9, 0, 0}, {16, 9, 12.0f / 512, 0}, {16, 23, 12.0f / 512, 14.0f / 512}, {4, 23, 0, 14.0f / 512}};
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
    EXPECT_FLOAT_EQ(device->texturedQuads.back().vertices[2].x, 10.0f + 1.0f);
    EXPECT_FLOAT_EQ(device->texturedQuads.back().vertices[2].y, 4.0f + 12.0f + 1.0f);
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
    EXPECT_EQ(nineteenth->x, 1);
    EXPECT_EQ(nineteenth->y, 28 + 1);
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
    EXPECT_EQ(font.FindGlyph(U'B')->x, 1);
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.0f});
    EXPECT_EQ(font.FindGlyph(U'A')->x, 28 + 1);
}

// Black boxes that reach left of the pen, above the line or past a slot are kept whole: a "j"
// whose box starts 3 columns left of its origin and rises 6 rows above the ascent keeps every
// column and row in its slot, drawn with its box at the pen; a box of 40 x 40 is rendered again at
// the row height whose box fits the slot within its margin (28 x 26 / 40 = 18 rows, the fake's
// glyph 25 x 25 there) and drawn magnified to its own 40 x 40; the next slot is unharmed.
TEST_F(EmbedFont, GlyphsAreKeptWholeInTheirSlots)
{
    MEmbedFont font(1.0f);
    rasterizer.glyphs[U'j'] = MFakeGlyphRasterizer::Checkerboard(8, 20, -3, 30, 24);
    rasterizer.glyphs[U'M'] = MFakeGlyphRasterizer::Checkerboard(40, 40, 5, 30, 24);
    rasterizer.sizedGlyphs[{U'M', 18}] = MFakeGlyphRasterizer::Checkerboard(25, 25, 3, 20, 16);
    font.DrawChar(100.0f, 50.0f, {u"j", 0xFFFFFFFFu, 1.0f});
    font.DrawChar(100.0f, 50.0f, {u"M", 0xFFFFFFFFu, 1.0f});
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.0f});
    const std::vector<uint32_t> texels = Texels(font);
    ExpectDefaultGlyph(texels, 0, 0, "j", 8, 20);
    ExpectDefaultGlyph(texels, 28, 0, "M rendered smaller", 25, 25);
    ExpectDefaultGlyph(texels, 56, 0, "next slot");
    ASSERT_EQ(rasterizer.glyphCalls.size(), 4u);
    EXPECT_EQ(rasterizer.glyphCalls[2].pixelHeight, 18);
    for (const auto* upload : device->UploadsOf(font.GetAtlas()))
        EXPECT_EQ(upload->rect, (MRect{0, 0, 512, 28}));
    // Each with its margin: one texel, 1.6 units for M's magnified box.
    struct Quad {
        const char* name;
        float left, top, right, bottom, u1, v1;
    } const quads[] = {
        {"j", 100 - 1, 50 - 6 - 1, 108 + 1, 50 - 6 + 20 + 1, 10.0f / 512, 22.0f / 512},
        {"M", 100 - 1.6f, 50 - 6 - 1.6f, 140 + 1.6f, 50 - 6 + 40 + 1.6f, (28 + 27) / 512.0f, 27.0f / 512},
    };
    ASSERT_EQ(device->texturedQuads.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        const Quad& q = quads[i];
        const auto& v = device->texturedQuads[i].vertices;
        EXPECT_FLOAT_EQ(v[0].x, q.left) << q.name;
        EXPECT_FLOAT_EQ(v[0].y, q.top) << q.name;
        EXPECT_FLOAT_EQ(v[2].x, q.right) << q.name;
        EXPECT_FLOAT_EQ(v[2].y, q.bottom) << q.name;
        EXPECT_FLOAT_EQ(v[2].u, q.u1) << q.name;
        EXPECT_FLOAT_EQ(v[2].v, q.v1) << q.name;
    }
    // Each measures its own black box and a column.
    EXPECT_EQ(font.MeasureChar(u'j'), (MFontSize{9.0f, 28.0f}));
    EXPECT_EQ(font.MeasureChar(u'M'), (MFontSize{41.0f, 28.0f}));
    // A box that no smaller row height brings into a slot takes its slot empty and draws nothing.
    rasterizer.glyphs[U'W'] = MFakeGlyphRasterizer::Checkerboard(60, 10, 0, 10, 24);
    font.DrawChar(0.0f, 0.0f, {u"W", 0xFFFFFFFFu, 1.0f});
    ASSERT_NE(font.FindGlyph(U'W'), nullptr);
    EXPECT_EQ(font.FindGlyph(U'W')->width, 0);
    EXPECT_EQ(device->texturedQuads.size(), 3u);
    EXPECT_EQ(font.MeasureChar(u'W'), (MFontSize{61.0f, 28.0f}));
}

TEST_F(EmbedFont, OtherSizesAndCodePoints)
{
    // Size 1.5: rows 42 high, slots still 28; a glyph is drawn as its box is at that height.
    MEmbedFont font(1.5f);
    EXPECT_EQ(font.GetPixelHeight(), 42);
    EXPECT_EQ(font.MeasureChar(u' '), (MFontSize{21.0f, 42.0f}));
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.0f});
    EXPECT_EQ(device->UploadsOf(font.GetAtlas()).back()->rect, (MRect{0, 0, 512, 28}));
    EXPECT_FLOAT_EQ(device->texturedQuads.back().vertices[2].y, 4.0f + 12.0f + 1.0f);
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

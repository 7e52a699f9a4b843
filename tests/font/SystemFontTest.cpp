// The system font over the fake rasteriser and the fake device: the shared atlas, its pages and
// cells, the (face, size) records, scales and stretches, measuring whole texts, the glyph quads,
// the larger cells of larger glyphs, the least-recently-used cells and records, and the atlas
// given back with the device.
#include "tests/font/RasterFontFixture.h"

#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MIndicator.h"
#include "src/core/task/MLooper.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using SystemFont = RasterFontFixture;

namespace {

// Where cell `index` lies on its page of the atlas: the highest index (taken first) is the first
// place of the first page, then along rows of 42 cells, six rows to a page.
MRect CellRect(uint32_t index, int w, int h)
{
    const uint32_t slot = (1763 - index) % 252;
    const int x = static_cast<int>(slot % 42) * 48, y = static_cast<int>(slot / 42) * 48;
    return {x, y, x + w, y + h};
}

std::u16string Kanji(int i) { return std::u16string(1, static_cast<char16_t>(0x4E00 + i)); }

} // namespace

TEST_F(SystemFont, GlyphsAreRenderedOnceIntoTheirCellOfTheSharedAtlas)
{
    MSystemFont font("", 1.0f);
    // The atlas comes with the first glyph, not with the font.
    EXPECT_EQ(MSystemFont::SharedAtlas(), nullptr);
    EXPECT_TRUE(device->textures.empty());

    // Rendered at 24 pixels: 12 x 24, into the highest cell first (the top left of the first
    // page, 2048 x 288: six rows of cells), through a lock of the ink's rectangle with its clear
    // margin only.
    EXPECT_EQ(font.MeasureText(u"A"), (MFontSize{12.0f, 24.0f}));
    MTextureRecord* atlas = MSystemFont::SharedAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->width, 2048);
    EXPECT_EQ(atlas->height, 288);
    EXPECT_EQ(device->textures.size(), 1u);
    EXPECT_EQ(atlas->format, static_cast<uint32_t>(D3DFMT_A8));
    EXPECT_EQ(atlas->levels, 1);
    EXPECT_EQ(MSystemFont::SharedCache().GetCount(), 1764u);
    ASSERT_EQ(rasterizer.textCalls.size(), 1u);
    EXPECT_EQ(rasterizer.textCalls[0].pixelSize, 24);
    EXPECT_EQ(rasterizer.textCalls[0].face, "");
    auto uploads = device->UploadsOf(atlas);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]->rect, (MRect{0, 0, 14, 26}));
    EXPECT_EQ(uploads[0]->rect, CellRect(1763, 14, 26));
    ASSERT_EQ(uploads[0]->bytes.size(), 14u * 26u);
    for (int y = 0; y < 24; y += 7)
        for (int x = 0; x < 12; x += 5)
            EXPECT_EQ(uploads[0]->bytes[static_cast<size_t>((y + 1) * 14 + x + 1)],
                      MFakeGlyphRasterizer::Coverage(x, y));
    // The margin is clear, whatever the page held there before.
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(uploads[0]->bytes[static_cast<size_t>(i)], 0) << "top " << i;
        EXPECT_EQ(uploads[0]->bytes[static_cast<size_t>(25 * 14 + i)], 0) << "bottom " << i;
    }
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(uploads[0]->bytes[static_cast<size_t>(i * 14)], 0) << "left " << i;
        EXPECT_EQ(uploads[0]->bytes[static_cast<size_t>(i * 14 + 13)], 0) << "right " << i;
    }

    // Again: from the cache. The next glyph takes the next cell down, the next place on the page.
    EXPECT_EQ(font.MeasureChar(u'A'), (MFontSize{12.0f, 24.0f}));
    EXPECT_EQ(font.MeasureGlyph({u"B", 0, 3.0f}), (MFontSize{12.0f, 24.0f}));
    EXPECT_EQ(rasterizer.textCalls.size(), 2u);
    uploads = device->UploadsOf(atlas);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1]->rect, (MRect{48, 0, 62, 26}));

    // A text is measured whole, as one string, and as it is drawn: wider than a 48-pixel cell, it
    // takes a larger one. Every character has a glyph.
    EXPECT_EQ(font.MeasureUtf8("ABCDEFGHIJ"), (MFontSize{120.0f, 24.0f}));
    EXPECT_EQ(rasterizer.textCalls.back().text, u"ABCDEFGHIJ");
    EXPECT_TRUE(font.HasGlyph(u'\x4E00'));
    EXPECT_TRUE(font.HasGlyphUtf8(""));
    EXPECT_EQ(font.GetMaxSize(), (MFontSize{48.0f, 48.0f}));
}

TEST_F(SystemFont, RecordsAreSharedByFaceAndPixelSize)
{
    MSystemFont first("", 1.0f);
    MSystemFont second("", 1.0f);
    MSystemFont other("Noto Serif CJK JP", 1.0f);
    EXPECT_EQ(first.GetFontInfo(), 1u);
    EXPECT_EQ(second.GetFontInfo(), 1u);
    EXPECT_EQ(other.GetFontInfo(), 2u);
    first.MeasureText(u"A");
    second.MeasureText(u"A");
    EXPECT_EQ(rasterizer.textCalls.size(), 1u);
    other.MeasureText(u"A");
    ASSERT_EQ(rasterizer.textCalls.size(), 2u);
    EXPECT_EQ(rasterizer.textCalls[1].face, "Noto Serif CJK JP");

    struct Case {
        const char* name;
        float sx, sy;
        int pixels;
        MFontSize measured;
        MFontScale2D scale2D;
    } const cases[] = {
        {"scale 2 renders at 48", 2.0f, 2.0f, 48, {24.0f, 48.0f}, {2.0f, 2.0f}},
        {"wider: the smaller scale, stretched in x", 2.0f, 1.0f, 24, {24.0f, 24.0f}, {2.0f, 1.0f}},
        {"taller: stretched in y", 1.0f, 1.5f, 24, {12.0f, 36.0f}, {1.0f, 1.5f}},
        {"within the tolerance counts as equal", 1.0f, 1.000001f, 24, {12.0f, 24.0f}, {1.0f, 1.0f}},
        {"past the tolerance stretches", 1.0f, 1.00001f, 24, {12.0f, 24.00024f}, {1.0f, 1.00001f}},
    };
    for (const Case& c : cases) {
        MSystemFont font("", 1.0f);
        font.SetSize(c.sx, c.sy);
        font.MeasureText(u"Z");
        EXPECT_EQ(rasterizer.textCalls.back().pixelSize, c.pixels) << c.name;
        const MFontSize size = font.MeasureText(u"Z");
        EXPECT_FLOAT_EQ(size.width, c.measured.width) << c.name;
        EXPECT_FLOAT_EQ(size.height, c.measured.height) << c.name;
        EXPECT_FLOAT_EQ(font.GetScale2D().x, c.scale2D.x) << c.name;
        EXPECT_FLOAT_EQ(font.GetScale2D().y, c.scale2D.y) << c.name;
    }
    MSystemFont big("", 2.0f);
    EXPECT_EQ(big.GetMaxSize(), (MFontSize{96.0f, 96.0f}));
}

TEST_F(SystemFont, ScaledItemsAreRenderedAtTheirSizeAndDrawnFromTheAtlas)
{
    MSystemFont font("", 1.0f);
    font.SetSize(2.0f, 1.0f);
    font.DrawChar(10.0f, 20.0f, {u"A", 0x11223344u, 1.0f});
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    const auto& quad = device->texturedQuads[0];
    EXPECT_EQ(quad.texture, MSystemFont::SharedAtlas());
    EXPECT_EQ(quad.word, 0u);
    // The ink and its clear margin, a texel of which is 2 x 1 on screen.
    const float corners[4][4] = {{10 - 2, 20 - 1, 0, 0},
                                 {10 + 24 + 2, 20 - 1, 14.0f / 2048, 0},
                                 {10 + 24 + 2, 44 + 1, 14.0f / 2048, 26.0f / 288},
                                 {10 - 2, 44 + 1, 0, 26.0f / 288}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad.vertices[i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].y, corners[i][1]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].u, corners[i][2]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].v, corners[i][3]) << i;
        EXPECT_EQ(quad.vertices[i].color, 0x44112233u) << i;
    }
    // An item of scale 1.5 adds a record of 36 pixels and renders the glyph anew.
    const size_t records = MSystemFont::RecordCount();
    font.DrawChar(0.0f, 0.0f, {u"A", 0xFFFFFFFFu, 1.5f});
    EXPECT_EQ(MSystemFont::RecordCount(), records + 1);
    EXPECT_EQ(rasterizer.textCalls.back().pixelSize, 36);
    std::u16string face;
    float size = 0;
    ASSERT_TRUE(MSystemFont::RecordOf(font.GetFontInfo(), face, size));
    EXPECT_FLOAT_EQ(size, 36.0f);
    ASSERT_EQ(device->texturedQuads.size(), 2u);
    EXPECT_FLOAT_EQ(device->texturedQuads[1].vertices[2].x, 18.0f * 2.0f + 2.0f);
    // Measuring goes back to factor 1.
    EXPECT_EQ(font.MeasureText(u"A"), (MFontSize{24.0f, 24.0f}));
    EXPECT_FLOAT_EQ(font.GetFactor(), 1.0f);
}

// A glyph larger than a 48-pixel cell holds within its clear margin (46: the fake's glyphs are half
// the pixel size wide and the pixel size high) takes a cell of the smallest class it fits, on that
// class's own pages, and is drawn and measured whole; one larger than the largest cell holds (190)
// is rendered again at the largest size that fits and drawn magnified to its size. Each class's
// room has a row at it and one past it. The 48-pixel cells and their order are not touched.
TEST_F(SystemFont, LargerGlyphsTakeLargerCellsAndAreDrawnWhole)
{
    struct Case {
        const char* name;
        float scale;
        std::u16string text;
        size_t cellClass;
        int pageHeight;
        MFontSize drawn;
        int texelW, texelH; // the part of the cell that holds it
        int pixels;         // of the rendering kept
    } const cases[] = {
        {"46 rows fill a 48 cell but its margin", 1.9375f, u"A", 0, 288, {23, 46}, 23, 46, 46},
        {"47 rows take a 96 cell", 1.979f, u"F", 1, 288, {23, 47}, 23, 47, 47},
        {"scale 2 takes a 96 cell", 2.0f, u"G", 1, 288, {24, 48}, 24, 48, 48},
        {"scale 2.5 takes a 96 cell", 2.5f, u"B", 1, 288, {30, 60}, 30, 60, 60},
        {"94 rows fill a 96 cell but its margin", 3.92f, u"C", 1, 288, {47, 94}, 47, 94, 94},
        {"95 rows take a 192 cell", 3.96f, u"H", 2, 384, {47, 95}, 47, 95, 95},
        {"scale 5 takes a 192 cell", 5.0f, u"D", 2, 384, {60, 120}, 60, 120, 120},
        {"a wide text takes a 192 cell", 1.0f, u"ABCDEFGHIJ", 2, 384, {120, 24}, 120, 24, 24},
        {"190 rows fill a 192 cell but its margin", 7.92f, u"I", 2, 384, {95, 190}, 95, 190, 190},
        {"191 rows are magnified from 190", 7.96f, u"J", 2, 384, {95, 191}, 95, 190, 190},
        {"scale 10 is magnified from 190 rows", 10.0f, u"E", 2, 384, {120, 240}, 95, 190, 190},
    };
    MSystemFont small("", 1.0f);
    small.MeasureText(u"a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSystemFont font("", c.scale);
        device->texturedQuads.clear();
        font.DrawChar(10.0f, 20.0f, {c.text, 0xFFFFFFFFu, 1.0f});
        EXPECT_EQ(rasterizer.textCalls.back().pixelSize, c.pixels);
        EXPECT_EQ(font.MeasureText(c.text), c.drawn);
        const MFontCacheCell* cell = MSystemFont::SharedCache(c.cellClass).Find({c.text, font.GetFontInfo()});
        ASSERT_NE(cell, nullptr);
        for (size_t other = 0; other < MSystemFont::kClassCount; ++other)
            EXPECT_TRUE(other == c.cellClass || !MSystemFont::SharedCache(other).Find({c.text, font.GetFontInfo()}))
                << other;
        // Its cell on the class's first page; the upload is the whole rendering, the fake's
        // pattern row by row, within its clear margin.
        MTextureRecord* page = MSystemFont::SharedAtlasPage(c.cellClass, 0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->width, 2048);
        EXPECT_EQ(page->height, c.pageHeight);
        const auto uploads = device->UploadsOf(page);
        ASSERT_FALSE(uploads.empty());
        const MSystemFont::CellPlacement place = MSystemFont::CellPlace(c.cellClass, cell->index);
        const int rowW = c.texelW + 2, rowH = c.texelH + 2;
        EXPECT_EQ(uploads.back()->rect, (MRect{place.x, place.y, place.x + rowW, place.y + rowH}));
        ASSERT_EQ(uploads.back()->bytes.size(), static_cast<size_t>(rowW * rowH));
        EXPECT_EQ(uploads.back()->bytes[static_cast<size_t>(c.texelH * rowW + c.texelW)],
                  MFakeGlyphRasterizer::Coverage(c.texelW - 1, c.texelH - 1));
        EXPECT_EQ(uploads.back()->bytes.back(), 0);
        // The quad: the drawn size, from the whole rendering, and a texel of margin on each side.
        ASSERT_EQ(device->texturedQuads.size(), 1u);
        const auto& quad = device->texturedQuads[0];
        EXPECT_EQ(quad.texture, page);
        const float texelX = c.drawn.width / static_cast<float>(c.texelW);
        const float texelY = c.drawn.height / static_cast<float>(c.texelH);
        EXPECT_FLOAT_EQ(quad.vertices[0].x, 10.0f - texelX);
        EXPECT_FLOAT_EQ(quad.vertices[0].y, 20.0f - texelY);
        EXPECT_FLOAT_EQ(quad.vertices[2].x, 10.0f + c.drawn.width + texelX);
        EXPECT_FLOAT_EQ(quad.vertices[2].y, 20.0f + c.drawn.height + texelY);
        EXPECT_FLOAT_EQ(quad.vertices[0].u, static_cast<float>(place.x) / 2048);
        EXPECT_FLOAT_EQ(quad.vertices[0].v, static_cast<float>(place.y) / static_cast<float>(c.pageHeight));
        EXPECT_FLOAT_EQ(quad.vertices[2].u, static_cast<float>(place.x + rowW) / 2048);
        EXPECT_FLOAT_EQ(quad.vertices[2].v, static_cast<float>(place.y + rowH) / static_cast<float>(c.pageHeight));
        // Drawn again: from the cache, not rendered anew.
        const size_t calls = rasterizer.textCalls.size();
        font.DrawChar(0.0f, 0.0f, {c.text, 0xFFFFFFFFu, 1.0f});
        EXPECT_EQ(rasterizer.textCalls.size(), calls);
    }
    // The 48-pixel cells went on in their order: "a" took the first, "A" of 46 rows the second,
    // and the next glyph takes the third.
    ASSERT_NE(MSystemFont::SharedCache().Find({u"a", small.GetFontInfo()}), nullptr);
    EXPECT_EQ(MSystemFont::SharedCache().Find({u"a", small.GetFontInfo()})->index, 1763u);
    small.MeasureText(u"b");
    EXPECT_EQ(MSystemFont::SharedCache().Find({u"b", small.GetFontInfo()})->index, 1761u);
    // Scaled items too: an item of scale 3 is rendered at 72 pixels into a 96 cell.
    device->texturedQuads.clear();
    small.DrawChar(0.0f, 0.0f, {u"Q", 0xFFFFFFFFu, 3.0f});
    EXPECT_EQ(rasterizer.textCalls.back().pixelSize, 72);
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    EXPECT_EQ(device->texturedQuads[0].texture, MSystemFont::SharedAtlasPage(1, 0));
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[2].y, 72.0f + 1.0f);
}

// Ink past the line on every side (the fake's overhang: 3 columns left of the pen, 2 rows above
// the line, 4 columns past the advance, 5 rows below it) is copied whole into the cell and drawn at
// its place from the pen, overlapping the neighbours there, while the text measures its advance and
// line as before. A glyph magnified from a smaller rendering (scale 10) is drawn over its ink's box
// at its own size.
TEST_F(SystemFont, InkPastTheLineIsKeptWholeAndDrawnAtItsPlace)
{
    rasterizer.overhang = {3, 2, 4, 5};
    struct Case {
        const char* name;
        float scale;
        MFontSize measured;
        int texelW, texelH, pixels; // the rendering kept
        MRectF quad;                // of the ink, drawn with the pen at (100, 50)
    } const cases[] = {
        {"scale 1", 1.0f, {12, 24}, 12 + 7, 24 + 7, 24, {97, 48, 97 + 19, 48 + 31}},
        // 240 pixels: ink 127 x 247; rendered again at 184 (ink 99 x 191), then at 183.
        {"scale 10, magnified", 10.0f, {120, 240}, 91 + 7, 183 + 7, 183, {97, 48, 97 + 127, 48 + 247}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSystemFont font("", c.scale);
        device->texturedQuads.clear();
        font.DrawChar(100.0f, 50.0f, {u"A", 0xFFFFFFFFu, 1.0f});
        EXPECT_EQ(font.MeasureText(u"A"), c.measured);
        EXPECT_EQ(rasterizer.textCalls.back().pixelSize, c.pixels);
        ASSERT_FALSE(device->uploads.empty());
        const auto& upload = device->uploads.back();
        const int rowW = c.texelW + 2, rowH = c.texelH + 2; // with the clear margin
        EXPECT_EQ(upload.rect.right - upload.rect.left, rowW);
        EXPECT_EQ(upload.rect.bottom - upload.rect.top, rowH);
        ASSERT_EQ(upload.bytes.size(), static_cast<size_t>(rowW * rowH));
        EXPECT_EQ(upload.bytes[static_cast<size_t>(c.texelH * rowW + c.texelW)],
                  MFakeGlyphRasterizer::Coverage(c.texelW - 1, c.texelH - 1));
        ASSERT_EQ(device->texturedQuads.size(), 1u);
        // The ink's box and a texel of margin around it.
        const float texelX = (c.quad.right - c.quad.left) / static_cast<float>(c.texelW);
        const float texelY = (c.quad.bottom - c.quad.top) / static_cast<float>(c.texelH);
        const auto& v = device->texturedQuads[0].vertices;
        EXPECT_FLOAT_EQ(v[0].x, c.quad.left - texelX);
        EXPECT_FLOAT_EQ(v[0].y, c.quad.top - texelY);
        EXPECT_FLOAT_EQ(v[2].x, c.quad.right + texelX);
        EXPECT_FLOAT_EQ(v[2].y, c.quad.bottom + texelY);
    }
    // In a line the pen moves by the advance: B's ink starts 3 columns left of its pen, inside A's.
    MSystemFont font("", 1.0f);
    device->texturedQuads.clear();
    font.DrawText(u"AB", 0.0f, 100.0f, 50.0f, 0.0f, 0.0f);
    ASSERT_EQ(device->texturedQuads.size(), 2u);
    EXPECT_FLOAT_EQ(device->texturedQuads[1].vertices[0].x, 100.0f + 12.0f - 3.0f - 1.0f);
    EXPECT_EQ(font.MeasureTextW(u"AB", 0.0f, 0.0f), (MFontSize{24.0f, 24.0f}));
}

// Each larger class is a cache of its own, reused in least-recently-used order like the 48-pixel
// one: the 442nd distinct glyph of 96-pixel cells takes the cell of the least recently used one.
TEST_F(SystemFont, LargerCellsAreReusedInTheirOwnOrder)
{
    MSystemFont font("", 3.0f);
    const uint32_t count = MSystemFont::kCellClasses[1].CellCount();
    ASSERT_EQ(count, 441u);
    for (uint32_t i = 0; i < count; ++i)
        font.MeasureText(Kanji(static_cast<int>(i)));
    EXPECT_EQ(device->textures.size(), 7u); // seven pages of 63 cells
    font.MeasureText(Kanji(0));
    const uint32_t index = font.GetFontInfo();
    MFontCache& cache = MSystemFont::SharedCache(1);
    ASSERT_NE(cache.Find({Kanji(1), index}), nullptr);
    const uint32_t secondCell = cache.Find({Kanji(1), index})->index;
    const size_t calls = rasterizer.textCalls.size();
    EXPECT_EQ(font.MeasureText(Kanji(static_cast<int>(count))), (MFontSize{36.0f, 72.0f}));
    EXPECT_GT(rasterizer.textCalls.size(), calls); // rendered
    EXPECT_EQ(cache.Find({Kanji(1), index}), nullptr);
    ASSERT_NE(cache.Find({Kanji(static_cast<int>(count)), index}), nullptr);
    EXPECT_EQ(cache.Find({Kanji(static_cast<int>(count)), index})->index, secondCell);
    EXPECT_NE(cache.Find({Kanji(0), index}), nullptr);
    // None of it touched the 48-pixel cells.
    for (const MFontCacheCell& cell : MSystemFont::SharedCache().Cells())
        EXPECT_FALSE(cell.bound);
}

// A page of text at a large scale with as many distinct glyphs as a 1920 x 1080 screen shows
// (hundreds of them in the 96 or the 192-pixel cells) is rendered once: drawn again the next
// frame, it comes from the atlas, not rendered anew glyph by glyph every frame.
TEST_F(SystemFont, APageOfManyLargeGlyphsIsRenderedOnce)
{
    struct Case {
        float scale;
        int glyphs;
        size_t cellClass;
    } const cases[] = {{3.0f, 400, 1}, {5.0f, 260, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        MSystemFont::ResetSharedState();
        MSystemFont font("", c.scale);
        std::vector<MGlyphItem> page;
        for (int i = 0; i < c.glyphs; ++i) {
            page.push_back({Kanji(i), 0xFFFFFFFFu, 1.0f});
            if (i % 20 == 19)
                page.push_back({u"\n", 0xFFFFFFFFu, 1.0f});
        }
        font.DrawTextBox(page, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_NE(MSystemFont::SharedCache(c.cellClass).Find({Kanji(0), font.GetFontInfo()}), nullptr);
        const size_t rendered = rasterizer.textCalls.size();
        device->texturedQuads.clear();
        font.DrawTextBox(page, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(rasterizer.textCalls.size(), rendered);
        EXPECT_EQ(device->texturedQuads.size(), static_cast<size_t>(c.glyphs));
    }
}

// A game that changes its text's scale every frame for a long time keeps a bounded set of atlas
// pages (each class's own, made once) and records: nothing is made again or given back frame
// after frame.
TEST_F(SystemFont, ScalesChangingEveryFrameKeepTheirPagesAndRecords)
{
    size_t pages = 0;
    for (const MSystemFontCellClass& kind : MSystemFont::kCellClasses)
        pages += kind.pageCount;
    MSystemFont font("", 1.0f);
    size_t settled = 0;
    for (int frame = 0; frame < 800; ++frame) {
        font.SetSize(1.0f + static_cast<float>(frame % 97) * 0.05f);
        const float tagged = 1.0f + static_cast<float>(frame % 13) * 0.5f;
        std::vector<MGlyphItem> line;
        for (int i = 0; i < 6; ++i)
            line.push_back({Kanji((frame * 5 + i) % 600), 0xFFFFFFFFu, i < 3 ? 1.0f : tagged});
        device->texturedQuads.clear();
        device->uploads.clear();
        rasterizer.textCalls.clear();
        font.DrawTextBox(line, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(device->texturedQuads.size(), line.size()) << frame;
        if (frame == 400)
            settled = device->textures.size();
    }
    EXPECT_LE(device->textures.size(), pages);
    EXPECT_EQ(device->textures.size(), settled);
    EXPECT_EQ(device->texturesReleased, 0);
    EXPECT_LE(MSystemFont::RecordCount(), MSystemFont::kMaxRecords);
}

TEST_F(SystemFont, TheLeastRecentlyDrawnCellIsReused)
{
    MSystemFont font("", 1.0f);
    for (int i = 0; i < 1764; ++i)
        font.MeasureText(Kanji(i));
    EXPECT_EQ(rasterizer.textCalls.size(), 1764u);
    // The first glyph is used again; the second is now the least recently used.
    font.MeasureText(Kanji(0));
    EXPECT_EQ(rasterizer.textCalls.size(), 1764u);
    const uint32_t index = font.GetFontInfo();
    ASSERT_NE(MSystemFont::SharedCache().Find({Kanji(1), index}), nullptr);
    const uint32_t secondCell = MSystemFont::SharedCache().Find({Kanji(1), index})->index;
    font.MeasureText(Kanji(1764));
    EXPECT_EQ(rasterizer.textCalls.size(), 1765u);
    EXPECT_EQ(MSystemFont::SharedCache().Find({Kanji(1), index}), nullptr);
    ASSERT_NE(MSystemFont::SharedCache().Find({Kanji(1764), index}), nullptr);
    EXPECT_EQ(MSystemFont::SharedCache().Find({Kanji(1764), index})->index, secondCell);
    EXPECT_NE(MSystemFont::SharedCache().Find({Kanji(0), index}), nullptr);
    EXPECT_EQ(device->UploadsOf(MSystemFont::SharedAtlas()).back()->rect, CellRect(secondCell, 14, 26));
}

// A page of the atlas is made when the first cell on it is taken: 252 glyphs fit the first, the
// 253rd makes the second, whose first place it takes, and is drawn from it. Every page once the
// cache has gone round.
TEST_F(SystemFont, AtlasPagesAreMadeAsTheirCellsAreTaken)
{
    MSystemFont font("", 1.0f);
    for (int i = 0; i < 252; ++i)
        font.MeasureText(Kanji(i));
    EXPECT_EQ(device->textures.size(), 1u);
    EXPECT_EQ(MSystemFont::SharedAtlasPage(1), nullptr);
    font.DrawChar(0.0f, 0.0f, {Kanji(252), 0xFFFFFFFFu, 1.0f});
    MTextureRecord* second = MSystemFont::SharedAtlasPage(1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, MSystemFont::SharedAtlas());
    EXPECT_EQ(device->textures.size(), 2u);
    EXPECT_EQ(second->width, 2048);
    EXPECT_EQ(second->height, 288);
    ASSERT_EQ(device->UploadsOf(second).size(), 1u);
    EXPECT_EQ(device->UploadsOf(second)[0]->rect, (MRect{0, 0, 14, 26}));
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    EXPECT_EQ(device->texturedQuads[0].texture, second);
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[2].u, 14.0f / 2048);
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[2].v, 26.0f / 288);
    // The last place of the first page was the 252nd glyph's.
    EXPECT_EQ(device->UploadsOf(MSystemFont::SharedAtlas()).back()->rect,
              (MRect{41 * 48, 5 * 48, 41 * 48 + 14, 5 * 48 + 26}));

    for (int i = 253; i < 1764; ++i)
        font.MeasureText(Kanji(i));
    EXPECT_EQ(device->textures.size(), 7u);
    EXPECT_NE(MSystemFont::SharedAtlasPage(6), nullptr);
    EXPECT_EQ(MSystemFont::SharedAtlasPage(7), nullptr);
    // Given back with the device, every page.
    MakeDisplay();
    for (uint32_t page = 0; page < 7; ++page)
        EXPECT_EQ(MSystemFont::SharedAtlasPage(page), nullptr) << page;
}

TEST_F(SystemFont, RecordsAreCappedByReusingTheLeastRecentlyUsed)
{
    // Ordinary use: first come, first numbered.
    MSystemFont steady("", 1.0f);
    steady.MeasureText(u"A");
    EXPECT_EQ(steady.GetFontInfo(), 1u);
    MSystemFont animated("", 1.0f);
    for (int i = 1; i < 64; ++i) {
        animated.SetSize(1.0f + static_cast<float>(i) / 8.0f);
        EXPECT_EQ(animated.GetFontInfo(), static_cast<uint32_t>(i + 1));
        if (i == 1)
            animated.MeasureText(u"A");
    }
    EXPECT_EQ(MSystemFont::RecordCount(), 64u);
    // The list is full: the next size takes the least recently used record (the second, as the
    // steady font used the first since) and its cells are dropped.
    animated.MeasureText(u"A"); // record 64
    steady.MeasureText(u"A");   // record 1 used again
    const size_t calls = rasterizer.textCalls.size();
    animated.SetSize(20.0f);
    EXPECT_EQ(MSystemFont::RecordCount(), 64u);
    EXPECT_EQ(animated.GetFontInfo(), 2u);
    EXPECT_EQ(MSystemFont::SharedCache().Find({u"A", 2u}), nullptr);
    // Hundreds of further sizes still keep the list at 64.
    for (int i = 0; i < 200; ++i)
        animated.SetSize(30.0f + static_cast<float>(i));
    EXPECT_EQ(MSystemFont::RecordCount(), 64u);
    // The steady font's record may have been given away: it finds its own size again.
    for (int i = 0; i < 64; ++i)
        animated.SetSize(300.0f + static_cast<float>(i));
    steady.MeasureText(u"A");
    EXPECT_EQ(rasterizer.textCalls.back().pixelSize, 24);
    std::u16string face;
    float size = 0;
    ASSERT_TRUE(MSystemFont::RecordOf(steady.GetFontInfo(), face, size));
    EXPECT_FLOAT_EQ(size, 24.0f);
    EXPECT_GT(rasterizer.textCalls.size(), calls);
}

TEST_F(SystemFont, TheAtlasGoesWithTheDeviceAndComesBackOnNextUse)
{
    MSystemFont font("", 1.0f);
    font.MeasureText(u"A");
    ASSERT_NE(MSystemFont::SharedAtlas(), nullptr);
    MakeDisplay(); // the old display and its device go
    EXPECT_EQ(MSystemFont::SharedAtlas(), nullptr);
    // The next use makes a new atlas on the new device and renders again.
    EXPECT_EQ(font.MeasureText(u"A"), (MFontSize{12.0f, 24.0f}));
    ASSERT_NE(MSystemFont::SharedAtlas(), nullptr);
    EXPECT_EQ(device->textures.size(), 1u);
    EXPECT_EQ(rasterizer.textCalls.size(), 2u);
    EXPECT_EQ(device->UploadsOf(MSystemFont::SharedAtlas()).size(), 1u);
}

TEST_F(SystemFont, WithoutAnAtlasTextMeasuresAndDrawsNothing)
{
    device->createTargetsSucceed = false;
    MSystemFont font("", 1.0f);
    EXPECT_EQ(MSystemFont::SharedAtlas(), nullptr);
    EXPECT_EQ(font.MeasureText(u"AB"), (MFontSize{24.0f, 24.0f}));
    font.DrawText(u"AB", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(device->texturedQuads.empty());
    EXPECT_TRUE(device->uploads.empty());
}

TEST_F(SystemFont, ARefusedLockLeavesTheCellItsSize)
{
    MSystemFont font("", 1.0f);
    device->lockSucceeds = false;
    EXPECT_EQ(font.MeasureText(u"A"), (MFontSize{0.0f, 0.0f}));
    EXPECT_TRUE(device->uploads.empty());
}

namespace {

// A frame begun, its transform the screen's own pixels: (0, 0) at the top-left.
void OnScreenFrame()
{
    MDisplay& display = *MDisplay::Instance();
    display.BeginFrame();
    display.SetCamera2D(display.GetScreenWidth() / 2, display.GetScreenHeight() / 2, 1.0f, 0.0f);
}

// A page of `count` distinct kanji in lines of `perLine` at `scale`, from kanji `first` on.
std::vector<MGlyphItem> DistinctPage(int count, int perLine, float scale, int first = 0)
{
    std::vector<MGlyphItem> page;
    for (int i = 0; i < count; ++i) {
        page.push_back({Kanji(first + i), 0xFFFFFFFFu, scale});
        if (i % perLine == perLine - 1)
            page.push_back({u"\n", 0xFFFFFFFFu, 1.0f});
    }
    return page;
}

} // namespace

// A frame that draws more distinct glyphs of one class than its cells hold renders each of them
// once: its cache grows by pages rather than giving a glyph of this frame's text to another one, and
// the frames after it render nothing. One class each (48, 96 and 192-pixel cells: 1,764, 441 and
// 300 of them), a row at the cells a class holds and one past it. Without a loop's frames nothing
// grows, measured (TheLeastRecentlyDrawnCellIsReused) or drawn (APageOfManyLargeGlyphsIsRenderedOnce). The page lies at the top-left of a 3840 x 2160 screen,
// all of it on the screen.
TEST_F(SystemFont, AFrameOfMoreDistinctGlyphsThanAClassHoldsIsRenderedOnce)
{
    struct Case {
        const char* name;
        float scale;
        int glyphs;
        size_t cellClass;
        size_t pages; // of the class once the first frame is drawn
    } const cases[] = {
        {"48: as many as it holds", 1.0f, 1764, 0, 7},
        {"48: one more", 1.0f, 1765, 0, 8},
        {"48: 2,000", 1.0f, 2000, 0, 8},
        {"96: as many as it holds", 3.0f, 441, 1, 7},
        {"96: one more", 3.0f, 442, 1, 8},
        {"96: 470", 3.0f, 470, 1, 8},
        {"192: as many as it holds", 7.0f, 300, 2, 15},
        {"192: one more", 7.0f, 301, 2, 16},
    };
    MLooper looper;
    config.screenWidth = 3840;
    config.screenHeight = 2160;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSystemFont::ResetSharedState();
        MakeDisplay();
        MSystemFont font("", c.scale);
        // Lines of 40 glyphs (the fake's are half as wide as high): at scale 7, 3,360 x 1,344
        // pixels for 301 of them.
        const std::vector<MGlyphItem> page = DistinctPage(c.glyphs, 40, 1.0f);
        for (int frame = 0; frame < 3; ++frame) {
            ++looper.frameCounter;
            OnScreenFrame();
            rasterizer.textCalls.clear();
            device->texturedQuads.clear();
            font.DrawTextBox(page, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            EXPECT_EQ(rasterizer.textCalls.size(), frame == 0 ? static_cast<size_t>(c.glyphs) : 0u) << frame;
            EXPECT_EQ(device->texturedQuads.size(), static_cast<size_t>(c.glyphs)) << frame;
        }
        size_t pages = 0;
        while (MSystemFont::SharedAtlasPage(c.cellClass, static_cast<uint32_t>(pages)))
            ++pages;
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(device->textures.size(), c.pages);
    }
}

// Text off the screen (640 x 480) is neither rendered nor drawn. A page running far below the
// screen: its lines on the screen are rendered and drawn, those past a glyph's reach below it (the
// font's largest glyph, 48 pixels at scale 1) are not even measured; moved up, the lines above
// the screen are measured (they place the rest) but not drawn. Labels: drawn while the ink of their
// glyphs as laid out (their text, 24 x 24, with the clear pixel drawn around it) reaches one pixel
// into the screen, and not drawn, nor rendered again (their glyphs gone from the atlas meanwhile),
// once it only touches an edge.
TEST_F(SystemFont, TextOffTheScreenIsNeitherRenderedNorDrawn)
{
    MLooper looper;
    MSystemFont font("", 1.0f);
    const std::vector<MGlyphItem> page = DistinctPage(600, 10, 1.0f); // 60 lines of 24 pixels
    ++looper.frameCounter;
    OnScreenFrame();
    font.DrawTextBox(page, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    std::set<std::u16string> rendered;
    for (const auto& call : rasterizer.textCalls)
        rendered.insert(call.text);
    for (int i = 0; i < 200; ++i) // the 20 lines on the screen
        EXPECT_EQ(rendered.count(Kanji(i)), 1u) << i;
    for (int i = 240; i < 600; ++i) // from 4 lines (96 pixels) below it on
        EXPECT_EQ(rendered.count(Kanji(i)), 0u) << i;
    EXPECT_GE(device->texturedQuads.size(), 200u);
    EXPECT_LE(device->texturedQuads.size(), 240u);

    // Twenty lines up: lines 20 to 39 on the screen, rendered by now; nothing wholly 4 lines above
    // it drawn.
    ++looper.frameCounter;
    OnScreenFrame();
    device->texturedQuads.clear();
    rasterizer.textCalls.clear();
    font.DrawTextBox(page, 255, 0, 0.0f, 0.0f, -480.0f, 0.0f, 0.0f);
    for (const auto& call : rasterizer.textCalls)
        EXPECT_TRUE(rendered.insert(call.text).second); // none twice
    for (int i = 200; i < 400; ++i)
        EXPECT_EQ(rendered.count(Kanji(i)), 1u) << i;
    EXPECT_GE(device->texturedQuads.size(), 200u);
    EXPECT_LE(device->texturedQuads.size(), 280u);
    for (const auto& quad : device->texturedQuads)
        EXPECT_GT(quad.vertices[2].y, -96.0f);

    struct Case {
        const char* name;
        float x, y;
        int32_t alignment;
        bool drawn;
    } const cases[] = {
        {"on the screen", 10, 10, 0, true},
        {"left: one pixel in", -24, 10, 0, true},
        {"left: its ink ends at the edge", -25, 10, 0, false},
        {"right: one pixel in", 640, 10, 0, true},
        {"right: its ink starts at the edge", 641, 10, 0, false},
        {"above: one pixel in", 10, -24, 0, true},
        {"above: its ink ends at the edge", 10, -25, 0, false},
        {"below: one pixel in", 10, 480, 0, true},
        {"below: its ink starts at the edge", 10, 481, 0, false},
        {"far away", -5000, 5000, 0, false},
        // Centred, half its text lies left of its place; right-aligned, all of it.
        {"centred: one pixel in", -12, 10, 1, true},
        {"centred: its ink ends at the edge", -13, 10, 1, false},
        {"right-aligned: one pixel in", 640 + 24, 10, 2, true},
        {"right-aligned: its ink ends at the edge", -1, 10, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MIndicator label(std::make_unique<MSystemFont>("", 1.0f), 0.0f, 0.0f);
        label.Print("AB");
        label.alignment = c.alignment;
        label.SetPosition(c.x, c.y);
        // Its glyphs gone from the atlas since it was laid out, as many others took their cells.
        MSystemFont::ReleaseSharedAtlas();
        ++looper.frameCounter;
        OnScreenFrame();
        device->texturedQuads.clear();
        rasterizer.textCalls.clear();
        label.Draw(0);
        EXPECT_EQ(device->texturedQuads.size(), c.drawn ? 2u : 0u);
        EXPECT_EQ(rasterizer.textCalls.size(), c.drawn ? 2u : 0u);
    }
}

// A face whose ink reaches further than two ems from its place (the fake's 110 pixels left of the
// pen at 24, one more with the clear margin drawn around it) is culled by where that ink is, not by
// what the face says of it: a text box or a label whose pen is off the screen's right edge (640) by
// less than 111 pixels is drawn, its ink reaching onto the screen, and one off by 111 is not,
// whether the face says five ems or nothing; stretched along x by 2, the ink reaches twice as far.
TEST_F(SystemFont, TextIsCulledByWhereItsInkIs)
{
    MLooper looper;
    rasterizer.overhang.left = 110;
    struct Case {
        const char* name;
        double inkReach; // what the face says, in ems
        float stretch;   // of x
        float penX;
        bool drawn;
    } const cases[] = {
        {"its ink on the screen", 5.0, 1.0f, 640 + 100, true},
        {"its ink one pixel in", 5.0, 1.0f, 640 + 110, true},
        {"its ink at the edge", 5.0, 1.0f, 640 + 111, false},
        {"stretched: its ink one pixel in", 5.0, 2.0f, 640 + 221, true},
        {"stretched: its ink at the edge", 5.0, 2.0f, 640 + 222, false},
        {"a face that says nothing: its ink one pixel in", 0.0, 1.0f, 640 + 110, true},
        {"a face that says nothing: its ink at the edge", 0.0, 1.0f, 640 + 111, false},
    };
    for (const Case& c : cases) {
        for (const bool label : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (label ? ", a label" : ", a text box"));
            MSystemFont::ResetSharedState();
            MakeDisplay();
            rasterizer.inkReach = c.inkReach;
            MIndicator indicator(std::make_unique<MSystemFont>("", 1.0f), 0.0f, 0.0f);
            indicator.GetFont().SetSize(c.stretch, 1.0f);
            indicator.Print("A");
            indicator.SetPosition(c.penX, 10.0f);
            ++looper.frameCounter;
            OnScreenFrame();
            device->texturedQuads.clear();
            if (label)
                indicator.Draw(0);
            else
                indicator.GetFont().DrawText(u"A", 0.0f, c.penX, 10.0f, 0.0f, 0.0f);
            ASSERT_EQ(device->texturedQuads.size(), c.drawn ? 1u : 0u);
            if (c.drawn) // the ink from 110 pixels left of the pen, its clear margin with it
                EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[0].x, c.penX - (110.0f + 1.0f) * c.stretch);
        }
    }
}

// The cells that grow stay within 64 MiB of atlas, every class's pages counted whether made or
// not: the designed pages take 27,918,336 bytes (48 and 96-pixel pages of 2048 x 288 bytes, seven
// each; fifteen 192-pixel pages of 2048 x 384; a colour page of each size, four bytes a texel), so
// 49 more 192-pixel pages of 20 cells fit: 1,280 cells. A frame of 1,280 distinct glyphs of that
// size is rendered once; one of 1,281 takes cells its own frame needs, and is rendered again
// the next frame. A screen of 4096 x 2304 shows them all: lines of 48 glyphs, each line 100 pixels
// over the one before it.
TEST_F(SystemFont, TheCellsGrowWithinTheAtlasBudget)
{
    struct Case {
        int glyphs;
        bool renderedAgain;
    } const cases[] = {{1280, false}, {1281, true}};
    MLooper looper;
    config.screenWidth = 4096;
    config.screenHeight = 2304;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyphs);
        MSystemFont::ResetSharedState();
        MakeDisplay();
        MSystemFont font("", 7.0f); // 84 x 168 pixels: 192-pixel cells
        const std::vector<MGlyphItem> page = DistinctPage(c.glyphs, 48, 1.0f);
        size_t second = 0;
        for (int frame = 0; frame < 2; ++frame) {
            ++looper.frameCounter;
            OnScreenFrame();
            rasterizer.textCalls.clear();
            font.DrawTextBox(page, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, -100.0f);
            second = rasterizer.textCalls.size();
        }
        EXPECT_EQ(second > 0, c.renderedAgain);
        size_t bytes = 0;
        for (const auto& texture : device->textures)
            bytes += static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height);
        EXPECT_EQ(bytes, 64u * 2048 * 384); // the 192-pixel pages made
    }
}

// Past the atlas's budget a frame renders only the glyphs past what the cells hold: the cells keep
// all but one of the frame's glyphs for good, and the rest take the remaining cell in turn, so a
// frame after the first needing N glyphs of a class of C cells renders N - C + 1 of them (not every
// one, as when each took the cell of the next glyph the frame still needed) and draws all N. The
// budget: the designed pages (27,918,336 bytes, TheCellsGrowWithinTheAtlasBudget) and one more
// page of the class, 48-pixel cells (2048 x 288 bytes: 252 cells, 2,016 in all) or 96-pixel ones
// (63 cells, 504 in all); a row at the cells the budget holds and one past it each.
TEST_F(SystemFont, PastTheBudgetAFrameRendersOnlyTheGlyphsPastItsCells)
{
    constexpr size_t kDesigned = 27918336, kPage = 2048 * 288;
    struct Case {
        const char* name;
        float scale;
        int glyphs;
        size_t rendered; // each frame after the first
    } const cases[] = {
        {"48: as many as the budget holds", 1.0f, 2016, 0},
        {"48: one more", 1.0f, 2017, 2},
        {"48: 2,600", 1.0f, 2600, 585},
        {"96: as many as the budget holds", 3.0f, 504, 0},
        {"96: one more", 3.0f, 505, 2},
        {"96: 700", 3.0f, 700, 197},
    };
    MLooper looper;
    config.screenWidth = 4096;
    config.screenHeight = 2304;
    MSystemFont::SetAtlasBudget(kDesigned + kPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSystemFont::ResetSharedState();
        MakeDisplay();
        MSystemFont font("", c.scale);
        const std::vector<MGlyphItem> page = DistinctPage(c.glyphs, 60, 1.0f);
        for (int frame = 0; frame < 4; ++frame) {
            ++looper.frameCounter;
            OnScreenFrame();
            rasterizer.textCalls.clear();
            device->texturedQuads.clear();
            font.DrawTextBox(page, 255, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            if (frame > 0)
                EXPECT_EQ(rasterizer.textCalls.size(), c.rendered) << frame;
            EXPECT_EQ(device->texturedQuads.size(), static_cast<size_t>(c.glyphs)) << frame;
        }
        // The designed pages of the class and the one the budget adds.
        EXPECT_EQ(device->textures.size(), 8u);
    }
}

// A label laid out when its text is set (its glyphs measured, so rendered) and drawn in the same
// frame and the next renders each glyph once: its measuring needs the cells as its drawing does,
// and the cache grows for them then rather than giving the first glyphs' cells to the last ones.
// Rows at the 1,764 cells of the 48-pixel class and one past it, and 2,000; lines of 40.
TEST_F(SystemFont, ALabelMeasuredThenDrawnRendersEachGlyphOnce)
{
    MLooper looper;
    config.screenWidth = 4096;
    config.screenHeight = 2304;
    for (const int glyphs : {1764, 1765, 2000}) {
        SCOPED_TRACE(glyphs);
        MSystemFont::ResetSharedState();
        MakeDisplay();
        std::u16string text;
        for (int i = 0; i < glyphs; ++i)
            text += Kanji(i) + (i % 40 == 39 ? u"\n" : u"");
        rasterizer.textCalls.clear();
        ++looper.frameCounter;
        MIndicator label(std::make_unique<MSystemFont>("", 1.0f), 0.0f, 0.0f);
        label.Print(WideToUtf8(text));
        EXPECT_EQ(rasterizer.textCalls.size(), static_cast<size_t>(glyphs));
        for (int frame = 0; frame < 2; ++frame) {
            if (frame > 0)
                ++looper.frameCounter;
            OnScreenFrame();
            device->texturedQuads.clear();
            label.Draw(0);
            EXPECT_EQ(device->texturedQuads.size(), static_cast<size_t>(glyphs)) << frame;
        }
        EXPECT_EQ(rasterizer.textCalls.size(), static_cast<size_t>(glyphs));
    }
}

// A glyph drawn in colours of its face's own takes a colour cell, on a page of 32-bit texels, its
// colours copied whole within the clear margin, and is drawn with the item's alpha alone (the
// item's colour would tint it). The same text drawn without colour stays in the coverage cells.
TEST_F(SystemFont, GlyphsOfTheirOwnColoursKeepThemInColourCells)
{
    rasterizer.colorCodePoints = {u'\x263A'};
    MSystemFont font("", 1.0f);
    font.DrawChar(10.0f, 20.0f, {u"\x263A", 0x11223380u, 1.0f});
    const size_t colorClass = MSystemFont::kColorClass; // of 48-pixel cells
    MTextureRecord* page = MSystemFont::SharedAtlasPage(colorClass, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(MSystemFont::SharedAtlas(), nullptr); // no coverage page
    EXPECT_EQ(page->format, static_cast<uint32_t>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(page->width, 2048);
    EXPECT_EQ(page->height, 288);
    ASSERT_NE(MSystemFont::SharedCache(colorClass).Find({u"\x263A", font.GetFontInfo()}), nullptr);
    const auto uploads = device->UploadsOf(page);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]->rect, (MRect{0, 0, 14, 26}));
    ASSERT_EQ(uploads[0]->bytes.size(), 14u * 26u * 4u);
    const auto texel = [&](int x, int y) {
        uint32_t t = 0;
        std::memcpy(&t, uploads[0]->bytes.data() + static_cast<size_t>((y * 14 + x) * 4), 4);
        return t;
    };
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(texel(x + 1, y + 1), MFakeGlyphRasterizer::ColorTexel(x, y)) << x << "," << y;
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(texel(i, 0) | texel(i, 25), 0u) << i;
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(texel(0, i) | texel(13, i), 0u) << i;
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    EXPECT_EQ(device->texturedQuads[0].texture, page);
    for (const auto& vertex : device->texturedQuads[0].vertices)
        EXPECT_EQ(vertex.color, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[2].x, 10.0f + 12.0f + 1.0f);

    // Plain text: a coverage cell, the item's colour.
    font.DrawChar(0.0f, 0.0f, {u"A", 0x11223380u, 1.0f});
    ASSERT_NE(MSystemFont::SharedAtlas(), nullptr);
    EXPECT_EQ(device->texturedQuads.back().texture, MSystemFont::SharedAtlas());
    EXPECT_EQ(device->texturedQuads.back().vertices[0].color, 0x80112233u);
    EXPECT_EQ(MSystemFont::SharedCache(colorClass).Find({u"A", font.GetFontInfo()}), nullptr);
}

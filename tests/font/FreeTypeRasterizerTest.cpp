// The FreeType glyph rasteriser on a small bitmap font that the test writes (BDF, 16 pixels,
// ascent 14): exact coverage for whole texts and exact one-bit glyphs, then a line of the system
// font and a line of the engine font drawn headless by the real device and read back; system-font
// glyphs of the default Japanese face drawn large and read back against the rasteriser's own
// rendering; and faces of many names found from one load of the font configuration.
#include "src/core/font/MEmbedFont.h"
#include "src/core/font/MSystemFont.h"
#include "src/win/font/MFontFace.h"
#include "src/win/font/MFreeTypeRasterizer.h"
#include "tests/render/RenderFixture.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// Each glyph: its character, its bitmap rows (hex, 8 pixels a byte) and its box.
struct BdfGlyph {
    char32_t code;
    int width, height, xOffset, yOffset, advance;
    std::vector<std::string> rows;
};

const std::vector<BdfGlyph> kGlyphs = {
    {U'A', 6, 7, 1, 0, 8, {"30", "48", "84", "FC", "84", "84", "84"}},
    {U'B', 5, 7, 1, 0, 8, {"F0", "88", "88", "F0", "88", "88", "F0"}},
    {U'g', 5, 6, 1, -2, 8, {"78", "88", "88", "78", "08", "70"}},
    {0x65E5, 7, 9, 0, 0, 8, {"FE", "82", "82", "82", "FE", "82", "82", "82", "FE"}}, // a kanji box
    {U' ', 1, 1, 0, 0, 5, {"00"}},                                                   // narrower than the rest
};

std::string BdfText()
{
    std::string text =
        "STARTFONT 2.1\nFONT -orvek-test-medium-r-normal--16-160-75-75-c-80-iso10646-1\n"
        "SIZE 16 75 75\nFONTBOUNDINGBOX 8 16 0 -2\nSTARTPROPERTIES 9\nFAMILY_NAME \"Orvek Test\"\n"
        "PIXEL_SIZE 16\nPOINT_SIZE 160\nRESOLUTION_X 75\nRESOLUTION_Y 75\nFONT_ASCENT 14\n"
        "FONT_DESCENT 2\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\n";
    text += "CHARS " + std::to_string(kGlyphs.size()) + "\n";
    for (const BdfGlyph& g : kGlyphs) {
        text += "STARTCHAR g" + std::to_string(static_cast<unsigned>(g.code)) + "\nENCODING " +
                std::to_string(static_cast<unsigned>(g.code)) + "\nSWIDTH 500 0\nDWIDTH " + std::to_string(g.advance) +
                " 0\nBBX " + std::to_string(g.width) + " " + std::to_string(g.height) + " " +
                std::to_string(g.xOffset) + " " + std::to_string(g.yOffset) + "\nBITMAP\n";
        for (const std::string& row : g.rows)
            text += row + "\n";
        text += "ENDCHAR\n";
    }
    return text + "ENDFONT\n";
}

bool BdfBit(const BdfGlyph& g, int x, int y)
{
    return (std::stoi(g.rows[static_cast<size_t>(y)], nullptr, 16) >> (7 - x)) & 1;
}

std::string WriteBdf()
{
    const std::string path = std::string(ORVEK_BINARY_DIR) + "/tests/font/orvek-test-16.bdf";
    std::ofstream(path) << BdfText();
    return path;
}

class FreeTypeRasterizerTest : public ::testing::Test {
protected:
    std::string path = WriteBdf();
    MFreeTypeRasterizer rasterizer{path, 0};
};

class FontReadback : public RenderFixture {
protected:
    void TearDown() override
    {
        MSystemFont::ResetSharedState();
        SetGlyphRasterizer(nullptr);
        RenderFixture::TearDown();
    }
    std::string path = WriteBdf();
    MFreeTypeRasterizer rasterizer{path, 0};
};

} // namespace

TEST_F(FreeTypeRasterizerTest, TextCoverageIsTheGlyphsFromTheTopLeft)
{
    std::vector<uint8_t> coverage(48 * 48, 0xAA);
    const MRenderedTextSize size = rasterizer.RenderText("any name", 16, u"ABg\x65E5", coverage.data(), 48);
    // Four advances of 8; ascent 14 + descent 2.
    EXPECT_EQ(size.width, 32);
    EXPECT_EQ(size.height, 16);
    std::vector<uint8_t> expected(48 * 48, 0);
    for (size_t n = 0; n < 4; ++n) {
        const BdfGlyph& g = kGlyphs[n];
        const int left = static_cast<int>(n) * 8 + g.xOffset, top = 14 - (g.yOffset + g.height);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (BdfBit(g, x, y))
                    expected[static_cast<size_t>((top + y) * 48 + left + x)] = 255;
    }
    EXPECT_EQ(coverage, expected);

    // Wider than the cell: measured whole, cut at the cell.
    const MRenderedTextSize wide = rasterizer.RenderText("", 16, u"AAAAAAAA", coverage.data(), 48);
    EXPECT_EQ(wide.width, 64);
    EXPECT_EQ(coverage[static_cast<size_t>(7 * 48 + 40 + 1 + 2)], 255); // the sixth A's top
    // A size the rasteriser cannot set renders nothing.
    EXPECT_EQ(rasterizer.RenderText("", 0, u"A", coverage.data(), 48).width, 0);
}

TEST_F(FreeTypeRasterizerTest, OneBitGlyphsWithBlackBoxOriginAdvanceAndAscent)
{
    for (const BdfGlyph& g : kGlyphs) {
        MMonoGlyph mono;
        ASSERT_TRUE(rasterizer.RenderMonoGlyph("", 16, g.code, mono)) << static_cast<unsigned>(g.code);
        EXPECT_EQ(mono.blackBoxWidth, g.width);
        EXPECT_EQ(mono.blackBoxHeight, g.height);
        EXPECT_EQ(mono.originX, g.xOffset);
        EXPECT_EQ(mono.originY, g.yOffset + g.height);
        EXPECT_EQ(mono.ascent, 14);
        EXPECT_EQ(mono.advance, g.advance);
        EXPECT_EQ(mono.Pitch(), 4);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                EXPECT_EQ(mono.Bit(x, y), BdfBit(g, x, y)) << static_cast<unsigned>(g.code) << " " << x << "," << y;
    }
}

TEST_F(FontReadback, SystemFontAndEngineFontLinesReadBack)
{
    Make(64, 64);
    SetGlyphRasterizer(&rasterizer);
    MSystemFont::ResetSharedState();
    // Scales for 16-pixel glyphs: 24 x 2/3 and 28 x 4/7.
    MSystemFont system("", 2.0f / 3.0f);
    MEmbedFont embed(4.0f / 7.0f);
    ASSERT_EQ(embed.GetPixelHeight(), 16);
    // The neutral camera puts (0, 0) at the screen's centre.
    Frame([&] {
        system.DrawText(u"AB", 0.0f, -30.0f, -30.0f, 0.0f, 0.0f);
        embed.DrawText(u"AB", 0.0f, -30.0f, 0.0f, 0.0f, 0.0f);
    });
    // The system font draws item by item: A's cell at x 2 (its black box 1 further), B's 8 on.
    // The engine font's A at x 2 (its black box), B at 2 + 7 (black box + 1) + 1.
    struct Line {
        const char* name;
        int x[2], y;
    } const lines[] = {{"system", {2 + 1, 2 + 8 + 1}, 2 + 7}, {"engine", {2, 2 + 7}, 32 + 7}};
    for (const Line& line : lines) {
        for (size_t n = 0; n < 2; ++n) {
            const BdfGlyph& g = kGlyphs[n];
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const uint32_t expected = BdfBit(g, x, y) ? 0xFFFFFFFFu : 0xFF000000u;
                    ASSERT_TRUE(PixelNear(ScreenPixel(line.x[n] + x, line.y + y), expected, false))
                        << line.name << " glyph " << n << " at " << x << "," << y;
                }
        }
    }
}

namespace {

// The lowest row of a coverage image (`width` bytes a row) with a pixel past a quarter, or -1.
int LowestInkRow(const std::vector<uint8_t>& coverage, int width, int height)
{
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            if (coverage[static_cast<size_t>(y * width + x)] > 0x40)
                return y;
    return -1;
}

} // namespace

// A glyph of the default Japanese face (fontconfig's) drawn by the system font, white on black,
// at scales 1 to 4 is drawn whole: every pixel of its box is the coverage of the rasteriser's own
// rendering of it at that pixel size, so its lowest row of ink is where that rendering has it, and
// it measures that rendering's size, growing with the scale. Past the largest cell (scale 6, a
// line of 210 rows) it is drawn magnified, still whole: its lowest ink row within a few rows of
// the rendering's.
TEST_F(FontReadback, SystemFontGlyphsAreDrawnWholeAtEveryScale)
{
    constexpr int kScreen = 256;
    Make(kScreen, kScreen);
    MFreeTypeRasterizer faces;
    SetGlyphRasterizer(&faces);
    MSystemFont::ResetSharedState();
    struct Case {
        float scale;
        int tolerance; // rows, for the lowest ink row
    } const cases[] = {{1.0f, 0}, {2.0f, 0}, {3.0f, 0}, {4.0f, 0}, {6.0f, 3}};
    for (const std::u16string text : {u"g", u"\x99C5"}) { // "g" and a kanji with a low stroke
        float lastHeight = 0.0f;
        for (const Case& c : cases) {
            const int pixels = static_cast<int>(c.scale * 24.0f);
            SCOPED_TRACE("scale " + std::to_string(c.scale) + " glyph " + std::to_string(text[0]));
            std::vector<uint8_t> reference(static_cast<size_t>(kScreen) * kScreen);
            const MRenderedTextSize size = faces.RenderText("", pixels, text, reference.data(), kScreen);
            ASSERT_GT(size.height, pixels);
            ASSERT_LE(size.height, kScreen);
            ASSERT_LE(size.width, kScreen);
            const int lowest = LowestInkRow(reference, kScreen, kScreen);
            ASSERT_GT(lowest, size.height / 2);

            MSystemFont font("", c.scale);
            EXPECT_EQ(font.MeasureText(text),
                      (MFontSize{static_cast<float>(size.width), static_cast<float>(size.height)}));
            EXPECT_GT(static_cast<float>(size.height), lastHeight);
            lastHeight = static_cast<float>(size.height);
            // The neutral camera puts (0, 0) at the screen's centre: the glyph's box from the
            // top-left corner.
            Frame([&] { font.DrawChar(-kScreen / 2.0f, -kScreen / 2.0f, {text, 0xFFFFFFFFu, 1.0f}); });
            const std::vector<uint32_t> shown =
                device->GetDevice()->ReadTexture(device->GetScreenTexture()->texture, {0, 0, kScreen, kScreen});
            ASSERT_EQ(shown.size(), reference.size());
            std::vector<uint8_t> drawn(shown.size());
            for (size_t i = 0; i < shown.size(); ++i)
                drawn[i] = static_cast<uint8_t>((shown[i] >> 8) & 0xFF); // green
            EXPECT_NEAR(LowestInkRow(drawn, kScreen, kScreen), lowest, c.tolerance);
            if (c.tolerance == 0) {
                int differing = 0;
                for (size_t i = 0; i < drawn.size(); ++i)
                    differing += std::abs(static_cast<int>(drawn[i]) - static_cast<int>(reference[i])) > 1;
                EXPECT_EQ(differing, 0);
            }
        }
    }
    MSystemFont::ResetSharedState();
}

// Faces of many names, none of which the system has (each falls back to the default face): the
// font configuration is loaded once for the process, and the one face they lead to is opened once.
TEST(FontFaces, ManyFaceNamesLoadTheConfigurationOnce)
{
    MFreeTypeRasterizer faces;
    std::vector<uint8_t> coverage(48 * 48);
    for (int i = 0; i < 20; ++i) {
        const std::string name = "Orvek Missing Face " + std::to_string(i);
        EXPECT_GT(faces.RenderText(name, 24, u"A", coverage.data(), 48).width, 0) << name;
    }
    EXPECT_GT(faces.RenderText("", 24, u"A", coverage.data(), 48).width, 0);
    EXPECT_EQ(FontConfigurationLoads(), 1u);
    EXPECT_EQ(faces.OpenedFaceCount(), 1u);
    // Another rasteriser (the next start of the same process's fonts) loads nothing more.
    MFreeTypeRasterizer more;
    EXPECT_GT(more.RenderText("Orvek Missing Face X", 24, u"A", coverage.data(), 48).width, 0);
    EXPECT_EQ(FontConfigurationLoads(), 1u);
}

// Scales no game means (none, negative, NaN, infinite, huge) measure and draw without a fault: a
// size below one pixel renders nothing, and a huge one measures at the largest pixel size
// (65,535) and is drawn magnified from a rendering that fits the largest cell, never rasterised
// at its own size.
TEST_F(FontReadback, SystemFontAtScalesNoGameMeansMeasuresAndDraws)
{
    Make(64, 64);
    MFreeTypeRasterizer faces;
    SetGlyphRasterizer(&faces);
    MSystemFont::ResetSharedState();
    std::vector<uint8_t> coverage(48 * 48);
    const MRenderedTextSize largest = faces.RenderText("", 65535, u"\x99C5", coverage.data(), 48);
    ASSERT_GT(largest.height, 65535);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        MFontSize measured;
    } const cases[] = {
        {0.0f, {0, 0}},
        {-1.0f, {0, 0}},
        {nan, {0, 0}},
        {0.01f, {0, 0}},
        {inf, {static_cast<float>(largest.width), static_cast<float>(largest.height)}},
        {1.0e9f, {static_cast<float>(largest.width), static_cast<float>(largest.height)}},
        {1000.0f, {24000, static_cast<float>(faces.RenderText("", 24000, u"\x99C5", coverage.data(), 48).height)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        MSystemFont font("", c.scale);
        EXPECT_EQ(font.MeasureText(u"\x99C5"), c.measured);
        Frame([&] { font.DrawChar(-32.0f, -32.0f, {u"\x99C5", 0xFFFFFFFFu, 1.0f}); });
    }
    MSystemFont::ResetSharedState();
}

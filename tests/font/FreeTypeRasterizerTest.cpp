// The FreeType glyph rasteriser on a small bitmap font that the test writes (BDF, 16 pixels,
// ascent 14): exact coverage for whole texts and exact one-bit glyphs, then a line of the system
// font and a line of the engine font drawn headless by the real device and read back; system-font
// glyphs of the default Japanese face drawn large and read back against the rasteriser's own
// rendering; and faces of many names found from one load of the font configuration.
#include "src/core/base/MTextEncoding.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/font/MConsole.h"
#include "src/core/font/MEmbedFont.h"
#include "src/core/font/MIndicator.h"
#include "src/core/font/MSystemFont.h"
#include "src/win/font/MFontFace.h"
#include "src/win/font/MFreeTypeRasterizer.h"
#include "src/win/font/MFreeTypeUiFont.h"
#include "tests/font/ColorBitmapFace.h"
#include "tests/font/DamagedFace.h"
#include "tests/font/FontFixturePath.h"
#include "tests/render/RenderFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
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
    {U'j', 4, 9, -2, -2, 3, {"10", "00", "30", "10", "10", "10", "10", "90", "60"}}, // 2 columns left of the pen
    {U'f', 7, 9, 0, 0, 4, {"1C", "20", "20", "F8", "20", "20", "20", "20", "20"}},   // 3 columns past its advance
    {U'q', 5, 9, 1, -5, 8, {"78", "88", "88", "78", "08", "08", "08", "08", "08"}},  // 3 rows below the descent
};

// A 16-pixel BDF font of `glyphs`, ascent 14, its bounding box `box` (width, height, x and y offsets).
std::string BdfText(const std::vector<BdfGlyph>& glyphs = kGlyphs, const std::string& box = "10 16 -2 -2")
{
    std::string text =
        "STARTFONT 2.1\nFONT -orvek-test-medium-r-normal--16-160-75-75-c-80-iso10646-1\n"
        "SIZE 16 75 75\nFONTBOUNDINGBOX " +
        box +
        "\nSTARTPROPERTIES 9\nFAMILY_NAME \"Orvek Test\"\n"
        "PIXEL_SIZE 16\nPOINT_SIZE 160\nRESOLUTION_X 75\nRESOLUTION_Y 75\nFONT_ASCENT 14\n"
        "FONT_DESCENT 2\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\n";
    text += "CHARS " + std::to_string(glyphs.size()) + "\n";
    for (const BdfGlyph& g : glyphs) {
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
    const std::string path = FontFixturePath("orvek-test-16.bdf");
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
    // The screen's green channel (white ink drawn on black), `edge` x `edge` from the top-left.
    std::vector<uint8_t> ShownGreen(int edge)
    {
        const std::vector<uint32_t> shown =
            device->GetDevice()->ReadTexture(device->GetScreenTexture()->texture, {0, 0, edge, edge});
        std::vector<uint8_t> green(shown.size());
        for (size_t i = 0; i < shown.size(); ++i)
            green[i] = static_cast<uint8_t>((shown[i] >> 8) & 0xFF);
        return green;
    }
    void TearDown() override
    {
        MSystemFont::ResetSharedState();
        SetGlyphRasterizer(nullptr);
        RenderFixture::TearDown();
    }
    // The system font over fontconfig's faces, its shared state fresh; the default Japanese face's
    // file, as fontconfig chooses it.
    MFontFaceChoice UseSystemFaces()
    {
        SetGlyphRasterizer(&faces);
        MSystemFont::ResetSharedState();
        return FindFontFace("", true);
    }
    std::string path = WriteBdf();
    MFreeTypeRasterizer rasterizer{path, 0};
    MFreeTypeRasterizer faces; // fontconfig's
};

} // namespace

// The glyphs of a text side by side from the pen, the baseline the ascent (14) below the line's
// top; the coverage is their ink's box, whole whatever side of the line it reaches past, from the
// coverage's top-left corner, and nothing else of the coverage is written.
TEST_F(FreeTypeRasterizerTest, TextCoverageIsTheWholeInkFromTheTopLeft)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<size_t> glyphs; // of kGlyphs, in order
        MRenderedTextSize size;
    } const cases[] = {
        // Advances 8 each; ascent 14 + descent 2. "A" from (1, 7), the kanji from (24, 5), the
        // tail of "g" down to row 16.
        {"a line", u"ABg\x65E5", {0, 1, 2, 3}, {32, 16, 1, 5, 30, 11}},
        // "j" starts 2 columns left of the pen and ends below the line; "f" ends 3 past its advance.
        {"left of the pen", u"j", {5}, {3, 16, -2, 7, 4, 9}},
        {"past the advance", u"f", {6}, {4, 16, 0, 5, 7, 9}},
        {"overlapping", u"jf", {5, 6}, {7, 16, -2, 5, 12, 11}},
        // "q" reaches 3 rows below the face's descent: its ink down to row 19 of a 16-row line.
        {"below the descent", u"q", {7}, {8, 16, 1, 10, 5, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> coverage(48 * 48, 0xAA);
        const MRenderedTextSize size = rasterizer.RenderText("any name", 16, c.text, coverage.data(), 48);
        EXPECT_EQ(size.width, c.size.width);
        EXPECT_EQ(size.height, c.size.height);
        EXPECT_EQ(size.inkLeft, c.size.inkLeft);
        EXPECT_EQ(size.inkTop, c.size.inkTop);
        EXPECT_EQ(size.inkWidth, c.size.inkWidth);
        EXPECT_EQ(size.inkHeight, c.size.inkHeight);
        std::vector<uint8_t> expected(48 * 48, 0xAA);
        for (int y = 0; y < c.size.inkHeight; ++y)
            std::fill_n(expected.begin() + y * 48, c.size.inkWidth, uint8_t{0});
        int pen = 0;
        for (size_t n : c.glyphs) {
            const BdfGlyph& g = kGlyphs[n];
            const int left = pen + g.xOffset - c.size.inkLeft, top = 14 - (g.yOffset + g.height) - c.size.inkTop;
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    if (BdfBit(g, x, y))
                        expected[static_cast<size_t>((top + y) * 48 + left + x)] = 255;
            pen += g.advance;
        }
        EXPECT_EQ(coverage, expected);
    }

    // Ink wider than the coverage: measured whole, nothing written.
    std::vector<uint8_t> coverage(48 * 48, 0xAA);
    const MRenderedTextSize wide = rasterizer.RenderText("", 16, u"AAAAAAAA", coverage.data(), 48);
    EXPECT_EQ(wide.width, 64);
    EXPECT_EQ(wide.inkWidth, 7 * 8 + 6);
    EXPECT_EQ(coverage, std::vector<uint8_t>(48 * 48, 0xAA));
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

namespace {

// The colour face the tests write: sizes of 20 and 40 pixels; a face whose left half is red and
// right half blue under a top row of half-transparent red, a green thumb, and a brown skin-tone
// modifier.
uint32_t SmileTexel(int x, int y, int size) { return y == 0 ? 0x80FF0000u : x < size / 2 ? 0xFFFF0000u : 0xFF0000FFu; }
uint32_t ThumbTexel(int, int, int) { return 0xFF00FF00u; }
uint32_t ToneTexel(int, int, int) { return 0xFF804020u; }

std::string WriteColorFace()
{
    const std::string path = FontFixturePath("orvek-test-color.ttf");
    ColorBitmapFace::Write(path, {{0x1F600, SmileTexel}, {0x1F44D, ThumbTexel}, {0x1F3FD, ToneTexel}}, {20, 40});
    return path;
}

const std::u16string kSmile = u"\xD83D\xDE00", kThumb = u"\xD83D\xDC4D", kTone = u"\xD83C\xDFFD";

} // namespace

// A face of fixed sizes is drawn at the size asked for, from its size nearest it scaled, each
// pixel the average of what it covers there. The bitmap face (16 pixels): itself at 16, twice and
// twelve times its bits at 32 and 192, the mean of each 2 x 2 block at 8, its box grown to whole
// pixels at 24; its one-bit glyphs at a 32-row cell twice as large, metrics too. The colour face
// (20 and 40 pixels) keeps its colours for a caller that keeps colour: at its sizes, twice its
// 40-pixel size at 80, the mean of 2 x 2 blocks of its 20-pixel size at 10; the nearest size chosen
// at 29 (20), 30 (40: as near, the larger) and 31 (40), told apart by its top row, whole at 20 and
// diluted by the next one at 40. Without a caller that keeps colour, its glyphs are coverage.
TEST_F(FreeTypeRasterizerTest, FacesOfFixedSizesAreDrawnAtTheSizeAskedFor)
{
    const BdfGlyph& a = kGlyphs[0]; // "A": 6 x 7 from (1, 7) of a 16-pixel line, advancing 8
    struct Case {
        int pixels, factor; // a whole multiple of 16, or 0 for half of it
    } const cases[] = {{16, 1}, {32, 2}, {192, 12}, {8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        std::vector<uint8_t> coverage(192 * 192, 0xAA);
        const MRenderedTextSize size = rasterizer.RenderText("", c.pixels, u"A", coverage.data(), 192);
        const double k = c.factor ? c.factor : 0.5;
        EXPECT_EQ(size.width, static_cast<int>(8 * k));
        EXPECT_EQ(size.height, static_cast<int>(16 * k));
        EXPECT_EQ(size.inkLeft, static_cast<int>(std::floor(1 * k)));
        EXPECT_EQ(size.inkTop, static_cast<int>(std::floor(7 * k)));
        EXPECT_EQ(size.inkWidth, static_cast<int>(std::ceil(7 * k)) - size.inkLeft);
        EXPECT_EQ(size.inkHeight, static_cast<int>(std::ceil(14 * k)) - size.inkTop);
        // Pixel (x, y) of the ink's box: the glyph's bit it lies in, or the mean of the four.
        for (int y = 0; y < size.inkHeight; ++y)
            for (int x = 0; x < size.inkWidth; ++x) {
                const auto bit = [&](int gx, int gy) {
                    return gx >= 0 && gx < a.width && gy >= 0 && gy < a.height && BdfBit(a, gx, gy) ? 255 : 0;
                };
                int expected = 0;
                if (c.factor) {
                    expected = bit((x + size.inkLeft) / c.factor - 1, (y + size.inkTop) / c.factor - 7);
                } else {
                    const int gx = 2 * (x + size.inkLeft) - 1, gy = 2 * (y + size.inkTop) - 7;
                    expected = (bit(gx, gy) + bit(gx + 1, gy) + bit(gx, gy + 1) + bit(gx + 1, gy + 1) + 2) / 4;
                }
                ASSERT_NEAR(coverage[static_cast<size_t>(y * 192 + x)], expected, 1) << x << "," << y;
            }
    }
    // 24 pixels: half as large again, the box grown to whole pixels, its ink as much as the bits'.
    std::vector<uint8_t> coverage(48 * 48, 0);
    const MRenderedTextSize half = rasterizer.RenderText("", 24, u"A", coverage.data(), 48);
    EXPECT_EQ((std::array<int, 6>{half.width, half.height, half.inkLeft, half.inkTop, half.inkWidth, half.inkHeight}),
              (std::array<int, 6>{12, 24, 1, 10, 11 - 1, 21 - 10}));
    int bits = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            bits += BdfBit(a, x, y);
    int sum = 0;
    for (const uint8_t v : coverage)
        sum += v;
    EXPECT_NEAR(sum, bits * 255 * 2.25, bits * 255 * 2.25 * 0.02);

    // One bit deep at a cell of 32 rows: every bit twice as large, the metrics too.
    MMonoGlyph mono;
    ASSERT_TRUE(rasterizer.RenderMonoGlyph("", 32, U'A', mono));
    EXPECT_EQ((std::array<int, 6>{mono.blackBoxWidth, mono.blackBoxHeight, mono.originX, mono.originY, mono.ascent,
                                  mono.advance}),
              (std::array<int, 6>{12, 14, 2, 14, 28, 16}));
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(mono.Bit(x, y), BdfBit(a, x / 2, y / 2)) << x << "," << y;

    // The colour face.
    MFreeTypeRasterizer color(WriteColorFace(), 0);
    struct ColorCase {
        const char* name;
        int pixels;
        std::function<uint32_t(int x, int y)> texel; // of every pixel, or of the top-left one
        bool whole;
    } const colorCases[] = {
        {"its 20 pixels", 20, [](int x, int y) { return SmileTexel(x, y, 20); }, true},
        {"its 40 pixels", 40, [](int x, int y) { return SmileTexel(x, y, 40); }, true},
        {"80 from 40", 80, [](int x, int y) { return SmileTexel(x / 2, y / 2, 40); }, true},
        // The top row: half-transparent red over opaque red, premultiplied (128 + 255) / 2.
        // Left of the middle a quarter of that blue, premultiplied too.
        {"10 from 20", 10,
         [](int x, int y) { return y > 0   ? SmileTexel(2 * x, 2 * y, 20)
                                   : x < 5 ? 0xC0FF0000u
                                           : 0xC05500AAu; }, true},
        {"29 from 20", 29, [](int, int) { return 0x80FF0000u; }, false},
        {"30 from 40", 30, [](int, int) { return 0xA0FF0000u; }, false},
        {"31 from 40", 31, [](int, int) { return 0x9DFF0000u; }, false},
    };
    for (const ColorCase& c : colorCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> untouched(96 * 96, 0xAA);
        std::vector<uint32_t> texels(96 * 96, 0);
        const MRenderedTextSize size = color.RenderColorText("", c.pixels, kSmile, untouched.data(), texels.data(), 96);
        EXPECT_TRUE(size.colored);
        EXPECT_EQ(size.width, c.pixels);
        EXPECT_EQ(size.height, c.pixels);
        EXPECT_EQ((std::array<int, 4>{size.inkLeft, size.inkTop, size.inkWidth, size.inkHeight}),
                  (std::array<int, 4>{0, 0, c.pixels, c.pixels}));
        EXPECT_EQ(untouched, std::vector<uint8_t>(96 * 96, 0xAA));
        const int edge = c.whole ? c.pixels : 1;
        for (int y = 0; y < edge; ++y)
            for (int x = 0; x < edge; ++x)
                ASSERT_TRUE(PixelNear(texels[static_cast<size_t>(y * 96 + x)], c.texel(x, y))) << x << "," << y;
    }
    std::vector<uint8_t> gray(48 * 48, 0);
    const MRenderedTextSize plain = color.RenderText("", 20, kSmile, gray.data(), 48);
    EXPECT_FALSE(plain.colored);
    EXPECT_EQ(plain.inkWidth, 20);
    EXPECT_GT(gray[5 * 48 + 5], 0);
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
        system.DrawText(u"ABq", 0.0f, -30.0f, -30.0f, 0.0f, 0.0f);
        embed.DrawText(u"ABq", 0.0f, -30.0f, 0.0f, 0.0f, 0.0f);
    });
    // The system font draws item by item from the line's top at y 2: A's black box at x 2 + 1,
    // B's 8 on, q's 8 further, its ink 3 rows below the line's 16 (rows 12 to 20). The engine
    // font's line top at y 32: A at x 2 (its black box), B at 2 + 7 (black box + 1), q at 9 + 6.
    struct Line {
        const char* name;
        int x[3], top;
    } const lines[] = {{"system", {2 + 1, 2 + 8 + 1, 2 + 16 + 1}, 2}, {"engine", {2, 2 + 7, 2 + 7 + 6}, 32}};
    const size_t glyphs[] = {0, 1, 7};
    for (const Line& line : lines) {
        for (size_t n = 0; n < 3; ++n) {
            const BdfGlyph& g = kGlyphs[glyphs[n]];
            const int top = line.top + 14 - (g.yOffset + g.height); // the baseline 14 below the line's top
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const uint32_t expected = BdfBit(g, x, y) ? 0xFFFFFFFFu : 0xFF000000u;
                    ASSERT_TRUE(PixelNear(ScreenPixel(line.x[n] + x, top + y), expected, false))
                        << line.name << " glyph " << n << " at " << x << "," << y;
                }
        }
    }
}

// Glyphs of a face drawn by our own code whose ink lies three ems (48 pixels at 16) from their
// pen: right of it, left of it, above the line and below it. With the pen off the screen (64 x 64)
// by more than two ems, FreeType still puts part of the ink on it: the system font draws it there,
// through a text box and through a label, where the margin of two ems culled it. The face says
// nothing of its box (BDF): its glyphs' own bitmaps tell the reach.
TEST_F(FontReadback, InkFarFromItsPenIsDrawnAtTheScreensEdge)
{
    const auto solid = [](int rows) { return std::vector<std::string>(static_cast<size_t>(rows), "FF"); };
    const std::vector<BdfGlyph> glyphs = {
        {U'R', 8, 16, 40, -2, 8, solid(16)},  // columns 40 to 47 right of the pen
        {U'L', 8, 16, -48, -2, 8, solid(16)}, // columns 48 to 41 left of it
        {U'U', 8, 8, 0, 40, 8, solid(8)},     // rows 34 to 27 above the line's top
        {U'D', 8, 8, 0, -40, 8, solid(8)},    // rows 30 to 37 below its bottom (16)
    };
    const std::string path = FontFixturePath("orvek-far-ink-16.bdf");
    std::ofstream(path) << BdfText(glyphs, "96 88 -48 -40");
    MFreeTypeRasterizer crafted(path, 0);
    EXPECT_DOUBLE_EQ(crafted.InkReach(""), 3.0);
    Make(64, 64);
    SetGlyphRasterizer(&crafted);
    MSystemFont::ResetSharedState();
    struct Case {
        const char* name;
        std::string text;
        int penX, penY;      // on the screen
        int left, top, w, h; // the ink shown on it
    } const cases[] = {
        {"right of the pen", "R", -44, 24, 0, 24, 4, 16},
        {"left of the pen", "L", 64 + 44, 24, 60, 24, 4, 16},
        {"above the line", "U", 28, 64 + 33, 28, 63, 8, 1},
        {"below the line", "D", 28, -50, 28, 0, 8, 4},
    };
    for (const Case& c : cases) {
        for (const bool label : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (label ? ", a label" : ", a text box"));
            MIndicator indicator(std::make_unique<MSystemFont>("", 2.0f / 3.0f), 0.0f, 0.0f);
            indicator.Print(c.text);
            indicator.SetPosition(c.penX - 32.0f, c.penY - 32.0f);
            // The neutral camera puts (0, 0) at the screen's centre.
            Frame([&] {
                if (label)
                    indicator.Draw(0);
                else
                    indicator.GetFont().DrawText(Utf8ToWide(c.text), 0.0f, c.penX - 32.0f, c.penY - 32.0f, 0.0f, 0.0f);
            });
            const std::vector<uint8_t> shown = ShownGreen(64);
            int inside = 0, outside = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const bool ink = shown[static_cast<size_t>(y * 64 + x)] > 128;
                    const bool there = x >= c.left && x < c.left + c.w && y >= c.top && y < c.top + c.h;
                    (there ? inside : outside) += ink ? 1 : 0;
                }
            EXPECT_EQ(inside, c.w * c.h);
            EXPECT_EQ(outside, 0);
        }
    }
    MSystemFont::ResetSharedState();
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
// at scales 1 to 6 is drawn whole: every pixel of its ink's box is the coverage of the
// rasteriser's own rendering of it at that pixel size, so its lowest row of ink is where that
// rendering has it, and it measures that rendering's line, growing with the scale. Past the largest
// cell (scale 10: the kanji's ink is over 200 pixels high) it is drawn magnified, still whole: its
// lowest ink row within a few rows of the rendering's.
TEST_F(FontReadback, SystemFontGlyphsAreDrawnWholeAtEveryScale)
{
    constexpr int kScreen = 384, kPenX = 16;
    Make(kScreen, kScreen);
    UseSystemFaces();
    struct Case {
        float scale;
        int tolerance; // rows, for the lowest ink row
    } const cases[] = {{1.0f, 0}, {2.0f, 0}, {3.0f, 0}, {4.0f, 0}, {6.0f, 0}, {10.0f, 3}};
    for (const std::u16string text : {u"g", u"\x99C5"}) { // "g" and a kanji with a low stroke
        float lastHeight = 0.0f;
        for (const Case& c : cases) {
            const int pixels = static_cast<int>(c.scale * 24.0f);
            SCOPED_TRACE("scale " + std::to_string(c.scale) + " glyph " + std::to_string(text[0]));
            std::vector<uint8_t> ink(static_cast<size_t>(kScreen) * kScreen);
            const MRenderedTextSize size = faces.RenderText("", pixels, text, ink.data(), kScreen);
            ASSERT_GT(size.height, pixels);
            ASSERT_LE(size.height, kScreen);
            ASSERT_GE(size.inkLeft, -kPenX);
            ASSERT_GE(size.inkTop, 0);
            ASSERT_LE(kPenX + size.inkLeft + size.inkWidth, kScreen);
            // The rendering as the screen should show it: the ink's box at its place from the pen.
            std::vector<uint8_t> reference(ink.size(), 0);
            for (int y = 0; y < size.inkHeight; ++y)
                for (int x = 0; x < size.inkWidth; ++x)
                    reference[static_cast<size_t>((size.inkTop + y) * kScreen + kPenX + size.inkLeft + x)] =
                        ink[static_cast<size_t>(y * kScreen + x)];
            const int lowest = LowestInkRow(reference, kScreen, kScreen);
            ASSERT_GT(lowest, size.height / 2);

            MSystemFont font("", c.scale);
            EXPECT_EQ(font.MeasureText(text),
                      (MFontSize{static_cast<float>(size.width), static_cast<float>(size.height)}));
            EXPECT_GT(static_cast<float>(size.height), lastHeight);
            lastHeight = static_cast<float>(size.height);
            // The neutral camera puts (0, 0) at the screen's centre: the line's top at the
            // screen's top.
            Frame([&] { font.DrawChar(kPenX - kScreen / 2.0f, -kScreen / 2.0f, {text, 0xFFFFFFFFu, 1.0f}); });
            const std::vector<uint8_t> drawn = ShownGreen(kScreen);
            ASSERT_EQ(drawn.size(), reference.size());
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

namespace {

// FreeType's own rendering of one glyph, straight from the library and the face file: what the
// engine's paths are held to.
struct FreeTypeGlyph {
    int left = 0, top = 0, width = 0, rows = 0; // the bitmap's place from the pen and the baseline
    int ascent = 0;                             // the line's, in whole pixels, as the path places it
    std::vector<uint8_t> coverage;              // 0..255, one-bit glyphs as 0 or 255
};

class FreeTypeReference {
public:
    FreeTypeReference(const std::string& path, int index)
    {
        if (FT_Init_FreeType(&m_library) == 0 && FT_New_Face(m_library, path.c_str(), index, &m_face) != 0)
            m_face = nullptr;
    }
    ~FreeTypeReference()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    // At an em of `pixels` with 8-bit coverage; the ascent rounded up, as the system font's line
    // has it (or exact, as the box font's).
    bool Em(char32_t code, int pixels, FreeTypeGlyph& glyph)
    {
        return m_face && FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixels)) == 0 &&
               Take(code, FT_LOAD_DEFAULT, FT_RENDER_MODE_NORMAL, (m_face->size->metrics.ascender + 63) >> 6, glyph);
    }
    // Where the glyph's bitmap lies at an em of `pixels`, without rendering it (FreeType gives a
    // loaded glyph's bitmap box); no coverage.
    bool EmBox(char32_t code, int pixels, FreeTypeGlyph& glyph)
    {
        if (!m_face || FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixels)) != 0 ||
            FT_Load_Char(m_face, code, FT_LOAD_DEFAULT) != 0)
            return false;
        glyph = {m_face->glyph->bitmap_left,
                 m_face->glyph->bitmap_top,
                 static_cast<int>(m_face->glyph->bitmap.width),
                 static_cast<int>(m_face->glyph->bitmap.rows),
                 static_cast<int>((m_face->size->metrics.ascender + 63) >> 6),
                 {}};
        return true;
    }
    // One bit deep at a line cell of `pixels` rows; the ascent rounded to the nearest row.
    bool Cell(char32_t code, int pixels, FreeTypeGlyph& glyph)
    {
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        request.height = static_cast<FT_Long>(pixels) * 64;
        return m_face && FT_Request_Size(m_face, &request) == 0 &&
               Take(code, FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME, FT_RENDER_MODE_MONO,
                    (FT_MulFix(m_face->ascender, m_face->size->metrics.y_scale) + 32) >> 6, glyph);
    }

    // Glyph `index` of the face at an em of `pixels`, as Em gives a character's.
    bool EmIndex(FT_UInt index, int pixels, FreeTypeGlyph& glyph)
    {
        return m_face && FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixels)) == 0 &&
               TakeIndex(index, FT_LOAD_DEFAULT, FT_RENDER_MODE_NORMAL, (m_face->size->metrics.ascender + 63) >> 6,
                         glyph);
    }
    FT_Face Face() const { return m_face; }

private:
    bool Take(char32_t code, FT_Int32 load, FT_Render_Mode mode, FT_Pos ascent, FreeTypeGlyph& glyph)
    {
        return TakeIndex(FT_Get_Char_Index(m_face, code), load, mode, ascent, glyph);
    }
    bool TakeIndex(FT_UInt index, FT_Int32 load, FT_Render_Mode mode, FT_Pos ascent, FreeTypeGlyph& glyph)
    {
        if (FT_Load_Glyph(m_face, index, load) != 0 || FT_Render_Glyph(m_face->glyph, mode) != 0)
            return false;
        const FT_Bitmap& bitmap = m_face->glyph->bitmap;
        glyph = {m_face->glyph->bitmap_left,    m_face->glyph->bitmap_top, static_cast<int>(bitmap.width),
                 static_cast<int>(bitmap.rows), static_cast<int>(ascent),  {}};
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows));
        for (int y = 0; y < glyph.rows; ++y)
            for (int x = 0; x < glyph.width; ++x) {
                const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
                glyph.coverage[static_cast<size_t>(y * glyph.width + x)] =
                    mode == FT_RENDER_MODE_MONO ? ((row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0) : row[x];
            }
        return true;
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// The box of the pixels of an image (`edge` a row) brighter than `faint`: {left, top, right, bottom}.
std::array<int, 4> InkBox(const std::vector<uint8_t>& image, int edge, int faint = 1)
{
    std::array<int, 4> box{edge, edge, -1, -1};
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
            if (image[static_cast<size_t>(y * edge + x)] > faint)
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
    return box;
}

} // namespace

// Glyphs whose ink reaches left of the pen ("j", "/", "_"), past the advance ("f", "r", "V",
// "Y") or above the line ("ĩ"), and a kanji, drawn white on black at scales 1, 2, 3 and 8 by every
// path that draws an outline glyph of the default Japanese face: the system font (with its scale,
// with the scale tag, in a label and in a console), the box font of the message boxes, and the
// engine font of the dialogs, the menus and the meter. Each draws FreeType's own rendering of the
// glyph from the same face file at that size pixel for pixel (±1), all its columns and rows at
// their place from the pen: the outline paths at the glyph's bearing, the engine font (its one-bit
// glyphs at a line of 28 rows, its scale magnifying them) with its black box at the pen. Each path
// without the others' glyphs in its cells: the system font's shared cells are forgotten between
// paths.
TEST_F(FontReadback, OutlineGlyphsAreDrawnWholeAsFreeTypeRendersThem)
{
    constexpr int kScreen = 256, kCorner = 16; // where the expected ink's top-left corner lies
    Make(kScreen, kScreen);
    const MFontFaceChoice choice = UseSystemFaces();
    ASSERT_FALSE(choice.path.empty());
    FreeTypeReference reference(choice.path, choice.index);
    MFreeTypeUiFont boxFont(choice.path, choice.index);
    boxFont.AttachDevice(device);
    const std::string savedFace = AppSettings().embedFont;
    AppSettings().embedFont = "";

    // Each path draws `text` at `scale` with its pen at (x, y), the line's top, in screen pixels.
    using Draw = std::function<void(const std::u16string& text, float scale, float x, float y)>;
    const auto world = [](float x, float y) { return std::pair{x - kScreen / 2.0f, y - kScreen / 2.0f}; };
    struct Path {
        const char* name;
        bool engineFont; // one bit at 28 rows, magnified; its black box at the pen
        Draw draw;
        bool smooth = false; // samples its atlas smoothly (the box font); the others take the nearest texel
    } const paths[] = {
        {"system font", false,
         [&](const std::u16string& text, float scale, float x, float y) {
             MSystemFont font("", scale);
             const auto [wx, wy] = world(x, y);
             font.DrawChar(wx, wy, {text, 0xFFFFFFFFu, 1.0f});
         }},
        {"scale tag", false,
         [&](const std::u16string& text, float scale, float x, float y) {
             MSystemFont font("", 1.0f);
             font.recognizeTag = true;
             const auto [wx, wy] = world(x, y);
             font.DrawText(Utf8ToWide("#{scale," + std::to_string(scale) + "}") + text, 0.0f, wx, wy, 0.0f, 0.0f);
         }},
        {"label", false,
         [&](const std::u16string& text, float scale, float x, float y) {
             MIndicator label(std::make_unique<MSystemFont>("", scale), 0.0f, 0.0f);
             label.Print(WideToUtf8(text));
             const auto [wx, wy] = world(x, y);
             label.SetPosition(wx, wy);
             label.Draw(0);
         }},
        {"console", false,
         [&](const std::u16string& text, float scale, float x, float y) {
             MConsole console(std::make_unique<MSystemFont>("", scale), 400.0f, 400.0f, 0.0f, 0.0f, 0.0f);
             console.Print(WideToUtf8(text));
             console.Update();
             const auto [wx, wy] = world(x, y);
             console.SetPosition(wx, wy);
             console.Draw(0);
         }},
        {"box font", false,
         [&](const std::u16string& text, float scale, float x, float y) {
             const auto [wx, wy] = world(x, y);
             boxFont.Draw(WideToUtf8(text), wx, wy, 24.0f * scale, 0xFFFFFFFFu);
         },
         true},
        {"engine font", true,
         [&](const std::u16string& text, float scale, float x, float y) {
             MEmbedFont font(1.0f);
             font.SetSize(scale);
             const auto [wx, wy] = world(x, y);
             font.DrawChar(wx, wy, {text, 0xFFFFFFFFu, 1.0f});
         }},
    };
    const char32_t glyphs[] = {U'j', U'f', 0x0129, U'Y', U'V', U'r', U'/', U'_', 0x99C5};
    const int scales[] = {1, 2, 3, 8};
    // Whole pixels; half a pixel (a centred label of odd width), where a quad's edges fall on
    // pixels' centres; and a quarter and three quarters.
    struct Offset {
        float x, y;
    } const offsets[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.25f, 0.75f}};
    for (const Path& path : paths) {
        MSystemFont::ResetSharedState();
        for (const char32_t code : glyphs) {
            for (const int scale : scales) {
                FreeTypeGlyph glyph;
                ASSERT_TRUE(path.engineFont ? reference.Cell(code, 28, glyph) : reference.Em(code, 24 * scale, glyph));
                const int zoom = path.engineFont ? scale : 1;
                // The ink's place from the pen and the line's top: at the bearing, or (the engine
                // font) with the black box at the pen.
                const int inkX = path.engineFont ? 0 : glyph.left, inkY = (glyph.ascent - glyph.top) * zoom;
                ASSERT_LE(kCorner + glyph.width * zoom + 2, kScreen);
                ASSERT_LE(kCorner + glyph.rows * zoom + 2, kScreen);
                const auto coverage = [&](int x, int y) -> float {
                    if (x < 0 || y < 0 || x >= glyph.width * zoom || y >= glyph.rows * zoom)
                        return 0.0f;
                    return glyph.coverage[static_cast<size_t>(y / zoom * glyph.width + x / zoom)];
                };
                // What the screen should show with the ink's top-left corner `dx`, `dy` off
                // (kCorner, kCorner): a path that samples smoothly mixes the texels on either side
                // of each pixel's centre; one that takes the nearest texel shows the ink whole,
                // moved by whole pixels (dx, dy are 0 or 1 then).
                const auto expectedAt = [&](bool smooth, float dx, float dy) {
                    std::vector<uint8_t> expected(static_cast<size_t>(kScreen) * kScreen, 0);
                    for (int y = -1; y <= glyph.rows * zoom; ++y)
                        for (int x = -1; x <= glyph.width * zoom; ++x) {
                            float value = 0.0f;
                            if (smooth) {
                                // The texel coordinate at pixel (x, y)'s centre, less half a texel.
                                const float tx = static_cast<float>(x) - dx, ty = static_cast<float>(y) - dy;
                                const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
                                const float ax = tx - static_cast<float>(x0), ay = ty - static_cast<float>(y0);
                                value = (1 - ax) * (1 - ay) * coverage(x0, y0) + ax * (1 - ay) * coverage(x0 + 1, y0) +
                                        (1 - ax) * ay * coverage(x0, y0 + 1) + ax * ay * coverage(x0 + 1, y0 + 1);
                            } else {
                                value = coverage(x - static_cast<int>(dx), y - static_cast<int>(dy));
                            }
                            expected[static_cast<size_t>((kCorner + y) * kScreen + kCorner + x)] =
                                static_cast<uint8_t>(std::lround(value));
                        }
                    return expected;
                };
                const std::array<int, 4> onGridBox = InkBox(expectedAt(false, 0.0f, 0.0f), kScreen);
                const std::u16string text(1, static_cast<char16_t>(code)); // all in the first plane
                for (const Offset& at : offsets) {
                    if (at.x != at.y && scale != 1 && scale != 8)
                        continue; // a quarter and three quarters at the least and the largest scale
                    SCOPED_TRACE(std::string(path.name) + ", U+" + std::to_string(static_cast<unsigned>(code)) +
                                 ", scale " + std::to_string(scale) + " at +" + std::to_string(at.x) + ", +" +
                                 std::to_string(at.y));
                    Frame([&] {
                        path.draw(text, static_cast<float>(scale), static_cast<float>(kCorner - inkX) + at.x,
                                  static_cast<float>(kCorner - inkY) + at.y);
                    });
                    const std::vector<uint8_t> drawn = ShownGreen(kScreen);
                    const auto differingFrom = [&](const std::vector<uint8_t>& expected) {
                        int differing = 0;
                        for (size_t i = 0; i < drawn.size(); ++i)
                            differing += std::abs(static_cast<int>(drawn[i]) - static_cast<int>(expected[i])) >
                                         (path.smooth && (at.x != 0.0f || at.y != 0.0f) ? 2 : 1);
                        return differing;
                    };
                    // Taking the nearest texel, a part of a pixel below a half moves the ink by
                    // nothing, one above by a pixel, and exactly a half either way: the move is
                    // read from where the drawn ink starts, and must be one of those.
                    std::vector<uint8_t> expected;
                    if (path.smooth) {
                        expected = expectedAt(true, at.x, at.y);
                    } else {
                        const std::array<int, 4> box = InkBox(drawn, kScreen);
                        const int dx = box[0] - onGridBox[0], dy = box[1] - onGridBox[1];
                        const auto fits = [](float part, int moved) {
                            return (moved == 0 && part <= 0.5f) || (moved == 1 && part >= 0.5f);
                        };
                        EXPECT_TRUE(fits(at.x, dx) && fits(at.y, dy)) << "moved by " << dx << ", " << dy;
                        expected = expectedAt(false, static_cast<float>(std::clamp(dx, 0, 1)),
                                              static_cast<float>(std::clamp(dy, 0, 1)));
                    }
                    const int differing = differingFrom(expected);
                    ASSERT_EQ(drawn.size(), expected.size());
                    // The ink's columns and rows first (a cut side shows there; off the grid, a
                    // smoothed edge's faintest pixels may round either way, and the pixels
                    // compared next hold it), then every pixel. Ink higher or wider than 190 (a
                    // "j" at scale 8) the system font draws magnified from a smaller rendering:
                    // whole, but only nine pixels in ten as FreeType has them, seven in eight off
                    // the grid.
                    const bool onGrid = at.x == 0.0f && at.y == 0.0f;
                    if (onGrid || !path.smooth)
                        EXPECT_EQ(InkBox(drawn, kScreen), InkBox(expected, kScreen));
                    const bool magnified = !path.engineFont && std::max(glyph.width, glyph.rows) > 190;
                    EXPECT_LE(differing, magnified ? glyph.width * glyph.rows / (onGrid ? 10 : 8) : 0);
                }
            }
        }
    }
    AppSettings().embedFont = savedFace;
    MSystemFont::ResetSharedState();
}

// Characters that take no room, drawn by each path that draws text in the default Japanese face
// (the system font, the box font of the message and edit boxes, the engine font of the dialogs):
// ignorables and selectors between two letters, before them or a selector the face has no variant
// for draw and measure as the letters alone; an emoji modifier after its base leaves the base
// alone. A kanji with an ideographic selector the face has a variant for (葛 with U+E0100) draws
// that variant, FreeType's own rendering of it, where the outline paths draw it (the engine font's
// one-bit glyphs of a character draw the base).
TEST_F(FontReadback, CharactersThatTakeNoRoomDrawNothingAndSelectorsChooseTheirVariant)
{
    constexpr int kScreen = 128;
    Make(kScreen, kScreen);
    const MFontFaceChoice choice = UseSystemFaces();
    ASSERT_FALSE(choice.path.empty());
    MFreeTypeUiFont boxFont(choice.path, choice.index);
    boxFont.AttachDevice(device);
    const std::string savedFace = AppSettings().embedFont;
    AppSettings().embedFont = "";
    const float corner = 16.0f - kScreen / 2.0f; // the line's top-left at (16, 16)
    struct Path {
        const char* name;
        std::function<void(const std::u16string&)> draw;
        std::function<float(const std::u16string&)> width;
    } const paths[] = {
        {"system font",
         [&](const std::u16string& text) {
             MSystemFont font("", 1.0f);
             font.DrawText(text, 0.0f, corner, corner, 0.0f, 0.0f);
         },
         [&](const std::u16string& text) { return MSystemFont("", 1.0f).MeasureTextW(text, 0.0f, 0.0f).width; }},
        {"box font", [&](const std::u16string& text) { boxFont.Draw(WideToUtf8(text), corner, corner, 24.0f, ~0u); },
         [&](const std::u16string& text) { return boxFont.Measure(WideToUtf8(text), 24.0f).width; }},
        {"engine font",
         [&](const std::u16string& text) {
             MEmbedFont font(1.0f);
             font.PrepareText(WideToUtf8(text));
             font.DrawText(text, 0.0f, corner, corner, 0.0f, 0.0f);
         },
         [&](const std::u16string& text) {
             MEmbedFont font(1.0f);
             return font.MeasureTextW(text, 0.0f, 0.0f).width;
         }},
    };
    const std::u16string kudzu = u"\x845B", kudzuVariant = u"\x845B\xDB40\xDD00"; // 葛, 葛 + U+E0100
    struct Case {
        const char* name;
        std::u16string text, sameAs;
    } const cases[] = {
        {"ignorables between letters",
         u"A\x200B\x200D\x2060\xFEFF\x200E\xFE0F"
         u"B",
         u"AB"},
        {"ignorables first",
         u"\xFEFF\x200B"
         u"AB",
         u"AB"},
        {"a selector the face has no variant for",
         u"A\xFE01"
         u"B",
         u"AB"},
        {"a lone selector",
         u"\xDB40\xDD00"
         u"AB",
         u"AB"},
        {"a modifier after its base", u"\xD83D\xDC4D\xD83C\xDFFD", u"\xD83D\xDC4D"},
    };
    const auto shown = [&](const Path& path, const std::u16string& text) {
        MSystemFont::ResetSharedState();
        Frame([&] { path.draw(text); });
        return ShownGreen(kScreen);
    };
    for (const Path& path : paths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ": " + c.name);
            const std::vector<uint8_t> drawn = shown(path, c.text), expected = shown(path, c.sameAs);
            EXPECT_NE(InkBox(expected, kScreen)[2], -1); // something drawn
            EXPECT_EQ(drawn, expected);
            EXPECT_EQ(path.width(c.text), path.width(c.sameAs));
        }
    }

    // The variant: FreeType's glyph for the sequence, not the base's.
    FreeTypeReference reference(choice.path, choice.index);
    ASSERT_NE(reference.Face(), nullptr);
    const FT_UInt variant = FT_Face_GetCharVariantIndex(reference.Face(), 0x845B, 0xE0100);
    ASSERT_NE(variant, 0u);
    ASSERT_NE(variant, FT_Get_Char_Index(reference.Face(), 0x845B));
    FreeTypeGlyph glyph;
    ASSERT_TRUE(reference.EmIndex(variant, 24, glyph));
    std::vector<uint8_t> expected(static_cast<size_t>(kScreen) * kScreen, 0);
    for (int y = 0; y < glyph.rows; ++y)
        for (int x = 0; x < glyph.width; ++x)
            expected[static_cast<size_t>((16 + glyph.ascent - glyph.top + y) * kScreen + 16 + glyph.left + x)] =
                glyph.coverage[static_cast<size_t>(y * glyph.width + x)];
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const std::vector<uint8_t> drawn = shown(path, kudzuVariant), base = shown(path, kudzu);
        if (std::string(path.name) == "engine font") {
            // One bit deep: the variant's bits, as the rasteriser gives them, drawn whole.
            MMonoGlyph variantBits, baseBits;
            ASSERT_TRUE(faces.RenderMonoVariant("", MEmbedFont::kSlotSize, 0x845B, 0xE0100, variantBits));
            ASSERT_TRUE(faces.RenderMonoGlyph("", MEmbedFont::kSlotSize, 0x845B, baseBits));
            ASSERT_NE(variantBits.bits, baseBits.bits);
            int setBits = 0;
            for (int y = 0; y < variantBits.blackBoxHeight; ++y)
                for (int x = 0; x < variantBits.blackBoxWidth; ++x)
                    setBits += variantBits.Bit(x, y);
            EXPECT_NE(drawn, base);
            EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](uint8_t g) { return g > 128; }), setBits);
            continue;
        }
        EXPECT_NE(drawn, base);
        // The box font measures its line from the exact ascent, the system font from the ascent
        // rounded up: its rows may lie one higher.
        int best = std::numeric_limits<int>::max();
        for (const int up : {0, 1}) {
            int differing = 0;
            for (int y = 0; y + up < kScreen; ++y)
                for (int x = 0; x < kScreen; ++x)
                    differing += std::abs(static_cast<int>(drawn[static_cast<size_t>(y * kScreen + x)]) -
                                          static_cast<int>(expected[static_cast<size_t>((y + up) * kScreen + x)])) > 1;
            best = std::min(best, differing);
        }
        EXPECT_EQ(best, 0);
    }
    AppSettings().embedFont = savedFace;
    MSystemFont::ResetSharedState();
}

// A face whose "hhea" ascender and descender alone are damaged: every path that renders from it
// reads its line as one of non-negative height and renders glyphs of about the size asked for.
// The face's own line is kept from half an em high to four ems (a row at each bound and one past
// it); past them the face's bounding box stands for it. The one-bit glyphs of the engine font at
// a 28-row cell (their ascent), the system font's texts at 24 pixels (their line) and the box
// font's lines at 24 pixels are held, and a glyph of a 153-row cell stays within two of them.
TEST(DamagedFaces, ALineOfNoHeightOrOfManyEmsIsReadAsASoundOne)
{
    const MFontFaceChoice choice = FindFontFace("", true);
    ASSERT_FALSE(choice.path.empty());
    ASSERT_EQ(choice.index, 0);
    DamagedFace face(choice.path);
    ASSERT_TRUE(face.Valid());
    const int em = face.UnitsPerEm();
    const int boxTop = face.BoxTop(), boxBottom = face.BoxBottom();
    ASSERT_GT(boxTop, 0);
    ASSERT_LT(boxBottom, 0);
    ASSERT_LE(boxTop - boxBottom, 4 * em); // the bounding box is sound: it stands for a damaged line
    struct Case {
        const char* name;
        int ascender, descender;
        bool own; // the face's line is kept
    } const cases[] = {
        {"as most faces have it", em * 88 / 100, -(em * 12 / 100), true},
        {"half an em", em / 2, 0, true},
        {"a unit less than half an em", em / 2 - 1, 0, false},
        {"four ems", 4 * em, 0, true},
        {"a unit more than four ems", 4 * em + 1, 0, false},
        {"one unit", 1, 0, false},
        {"a negative height", -509, -869, false},
        {"upside down", -100, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        face.Write(c.ascender, c.descender);
        const double top = c.own ? c.ascender : boxTop, bottom = c.own ? c.descender : boxBottom;
        MFreeTypeRasterizer rasterizer(face.path, 0);
        MMonoGlyph glyph;
        ASSERT_TRUE(rasterizer.RenderMonoGlyph("", 28, U'A', glyph));
        EXPECT_EQ(glyph.ascent, static_cast<int>(std::lround(28.0 * top / (top - bottom))));
        // A line of at least half an em makes an em of at most two cells.
        EXPECT_LE(glyph.blackBoxHeight, 2 * 28);
        ASSERT_TRUE(rasterizer.RenderMonoGlyph("", 153, 0x65E5, glyph));
        EXPECT_GT(glyph.blackBoxHeight, 0);
        EXPECT_LE(glyph.blackBoxHeight, 2 * 153);
        EXPECT_LE(glyph.blackBoxWidth, 2 * 153);

        std::vector<uint8_t> coverage(64 * 64);
        const MRenderedTextSize size = rasterizer.RenderText("", 24, u"A", coverage.data(), 64);
        // The em of 24 pixels; FreeType rounds a face's own ascender and descender outwards to
        // whole pixels.
        const double scale = 24.0 / em;
        const int height = c.own ? static_cast<int>(std::ceil(top * scale - 1e-6) + std::ceil(-bottom * scale - 1e-6))
                                 : static_cast<int>(std::ceil((top - bottom) * scale - 1e-6));
        EXPECT_EQ(size.height, height);
        EXPECT_GT(size.inkHeight, 0);
        EXPECT_LE(size.inkHeight, 24);

        MFreeTypeUiFont box(face.path, 0);
        const MUiTextSize line = box.Measure("A", 24.0f);
        EXPECT_NEAR(line.height, (top - bottom) * scale, 2.0);
    }
}

// A face whose "head" em is damaged, far smaller than the units its outlines are drawn in (16 for
// the installed face's 1,000): read at its em, its glyphs would be about sixty ems, the engine
// font's and the box font's refused and the rest drawn far past their box. An em is the face's own
// while its box reaches at most eight ems from the origin or its line is a sound one of it (four
// ems at most); past both, the face is read at an em of its line's height, or of its box's height
// without a line (one of a negative height): a row at each bound and one past it. Every path then draws glyphs of about their
// size within their line: the system font's texts, the engine font's one-bit glyphs, the box
// font's line, and the face's ink reach as the culling reads it.
TEST(DamagedFaces, AnEmFarSmallerThanTheFacesGlyphsIsReadAsItsLine)
{
    const MFontFaceChoice choice = FindFontFace("", true);
    ASSERT_FALSE(choice.path.empty());
    ASSERT_EQ(choice.index, 0);
    DamagedFace face(choice.path, "damaged-em.otf");
    ASSERT_TRUE(face.Valid());
    const int installed = face.UnitsPerEm();
    const int reach = std::max({-face.BoxLeft(), face.BoxRight(), -face.BoxBottom(), face.BoxTop()});
    const int top = face.Ascender(), bottom = face.Descender(), line = top - bottom;
    const int boxTop = face.BoxTop(), boxBottom = face.BoxBottom(), box = boxTop - boxBottom;
    const int lineBound = (line + 3) / 4; // the smallest em the line is four ems of at most
    const int boxBound = (reach + 7) / 8; // the smallest em the box reaches eight ems of at most
    ASSERT_LE(line, 4 * installed);
    ASSERT_GT(reach, 8 * (lineBound - 1)); // a unit below the line's bound, the box is past its own
    ASSERT_GT(box, 4 * boxBound);          // the box is no sound line of the em at its bound
    struct Case {
        const char* name;
        int em;
        bool withLine;              // the installed line, or one of a negative height (none)
        double read;                // the em the face is read at
        double lineTop, lineBottom; // the line it is read as, in units
    } const cases[] = {
        {"as installed", installed, true, double(installed), double(top), double(bottom)},
        {"its line four ems", lineBound, true, double(lineBound), double(top), double(bottom)},
        {"a unit less", lineBound - 1, true, double(line), double(top), double(bottom)},
        {"16 units", 16, true, double(line), double(top), double(bottom)},
        // Neither a line nor a sound box: a line of 0.88 and 0.12 of the em, in whole units.
        {"no line, its box eight ems", boxBound, false, double(boxBound), double(boxBound * 88 / 100),
         -double(boxBound * 12 / 100)},
        {"no line, a unit less", boxBound - 1, false, double(box), double(boxTop), double(boxBottom)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withLine)
            face.Write(-509, -869);
        face.WriteEm(c.em);
        const double scale = 24.0 / c.read; // pixels a unit at an em of 24 pixels
        MFreeTypeRasterizer rasterizer(face.path, 0);
        EXPECT_NEAR(rasterizer.InkReach(""), reach / c.read, 1e-9);
        // The system font's kanji at 24 pixels: its ink about 0.9 of the installed em high.
        std::vector<uint8_t> coverage(128 * 128);
        const MRenderedTextSize size = rasterizer.RenderText("", 24, u"\x65E5", coverage.data(), 128);
        EXPECT_NEAR(size.inkHeight, 0.9 * installed * scale, 3.0);
        EXPECT_NEAR(size.height, (c.lineTop - c.lineBottom) * scale, 2.0);
        // The engine font's one-bit glyph of a 28-row cell, the line it is read as: 0.9 of the
        // installed em by that line.
        MMonoGlyph glyph;
        ASSERT_TRUE(rasterizer.RenderMonoGlyph("", 28, 0x65E5, glyph));
        const double cellHeight = 0.9 * installed * 28.0 / (c.lineTop - c.lineBottom);
        EXPECT_NEAR(glyph.blackBoxHeight, cellHeight, std::max(3.0, 0.1 * cellHeight));
        EXPECT_EQ(glyph.ascent, static_cast<int>(std::lround(28.0 * c.lineTop / (c.lineTop - c.lineBottom))));
        // The box font's line of 24 pixels, its glyphs' advances about an em each.
        MFreeTypeUiFont boxFont(face.path, 0);
        const MUiTextSize measured = boxFont.Measure("\xE6\x97\xA5OK", 24.0f);
        EXPECT_NEAR(measured.height, (c.lineTop - c.lineBottom) * scale, 2.0);
        EXPECT_GT(measured.width, installed * scale);
        EXPECT_LT(measured.width, 3.0 * installed * scale);
    }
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
// size below one pixel renders and draws nothing, and a huge one measures at the largest pixel size
// (65,535) and is drawn magnified from a rendering that fits the largest cell, never rasterised at
// its own size. Looked at through a camera that makes its em 48 pixels, the huge glyph's ink lies
// where FreeType puts it at its own size (its box within a pixel on each side) and holds as much
// ink as FreeType's own rendering of it at 48 pixels.
TEST_F(FontReadback, SystemFontAtScalesNoGameMeansMeasuresAndDraws)
{
    constexpr int kScreen = 64, kEm = 48, kPenX = 4;
    Make(kScreen, kScreen);
    const MFontFaceChoice choice = UseSystemFaces();
    ASSERT_FALSE(choice.path.empty());
    FreeTypeReference reference(choice.path, choice.index);
    FreeTypeGlyph seen; // the glyph as the camera should show it
    ASSERT_TRUE(reference.Em(0x99C5, kEm, seen));
    long long seenInk = 0;
    for (uint8_t value : seen.coverage)
        seenInk += value;
    std::vector<uint8_t> coverage(48 * 48);
    const MRenderedTextSize largest = faces.RenderText("", 65535, u"\x99C5", coverage.data(), 48);
    ASSERT_GT(largest.height, 65535);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        MFontSize measured;
        int pixels; // rendered at, 0 for nothing
    } const cases[] = {
        {0.0f, {0, 0}, 0},
        {-1.0f, {0, 0}, 0},
        {nan, {0, 0}, 0},
        {0.01f, {0, 0}, 0},
        {inf, {static_cast<float>(largest.width), static_cast<float>(largest.height)}, 65535},
        {1.0e9f, {static_cast<float>(largest.width), static_cast<float>(largest.height)}, 65535},
        {1000.0f,
         {24000, static_cast<float>(faces.RenderText("", 24000, u"\x99C5", coverage.data(), 48).height)},
         24000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        MSystemFont font("", c.scale);
        EXPECT_EQ(font.MeasureText(u"\x99C5"), c.measured);
        // The line's top-left corner at screen (4, 0).
        const float zoom = c.pixels > 0 ? static_cast<float>(kEm) / static_cast<float>(c.pixels) : 1.0f;
        Frame([&] {
            display->SetCamera2D(0.0f, 0.0f, zoom, 0.0f);
            font.DrawChar((kPenX - kScreen / 2.0f) / zoom, -kScreen / 2.0f / zoom, {u"\x99C5", 0xFFFFFFFFu, 1.0f});
        });
        const std::vector<uint8_t> drawn = ShownGreen(kScreen);
        ASSERT_EQ(drawn.size(), static_cast<size_t>(kScreen * kScreen));
        long long drawnInk = 0;
        for (uint8_t value : drawn)
            drawnInk += value;
        if (c.pixels == 0) {
            EXPECT_EQ(drawnInk, 0);
            continue;
        }
        FreeTypeGlyph full;
        ASSERT_TRUE(reference.EmBox(0x99C5, c.pixels, full));
        const std::array<float, 4> expected = {kPenX + static_cast<float>(full.left) * zoom,
                                               static_cast<float>(full.ascent - full.top) * zoom,
                                               kPenX + static_cast<float>(full.left + full.width) * zoom,
                                               static_cast<float>(full.ascent - full.top + full.rows) * zoom};
        const std::array<int, 4> box = InkBox(drawn, kScreen);
        for (size_t side = 0; side < 4; ++side)
            EXPECT_NEAR(static_cast<float>(box[side]), expected[side], 1.0f) << "side " << side;
        EXPECT_NEAR(static_cast<double>(drawnInk), static_cast<double>(seenInk), 0.15 * static_cast<double>(seenInk));
    }
    MSystemFont::ResetSharedState();
}

// Unequal x and y scales as a label sets them one axis at a time, with values no game means on one
// axis: the font keeps both scales as they were set, measures no NaN, and once the odd axis is set
// back to 1 it measures and draws the kanji as a font of scale 1 does (a label growing from a width
// of 0 shows again). Scales of the same infinity on both axes are one scale, as the largest size.
TEST_F(FontReadback, SystemFontKeepsBothScalesThroughOddOnes)
{
    constexpr int kScreen = 64;
    Make(kScreen, kScreen);
    UseSystemFaces();
    const std::u16string kanji = u"\x99C5";
    const auto drawn = [&](MSystemFont& font) {
        Frame([&] { font.DrawChar(4.0f - kScreen / 2.0f, -kScreen / 2.0f, {kanji, 0xFFFFFFFFu, 1.0f}); });
        return ShownGreen(kScreen);
    };
    MSystemFont plain("", 1.0f);
    const MFontSize plainSize = plain.MeasureText(kanji);
    const std::vector<uint8_t> plainInk = drawn(plain);
    ASSERT_GT(*std::max_element(plainInk.begin(), plainInk.end()), 0);
    const MFontSize largest = MSystemFont("", std::numeric_limits<float>::infinity()).MeasureText(kanji);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        MFontScale2D kept;
        MFontSize measured;
    } const cases[] = {
        {0.0f, 1.0f, {0.0f, 1.0f}, {0, 0}}, {nan, 1.0f, {0.0f, 1.0f}, {0, 0}},
        {1.0f, 0.0f, {1.0f, 0.0f}, {0, 0}}, {1.0f, nan, {1.0f, 0.0f}, {0, 0}},
        {inf, inf, {inf, inf}, largest},    {2.0f, 1.0f, {2.0f, 1.0f}, {plainSize.width * 2.0f, plainSize.height}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        MSystemFont font("", 1.0f);
        font.SetSize(c.x, c.y);
        EXPECT_EQ(font.GetScale2D(), c.kept);
        EXPECT_EQ(font.MeasureText(kanji), c.measured);
        // The odd axis back to 1, the other kept, as a label's setFontScaleX or setFontScaleY does.
        const bool oddX = c.x != 1.0f;
        font.SetSize(oddX ? 1.0f : font.GetScale2D().x, oddX ? font.GetScale2D().y : 1.0f);
        if (c.kept.x == inf)
            continue;
        EXPECT_EQ(font.MeasureText(kanji), plainSize);
        EXPECT_EQ(drawn(font), plainInk);
    }
}

// What the player sees of faces of fixed sizes. The system font at scales 1 and 8 draws the bitmap
// face's "j" (4 x 9 bits at 16 pixels) at 24 and 192 pixels: 6 x 14 and, twelve times its bits,
// 48 x 108; the engine font (rows of 28) one bit deep within 8 x 17. The colour face keeps its colours at both
// scales, whatever the item's colour (its alpha alone applies): red on the left, blue on the right,
// the top row half red. In every path (system, box and engine font) a modifier after the thumb
// draws the thumb alone, and a modifier on its own draws as itself.
TEST_F(FontReadback, FacesOfFixedSizesAreDrawnAtTheirScaleInTheirColours)
{
    constexpr int kScreen = 256;
    Make(kScreen, kScreen);
    const float origin = -kScreen / 2.0f; // the screen's top-left under the neutral camera
    const BdfGlyph& j = kGlyphs[5];
    SetGlyphRasterizer(&rasterizer);
    MSystemFont::ResetSharedState();
    struct Case {
        float scale;
        int pixelsABit;         // 0: not a whole number
        std::array<int, 4> box; // the ink's {left, top, right, bottom} from the pen at the line's top
    } const cases[] = {{1.0f, 0, {-3, 10, 3, 24}}, {8.0f, 12, {-24, 84, 24, 192}}};
    constexpr int kPen = 48, kTop = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        MSystemFont font("", c.scale);
        Frame([&] { font.DrawChar(origin + kPen, origin + kTop, {u"j", 0xFFFFFFFFu, 1.0f}); });
        const std::vector<uint8_t> shown = ShownGreen(kScreen);
        EXPECT_EQ(InkBox(shown, kScreen, 0),
                  (std::array<int, 4>{kPen + c.box[0], kTop + c.box[1], kPen + c.box[2], kTop + c.box[3]}));
        if (c.pixelsABit == 0)
            continue;
        for (int y = 0; y < c.box[3] - c.box[1]; ++y)
            for (int x = 0; x < c.box[2] - c.box[0]; ++x)
                ASSERT_EQ(shown[static_cast<size_t>((kTop + c.box[1] + y) * kScreen + kPen + c.box[0] + x)],
                          BdfBit(j, x / c.pixelsABit, y / c.pixelsABit) ? 255 : 0)
                    << x << "," << y;
    }
    {
        const std::string savedFace = AppSettings().embedFont;
        AppSettings().embedFont = "";
        MEmbedFont engine(1.0f);
        Frame([&] { engine.DrawText(u"j", 0.0f, origin + kPen, origin + kTop, 0.0f, 0.0f); });
        AppSettings().embedFont = savedFace;
        // Its black box 8 x 17 at most, the rows at its edges half ink or less (no bit set).
        const std::array<int, 4> box = InkBox(ShownGreen(kScreen), kScreen, 0);
        EXPECT_GE(box[2] - box[0], 7);
        EXPECT_LE(box[2] - box[0], 8);
        EXPECT_GE(box[3] - box[1], 15);
        EXPECT_LE(box[3] - box[1], 17);
    }

    // The colour face, through the system font: the colours at their places, the item's colour
    // green at half alpha.
    MFreeTypeRasterizer color(WriteColorFace(), 0);
    SetGlyphRasterizer(&color);
    MSystemFont::ResetSharedState();
    for (const float scale : {1.0f, 8.0f}) {
        SCOPED_TRACE(scale);
        const int side = static_cast<int>(24 * scale); // the glyph's square on the screen
        MSystemFont font("", scale);
        for (const uint32_t itemColor : {0xFFFFFFFFu, 0x00FF0080u}) {
            Frame([&] { font.DrawChar(origin + kTop, origin + kTop, {kSmile, itemColor, 1.0f}); });
            const bool half = (itemColor & 0xFF) == 0x80;
            const auto seen = [&](uint32_t argb) {
                const uint32_t r = (argb >> 16 & 0xFF) * (half ? 128 : 255) / 255 * (argb >> 24) / 255;
                const uint32_t b = (argb & 0xFF) * (half ? 128 : 255) / 255 * (argb >> 24) / 255;
                return 0xFF000000u | r << 16 | b;
            };
            EXPECT_TRUE(PixelNear(ScreenPixel(kTop + side / 4, kTop + side / 2), seen(0xFFFF0000u), false));
            EXPECT_TRUE(PixelNear(ScreenPixel(kTop + side * 3 / 4, kTop + side / 2), seen(0xFF0000FFu), false));
            EXPECT_TRUE(PixelNear(ScreenPixel(kTop + side / 4, kTop), seen(0x80FF0000u), false));
            EXPECT_TRUE(PixelNear(ScreenPixel(kTop + side, kTop + side / 2), 0xFF000000u, false));
        }
    }

    // Modifiers in every path.
    MFreeTypeUiFont boxFont(WriteColorFace(), 0);
    boxFont.AttachDevice(device);
    const std::string savedFace = AppSettings().embedFont;
    AppSettings().embedFont = "";
    const float corner = origin + kTop;
    struct Path {
        const char* name;
        std::function<void(const std::u16string&)> draw;
    } const paths[] = {
        {"system font",
         [&](const std::u16string& text) { MSystemFont("", 1.0f).DrawText(text, 0, corner, corner, 0, 0); }},
        {"box font", [&](const std::u16string& text) { boxFont.Draw(WideToUtf8(text), corner, corner, 24.0f, ~0u); }},
        {"engine font",
         [&](const std::u16string& text) {
             MEmbedFont font(1.0f);
             font.PrepareText(WideToUtf8(text));
             font.DrawText(text, 0.0f, corner, corner, 0.0f, 0.0f);
         }},
    };
    const auto shownAll = [&](const Path& path, const std::u16string& text) {
        MSystemFont::ResetSharedState();
        Frame([&] { path.draw(text); });
        return device->GetDevice()->ReadTexture(device->GetScreenTexture()->texture, {0, 0, kScreen, kScreen});
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const std::vector<uint32_t> thumb = shownAll(path, kThumb), tone = shownAll(path, kTone);
        EXPECT_EQ(shownAll(path, kThumb + kTone), thumb);
        EXPECT_NE(thumb, tone);
        EXPECT_NE(tone, shownAll(path, u""));
    }
    AppSettings().embedFont = savedFace;
}

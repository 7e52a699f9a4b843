#include "src/core/pixel/PixelOperators.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

struct Bgra {
    uint8_t b, g, r, a;
};

Bgra Apply(PixelFunction function, Bgra pixel)
{
    function(reinterpret_cast<uint8_t*>(&pixel));
    return pixel;
}

TEST(PixelOperators, ChannelSwapFollowsPitchesAndLeavesPaddingAlone)
{
    // Two rows of two pixels; the source has 4 bytes of padding per row, the destination 8.
    const std::vector<uint8_t> source = {1, 2,  3,  4,  5,  6,  7,  8,  0xEE, 0xEE, 0xEE, 0xEE,
                                         9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
    std::vector<uint8_t> destination(2 * 16, 0xAA);
    ConvertRGBAToBGRA(source.data(), 12, destination.data(), 16, 2, 2);
    const std::vector<uint8_t> expected = {3,    2,    1,    4,    7,    6,    5,    8,    0xAA, 0xAA, 0xAA,
                                           0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 11,   10,   9,    12,   15,   14,
                                           13,   16,   0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(destination, expected);

    std::vector<uint8_t> untouched(8, 0x55);
    ConvertRGBAToBGRA(source.data(), 12, untouched.data(), 8, 2, 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0x55));
}

TEST(PixelOperators, GreyScalesAndNegationKeepAlpha)
{
    struct Case {
        const char* name;
        PixelFunction function;
        Bgra in;
        uint8_t grey;
    };
    const Case cases[] = {
        // (3*200 + 6*100 + 50) / 10 = 125 in integers.
        {"average", GrayscalePixelAverage, {50, 100, 200, 7}, 125},
        {"average white", GrayscalePixelAverage, {255, 255, 255, 7}, 255},
        // 0.298912*200 + 0.586611*100 + 0.114478*50 = 124.165... truncated.
        {"luma", GrayscalePixelLuma, {50, 100, 200, 7}, 124},
        // The luma weights add up to slightly more than one: white stays white.
        {"luma white", GrayscalePixelLuma, {255, 255, 255, 7}, 255},
        {"linear black", GrayscalePixelLinear, {0, 0, 0, 7}, 0},
        {"linear white", GrayscalePixelLinear, {255, 255, 255, 7}, 255},
        // Pure green: 255 * 0.706655^(1/2.2) = 217.03...
        {"linear green", GrayscalePixelLinear, {0, 255, 0, 7}, 217},
    };
    for (const Case& c : cases) {
        const Bgra out = Apply(c.function, c.in);
        EXPECT_EQ(out.r, c.grey) << c.name;
        EXPECT_EQ(out.g, c.grey) << c.name;
        EXPECT_EQ(out.b, c.grey) << c.name;
        EXPECT_EQ(out.a, 7) << c.name;
    }
    const Bgra negated = Apply(NegatePixel, {0, 100, 255, 9});
    EXPECT_EQ(negated.b, 255);
    EXPECT_EQ(negated.g, 155);
    EXPECT_EQ(negated.r, 0);
    EXPECT_EQ(negated.a, 9);
}

TEST(PixelOperators, OperatorVisitsEveryPixelOfTheRegionOnly)
{
    // Three pixels wide, two rows, rows 16 bytes apart: the fourth pixel of each row is padding.
    std::vector<uint8_t> pixels(32, 10);
    ApplyPixelOperator(NegatePixel, pixels.data(), 16, 3, 2);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &pixels[row * 16 + x * 4];
            const uint8_t colour = x < 3 ? 245 : 10;
            EXPECT_EQ(p[0], colour);
            EXPECT_EQ(p[1], colour);
            EXPECT_EQ(p[2], colour);
            EXPECT_EQ(p[3], 10) << "alpha";
        }
    }
}

TEST(PixelOperators, LevelAndGammaTables)
{
    uint8_t level[256];
    BuildLevelTable(level, 16, 235);
    EXPECT_EQ(level[0], 16);
    EXPECT_EQ(level[128], 16 + 128 * 219 / 255);
    EXPECT_EQ(level[255], 235);
    BuildLevelTable(level, 0, 255);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(level[i], i);
    // A high below low is not meaningful, but must stay a table of bytes.
    BuildLevelTable(level, 200, 100);
    EXPECT_EQ(level[0], 200);
    EXPECT_EQ(level[1], 199); // floor(-100 / 255) = -1
    EXPECT_EQ(level[128], 200 - (128 * 100 + 254) / 255);
    EXPECT_EQ(level[255], 100);

    uint8_t gamma[3 * 256];
    BuildGammaTables(gamma, 1.0f, 2.2f, 0.5f);
    EXPECT_EQ(gamma[100], 100);                                                          // identity
    EXPECT_EQ(gamma[256 + 64], static_cast<int>(255.0 * std::pow(64 / 255.0, 1 / 2.2))); // brighter
    EXPECT_EQ(gamma[512 + 128], static_cast<int>(255.0 * std::pow(128 / 255.0, 2.0)));   // darker
    EXPECT_EQ(gamma[255], 255);
    // Degenerate gammas give byte values instead of converting infinities.
    BuildGammaTables(gamma, 0.0f, -1.0f, 1e-30f);
    EXPECT_EQ(gamma[0 * 256 + 100], 0);
    EXPECT_EQ(gamma[0 * 256 + 255], 255);
    EXPECT_EQ(gamma[1 * 256 + 0], 255);

    std::array<uint8_t, 3 * 256> tables{};
    for (int i = 0; i < 256; ++i) {
        tables[i] = 1;
        tables[256 + i] = 2;
        tables[512 + i] = 3;
    }
    std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60, 70, 80};
    ApplyChannelTables(pixels.data(), 8, 2, 1, tables.data());
    EXPECT_EQ(pixels, (std::vector<uint8_t>{3, 2, 1, 40, 3, 2, 1, 80}));
}

} // namespace

TEST(PixelOperators, BoxDownscaleRGB24)
{
    // 4 x 2 source pixels of three bytes in rows of 14 bytes (2 bytes of padding).
    std::vector<uint8_t> source(28, 0xEE);
    const uint8_t rows[2][12] = {{0, 10, 20, 1, 11, 21, 100, 0, 255, 101, 0, 255},
                                 {2, 12, 22, 4, 14, 24, 102, 0, 254, 103, 0, 254}};
    for (int y = 0; y < 2; ++y)
        std::copy(rows[y], rows[y] + 12, source.begin() + y * 14);

    struct Case {
        const char* name;
        int width, height;
        std::vector<uint8_t> expected; // destination rows of width x 3 bytes, then 1 padding byte
    };
    const Case cases[] = {
        // 2 x 2 boxes: truncated means.
        {"halved", 2, 1, {1, 11, 21, 101, 0, 254, 0x55}},
        // Same size: a copy.
        {"same size", 4, 2, {0, 10, 20, 1, 11, 21, 100, 0, 255, 101, 0, 255, 0x55,
                             2, 12, 22, 4, 14, 24, 102, 0, 254, 103, 0, 254, 0x55}},
        // Height 0 writes nothing.
        {"height 0", 2, 0, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
        // Larger than the source: boxes start pixels.
        {"taller", 1, 4, {50, 5, 137, 0x55, 50, 5, 137, 0x55, 52, 6, 138, 0x55, 52, 6, 138, 0x55}},
    };
    for (const Case& c : cases) {
        const int stride = c.width * 3 + 1;
        std::vector<uint8_t> destination(c.expected.size(), 0x55);
        BoxDownscaleRGB24(source.data(), 14, 4, 2, destination.data(), stride, c.width, c.height);
        EXPECT_EQ(destination, c.expected) << c.name;
    }
}

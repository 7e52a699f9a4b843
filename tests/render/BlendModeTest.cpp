/*
 * Exercises the pure helpers in MBlendMode that turn a blend word into pixel-shader indices,
 * blend-state rows and destination-copy parameters. Each case reduces the word with
 * BlendSelectionWord and SanitizeSelectionWord, then lets IsDestinationBlend choose between the
 * normal and the destination index, so sanitizing decides both the row and the shader. Decoding is
 * checked for every index from −1 to 280. The blur and mosaic parameters, the region a destination
 * copy covers, when an existing copy texture is reused, and the offsets that map the screen into
 * it are checked with worked values.
 */
#include "src/core/display/MBlendMode.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(BlendModeShaderIndex, NormalAndDestinationIndicesFollowTheTableNumbering)
{
    struct Case {
        const char* name;
        MBlendMode word;
        int isA8, mask, filter;
        float param;
        int expected;
    };
    const Case cases[] = {
        {"alpha plain", 0x00, 0, 0, 0, 0, 0},
        {"add variant on A8", 0x11, 1, 0, 0, 0, 90},
        {"multiply variant on A8", 0x13, 1, 0, 0, 0, 92},
        {"screen is group 2", 0x04, 0, 0, 0, 0, 2},
        {"inverted subtract is group 1", 0x05, 0, 0, 0, 0, 1},
        {"negate filter masked", 0x00, 0, 1, 4, 0, 0 + 3 * (4 + 5 * 1)},
        {"colour dodge", 0x105, 0, 0, 0, 0, 126},
        {"plain destination 0x10E", 0x10E, 0, 0, 0, 0, 120},
        {"mosaic", 0x10C, 0, 0, 0, 8, 133},
        {"blur 7 is kernel 16", 0x10D, 0, 0, 0, 7, 136},
        {"negative blur param -1 is kernel 18", 0x10D, 0, 0, 0, -1, 138},
        {"destination masked doubled A8", 0x111, 1, 1, 0, 0, 120 + 19 * (1 + 2 * (1 + 2)) + 2},
    };
    for (const Case& c : cases) {
        // Sanitizing maps words outside the table to alpha before any lookup.
        const uint32_t m = SanitizeSelectionWord(BlendSelectionWord(c.word));
        const int variant = BlendVariant(c.word) != 0 ? 1 : 0;
        int index;
        if (IsDestinationBlend(m))
            index = DestinationPixelShaderIndex(c.mask, variant, c.isA8, DestinationKind(m, c.param));
        else
            index = NormalPixelShaderIndex(ShaderGroupOf(m), c.filter, c.mask, variant, c.isA8);
        EXPECT_EQ(index, c.expected) << c.name;
    }
}

TEST(BlendModeShaderIndex, DecodingEveryIndexGivesBackItsParts)
{
    // 0–119 are normal shaders and 120–271 destination shaders: 152 = 19 kinds × 8 combinations of
    // mask, variant and A8.
    for (int i = 0; i < 120; ++i) {
        const MPixelShaderKey k = DecodePixelShaderIndex(i);
        ASSERT_EQ(k.kind, MPixelShaderKey::kNormal);
        EXPECT_EQ(NormalPixelShaderIndex(k.group, k.filter, k.mask, k.variant, k.isA8), i);
    }
    for (int i = 120; i < 272; ++i) {
        const MPixelShaderKey k = DecodePixelShaderIndex(i);
        ASSERT_EQ(k.kind, MPixelShaderKey::kDestination);
        EXPECT_EQ(DestinationPixelShaderIndex(k.mask, k.variant, k.isA8, k.destKind), i);
    }
    // The eight indices after the destination range are single special shaders; 280 and negative
    // indices decode as invalid.
    EXPECT_EQ(DecodePixelShaderIndex(272).kind, MPixelShaderKey::kMaskFirst);
    EXPECT_TRUE(DecodePixelShaderIndex(275).maskParam);
    EXPECT_EQ(DecodePixelShaderIndex(275).kind, MPixelShaderKey::kMaskCombined);
    EXPECT_EQ(DecodePixelShaderIndex(276).kind, MPixelShaderKey::kRuleTransition);
    EXPECT_EQ(DecodePixelShaderIndex(277).kind, MPixelShaderKey::kYUV);
    EXPECT_EQ(DecodePixelShaderIndex(278).kind, MPixelShaderKey::kHatch);
    EXPECT_EQ(DecodePixelShaderIndex(279).kind, MPixelShaderKey::kFlatColor);
    EXPECT_EQ(DecodePixelShaderIndex(280).kind, MPixelShaderKey::kInvalid);
    EXPECT_EQ(DecodePixelShaderIndex(-1).kind, MPixelShaderKey::kInvalid);
}

TEST(BlendModeRows, RowsOfTheStateTableAndWordsOutsideItDrawAsAlpha)
{
    // Each row gives a colour operation with two factors, then an alpha operation with two
    // factors.
    const MBlendRow alpha{D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA,
                          D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE};
    const MBlendRow multiply{D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR,
                             D3DBLENDOP_ADD, D3DBLEND_ONE,         D3DBLEND_ZERO};
    const MBlendRow subtract{D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_SRCALPHA,
                             D3DBLENDOP_ADD,         D3DBLEND_ONE, D3DBLEND_ZERO};
    const MBlendRow dest{D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO};
    struct Case {
        const char* name;
        uint32_t word;
        MBlendRow row;
        int group;
    };
    // Basic modes 9 and 15, bits 8–11 equal to 2, and a basic word with high bits all come back as
    // the alpha row and group 0; 0x1105 still reads as a destination word, and multiply keeps its
    // row with the variant bit set.
    const Case cases[] = {
        {"alpha", 0x00, alpha, 0},
        {"multiply ignores the variant", 0x13, multiply, 2},
        {"subtract", 0x02, subtract, 0},
        {"destination", 0x105, dest, 0},
        {"basic mode 9 is outside the table", 0x09, alpha, 0},
        {"basic mode 15 is outside the table", 0x0F, alpha, 0},
        {"bits 8-11 equal to 2", 0x203, alpha, 0},
        {"high bits set on a destination word", 0x1105, dest, 0},
        {"high bits set on a basic word", 0x1003, alpha, 0},
    };
    for (const Case& c : cases) {
        const uint32_t m = SanitizeSelectionWord(BlendSelectionWord(c.word));
        EXPECT_EQ(BlendRowFor(m), c.row) << c.name;
        EXPECT_EQ(ShaderGroupOf(m), c.group) << c.name;
    }
}

TEST(BlendModeDestination, BlurMosaicAndRegionParameters)
{
    struct BlurCase {
        float param;
        int selector, radius;
        bool horizontal;
    };
    // Zero and NaN both give selector 0, radius 1, horizontal; 7 gives a vertical blur of radius
    // 2; −1 matches 4.
    const BlurCase blur[] = {{0, 0, 1, true},  {4, 4, 6, true},  {7, 2, 2, false},
                             {-1, 4, 6, true}, {-7, 3, 4, true}, {NAN, 0, 1, true}};
    for (const BlurCase& c : blur) {
        EXPECT_EQ(BlurSelector(c.param), c.selector) << c.param;
        EXPECT_EQ(BlurRadius(c.param), c.radius) << c.param;
        EXPECT_EQ(BlurIsHorizontal(c.param), c.horizontal) << c.param;
    }
    struct MosaicCase {
        float param;
        int cell;
    };
    // On 640 × 480: 16 gives 640 / 16 = 40, 1000 gives the minimum 1, 0 or a tiny positive value
    // gives 1048576, and negative or NaN gives 1.
    const MosaicCase mosaic[] = {{16, 40}, {1000, 1}, {0, 1048576}, {-5, 1}, {NAN, 1}, {1e-30f, 1048576}};
    for (const MosaicCase& c : mosaic)
        EXPECT_EQ(MosaicCell(640, 480, c.param), c.cell) << c.param;

    // Whole screen, mosaic cells aligned, blur widened along its axis and clamped.
    EXPECT_EQ(DestinationRegion(0x100, 0, 640, 480, std::nullopt), (MRect{0, 0, 640, 480}));
    // Mosaic with cell 40 snaps outward to multiples of 40: 45 → 40, 10.5 → 0, 90 → 120, 81 → 120.
    EXPECT_EQ(DestinationRegion(0x10C, 16, 640, 480, MRectF{45, 10.5f, 90, 81}), (MRect{40, 0, 120, 120}));
    // Param 3 rounds outward, then widens x by 4 on each side: 10.2 → 10 − 4 = 6, 20.5 → 21 + 4 =
    // 25; y is only rounded. Param 8 widens y instead and clamps the top, 1 − 4, to 0.
    EXPECT_EQ(DestinationRegion(0x10D, 3, 640, 480, MRectF{10.2f, 10.7f, 20.5f, 30}), (MRect{6, 10, 25, 30}));
    EXPECT_EQ(DestinationRegion(0x10D, 8, 640, 480, MRectF{10, 1, 20, 30}), (MRect{10, 0, 20, 34}));
    // A region wholly off screen or with a NaN edge gives no region, so nothing is copied.
    EXPECT_EQ(DestinationRegion(0x100, 0, 640, 480, MRectF{700, 10, 800, 20}), std::nullopt);
    EXPECT_EQ(DestinationRegion(0x100, 0, 640, 480, MRectF{NAN, 10, 800, 20}), std::nullopt);
}

TEST(BlendModeDestination, TextureIsReusedUnlessTooSmallOrTwiceTooLarge)
{
    // An empty existing size forces a new texture; 100 × 50 reuses 120 × 60; 130 wide does not
    // fit; 59 × 2 < 120 makes the existing one twice too large.
    EXPECT_EQ(DestinationTextureSize({0, 0, 100, 50}, {0, 0}), (MSize{100, 50}));
    EXPECT_EQ(DestinationTextureSize({0, 0, 100, 50}, {120, 60}), (MSize{120, 60}));
    EXPECT_EQ(DestinationTextureSize({0, 0, 130, 50}, {120, 60}), (MSize{130, 50}));
    EXPECT_EQ(DestinationTextureSize({0, 0, 59, 50}, {120, 60}), (MSize{59, 50}));
    // For region (10, 20) in a 128 × 64 copy: x and y are half the screen minus the region origin
    // plus half a texel, over the texture size; z and w are half the screen over the texture size,
    // y negated.
    const MFloat4 c5 = DestinationOffset({10, 20, 110, 70}, 640, 480, 128, 64);
    EXPECT_FLOAT_EQ(c5.x, (320 - 10 + 0.5f) / 128);
    EXPECT_FLOAT_EQ(c5.y, (240 - 20 + 0.5f) / 64);
    EXPECT_FLOAT_EQ(c5.z, 640.0f / 256);
    EXPECT_FLOAT_EQ(c5.w, -480.0f / 128);
}

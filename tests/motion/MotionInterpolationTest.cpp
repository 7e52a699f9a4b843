// Eased interpolation of numbers, angles, positions and point lists, the colour operations and
// the mesh offset: tables of input and expected output.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/core/motion/MotionColor.h"
#include "src/core/motion/MotionEase.h"
#include "tests/motion/MotionTestSupport.h"

namespace {

// A path whose every control point is (0.5, 0.25): it evaluates to that point everywhere.
constexpr const char* kConstantPath = R"({"cp": {"x": [0.5, 0.5, 0.5, 0.5], "y": [0.25, 0.25, 0.25, 0.25],
    "t": [0, 1], "s": [{"x": [0, 1], "y": [0, 1], "p": [0, 0]}]}})";

TEST(MotionInterpolationTest, EaseLerpUsesTheCurveOrTheFraction)
{
    // Declared before the refs that acquire from it, so the cache is destroyed after them.
    MMotionCurveCache cache;
    auto document = LoadMotionFixture("curves");
    // A default-constructed ref holds no curve, and these tests use it as plain linear easing: 10
    // to 20 at 0.25 gives 10 + 0.25 × 10 = 12.5.
    MMotionEasingRef linear;
    MMotionEasingRef spline;
    // The spline is the "ccc" curve of the first frame of the "curves" fixture, kept in the local
    // cache.
    spline.Acquire(document->Root().GetKey("frames").Item(0).GetKey("ccc"), &cache);
    EXPECT_EQ(MotionEaseLerp(linear, 10.0f, 20.0f, 0.25f), 12.5f);
    // An answer of 43.75 over a span of 100 means this curve maps the fraction 0.25 to 0.4375.
    // FLOAT_EQ allows for rounding in the curve evaluation.
    EXPECT_FLOAT_EQ(MotionEaseLerp(spline, 0.0f, 100.0f, 0.25f), 43.75f);
    // Equal ends give the value itself, whatever the fraction.
    EXPECT_EQ(MotionEaseLerp(linear, 7.0f, 7.0f, std::nanf("")), 7.0f);
}

TEST(MotionInterpolationTest, EaseAngleTakesTheShorterWay)
{
    struct Case {
        const char* name;
        float a, b, u, expected;
    };
    // Worked cases: 10 to 200 is 190 degrees forward, more than half a turn, so the way runs −170
    // instead. Half of that from 10 is −75, folded to 285. 350 to 390 is 40 forward; half gives
    // 370, folded once to 10. Exactly 180 is not reversed. Equal ends are returned unfolded, even
    // 400.
    const Case cases[] = {
        {"across 0 folds 360 to 0", 350.0f, 10.0f, 0.5f, 0.0f},
        {"more than half a turn goes back", 10.0f, 200.0f, 0.5f, 285.0f},
        {"downwards across 0", 10.0f, 350.0f, 0.25f, 5.0f},
        {"equal ends are not folded", 30.0f, 30.0f, 0.5f, 30.0f},
        {"equal ends beyond a turn stay", 400.0f, 400.0f, 0.5f, 400.0f},
        {"half a turn exactly goes straight", 0.0f, 180.0f, 0.5f, 90.0f},
        {"folded once from above", 350.0f, 390.0f, 0.5f, 10.0f},
    };
    MMotionEasingRef linear;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(MotionEaseAngle(linear, c.a, c.b, c.u), c.expected);
    }
}

TEST(MotionInterpolationTest, AngleNormalisationEndsForEveryValue)
{
    struct Case {
        const char* name;
        float in, expected;
    };
    const float huge = 1.0e30f;
    // The huge inputs are checked against fmod of the same value, plus one turn for the negative
    // one, so the expectation follows float rounding and not a written literal.
    const Case cases[] = {
        {"in range", 100.5f, 100.5f},
        {"one turn above", 370.0f, 10.0f},
        {"below zero", -10.0f, 350.0f},
        {"whole turns", 720.0f, 0.0f},
        {"many turns still stepped", 360.0f * 50.0f + 1.0f, 1.0f},
        {"huge positive", huge, std::fmod(huge, 360.0f)},
        {"huge negative", -huge, std::fmod(-huge, 360.0f) + 360.0f},
        {"infinity", std::numeric_limits<float>::infinity(), 0.0f},
        {"negative infinity", -std::numeric_limits<float>::infinity(), 0.0f},
        {"not a number", std::nanf(""), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float result = MotionNormalizeAngle(c.in);
        EXPECT_FLOAT_EQ(result, c.expected);
        // Apart from the exact value, every result must land in [0, 360), the infinities and NaN
        // included.
        EXPECT_GE(result, 0.0f);
        EXPECT_LT(result, 360.0f);
    }
}

TEST(MotionInterpolationTest, PathPositionOnTheChord)
{
    MMotionCurveCache cache;
    auto document = MotionDocumentFromJson(kConstantPath);
    struct Case {
        const char* name;
        int32_t coordinate;
        MotionVector3 a, b;
        bool withPath;
        MotionVector3 expected;
    };
    // The constant path puts the point half the chord along it and a quarter of the chord length
    // to its left: (0,0)→(100,0) gives (50, 25), (0,0)→(0,100) gives (−25, 50). The axis outside
    // the coordinate plane goes straight: z 0→40 at 0.25 is 10, y 8→16 in XZ is 10. Without a path
    // each axis is scaled: (100,50,20) × 0.25 = (25, 12.5, 5).
    const Case cases[] = {
        {"straight", kMotionCoordinateXY, {0, 0, 0}, {100, 50, 20}, false, {25, 12.5f, 5}},
        {"path along x", kMotionCoordinateXY, {0, 0, 0}, {100, 0, 0}, true, {50, 25, 0}},
        {"path along y", kMotionCoordinateXY, {0, 0, 0}, {0, 100, 0}, true, {-25, 50, 0}},
        {"path in XY, z straight", kMotionCoordinateXY, {0, 0, 0}, {100, 0, 40}, true, {50, 25, 10}},
        {"path in XZ", kMotionCoordinateXZ, {0, 0, 0}, {100, 0, 0}, true, {50, 0, 25}},
        {"path in XZ, y straight", kMotionCoordinateXZ, {0, 8, 0}, {0, 16, 100}, true, {-25, 10, 50}},
        {"equal ends", kMotionCoordinateXY, {3, 4, 5}, {3, 4, 5}, true, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh, empty ref for each case, acquired only when the case uses the path.
        MMotionPathRef path;
        if (c.withPath)
            path.Acquire(document->Root().GetKey("cp"), &cache);
        MMotionEasingRef linear;
        // Filled with −1 so that any component the function left unwritten would fail the check.
        MotionVector3 out{-1, -1, -1};
        MotionPathPosition(&out, c.coordinate, c.a, c.b, c.withPath ? 0.25f : 0.25f, path, linear);
        EXPECT_NEAR(out.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-4f);
    }
}

TEST(MotionInterpolationTest, LerpPointsOverTheCommonPoints)
{
    MMotionEasingRef linear;
    std::vector<MotionPoint> out{{9, 9}};
    // Only the points both lists share are interpolated, and `out` is resized to that count,
    // dropping its earlier {9, 9}: (10,20)→(20,40) at 0.25 gives (12.5, 25).
    MotionLerpPoints(&out, {{0, 0}, {10, 20}}, {{4, 8}, {20, 40}}, linear, 0.25f);
    EXPECT_EQ(out, (std::vector<MotionPoint>{{1, 2}, {12.5f, 25}}));
    // Three points against one leave a single result: (0,0)→(4,8) at 0.5 gives (2, 4).
    MotionLerpPoints(&out, {{0, 0}, {10, 20}, {1, 1}}, {{4, 8}}, linear, 0.5f);
    EXPECT_EQ(out, (std::vector<MotionPoint>{{2, 4}}));
}

TEST(MotionInterpolationTest, ColorLerpWithClampedWeight)
{
    struct Case {
        const char* name;
        uint32_t a, b;
        float u;
        uint32_t expected;
    };
    // The expected values fit a weight of u × 256 clamped to [0, 256] and a truncating blend per
    // channel. 0x00→0xFF at 0.5 gives 255 × 128 / 256 = 127.5, truncated to 0x7F. The fractions
    // 2.0 and −1.0 clamp to the ends, and NaN yields the start colour.
    const Case cases[] = {
        {"half way", 0x000000FF, 0xFFFFFFFF, 0.5f, 0x7F7F7FFF},
        {"at the end", 0x000000FF, 0xFFFFFFFF, 1.0f, 0xFFFFFFFF},
        {"at the start", 0x000000FF, 0xFFFFFFFF, 0.0f, 0x000000FF},
        {"every channel", 0x10203040, 0x30405060, 0.5f, 0x20304050},
        {"weight above 256 clamps", 0x000000FF, 0xFFFFFFFF, 2.0f, 0xFFFFFFFF},
        {"weight below 0 clamps", 0x000000FF, 0xFFFFFFFF, -1.0f, 0x000000FF},
        {"not a number takes the start", 0x12345678, 0xFFFFFFFF, std::nanf(""), 0x12345678},
        {"equal colours", 0xABCDEF01, 0xABCDEF01, 0.3f, 0xABCDEF01},
    };
    MMotionEasingRef linear;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MotionColorLerp(c.a, c.b, linear, c.u), c.expected);
    }
}

TEST(MotionInterpolationTest, ColorMultiplyWithTheNeutralColourAndTheMemo)
{
    struct Case {
        const char* name;
        uint32_t a, b, expected;
    };
    // Colour channels fit a product over 0x80 capped at 0xFF, and alpha fits a product over 0xFF.
    // So 0x40 × 0x40 / 0x80 = 0x20, 0xFF × 0xFF / 0x80 caps at 0xFF, 0x80 × 0x40 / 0x80 = 0x40,
    // and alpha 0x80 × 0x80 / 0xFF ≈ 0x40.
    const Case cases[] = {
        {"neutral on the right", 0x12345678, kMotionNeutralColor, 0x12345678},
        {"neutral on the left", kMotionNeutralColor, 0x12345678, 0x12345678},
        {"saturating square", 0xFF8040FF, 0xFF8040FF, 0xFF8020FF},
        {"alpha scaled", 0x80808080, 0x40404080, 0x40404040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh memo for each case, so no remembered pair can answer in place of the product.
        MMotionColorMemo memo;
        EXPECT_EQ(MotionColorMultiply(c.a, c.b, &memo), c.expected);
    }
    // A remembered pair answers from the memo in either order.
    MMotionColorMemo memo{0x11111111, 0x22222222, 0xDEADBEEF};
    // The planted result is not the product of this pair, so getting it back shows the answer came
    // from the memo.
    EXPECT_EQ(MotionColorMultiply(0x11111111, 0x22222222, &memo), 0xDEADBEEFu);
    EXPECT_EQ(MotionColorMultiply(0x22222222, 0x11111111, &memo), 0xDEADBEEFu);
    // A pair not held by the memo is computed, and the memo then holds that pair and its result.
    EXPECT_EQ(MotionColorMultiply(0xFF8040FF, 0xFF8040FF, &memo), 0xFF8020FFu);
    EXPECT_EQ(memo.a, 0xFF8040FFu);
    EXPECT_EQ(memo.result, 0xFF8020FFu);
}

TEST(MotionInterpolationTest, ScaleAlpha)
{
    struct Case {
        const char* name;
        uint32_t color;
        int32_t opacity;
        uint32_t expected;
    };
    // Opacity is clamped to [0, 255] and scales alpha over 255: 0xFF × 128 / 255 gives 0x80, while
    // 255 leaves 0x44 as it is.
    const Case cases[] = {
        {"half", 0x112233FF, 128, 0x11223380},      {"none", 0x112233FF, 0, 0x11223300},
        {"full", 0x11223344, 255, 0x11223344},      {"above full", 0x112233FF, 300, 0x112233FF},
        {"below none", 0x112233FF, -5, 0x11223300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MotionColorScaleAlpha(c.color, c.opacity), c.expected);
    }
}

TEST(MotionInterpolationTest, ColorRamp)
{
    uint32_t ramp[5] = {0x000000FF, 1, 2, 3, 0xFFFFFFFF};
    // The entries between the first and last of `count` entries, taken every `stride`, are
    // overwritten with blends of the two ends. At a quarter, 255 × 64 / 256 = 63.75 gives 0x3F; at
    // three quarters, 191.25 gives 0xBF.
    MotionColorRamp(ramp, 5, 1);
    EXPECT_EQ(std::vector<uint32_t>(ramp, ramp + 5),
              (std::vector<uint32_t>{0x000000FF, 0x3F3F3FFF, 0x7F7F7FFF, 0xBFBFBFFF, 0xFFFFFFFF}));
    uint32_t equalEnds[4] = {0x12345678, 1, 2, 0x12345678};
    MotionColorRamp(equalEnds, 4, 1);
    EXPECT_EQ(std::vector<uint32_t>(equalEnds, equalEnds + 4), (std::vector<uint32_t>(4, 0x12345678)));
    uint32_t strided[5] = {0x000000FF, 7, 0, 7, 0xFFFFFFFF};
    // Count 3 with stride 2 touches indices 0, 2 and 4; the odd slots keep their 7s.
    MotionColorRamp(strided, 3, 2);
    EXPECT_EQ(std::vector<uint32_t>(strided, strided + 5),
              (std::vector<uint32_t>{0x000000FF, 7, 0x7F7F7FFF, 7, 0xFFFFFFFF}));
    uint32_t two[2] = {1, 2};
    // With two entries nothing lies between the ends, so the array is unchanged.
    MotionColorRamp(two, 2, 1);
    EXPECT_EQ(two[0], 1u);
    EXPECT_EQ(two[1], 2u);
}

TEST(MotionInterpolationTest, MeshAddOffsetCarriesTheDisplacement)
{
    // The default grid has 16 points. Moving two of them gives the displacement the target should
    // receive.
    std::vector<MotionPoint> points(MotionDefaultControlGrid().begin(), MotionDefaultControlGrid().end());
    points[5].x += 0.5f;
    points[15].y -= 0.25f;
    std::vector<MotionPoint> target(16, MotionPoint{10, 20});
    // Each target point gains its source point minus the default grid point at the same index.
    MotionMeshAddOffset(points, &target);
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(target[i].x, i == 5 ? 10.5f : 10.0f);
        EXPECT_FLOAT_EQ(target[i].y, i == 15 ? 19.75f : 20.0f);
    }
    std::vector<MotionPoint> shortTarget(2, MotionPoint{0, 0});
    // Twenty source points against a two-point target write only the two target points. The
    // expected values put the default grid's first two points at (0,0) and (1/3,0).
    MotionMeshAddOffset(std::vector<MotionPoint>(20, MotionPoint{1, 1}), &shortTarget);
    EXPECT_EQ(shortTarget, (std::vector<MotionPoint>{{1, 1}, {1.0f - 1.0f / 3.0f, 1}}));
}

} // namespace

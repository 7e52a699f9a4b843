// The untextured primitives on the fake device: what reaches the device for an ellipse, a
// rectangle and a polygon, with colours turned from 0xRRGGBBAA into 0xAARRGGBB.
#include <gtest/gtest.h>

#include <cmath>

#include "src/core/display/MPrimitives.h"
#include "tests/texture/TextureTestSupport.h"

namespace {

using Primitives = TextureFixture;

TEST(PrimitivesColour, RgbaBecomesArgb)
{
    EXPECT_EQ(RgbaToArgb(0x11223344u), 0x44112233u);
    EXPECT_EQ(RgbaToArgb(0xFFFFFF00u), 0x00FFFFFFu);
    EXPECT_EQ(RgbaToArgb(0x000000FFu), 0xFF000000u);
}

TEST_F(Primitives, TheEllipseIsAFanOfTheCentreAndThirtyThreeRimPoints)
{
    DrawEllipse(0x10203040u, 10.0f, 20.0f, 50.0f, 40.0f, 0.5f);
    ASSERT_EQ(device->fans.size(), 1u);
    const auto& fan = device->fans[0];
    ASSERT_EQ(fan.size(), 34u);
    EXPECT_FLOAT_EQ(fan[0].x, 30.0f);
    EXPECT_FLOAT_EQ(fan[0].y, 30.0f);
    for (int i = 0; i <= 32; ++i) {
        const double a = 2.0 * M_PI * i / 32.0;
        const MDrawVertex& v = fan[static_cast<size_t>(i) + 1];
        EXPECT_NEAR(v.x, 30.0 + std::cos(a) * 20.0, 1e-4) << i;
        EXPECT_NEAR(v.y, 30.0 + std::sin(a) * 10.0, 1e-4) << i;
    }
    // The rim closes on its first point; every vertex has the colour, the depth and texture
    // coordinates 0.
    EXPECT_NEAR(fan[33].x, fan[1].x, 1e-4);
    EXPECT_NEAR(fan[33].y, fan[1].y, 1e-4);
    for (const MDrawVertex& v : fan) {
        EXPECT_EQ(v.color, 0x40102030u);
        EXPECT_EQ(v.z, 0.5f);
        EXPECT_EQ(v.u, 0.0f);
        EXPECT_EQ(v.v, 0.0f);
    }
}

TEST_F(Primitives, TheRectangleIsOneQuadInFanOrder)
{
    FillRectColor(0xFF000080u, 0.25f, -5.0f, 2.0f, 7.0f, 9.0f);
    ASSERT_EQ(device->quads.size(), 1u);
    const auto& q = device->quads[0];
    const float expected[4][2] = {{-5, 2}, {7, 2}, {7, 9}, {-5, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].x, expected[i][0]) << i;
        EXPECT_EQ(q[i].y, expected[i][1]) << i;
        EXPECT_EQ(q[i].z, 0.25f);
        EXPECT_EQ(q[i].color, 0x80FF0000u);
    }
}

TEST_F(Primitives, ThePolygonIsAYellowFanOfItsPoints)
{
    FillPolygon({{0, 0}, {10, 0}, {12, 8}, {2, 8}, {-1, 4}}, 0.0f);
    ASSERT_EQ(device->fans.size(), 1u);
    const auto& fan = device->fans[0];
    ASSERT_EQ(fan.size(), 5u);
    EXPECT_EQ(fan[2].x, 12.0f);
    EXPECT_EQ(fan[2].y, 8.0f);
    EXPECT_EQ(fan[4].x, -1.0f);
    for (const MDrawVertex& v : fan)
        EXPECT_EQ(v.color, 0xFFFFFF00u);

    // Fewer than three points make no shape.
    FillPolygon({{0, 0}, {1, 1}}, 0.0f);
    FillPolygon({}, 0.0f);
    EXPECT_EQ(device->fans.size(), 1u);
}

TEST(PrimitivesWithoutDisplay, DrawNothing)
{
    ASSERT_EQ(MDisplay::Instance(), nullptr);
    DrawEllipse(0xFFFFFFFFu, 0, 0, 1, 1, 0);
    FillRectColor(0xFFFFFFFFu, 0, 0, 0, 1, 1);
    FillPolygon({{0, 0}, {1, 0}, {1, 1}}, 0);
}

} // namespace

/*
 * Checks the display-setup helpers: letterboxing the screen into the back buffer, the
 * device-creation rows tried in order, fit-mode present rectangles, and 3 × 4 and 4 × 4 matrix
 * multiply and inverse.
 */
#include "src/core/display/MDeviceSetup.h"
#include "src/core/display/MMatrix.h"

#include <gtest/gtest.h>

TEST(DeviceSetupLetterbox, ScreenKeepsItsAspectCentredInTheBackBuffer)
{
    struct Case {
        float sw, sh, bw, bh;
        MRectF target;
    };
    // 1280 × 720 into 1024 × 768 scales by 0.8 to 1024 × 576, leaving (768 − 576) / 2 = 96 above
    // and below; 960 × 720 stays at scale 1, centred at x 160; 640 × 480 scales up to fill 1280 ×
    // 960.
    const Case cases[] = {
        {1280, 720, 1024, 768, {0, 96, 1024, 672}},
        {960, 720, 1280, 720, {160, 0, 1120, 720}},
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {640, 480, 1280, 960, {0, 0, 1280, 960}},
    };
    for (const Case& c : cases) {
        const MLetterbox box = ComputeLetterbox(c.sw, c.sh, c.bw, c.bh);
        EXPECT_EQ(box.target, c.target) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(box.source, (MRectF{0, 0, c.sw, c.sh}));
    }
}

TEST(DeviceSetupRows, TablesAndThePureDeviceSetting)
{
    // The pure-device flag adds one row and changes only the first; in b the last row is the
    // reference device with software vertex processing.
    const auto a = DeviceRowsToTry(true, true);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], (MDeviceRow{D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE}));
    const auto noPure = DeviceRowsToTry(true, false);
    ASSERT_EQ(noPure.size(), 3u);
    EXPECT_EQ(noPure[0], (MDeviceRow{D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING}));
    const auto b = DeviceRowsToTry(false, true);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], (MDeviceRow{D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING}));
    EXPECT_EQ(b[2], (MDeviceRow{D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING}));
}

TEST(DeviceSetupPresent, FitModeOnePresentsTheWindowAspect)
{
    // Mode 1 cuts an 800-wide slice, the window's 4 : 3 at height 600, centred at (1280 − 800) / 2
    // = 240; a back buffer narrower than the window, or mode 0, disables it.
    const MPresentRects r = ComputeFitPresentRects(1, 800, 600, 1280, 600);
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.source, (MRect{240, 0, 1040, 600}));
    EXPECT_EQ(r.target, (MRect{0, 0, 800, 600}));
    EXPECT_FALSE(ComputeFitPresentRects(1, 800, 600, 640, 600).enabled);
    EXPECT_FALSE(ComputeFitPresentRects(0, 800, 600, 1280, 600).enabled);
}

TEST(DeviceSetupMatrix, MultiplyMayAliasAndInverseUndoes)
{
    // Default matrices act as identity, so the product keeps both scales and translations.
    Matrix3x4 a;
    a.m[0][3] = 5;
    a.m[0][0] = 2;
    Matrix3x4 b;
    b.m[1][3] = 7;
    b.m[1][1] = 3;
    Matrix3x4 expect;
    Matrix3x4Multiply(a, b, expect);
    EXPECT_FLOAT_EQ(expect.m[0][0], 2);
    EXPECT_FLOAT_EQ(expect.m[0][3], 5);
    EXPECT_FLOAT_EQ(expect.m[1][1], 3);
    EXPECT_FLOAT_EQ(expect.m[1][3], 7);
    // The output aliases the first input yet must equal the separate product.
    Matrix3x4Multiply(a, b, a);
    EXPECT_EQ(a, expect);

    Matrix4x4 m;
    m.m[0][0] = 2;
    m.m[1][2] = 3;
    m.m[3][0] = 4;
    Matrix4x4 inv;
    ASSERT_TRUE(Matrix4x4Inverse(m, inv));
    const Matrix4x4 id = Matrix4x4Multiply(m, inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    Matrix4x4 singular;
    // Zeroing a diagonal entry makes the matrix singular, so the inverse reports failure.
    singular.m[2][2] = 0;
    EXPECT_FALSE(Matrix4x4Inverse(singular, inv));
}

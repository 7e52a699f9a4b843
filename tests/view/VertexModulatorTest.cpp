// Vertex modulators: one table of input vertex -> output vertex per kind, the phase steps, and
// waves that cannot be made (a cycle time or wavelength of 0, or not finite).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/core/view/MVertexModulator.h"

namespace {

constexpr float kPi = 3.14159265358979f;

MRasterVertexModulator Raster()
{
    MRasterVertexModulator m;
    m.left = 0;
    m.right = 100;
    m.top = 0;
    m.bottom = 80;
    m.wavelength = 40;
    m.amplitude = 10;
    m.cycleTime = 60;
    return m;
}

struct Case {
    float x, y, expectedX, expectedY;
};

TEST(RasterVertexModulator, ShiftsRowsSidewaysWithinTheWaveRectangle)
{
    const MRasterVertexModulator m = Raster();
    const Case cases[] = {
        {50, 10, 60, 10},   // a quarter wave: the full amplitude
        {50, 20, 50, 20},   // half a wave: sin π = 0
        {50, 30, 40, 30},   // three quarters: minus the amplitude
        {0, 10, 0, 10},     // the left edge stays
        {100, 10, 100, 10}, // the right edge stays
        {95, 10, 100, 10},  // clamped at the right edge
        {4, 30, 0, 30},     // clamped at the left edge
        {50, 90, 60, 90},   // the bottom does not bound the wave
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        m.ModulatePoint(x, y);
        EXPECT_NEAR(x, c.expectedX, 1e-4) << c.x << "," << c.y;
        EXPECT_EQ(y, c.expectedY) << c.x << "," << c.y;
    }
}

TEST(RasterVertexModulator, AGridMovesAsEveryPointAlone)
{
    // Rows of equal height share one sine; the next row computes its own.
    MRasterVertexModulator m = Raster();
    m.phase = 0.3f;
    std::vector<MModulatedVertex> grid;
    for (float y : {0.0f, 7.0f, 7.0f, 13.5f, 40.0f})
        for (float x : {0.0f, 10.0f, 33.0f, 100.0f})
            grid.push_back({x, y});
    grid.push_back({50, 7}); // back to an earlier height
    std::vector<MModulatedVertex> alone = grid;
    m.ModulateVertices(grid.data(), grid.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        m.ModulatePoint(alone[i].x, alone[i].y);
        EXPECT_EQ(grid[i].x, alone[i].x) << i;
        EXPECT_EQ(grid[i].y, alone[i].y) << i;
    }
}

TEST(RasterVertexModulator, TheFrameStepAdvancesThePhaseModuloAFullTurn)
{
    MRasterVertexModulator m = Raster();
    m.Update(15.0f);
    EXPECT_NEAR(m.phase, kPi / 2, 1e-6);
    m.Update(30.0f);
    EXPECT_NEAR(m.phase, 3 * kPi / 2, 1e-5);
    m.Update(65.0f); // a full turn and a twelfth
    EXPECT_NEAR(m.phase, 5 * kPi / 3, 1e-4);
    EXPECT_LT(m.phase, 2 * kPi);
}

TEST(RasterVertexModulator, AWaveThatCannotBeMadeNeitherAdvancesNorShifts)
{
    for (float bad : {0.0f, INFINITY, -INFINITY, NAN}) {
        MRasterVertexModulator m = Raster();
        m.cycleTime = bad;
        m.phase = 1.0f;
        m.Update(15.0f);
        EXPECT_EQ(m.phase, 1.0f) << bad;

        m = Raster();
        m.wavelength = bad;
        float x = 50, y = 10;
        m.ModulatePoint(x, y);
        EXPECT_EQ(x, 50.0f) << bad;
        MModulatedVertex v[2] = {{50, 10}, {30, 12}};
        m.ModulateVertices(v, 2);
        EXPECT_EQ(v[0].x, 50.0f) << bad;
        EXPECT_EQ(v[1].x, 30.0f) << bad;
    }
    // A step that is not finite leaves the phase as it was.
    MRasterVertexModulator m = Raster();
    m.Update(NAN);
    EXPECT_EQ(m.phase, 0.0f);
}

TEST(DistortionVertexModulator, DefaultsAndTwoCrossedWaves)
{
    MDistortionVertexModulator m;
    EXPECT_EQ(m.cycleTimeX, 360.0f);
    EXPECT_EQ(m.cycleTimeY, 720.0f);
    EXPECT_EQ(m.wavelengthX, 512.0f);
    EXPECT_EQ(m.wavelengthY, 512.0f);
    EXPECT_EQ(m.amplitudeX, 32.0f);
    EXPECT_EQ(m.amplitudeY, 32.0f);
    EXPECT_EQ(m.phaseX, 0.0f);
    EXPECT_EQ(m.left, 0.0f);
    m.right = 1024;
    m.bottom = 1024;
    const Case cases[] = {
        {128, 128, 160, 160},   // a quarter wave both ways
        {256, 128, 288, 128},   // half a wave along x: y stays, x shifts by y's quarter wave
        {128, 0, 128, 0},       // the top edge keeps both coordinates
        {128, 1024, 128, 1024}, // the bottom edge too
        {0, 128, 0, 128},       // the left edge
        {1024, 300, 1024, 300}, // the right edge
        {1010, 128, 1024, 128 + 32 * std::sin(2 * kPi * 1010 / 512)}, // x clamped at the right
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        m.ModulatePoint(x, y);
        EXPECT_NEAR(x, c.expectedX, 1e-3) << c.x << "," << c.y;
        EXPECT_NEAR(y, c.expectedY, 1e-3) << c.x << "," << c.y;
    }
}

TEST(DistortionVertexModulator, PhasesAdvanceByTheirOwnCycleAndBadWavesStayStill)
{
    MDistortionVertexModulator m;
    m.Update(90.0f);
    EXPECT_NEAR(m.phaseX, kPi / 2, 1e-5);
    EXPECT_NEAR(m.phaseY, kPi / 4, 1e-5);

    MDistortionVertexModulator bad;
    bad.right = bad.bottom = 100;
    bad.cycleTimeX = 0;
    bad.wavelengthX = 0;
    bad.wavelengthY = NAN;
    bad.Update(30.0f);
    EXPECT_EQ(bad.phaseX, 0.0f);
    float x = 40, y = 60;
    bad.ModulatePoint(x, y);
    EXPECT_EQ(x, 40.0f);
    EXPECT_EQ(y, 60.0f);
}

} // namespace

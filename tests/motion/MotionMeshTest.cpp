// Mesh deformation: Bernstein tables shared per division, the patch point, deformed and quad
// grids and the colour gradient of a grid.

#include <gtest/gtest.h>

#include "src/core/motion/MMotionMesh.h"

namespace {

// The cache holds one reference-counted table per division. Handles that ask for the same division
// share it, and the table leaves the cache when its last handle lets go.
TEST(MotionMeshTest, BernsteinTablesAreSharedPerDivision)
{
    MMotionBernsteinCache cache;
    MMotionBernsteinHandle first(&cache), second(&cache);
    first.SetDivision(4);
    second.SetDivision(4);
    EXPECT_EQ(first.Table(), second.Table());
    EXPECT_EQ(first.Table()->references, 2);
    EXPECT_EQ(cache.Size(), 1u);

    // Setting the division already held keeps the same table.
    const MMotionBernsteinTable* table = first.Table();
    // Asking again for the division already held adds no second reference.
    first.SetDivision(4);
    EXPECT_EQ(first.Table(), table);
    EXPECT_EQ(table->references, 2);

    // The table stays cached because the first handle still holds it.
    second.Release();
    EXPECT_EQ(cache.Find(4), table);
    EXPECT_EQ(table->references, 1);
    {
        // Copying a handle adds a reference. Switching the copy to division 2 drops that reference
        // and creates a second table.
        MMotionBernsteinHandle copy = first;
        EXPECT_EQ(table->references, 2);
        copy.SetDivision(2);
        EXPECT_EQ(cache.Size(), 2u);
    }
    // The copy went out of scope, so division 2 had no holder left and was removed.
    EXPECT_EQ(cache.Find(2), nullptr);
    MMotionBernsteinHandle& self = first;
    // Self-assignment must neither drop nor double the reference, so the count stays 1.
    first = self;
    EXPECT_EQ(first.Table(), table);
    EXPECT_EQ(table->references, 1);
    first.Release();
    EXPECT_EQ(cache.Size(), 0u);
}

// Divisions below 1 are raised to 1, and a table has division + 1 rows of cubic Bernstein weights.
// The first row (t = 0) and the last (t = 1) pick a single end point.
TEST(MotionMeshTest, BernsteinRows)
{
    MMotionBernsteinCache cache;
    struct Case {
        const char* name;
        int division;
        int expectedDivision;
    };
    const Case cases[] = {
        {"division 1", 1, 1}, {"division 0 from a document", 0, 1}, {"negative", -3, 1}, {"three", 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MMotionBernsteinHandle handle(&cache);
        handle.SetDivision(c.division);
        ASSERT_NE(handle.Table(), nullptr);
        EXPECT_EQ(handle.Division(), c.expectedDivision);
        ASSERT_EQ(handle.Table()->rows.size(), static_cast<size_t>(c.expectedDivision) + 1);
        EXPECT_EQ(handle.Table()->rows.front(), (std::array<float, 4>{1, 0, 0, 0}));
        EXPECT_EQ(handle.Table()->rows.back(), (std::array<float, 4>{0, 0, 0, 1}));
    }
    MMotionBernsteinHandle third(&cache);
    third.SetDivision(3);
    const std::array<float, 4> row = third.Table()->rows[1];
    // Row 1 of division 3 is t = 1/3: (2/3)^3 = 8/27, 3·(1/3)·(2/3)^2 = 12/27, 3·(1/3)^2·(2/3) =
    // 6/27, (1/3)^3 = 1/27.
    EXPECT_FLOAT_EQ(row[0], 8.0f / 27.0f);
    EXPECT_FLOAT_EQ(row[1], 12.0f / 27.0f);
    EXPECT_FLOAT_EQ(row[2], 6.0f / 27.0f);
    EXPECT_FLOAT_EQ(row[3], 1.0f / 27.0f);
}

// The default 4 x 4 control grid spaces its points evenly over the unit square, row by row with x
// along a row. With such even controls the Bezier patch maps (u, v) to itself.
TEST(MotionMeshTest, PatchPointOnTheDefaultGridIsTheParameter)
{
    const MotionControlGrid& grid = MotionDefaultControlGrid();
    EXPECT_EQ(grid[0], (MotionPoint{0, 0}));
    EXPECT_EQ(grid[3], (MotionPoint{1, 0}));
    EXPECT_EQ(grid[12], (MotionPoint{0, 1}));
    EXPECT_EQ(grid[15], (MotionPoint{1, 1}));
    const float params[][2] = {{0, 0}, {1, 1}, {0.25f, 0.75f}, {0.5f, 0.1f}};
    for (const auto& uv : params) {
        const MotionPoint p = MotionBezierPatchPoint(grid.data(), uv[0], uv[1]);
        EXPECT_NEAR(p.x, uv[0], 1e-6f);
        EXPECT_NEAR(p.y, uv[1], 1e-6f);
    }
}

// Builds a patch whose column and row tables use the given divisions. It is returned by value,
// which relies on the patch copy keeping its grid pointer on its own grid.
MMotionMeshPatch PatchOver(MMotionBernsteinCache* cache, const std::vector<MotionPoint>& grid, int columns, int rows)
{
    MMotionMeshPatch patch(cache);
    patch.grid = grid;
    patch.columns = columns;
    patch.rows = rows;
    patch.columnTable.SetDivision(columns);
    patch.rowTable.SetDivision(rows);
    return patch;
}

// With division 1 only t = 0 and t = 1 are evaluated, so the output is the four corner control
// points in row order. Distinct point values check that order.
TEST(MotionMeshTest, DivisionOneKeepsOnlyThePatchCorners)
{
    MMotionBernsteinCache cache;
    std::vector<MotionPoint> grid(16);
    for (int i = 0; i < 16; ++i)
        grid[i] = {static_cast<float>(i * 10 + 1), static_cast<float>(i * 100 + 2)};
    const MMotionMeshPatch patch = PatchOver(&cache, grid, 1, 1);
    std::vector<MotionPoint> out;
    // The six numbers 1, 0, 0, 1, 0, 0 are the identity of the transform traced in
    // DeformMovesTheControlPointsFirst.
    MotionMeshDeform(patch, &out, 1, 0, 0, 1, 0, 0);
    EXPECT_EQ(out, (std::vector<MotionPoint>{grid[0], grid[3], grid[12], grid[15]}));
}

// Four columns by three rows give 5 x 4 = 20 points, which must match a plain bilinear grid over
// the same corners.
TEST(MotionMeshTest, DeformedDefaultGridIsTheQuadGridOfTheUnitSquare)
{
    MMotionBernsteinCache cache;
    const MotionControlGrid& unit = MotionDefaultControlGrid();
    const MMotionMeshPatch patch = PatchOver(&cache, std::vector<MotionPoint>(unit.begin(), unit.end()), 4, 3);
    std::vector<MotionPoint> deformed, quad;
    MotionMeshDeform(patch, &deformed, 1, 0, 0, 1, 0, 0);
    const MotionPoint corners[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    MotionBuildQuadGrid(corners, 4, 3, &quad);
    ASSERT_EQ(deformed.size(), 20u);
    ASSERT_EQ(quad.size(), 20u);
    for (size_t i = 0; i < quad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(deformed[i].x, quad[i].x, 1e-6f);
        EXPECT_NEAR(deformed[i].y, quad[i].y, 1e-6f);
    }
}

// The transform is x' = a·x + b·y + e and y' = c·x + d·y + f, applied to the control points. Point
// 4 is the centre (0.5, 0.5) of the 3 x 3 output: x = 10 + 100·0.5 + 30·0.5 = 75 and y = 20 +
// 50·0.5 = 45.
TEST(MotionMeshTest, DeformMovesTheControlPointsFirst)
{
    MMotionBernsteinCache cache;
    const MotionControlGrid& unit = MotionDefaultControlGrid();
    const MMotionMeshPatch patch = PatchOver(&cache, std::vector<MotionPoint>(unit.begin(), unit.end()), 2, 2);
    std::vector<MotionPoint> out;
    // Scale by 100 x 50, shear x by y, move by (10, 20).
    MotionMeshDeform(patch, &out, 100, 30, 0, 50, 10, 20);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_NEAR(out[4].x, 10 + 50 + 15, 1e-4f);
    EXPECT_NEAR(out[4].y, 20 + 25, 1e-4f);
    EXPECT_NEAR(out[8].x, 10 + 100 + 30, 1e-4f);
    EXPECT_NEAR(out[8].y, 20 + 50, 1e-4f);
}

// Both bad patches clear the output, which is pre-filled so the clearing shows. One patch never
// set a division, so it has no tables; the other has only 15 grid points.
TEST(MotionMeshTest, DeformNeedsTablesAndAWholeGrid)
{
    MMotionBernsteinCache cache;
    std::vector<MotionPoint> out{{1, 1}};
    MMotionMeshPatch noTables(&cache);
    noTables.grid.assign(16, MotionPoint{});
    MotionMeshDeform(noTables, &out, 1, 0, 0, 1, 0, 0);
    EXPECT_TRUE(out.empty());
    const MMotionMeshPatch shortGrid = PatchOver(&cache, std::vector<MotionPoint>(15), 2, 2);
    MotionMeshDeform(shortGrid, &out, 1, 0, 0, 1, 0, 0);
    EXPECT_TRUE(out.empty());
}

// Copying a patch re-aims gridInUse: a pointer to the source's own grid or secondPoints becomes a
// pointer to the copy's own member, and a pointer to an outside vector is kept as it is.
TEST(MotionMeshTest, CopiedPatchUsesItsOwnGrid)
{
    MMotionBernsteinCache cache;
    MMotionMeshPatch patch = PatchOver(&cache, std::vector<MotionPoint>(16, MotionPoint{1, 2}), 2, 2);
    MMotionMeshPatch copy = patch;
    EXPECT_EQ(copy.gridInUse, &copy.grid);
    EXPECT_EQ(copy.columnTable.Table(), patch.columnTable.Table());
    // The patch's column and row handles both use division 2 and share one table, and the copy
    // adds two more references.
    EXPECT_EQ(patch.columnTable.Table()->references, 4); // two handles each of divisions 2 x 2
    std::vector<MotionPoint> other(16, MotionPoint{3, 4});
    patch.gridInUse = &other;
    copy = patch;
    EXPECT_EQ(copy.gridInUse, &other);
    // The second point list (a combined grid) is the copy's own too.
    patch.secondPoints = other;
    patch.gridInUse = &patch.secondPoints;
    copy = patch;
    EXPECT_EQ(copy.gridInUse, &copy.secondPoints);
    EXPECT_EQ(copy.secondPoints, other);
}

// Points are spaced evenly between the corners, (columns + 1) per row. A division of 0 or -1 is
// raised to 1, which gives just the four corners.
TEST(MotionMeshTest, QuadGrid)
{
    const MotionPoint corners[4] = {{0, 0}, {10, 0}, {0, 20}, {10, 20}};
    std::vector<MotionPoint> out;
    MotionBuildQuadGrid(corners, 2, 1, &out);
    EXPECT_EQ(out, (std::vector<MotionPoint>{{0, 0}, {5, 0}, {10, 0}, {0, 20}, {5, 20}, {10, 20}}));
    MotionBuildQuadGrid(corners, 0, -1, &out);
    EXPECT_EQ(out, (std::vector<MotionPoint>{corners[0], corners[1], corners[2], corners[3]}));
}

TEST(MotionMeshTest, ColorGradient)
{
    std::vector<uint32_t> out;
    const uint32_t same[4] = {0x11223344, 0x11223344, 0x11223344, 0x11223344};
    // A grid of 3 columns by 2 rows has (3 + 1)·(2 + 1) = 12 points, all the same colour.
    MotionMeshColorGradient(same, &out, 3, 2);
    EXPECT_EQ(out, std::vector<uint32_t>(12, 0x11223344));

    const uint32_t corners[4] = {0x000000FF, 0xFFFFFFFF, 0xFF0000FF, 0x00FF00FF};
    MotionMeshColorGradient(corners, &out, 1, 1);
    EXPECT_EQ(out, (std::vector<uint32_t>{corners[0], corners[1], corners[2], corners[3]}));

    // A 2 x 1 grid: the middle of each row is the blend with weight 128.
    const uint32_t rows[4] = {0x000000FF, 0xFFFFFFFF, 0x000000FF, 0xFFFFFFFF};
    MotionMeshColorGradient(rows, &out, 2, 1);
    // Each byte is blended separately: 0x00 to 0xFF at weight 128 of 256 gives 0x7F (the half
    // rounded down), and alpha stays 0xFF because it is 0xFF at both ends.
    EXPECT_EQ(out, (std::vector<uint32_t>{0x000000FF, 0x7F7F7FFF, 0xFFFFFFFF, 0x000000FF, 0x7F7F7FFF, 0xFFFFFFFF}));

    // Columns are ramped first, then every row.
    const uint32_t column[4] = {0x000000FF, 0x000000FF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Corners are top-left, top-right, bottom-left, bottom-right. The left and right columns are
    // ramped first, and each output row is then ramped between them.
    MotionMeshColorGradient(column, &out, 1, 2);
    EXPECT_EQ(out, (std::vector<uint32_t>{0x000000FF, 0x000000FF, 0x7F7F7FFF, 0x7F7F7FFF, 0xFFFFFFFF, 0xFFFFFFFF}));
}

TEST(MotionMeshTest, TheVectorFlagIsAConstant)
{
    // The static_assert shows the result is known at compile time, not just at run time.
    static_assert(!MotionDetectSSE());
    EXPECT_FALSE(MotionDetectSSE());
}

} // namespace

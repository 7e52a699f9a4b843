#pragma once
// Mesh deformation: a layer's rectangle cut into a grid whose points are placed through a
// bicubic Bezier patch of 4 x 4 control points. The Bernstein weight tables are shared per
// division in a cache (the process-wide one serves every player tree on every thread); the patch point, the deformed grid, the plain quad grid and the per-vertex colour
// gradient only read their inputs and write their outputs.
//
// Control grids are 16 points in row-major order: point r * 4 + c is row r, column c; u runs
// along a row, v down the rows. Arithmetic is single precision and scalar: there is one
// implementation, and results never depend on the vector width of the processor.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "src/core/motion/MotionTypes.h"

using MotionControlGrid = std::array<MotionPoint, 16>;

// The vectorised arithmetic is never selected: the one scalar path gives the results of both.
constexpr bool MotionDetectSSE() { return false; }

// The unit-square control grid, point i = ((i & 3) / 3, (i >> 2) / 3), so that a patch over it
// maps (u, v) to itself. Built by the first motion manager; asking for it builds it too.
const MotionControlGrid& MotionDefaultControlGrid();
void MotionBuildDefaultControlGrid();
bool MotionDefaultControlGridBuilt();

// Weights of the four control columns (or rows) for t = i / division, i = 0..division.
struct MMotionBernsteinTable {
    int division = 1;
    int32_t references = 0;
    std::vector<std::array<float, 4>> rows;
};

// Bernstein tables by division. A table never changes once made, so it is read without a lock;
// acquiring, adding a reference and releasing change the map and the counts under the cache's
// lock, so player trees on several threads may share one cache.
class MMotionBernsteinCache {
public:
    MMotionBernsteinCache() = default;
    MMotionBernsteinCache(const MMotionBernsteinCache&) = delete;
    MMotionBernsteinCache& operator=(const MMotionBernsteinCache&) = delete;

    // The cached table of this division with one more reference, or a new one (one reference).
    // A division below 1 is taken as 1.
    MMotionBernsteinTable* Acquire(int division);
    // Adds one reference to a table of this cache (a handle copied).
    void AddReference(MMotionBernsteinTable* table);
    // Drops one reference; at zero the table leaves the cache and is freed.
    void Release(MMotionBernsteinTable* table);

    // The table of a division if cached (no reference taken); for inspection.
    const MMotionBernsteinTable* Find(int division) const;
    size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<MMotionBernsteinTable>> m_tables;
};

// A counted reference to one table of one cache; copies take their own reference.
class MMotionBernsteinHandle {
public:
    MMotionBernsteinHandle() = default;
    explicit MMotionBernsteinHandle(MMotionBernsteinCache* cache) : m_cache(cache) {}
    MMotionBernsteinHandle(const MMotionBernsteinHandle& other);
    MMotionBernsteinHandle& operator=(const MMotionBernsteinHandle& other);
    ~MMotionBernsteinHandle() { Release(); }

    // Acquires the table of `division` first, then releases the old one, so that setting the
    // division already held keeps the same table.
    void SetDivision(int division);
    // Gives the table back; the handle stays bound to its cache.
    void Release();

    const MMotionBernsteinTable* Table() const { return m_table; }
    MMotionBernsteinCache* Cache() const { return m_cache; }
    int Division() const { return m_table ? m_table->division : 0; }

private:
    MMotionBernsteinTable* m_table = nullptr;
    MMotionBernsteinCache* m_cache = nullptr;
};

// The Bezier patch of a meshed layer: its two tables (column and row divisions, set when the
// layer's source is resolved), the control grid in use (at first its own grid) and the values
// the mesh pass stores for carrying descendants.
struct MMotionMeshPatch {
    MMotionMeshPatch() = default;
    explicit MMotionMeshPatch(MMotionBernsteinCache* cache) : columnTable(cache), rowTable(cache) {}
    // A copy uses its own grid wherever the source used the source's own grid.
    MMotionMeshPatch(const MMotionMeshPatch& other);
    MMotionMeshPatch& operator=(const MMotionMeshPatch& other);

    MMotionBernsteinHandle columnTable;
    MMotionBernsteinHandle rowTable;
    int32_t columns = 0;
    int32_t rows = 0;
    const std::vector<MotionPoint>* gridInUse = &grid;
    std::vector<MotionPoint> grid;
    std::vector<MotionPoint> secondPoints;
    // Placement in the clip's space: A = (a b; c d), its inverse, the negated translation and the
    // control grid moved by A and the translation.
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    float inverse[4] = {};
    MotionPoint negTranslation;
    MotionControlGrid movedGrid{};
};

// P(u, v) = sum over rows r of Bv_r * (sum over columns c of Bu_c * G[r][c]), weights computed
// from u and v directly. The default grid gives (u, v).
MotionPoint MotionBezierPatchPoint(const MotionPoint* grid, float u, float v);

// The deformed grid of the patch, (m + 1) x (k + 1) points row after row, m and k the divisions
// of its column and row tables: the control points of the grid in use are first moved by
// x' = a*x + b*y + tx, y' = c*x + d*y + ty. Empty when a table is missing or the grid in use has
// fewer than 16 points.
void MotionMeshDeform(const MMotionMeshPatch& patch, std::vector<MotionPoint>* out, float a, float b, float c, float d,
                      float tx, float ty);

// The undeformed grid of a quad (corners top-left, top-right, bottom-left, bottom-right), columns
// x rows cells; counts below 1 are taken as 1.
void MotionBuildQuadGrid(const MotionPoint corners[4], int columns, int rows, std::vector<MotionPoint>* out);

// One colour per grid point from the four corner colours (0xRRGGBBAA, same corner order): the
// corners in place, the first and last columns ramped, then every row.
void MotionMeshColorGradient(const uint32_t corners[4], std::vector<uint32_t>* out, int columns, int rows);

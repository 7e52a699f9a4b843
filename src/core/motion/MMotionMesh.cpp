/*
 * Builds the shared unit-square control grid once per process, keeps Bernstein weight tables per
 * division in a reference-counted cache, and evaluates the cubic Bezier patch: one point, the
 * deformed grid, a plain bilinear quad grid and a corner colour gradient. Handles take a table
 * from a cache and give it back when they are released or destroyed. A patch holds two handles
 * (column and row) and a pointer to its grid in use. MotionMeshDeform reads both tables: it folds
 * each row's weights into four column points, then spreads them along the row. The cache's map and
 * counts change only under its mutex.
 */
#include "src/core/motion/MMotionMesh.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "src/core/motion/MotionColor.h"

namespace {
// Written only inside call_once; g_defaultGridBuilt is stored with release order so
// MotionDefaultControlGridBuilt can test it without touching the once flag.
MotionControlGrid g_defaultGrid{};
std::once_flag g_defaultGridOnce;
std::atomic<bool> g_defaultGridBuilt{false};

// ((1-t)^3, 3t(1-t)^2, 3t^2(1-t), t^3) in the order the tables are computed.
std::array<float, 4> BernsteinWeights(float t)
{
    // Example t = 0.5: s = 0.5, so the weights are 0.125, 0.375, 0.375, 0.125, summing to 1. t = 0
    // gives (1, 0, 0, 0), so an edge passes exactly through its first control point.
    const float s = 1.0f - t;
    return {s * s * s, (s * s * t) * 3.0f, (s * t * t) * 3.0f, t * t * t};
}

// Stride 1 walks a row of the row-major grid; stride 4 walks a column (points col, col+4, col+8,
// col+12), so p needs 3 * stride + 1 readable points.
MotionPoint WeightedSum(const std::array<float, 4>& w, const MotionPoint* p, int stride)
{
    MotionPoint r;
    r.x = w[0] * p[0].x + w[1] * p[stride].x + w[2] * p[2 * stride].x + w[3] * p[3 * stride].x;
    r.y = w[0] * p[0].y + w[1] * p[stride].y + w[2] * p[2 * stride].y + w[3] * p[3 * stride].y;
    return r;
}
} // namespace

void MotionBuildDefaultControlGrid()
{
    // call_once makes concurrent first calls from several managers build the grid once, and every
    // caller sees it filled.
    std::call_once(g_defaultGridOnce, [] {
        // Example i = 6: (6 & 3) / 3 = 2/3 and (6 >> 2) / 3 = 1/3, which is column 2, row 1.
        for (int i = 0; i < 16; ++i)
            g_defaultGrid[i] = {static_cast<float>(i & 3) / 3.0f, static_cast<float>(i >> 2) / 3.0f};
        g_defaultGridBuilt.store(true, std::memory_order_release);
    });
}

// Only reports whether a build has happened; it never builds.
bool MotionDefaultControlGridBuilt() { return g_defaultGridBuilt.load(std::memory_order_acquire); }

const MotionControlGrid& MotionDefaultControlGrid()
{
    // Building first means a caller that runs before any manager exists still gets the filled unit
    // grid.
    MotionBuildDefaultControlGrid();
    return g_defaultGrid;
}

MMotionBernsteinTable* MMotionBernsteinCache::Acquire(int division)
{
    // The clamp comes before the lookup, so divisions 0 and below share the table of 1 and Release
    // finds it under the same key.
    division = std::max(division, 1);
    std::lock_guard lock(m_mutex);
    auto found = m_tables.find(division);
    if (found != m_tables.end()) {
        // A table's rows are never rewritten after it is made, so callers read them without this
        // lock.
        ++found->second->references;
        return found->second.get();
    }
    auto table = std::make_unique<MMotionBernsteinTable>();
    table->division = division;
    table->references = 1;
    // division + 1 rows, one for each t: division 4 gives t = 0, 0.25, 0.5, 0.75, 1.
    table->rows.resize(static_cast<size_t>(division) + 1);
    for (int i = 0; i <= division; ++i)
        table->rows[i] = BernsteinWeights(static_cast<float>(i) / static_cast<float>(division));
    MMotionBernsteinTable* result = table.get();
    // The map owns the table; the returned raw pointer stays valid until the last Release erases
    // it.
    m_tables.emplace(division, std::move(table));
    return result;
}

void MMotionBernsteinCache::AddReference(MMotionBernsteinTable* table)
{
    std::lock_guard lock(m_mutex);
    ++table->references;
}

void MMotionBernsteinCache::Release(MMotionBernsteinTable* table)
{
    if (!table)
        return;
    std::lock_guard lock(m_mutex);
    // At zero, the entry is erased only if the map still holds this very table for its division;
    // the unique_ptr then frees it.
    if (--table->references > 0)
        return;
    auto found = m_tables.find(table->division);
    if (found != m_tables.end() && found->second.get() == table)
        m_tables.erase(found);
}

const MMotionBernsteinTable* MMotionBernsteinCache::Find(int division) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_tables.find(division);
    return found == m_tables.end() ? nullptr : found->second.get();
}

size_t MMotionBernsteinCache::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_tables.size();
}

MMotionBernsteinHandle::MMotionBernsteinHandle(const MMotionBernsteinHandle& other)
    : m_table(other.m_table),
      m_cache(other.m_cache)
{
    // The copy shares the table and takes its own reference, so each handle's destructor gives
    // back exactly one.
    if (m_table && m_cache)
        m_cache->AddReference(m_table);
}

MMotionBernsteinHandle& MMotionBernsteinHandle::operator=(const MMotionBernsteinHandle& other)
{
    // Read before the release, which would empty `other` too when it is this handle.
    MMotionBernsteinTable* const table = other.m_table;
    MMotionBernsteinCache* const cache = other.m_cache;
    // The reference is added before Release, so on self-assignment the count never reaches zero
    // and the table is never freed under this handle.
    if (table && cache)
        cache->AddReference(table);
    Release();
    m_table = table;
    m_cache = cache;
    return *this;
}

void MMotionBernsteinHandle::SetDivision(int division)
{
    // A handle with no cache never acquires a table, so Table stays null and MotionMeshDeform
    // treats it as missing.
    if (!m_cache)
        return;
    // The table held already: nothing to change (and no lock to take).
    if (m_table && m_table->division == std::max(division, 1))
        return;
    // Taking the new table before giving back the old one means that if Acquire throws, the handle
    // still holds its old table.
    MMotionBernsteinTable* table = m_cache->Acquire(division);
    Release();
    m_table = table;
}

void MMotionBernsteinHandle::Release()
{
    // m_cache is kept so a later SetDivision can acquire again.
    if (m_table && m_cache)
        m_cache->Release(m_table);
    m_table = nullptr;
}

// The members start default-initialised (handles unbound, gridInUse at the patch's own grid). The
// assignment then gives the handles their own references.
MMotionMeshPatch::MMotionMeshPatch(const MMotionMeshPatch& other) { *this = other; }

MMotionMeshPatch& MMotionMeshPatch::operator=(const MMotionMeshPatch& other)
{
    if (this == &other)
        return *this;
    columnTable = other.columnTable;
    rowTable = other.rowTable;
    columns = other.columns;
    rows = other.rows;
    grid = other.grid;
    // A grid in use that is one of the source's own lists becomes the copy's own list, never a
    // pointer into the source; any other grid is shared.
    gridInUse = other.gridInUse == &other.grid           ? &grid
                : other.gridInUse == &other.secondPoints ? &secondPoints
                                                         : other.gridInUse;
    secondPoints = other.secondPoints;
    a = other.a, b = other.b, c = other.c, d = other.d;
    std::copy(std::begin(other.inverse), std::end(other.inverse), inverse);
    negTranslation = other.negTranslation;
    movedGrid = other.movedGrid;
    return *this;
}

// The u weights reduce each row to one point, and the v weights combine the four row points. With
// the default grid, u = 0.5 and v = 0.25 give (0.5, 0.25).
MotionPoint MotionBezierPatchPoint(const MotionPoint* grid, float u, float v)
{
    const std::array<float, 4> wu = BernsteinWeights(u);
    const std::array<float, 4> wv = BernsteinWeights(v);
    MotionPoint rowPoints[4];
    for (int r = 0; r < 4; ++r)
        rowPoints[r] = WeightedSum(wu, grid + 4 * r, 1);
    return WeightedSum(wv, rowPoints, 1);
}

void MotionMeshDeform(const MMotionMeshPatch& patch, std::vector<MotionPoint>* out, float a, float b, float c, float d,
                      float tx, float ty)
{
    out->clear();
    const MMotionBernsteinTable* columnTable = patch.columnTable.Table();
    const MMotionBernsteinTable* rowTable = patch.rowTable.Table();
    // Returns with out empty, because it was cleared above.
    if (!columnTable || !rowTable || !patch.gridInUse || patch.gridInUse->size() < 16)
        return;
    MotionPoint moved[16];
    for (int i = 0; i < 16; ++i) {
        const MotionPoint p = (*patch.gridInUse)[i];
        // Only the 16 control points are moved. The weights sum to 1, so this equals moving every
        // output point, at a fraction of the work.
        moved[i] = {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
    }
    const int m = columnTable->division;
    const int k = rowTable->division;
    // Example m = 4, k = 2: 15 points, row j = 0 first with i = 0..4.
    out->reserve(static_cast<size_t>(m + 1) * static_cast<size_t>(k + 1));
    for (int j = 0; j <= k; ++j) {
        // The row weights folded into four column points, so each grid point costs four sums.
        MotionPoint columnPoints[4];
        for (int col = 0; col < 4; ++col)
            columnPoints[col] = WeightedSum(rowTable->rows[j], moved + col, 4);
        for (int i = 0; i <= m; ++i)
            out->push_back(WeightedSum(columnTable->rows[i], columnPoints, 1));
    }
}

void MotionBuildQuadGrid(const MotionPoint corners[4], int columns, int rows, std::vector<MotionPoint>* out)
{
    const int m = std::max(columns, 1);
    const int k = std::max(rows, 1);
    const float stepS = 1.0f / static_cast<float>(m);
    const float stepT = 1.0f / static_cast<float>(k);
    out->clear();
    out->reserve(static_cast<size_t>(m + 1) * static_cast<size_t>(k + 1));
    for (int j = 0; j <= k; ++j) {
        const float t = static_cast<float>(j) * stepT;
        // The left edge runs from corner 0 to corner 2 and the right edge from corner 1 to corner
        // 3, each at t. Each row then blends between them. Example: columns 2, rows 1, j = 0 gives
        // points at s = 0, 0.5, 1 along the top edge.
        const MotionPoint left{corners[0].x * (1.0f - t) + corners[2].x * t,
                               corners[0].y * (1.0f - t) + corners[2].y * t};
        const MotionPoint right{corners[1].x * (1.0f - t) + corners[3].x * t,
                                corners[1].y * (1.0f - t) + corners[3].y * t};
        for (int i = 0; i <= m; ++i) {
            const float s = static_cast<float>(i) * stepS;
            out->push_back({left.x * (1.0f - s) + right.x * s, left.y * (1.0f - s) + right.y * s});
        }
    }
}

void MotionMeshColorGradient(const uint32_t corners[4], std::vector<uint32_t>* out, int columns, int rows)
{
    const int w = std::max(columns, 1) + 1;
    const int h = std::max(rows, 1) + 1;
    out->assign(static_cast<size_t>(w) * static_cast<size_t>(h), corners[0]);
    // Equal corners need nothing more, because assign already filled every point.
    if (corners[0] == corners[1] && corners[0] == corners[2] && corners[0] == corners[3])
        return;
    uint32_t* c = out->data();
    // Example w = 3, h = 2: the corners sit at indices 0, 2, 3 and 5.
    c[w - 1] = corners[1];
    c[(h - 1) * w] = corners[2];
    c[w * h - 1] = corners[3];
    // The two side columns, stride w, are ramped first. Each row's ramp needs both of its ends,
    // and the column ramps fill those ends.
    MotionColorRamp(c, h, w);
    MotionColorRamp(c + w - 1, h, w);
    for (int j = 0; j < h; ++j)
        MotionColorRamp(c + j * w, w, 1);
}

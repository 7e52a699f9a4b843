// Affine layers: the per-frame matrix rebuild of 2,000 linked layers, all dirty, without script
// hooks of their own (the class's native "calcMatrix"/"calcImageMatrix" still go through the
// hook look-up and call), against the same matrix work on plain 4x4 float arrays; and one depth
// sort of 2,000 layers against std::stable_sort of their keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bind/core/layer/AffineLayerManager.h"
#include "bind/core/layer/SQAffineLayer.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/value/SQAffineMatrix.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

// The script builds 2000 layers too, and the constructor reads indices 0 to kLayers - 1 back from
// ::layers.
constexpr int kLayers = 2000;

// A tree of kLayers affine layers (each linked to layer (i - 1) / 4), placed with a position,
// a rotation, a zoom and a depth; the natives in construction order.
struct AffineTree {
    std::unique_ptr<ScriptHost> host;
    // Raw pointers to objects the script array holds; they stay valid only until the destructor
    // drops ::layers.
    std::vector<SQAffineLayer*> layers;

    AffineTree()
    {
        host = std::make_unique<ScriptHost>(false);
        // Both classes are registered before Run, so that AffineLayer() resolves when the script
        // runs.
        SQAffineMatrix::Register(sqobject::GetVM());
        SQAffineLayer::Register(sqobject::GetVM());
        // Layer i links to (i - 1) / 4, so layer 0 is the root and each layer has at most four
        // children: layers 1 to 4 link to 0 and layers 5 to 8 link to 1.
        host->Run(
            "::layers <- [];"
            "for (local i = 0; i < 2000; i++) {"
            "  local l = AffineLayer(); l.setXpos(i % 50); l.setYpos(i % 13); l.setRotate((i % 7) * 10);"
            "  l.setZoom(100 + i % 3); l.setZpos(i % 17); l.setOrder(i % 5);"
            "  if (i > 0) l.setLink(::layers[(i - 1) / 4]);"
            "  ::layers.append(l);"
            "}");
        // Stack: root table, then the array; each pass pushes the index, sq_get swaps it for the
        // element, and popping one leaves the array on top.
        HSQUIRRELVM v = sqobject::GetVM();
        sq_pushroottable(v);
        sq_pushstring(v, "layers", -1);
        sq_get(v, -2);
        for (int i = 0; i < kLayers; ++i) {
            sq_pushinteger(v, i);
            sq_get(v, -2);
            layers.push_back(SQAffineLayer::FromValue(v, -1));
            sq_pop(v, 1);
        }
        // Removes the array and the root table, leaving the stack as it was.
        sq_pop(v, 2);
    }
    ~AffineTree()
    {
        // The script's references go before the host does, so the layers are released while their
        // VM still exists.
        host->Run("::layers <- null;");
        host.reset();
    }
};

void BM_AffineLayersDirtyUpdate(benchmark::State& state)
{
    AffineTree tree;
    for (auto _ : state) {
        // Called on the root only; then every layer's Update runs in construction order, parents
        // before children.
        tree.layers[0]->updateAffine(); // the whole tree
        for (SQAffineLayer* layer : tree.layers)
            layer->Update();
    }
    // Keeps the last layer's result alive, so the work is not optimised away.
    benchmark::DoNotOptimize(tree.layers.back()->inverse[4]);
    state.SetItemsProcessed(state.iterations() * kLayers);
}
BENCHMARK(BM_AffineLayersDirtyUpdate)->Unit(benchmark::kMicrosecond);

// The same steps on plain arrays: origin, parent position, position, rotation and zoom about
// the centre, then decomposition, inverse and scale.
struct PlainLayer {
    float xpos, ypos, rotate, zoom;
    int parent;
    float out[8];
};

// Right-multiplies m by a translation: each row's column 3 gains column 0 times x plus column 1
// times y, so the identity with (3, 2) gets row 0 at 3 and row 1 at 2.
void MulTranslate(float (&m)[4][4], float x, float y)
{
    for (auto& row : m)
        row[3] += row[0] * x + row[1] * y;
}

void BM_PlainMatrixBaseline(benchmark::State& state)
{
    std::vector<PlainLayer> layers(kLayers);
    // The zoom percentage becomes a factor (101 becomes 1.01), and the root's parent is -1.
    for (int i = 0; i < kLayers; ++i)
        layers[i] = {static_cast<float>(i % 50),       static_cast<float>(i % 13),
                     static_cast<float>((i % 7) * 10), (100.0f + static_cast<float>(i % 3)) / 100.0f,
                     i > 0 ? (i - 1) / 4 : -1,         {}};
    for (auto _ : state) {
        for (PlainLayer& l : layers) {
            float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
            // Only the direct parent's position is added here, not its whole chain.
            if (l.parent >= 0)
                MulTranslate(m, layers[l.parent].xpos, layers[l.parent].ypos);
            MulTranslate(m, l.xpos, l.ypos);
            // Zero rotation is skipped; that is one layer in seven (i % 7 == 0).
            if (l.rotate != 0.0f) {
                const float rad = l.rotate * 3.1415927f * 2.0f / 360.0f;
                const float c = static_cast<float>(std::cos(static_cast<double>(rad)));
                const float s = static_cast<float>(std::sin(static_cast<double>(rad)));
                // Right-multiplies by a rotation in rows 0 to 2. The angle is converted to radians
                // first, so 10 degrees gives about 0.1745.
                for (int r = 0; r < 3; ++r) {
                    const float c0 = m[r][0], c1 = m[r][1];
                    m[r][0] = c0 * c + c1 * s;
                    m[r][1] = c1 * c - c0 * s;
                }
            }
            if (l.zoom != 1.0f)
                for (int r = 0; r < 3; ++r) {
                    m[r][0] *= l.zoom;
                    m[r][1] *= l.zoom;
                }
            // layer is the identity, so product equals m, but the full 4x4 multiply is kept so its
            // cost is counted.
            float layer[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
            float product[4][4];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    product[r][c] =
                        layer[r][0] * m[0][c] + layer[r][1] * m[1][c] + layer[r][2] * m[2][c] + layer[r][3] * m[3][c];
            // Images of the origin (tx, ty) and of the unit x and y points, after the w divide,
            // give the axis vectors (ax, ay) and (bx, by).
            const float tx = product[0][3] / product[3][3], ty = product[1][3] / product[3][3];
            const float ax = (product[0][0] + product[0][3]) / (product[3][0] + product[3][3]) - tx;
            const float ay = (product[1][0] + product[1][3]) / (product[3][0] + product[3][3]) - ty;
            const float bx = (product[0][1] + product[0][3]) / (product[3][1] + product[3][3]) - tx;
            const float by = (product[1][1] + product[1][3]) / (product[3][1] + product[3][3]) - ty;
            // 2x2 determinant; out[0..5] is the inverse affine map. Zoom is at least 1 here, so
            // det is never zero.
            const float det = by * ax - bx * ay;
            l.out[0] = by / det;
            l.out[1] = -ay / det;
            l.out[2] = -bx / det;
            l.out[3] = ax / det;
            l.out[4] = (bx * ty - by * tx) / det;
            l.out[5] = (ay * tx - ax * ty) / det;
            // Rotating back by the x axis's angle leaves out[6] as the x axis length and out[7] as
            // the y scale.
            const float angle = std::atan2(ay, ax);
            l.out[6] = ax * std::cos(-angle) - ay * std::sin(-angle);
            l.out[7] = by * std::cos(-angle) + bx * std::sin(-angle);
        }
        // Forces the stores to out to be kept.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(layers.back().out[4]);
    state.SetItemsProcessed(state.iterations() * kLayers);
}
BENCHMARK(BM_PlainMatrixBaseline)->Unit(benchmark::kMicrosecond);

void BM_AffineDepthSort(benchmark::State& state)
{
    AffineTree tree;
    std::mt19937 random(7);
    // Pointers only, so the shuffle reorders them without touching the script objects; seed 7
    // gives the same order on every run.
    std::vector<SQAffineLayer*> shuffled = tree.layers;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (auto _ : state) {
        // A fresh copy each iteration, so every sort starts from the shuffled order and never from
        // an already sorted list; the copy is inside the timed loop.
        std::vector<SQAffineLayer*> list = shuffled;
        AffineLayerManager::SortByDepth(list);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kLayers);
}
BENCHMARK(BM_AffineDepthSort)->Unit(benchmark::kMicrosecond);

void BM_StableSortKeysBaseline(benchmark::State& state)
{
    AffineTree tree;
    std::mt19937 random(7);
    std::vector<float> keys;
    // One key per layer, taken once before timing, so the baseline sorts the same keys without
    // calling into the layers.
    for (SQAffineLayer* layer : tree.layers)
        keys.push_back(layer->DepthKey());
    std::shuffle(keys.begin(), keys.end(), random);
    for (auto _ : state) {
        std::vector<float> list = keys;
        // Greater-than gives descending keys, and stable_sort keeps equal keys in input order;
        // with depths 0 to 16 and orders 0 to 4 repeating, many keys tie.
        std::stable_sort(list.begin(), list.end(), [](float a, float b) { return a > b; });
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kLayers);
}
BENCHMARK(BM_StableSortKeysBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

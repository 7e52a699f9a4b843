// Advancing and evaluating N players of 30 layers (easing, paths, variables, one mesh layer) for
// one frame at a fixed step, on the main thread and on the worker pool with private caches,
// against a plain loop doing the same count of key-frame lerps and 2 x 2 matrix compositions;
// then the same frames with the draw list built and drawn by a motion plane on the fake device
// (sorting, state changes, quads and strips), against the evaluation alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/task/MTask.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/task/MThreadPool.h"
#include "src/win/platform/MLinuxPlatform.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/motion/MotionEvalFixture.h"

namespace {

constexpr int kLayers = 30;

class PoolPlayer : public MThreadTask {
public:
    explicit PoolPlayer(MMotionManager* host, bool privateCaches) : player(host, "c")
    {
        if (privateCaches)
            player.SetPrivateCaches();
        player.Nodes()[0].script.visible = true;
        player.Play("eval", 0);
    }
    void ThreadRun() override { player.Progress(1.0f); }
    MMotionPlayer player;
};

MotionPlayerScene& Scene()
{
    static MotionPlayerScene scene(MotionEvalDocument(kLayers));
    return scene;
}

std::vector<std::unique_ptr<PoolPlayer>> MakePlayers(int count, bool privateCaches)
{
    std::vector<std::unique_ptr<PoolPlayer>> players;
    for (int i = 0; i < count; ++i) {
        players.push_back(std::make_unique<PoolPlayer>(&Scene().host, privateCaches));
        // Spread the players over the clip.
        players.back()->player.SetTickCount(static_cast<float>(i % 60));
    }
    return players;
}

void MainThread(benchmark::State& state)
{
    auto players = MakePlayers(static_cast<int>(state.range(0)), false);
    for (auto _ : state)
        for (auto& p : players)
            p->player.Progress(1.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

void WorkerPool(benchmark::State& state)
{
    static const bool installed = (InstallLinuxPlatform(), true); // one worker per processor
    (void)installed;
    auto players = MakePlayers(static_cast<int>(state.range(0)), true);
    MThreadPool& pool = MThreadPool::Instance();
    state.counters["workers"] = static_cast<double>(pool.GetWorkerCount());
    for (auto _ : state) {
        for (auto& p : players)
            p->QueueOnPool();
        pool.RunAll();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

// A display over the fake device and a plane whose slot 0 (the slot the test host gives the
// fixture's source) holds a texture of the device.
struct DrawTarget {
    DrawTarget()
        : display(0, config, [](MDisplay& d) {
              return std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
          })
    {
        auto texture = std::make_unique<MPSBTexture>();
        texture->width = 512, texture->height = 1024;
        texture->texture = display.GetDevice()->CreateTexture(512, 1024, D3DFMT_A8R8G8B8, false, 1);
        texture->cached = false;
        plane.AddTexture(texture.release());
    }
    // Hands the frame's items to the plane, which sorts and draws them; the fake device keeps
    // nothing from frame to frame.
    void Draw()
    {
        plane.DrawItems().swap(Scene().host.DrawItems());
        plane.Draw(0);
        auto* device = static_cast<MFakeDisplayDevice*>(display.GetDevice());
        drawn += device->texturedQuads.size() + device->strips.size();
        device->texturedQuads.clear();
        device->strips.clear();
        device->binds.clear();
        device->maskLog.clear();
    }
    MDisplayConfig config;
    MDisplay display;
    MMotionLayer plane;
    size_t drawn = 0;
};

void MainThreadDraw(benchmark::State& state)
{
    DrawTarget target;
    auto players = MakePlayers(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        for (auto& p : players)
            p->player.Progress(1.0f);
        for (auto& p : players)
            p->player.BuildDrawList(p->player.ColorWeight(), nullptr);
        target.Draw();
    }
    state.counters["draws/frame"] = static_cast<double>(target.drawn) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

// The draw alone: the players stand at one frame, their lists are built and drawn again.
void DrawOnly(benchmark::State& state)
{
    DrawTarget target;
    auto players = MakePlayers(static_cast<int>(state.range(0)), false);
    for (auto& p : players)
        p->player.Progress(1.0f);
    for (auto _ : state) {
        for (auto& p : players)
            p->player.BuildDrawList(p->player.ColorWeight(), nullptr);
        target.Draw();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

void WorkerPoolDraw(benchmark::State& state)
{
    static const bool installed = (InstallLinuxPlatform(), true);
    (void)installed;
    DrawTarget target;
    auto players = MakePlayers(static_cast<int>(state.range(0)), true);
    MThreadPool& pool = MThreadPool::Instance();
    for (auto _ : state) {
        for (auto& p : players)
            p->QueueOnPool();
        pool.RunAll();
        for (auto& p : players)
            p->player.BuildDrawList(p->player.ColorWeight(), nullptr);
        target.Draw();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

// Per layer: eight eased lerps of key-frame values and one 2 x 2 matrix composition.
void Baseline(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0)) * kLayers;
    std::vector<float> from(count * 8), to(count * 8), out(count * 8);
    std::vector<float> matrices(count * 4 + 4, 1.0f);
    for (size_t i = 0; i < from.size(); ++i) {
        from[i] = static_cast<float>(i % 17);
        to[i] = static_cast<float>(i % 23);
    }
    float u = 0.0f;
    for (auto _ : state) {
        u = u >= 1.0f ? 0.0f : u + 1.0f / 60.0f;
        const float e = u * u * (3.0f - 2.0f * u);
        for (int i = 0; i < count * 8; ++i)
            out[i] = from[i] * (1.0f - e) + to[i] * e;
        for (int i = 0; i < count; ++i) {
            const float* a = &matrices[i * 4];
            float* b = &matrices[i * 4 + 4];
            const float m00 = a[0] * out[i * 8] + a[1] * out[i * 8 + 2];
            const float m01 = a[0] * out[i * 8 + 1] + a[1] * out[i * 8 + 3];
            const float m10 = a[2] * out[i * 8] + a[3] * out[i * 8 + 2];
            const float m11 = a[2] * out[i * 8 + 1] + a[3] * out[i * 8 + 3];
            b[0] = m00, b[1] = m01, b[2] = m10, b[3] = m11;
        }
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(MainThread)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(WorkerPool)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Baseline)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(MainThreadDraw)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawOnly)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(WorkerPoolDraw)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();

// Setting up a clip (its layers read, and counted before they are made), and a particle layer's
// frames at a steady 10 particles a frame. Advancing and evaluating N players of 30 layers (easing, paths, variables, one mesh layer) for
// one frame at a fixed step, on the main thread and on the worker pool, against a plain loop
// doing the same count of key-frame lerps and 2 x 2 matrix compositions; then the same frames
// with the draw list built and drawn by a motion plane on the fake device (sorting, state
// changes, quads and strips), against the evaluation alone.
//
// PoolSpeedUp/N/D times frames of evaluation (D = 0) or evaluation + draw list (D = 1) of one set
// of N players, run inline (the multithread flag off) and on the pool in turn. A game has one set
// of players and runs it one way or the other, so both ways are timed on the same players, which
// lie in memory as they lie for a game, and each way finds the caches as its own previous frame
// left them: the set runs blocks of kBlockFrames frames one way, then the other, and the first
// frame of a block (where the data moves between the processors' caches as it never does in a
// game that keeps to one way) is run but not timed. The timed frames of both ways cover the same
// times of the clip (it loops over 60 frames; the ways change every 4). Two sets, one per way,
// would be unfair: held at once they take twice the cache a game needs, so each evicts the other
// and the cost grows faster than N; and two sets of players differ slightly in where their data
// lies. Alternating blocks also lets both ways see the same load of a shared machine. It prints
// the speed-up of the pool, the CPUs it kept busy (process CPU time over wall time) and its CPU
// time against the inline frames', and after the run a table of them per N with
// cost(N)/cost(N/2) of both ways. Run it on the cores to compare, e.g. `taskset -c 2,3`;
// MOTION_BENCH_INLINE_US=n sets the pool's inline threshold (microseconds) to try another than
// the default.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/task/MTask.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/task/MThreadPool.h"
#include "src/win/platform/MLinuxPlatform.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/motion/MotionEvalFixture.h"

namespace {

constexpr int kLayers = 30;

MotionPlayerScene& Scene()
{
    static MotionPlayerScene scene(MotionEvalDocument(kLayers));
    return scene;
}

// Motion tasks (the host's frame step is 1), on the worker pool or not, drawn or hidden.
std::vector<std::unique_ptr<MMotion>> MakePlayers(int count, bool onPool = true, bool drawn = true)
{
    std::vector<std::unique_ptr<MMotion>> players;
    for (int i = 0; i < count; ++i) {
        auto motion = std::make_unique<MMotion>(&Scene().host, "c");
        motion->Nodes()[0].script.visible = true;
        motion->Play("eval", 0);
        motion->SetMultiThread(onPool);
        motion->hidden = !drawn;
        // Spread the players over the clip.
        motion->SetTickCount(static_cast<float>(i % 60));
        players.push_back(std::move(motion));
    }
    return players;
}

// One frame of the tasks as the main loop runs it: each task's update (queued on the pool when
// flagged), the pool's join, then the draw of those shown, which fills the host's list.
void RunFrame(std::vector<std::unique_ptr<MMotion>>& players)
{
    for (auto& p : players)
        MTask::Run(*p);
    MThreadPool::Instance().RunAll();
    for (auto& p : players)
        if (!p->hidden)
            p->Draw(0);
}

void MainThread(benchmark::State& state)
{
    auto players = MakePlayers(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (auto& p : players)
            p->Progress(1.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

void WorkerPool(benchmark::State& state)
{
    static const bool installed = (InstallLinuxPlatform(), true); // one worker per processor
    (void)installed;
    auto players = MakePlayers(static_cast<int>(state.range(0)), true, false);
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
    auto players = MakePlayers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (auto& p : players)
            p->Progress(1.0f);
        for (auto& p : players)
            p->BuildDrawList(p->ColorWeight(), nullptr);
        target.Draw();
    }
    state.counters["draws/frame"] = static_cast<double>(target.drawn) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

// The draw alone: the players stand at one frame, their lists are built and drawn again.
void DrawOnly(benchmark::State& state)
{
    DrawTarget target;
    auto players = MakePlayers(static_cast<int>(state.range(0)));
    for (auto& p : players)
        p->Progress(1.0f);
    for (auto _ : state) {
        for (auto& p : players)
            p->BuildDrawList(p->ColorWeight(), nullptr);
        target.Draw();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

void WorkerPoolDraw(benchmark::State& state)
{
    static const bool installed = (InstallLinuxPlatform(), true);
    (void)installed;
    DrawTarget target;
    auto players = MakePlayers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        RunFrame(players);
        target.Draw();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLayers);
}

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SpeedUp {
    double inlineWall = 0, poolWall = 0, inlineCpu = 0, poolCpu = 0;
    int64_t frames = 0;
};
// By (draw list built, N).
std::map<std::pair<int64_t, int64_t>, SpeedUp>& SpeedUps()
{
    static std::map<std::pair<int64_t, int64_t>, SpeedUp> results;
    return results;
}

// Frames a set runs one way (inline or on the pool) before it runs as many the other way; the
// first of each block is not timed.
constexpr int kBlockFrames = 4;

// Evaluation (hidden tasks) or evaluation + draw list (shown tasks) of N motion tasks for one
// frame: inline on this thread (the multithread flag off), and on the pool (which runs the jobs
// inline itself when it judges them too cheap to share out). Either way a shown task fills its
// draw items in its update and its draw hands them to the host's list, emptied after each frame
// as a plane's draw would.
void PoolSpeedUp(benchmark::State& state)
{
    static const bool installed = (InstallLinuxPlatform(), true);
    (void)installed;
    const int count = static_cast<int>(state.range(0));
    const bool drawList = state.range(1) != 0;
    auto players = MakePlayers(count, true, drawList);
    std::vector<MMotionDrawItem*>& items = Scene().host.DrawItems();
    SpeedUp total;
    for (auto _ : state) {
        for (const bool onPool : {false, true}) {
            for (auto& p : players)
                p->SetMultiThread(onPool);
            RunFrame(players);
            items.clear();
            double& wallTotal = onPool ? total.poolWall : total.inlineWall;
            double& cpuTotal = onPool ? total.poolCpu : total.inlineCpu;
            for (int f = 1; f < kBlockFrames; ++f) {
                // The process's CPU clock is a system call: read outside the wall clock's window.
                const double cpu = ProcessSeconds(), wall = WallSeconds();
                RunFrame(players);
                items.clear();
                const double wallEnd = WallSeconds();
                wallTotal += wallEnd - wall, cpuTotal += ProcessSeconds() - cpu;
            }
        }
        total.frames += kBlockFrames - 1;
    }
    const double frames = static_cast<double>(total.frames);
    state.counters["inline_us"] = total.inlineWall / frames * 1e6;
    state.counters["pool_us"] = total.poolWall / frames * 1e6;
    state.counters["speedup"] = total.inlineWall / total.poolWall;
    state.counters["pool_cpus"] = total.poolCpu / total.poolWall;
    state.counters["pool_cpu/inline_cpu"] = total.poolCpu / total.inlineCpu;
    SpeedUps()[{state.range(1), state.range(0)}] = total;
}

void PrintSpeedUps()
{
    if (SpeedUps().empty())
        return;
    std::printf(
        "\nPool against inline (wall time per frame; CPUs = process CPU time / wall time; cost(N)/cost(N/2)\n"
        "of the inline and the pool frames)\n"
        "%-22s %6s %12s %12s %9s %6s %18s %13s %11s\n",
        "work", "N", "inline us", "pool us", "speed-up", "CPUs", "pool CPU / inline", "inline scale", "pool scale");
    for (const auto& [key, r] : SpeedUps()) {
        const auto [drawList, n] = key;
        const double frames = static_cast<double>(r.frames);
        const auto half = SpeedUps().find({drawList, n / 2});
        char inlineScale[32] = "", poolScale[32] = "";
        if (n % 2 == 0 && half != SpeedUps().end()) {
            const double halfFrames = static_cast<double>(half->second.frames);
            std::snprintf(inlineScale, sizeof inlineScale, "%.2f",
                          (r.inlineWall / frames) / (half->second.inlineWall / halfFrames));
            std::snprintf(poolScale, sizeof poolScale, "%.2f",
                          (r.poolWall / frames) / (half->second.poolWall / halfFrames));
        }
        std::printf("%-22s %6lld %12.1f %12.1f %9.2f %6.2f %18.2f %13s %11s\n",
                    drawList ? "evaluation + draw list" : "evaluation", static_cast<long long>(n),
                    r.inlineWall / frames * 1e6, r.poolWall / frames * 1e6, r.inlineWall / r.poolWall,
                    r.poolCpu / r.poolWall, r.poolCpu / r.inlineCpu, inlineScale, poolScale);
    }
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

// A clip set up on a player again and again: its layers read and their nested parts counted
// first (the 30 layers of the evaluated clip).
void SetUpClip(benchmark::State& state)
{
    MMotionPlayer player(&Scene().host, "c");
    for (auto _ : state)
        Scene().SetUp(player, "c", "eval");
    state.SetItemsProcessed(state.iterations());
}

// A particle layer emitting 10 particles a frame (600 per 60 frames), each a player of a looping
// one-layer motion, kept to the newest 100: a frame makes 10, lets 10 go and steps 100.
MotionPlayerScene& ParticleScene()
{
    static MotionPlayerScene scene(MotionDocumentJson(
        {{"c",
          {{"emit", MotionClipJson({{"emit",
                                     4,
                                     {{"frameList", MotionJsonList({MotionFrameJson(
                                                        0, 2, 0x100000,
                                                        "\"prt\": {\"mask\": 3, \"trigger\": 0, \"fmin\": 600, "
                                                        "\"fmax\": 600}")})},
                                      {"particleMotionList", "[[\"c\", \"p\"]]"},
                                      {"particleMaxNum", "100"},
                                      {"particle", "1"}}}},
                                   {{"lastTime", "1000000"}})},
           {"p", MotionClipJson({{"dot",
                                  0,
                                  {{"frameList", MotionJsonList({MotionFrameJson(0, 2, 0x2,
                                                                                 "\"src\": "
                                                                                 "\"src\", \"icon\": "
                                                                                 "\"a\", \"coord\": "
                                                                                 "[0, 0, 0]")})}}}},
                                {{"lastTime", "60"}, {"loopTime", "0"}})}}}}));
    return scene;
}

void Particles(benchmark::State& state)
{
    MMotionPlayer player(&ParticleScene().host, "c");
    player.Nodes()[0].script.visible = true;
    player.Play("emit", 0);
    for (int frame = 0; frame < 30; ++frame)
        player.Progress(1.0f);
    for (auto _ : state)
        player.Progress(1.0f);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(SetUpClip)->Unit(benchmark::kMicrosecond);
BENCHMARK(Particles)->Unit(benchmark::kMicrosecond);
BENCHMARK(MainThread)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(WorkerPool)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Baseline)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(MainThreadDraw)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawOnly)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(WorkerPoolDraw)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PoolSpeedUp)
    ->ArgsProduct({{1, 2, 4, 8, 16, 25, 50, 100, 200, 400}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    if (const char* threshold = std::getenv("MOTION_BENCH_INLINE_US")) {
        InstallLinuxPlatform();
        MThreadPool::Instance().SetInlineThreshold(static_cast<uint32_t>(std::strtoul(threshold, nullptr, 10)));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSpeedUps();
    return 0;
}

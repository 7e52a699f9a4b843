// Costs of the per-frame machinery: one frame over a large task tree, and one worker-pool join.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "src/core/task/MLooper.h"
#include "src/core/task/MProcess.h"
#include "src/core/task/MThreadPool.h"
#include "src/win/platform/MLinuxPlatform.h"

namespace {

class Trivial : public MTask {
public:
    explicit Trivial(uint64_t& counter) : m_counter(counter) {}
    void Update() override { ++m_counter; }

private:
    uint64_t& m_counter;
};

// A root that never ends, holding the tree.
class Root : public MProcess {};

void SetTaskCounters(benchmark::State& state, int64_t tasks)
{
    state.SetItemsProcessed(state.iterations() * tasks);
    state.counters["per_task"] = benchmark::Counter(
        static_cast<double>(tasks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One whole frame (hooks, update, join, draw, sync without pacing) over a flat set of tasks.
void BM_FrameFlatTree(benchmark::State& state)
{
    InstallLinuxPlatform();
    const int64_t tasks = state.range(0);
    uint64_t counter = 0;
    MLooper looper;
    auto* root = new Root;
    for (int64_t i = 0; i < tasks; ++i)
        root->AppendChild(new Trivial(counter));
    looper.Begin(root);
    for (auto _ : state)
        looper.RunFrame();
    benchmark::DoNotOptimize(counter);
    SetTaskCounters(state, tasks);
}
BENCHMARK(BM_FrameFlatTree)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same number of tasks as 1,000 processes of 100 children each (two levels of sets).
void BM_FrameNestedTree(benchmark::State& state)
{
    InstallLinuxPlatform();
    const int64_t tasks = state.range(0);
    uint64_t counter = 0;
    MLooper looper;
    auto* root = new Root;
    for (int64_t p = 0; p < tasks / 100; ++p) {
        auto* process = new Root;
        for (int i = 0; i < 100; ++i)
            process->AppendChild(new Trivial(counter));
        root->AppendChild(process);
    }
    looper.Begin(root);
    for (auto _ : state)
        looper.RunFrame();
    benchmark::DoNotOptimize(counter);
    SetTaskCounters(state, tasks);
}
BENCHMARK(BM_FrameNestedTree)->Arg(100000)->Unit(benchmark::kMicrosecond);

class SmallJob : public MTask {
public:
    explicit SmallJob(int work) : m_work(work) { runOnPool = true; }
    void Update() override
    {
        uint32_t x = m_seed;
        for (int i = 0; i < m_work; ++i)
            x = x * 1664525u + 1013904223u;
        m_seed = x;
    }

private:
    int m_work;
    uint32_t m_seed = 1;
};

// Queue and join `range(0)` jobs of `range(1)` generator steps each on the worker pool.
void BM_PoolJoin(benchmark::State& state)
{
    InstallLinuxPlatform();
    const int64_t jobs = state.range(0);
    std::vector<std::unique_ptr<SmallJob>> tasks;
    for (int64_t i = 0; i < jobs; ++i)
        tasks.push_back(std::make_unique<SmallJob>(static_cast<int>(state.range(1))));
    MThreadPool& pool = MThreadPool::Instance();
    // The workers' join itself, which the pool would skip for jobs this cheap.
    const uint32_t threshold = pool.GetInlineThreshold();
    pool.SetInlineThreshold(0);
    for (auto _ : state) {
        for (auto& task : tasks)
            task->QueueOnPool();
        pool.RunAll();
    }
    pool.SetInlineThreshold(threshold);
    state.counters["workers"] = static_cast<double>(pool.GetWorkerCount());
    state.counters["per_job"] = benchmark::Counter(
        static_cast<double>(jobs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoolJoin)->Args({1000, 0})->Args({1000, 200})->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same small jobs run inline on the calling thread, the baseline for the join's overhead.
void BM_InlineJobs(benchmark::State& state)
{
    const int64_t jobs = state.range(0);
    std::vector<std::unique_ptr<SmallJob>> tasks;
    for (int64_t i = 0; i < jobs; ++i)
        tasks.push_back(std::make_unique<SmallJob>(static_cast<int>(state.range(1))));
    for (auto _ : state) {
        for (auto& task : tasks)
            task->Update();
        benchmark::ClobberMemory();
    }
    state.counters["per_job"] = benchmark::Counter(
        static_cast<double>(jobs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InlineJobs)->Args({1000, 0})->Args({1000, 200})->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

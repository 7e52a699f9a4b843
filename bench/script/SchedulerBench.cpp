// The script scheduler with many threads, for n = 1,000, 4,000 and 16,000:
// - a frame in which each of the n threads resumes and waits again (`wait(0)`), the script
//   driver's whole update;
// - forking n threads from one script call.
// Each prints its cost per thread, which stays flat as n grows when the scheduler's work for one
// thread does not depend on the number of threads, and its growth over 1,000 threads. Each
// waiting thread holds a coroutine stack of its own (16 KiB) and a few more blocks, so thousands
// of them outgrow the processor's caches and address translation, and cost up to about 3 times
// as much each on a busy machine; a walk over every thread for each thread's wait or fork makes
// the cost per thread grow as the count does (about 4 times at 4,000, 16 times at 16,000). At
// 16,000 a growth above half the count's ratio, 8, fails the run. Beside the frames, Lua 5.4
// resuming as many coroutines that yield again (the lua5.4 program, when installed): what a bare
// round of coroutines costs.
//   build/rel/bench/script/scheduler_bench
#include "tests/host/ScriptHostHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Seconds Lua 5.4 takes for one round over `threads` coroutines that each yield again, the best
// of five timed runs of 50 rounds; 0 without lua5.4.
double LuaRoundSeconds(int threads)
{
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("orvek-scheduler-bench-" + std::to_string(getpid()) + ".lua");
    std::ofstream(script) << R"(
local n, rounds = tonumber(arg[1]), tonumber(arg[2])
local list = {}
for i = 1, n do
  list[i] = coroutine.create(function() while true do coroutine.yield(0) end end)
end
local best = math.huge
for run = 1, 5 do
  local start = os.clock()
  for r = 1, rounds do
    for i = 1, n do coroutine.resume(list[i]) end
  end
  best = math.min(best, (os.clock() - start) / rounds)
end
print(string.format("%.9f", best))
)";
    const std::string command = "lua5.4 " + script.string() + " " + std::to_string(threads) + " 50 2>/dev/null";
    double seconds = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0;
        pclose(pipe);
    }
    std::filesystem::remove(script);
    return seconds;
}

// Times what each iteration runs in `timed` (manual time; `after` runs untimed), then sets the
// counters: the cost per thread and, for a larger count, its growth over that of the smallest
// count measured before it under the same `name`; from 8 times the smallest count on, a growth
// above half the counts' ratio fails the run.
template <class Timed, class After>
void RunTimed(benchmark::State& state, const std::string& name, int threads, const Timed& timed, const After& after)
{
    static std::map<std::string, std::pair<int, double>> smallest; // by name: count, seconds per thread
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        timed();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        after();
    }
    const double perThread = total / static_cast<double>(state.iterations()) / threads;
    state.counters["per_thread_us"] = perThread * 1e6;
    const auto known = smallest.find(name);
    if (known == smallest.end() || known->second.first >= threads) {
        smallest[name] = {threads, perThread};
        return;
    }
    const double growth = perThread / known->second.second;
    state.counters["growth"] = growth;
    const double countRatio = static_cast<double>(threads) / known->second.first;
    if (countRatio >= 8 && growth > countRatio / 2) {
        // The error hides the counters: the figures go to the log.
        fprintf(stderr, "scheduler_bench: %s of %d threads: %.3f us per thread, %.2f times that of %d threads\n",
                name.c_str(), threads, perThread * 1e6, growth, known->second.first);
        state.SkipWithError("the cost per thread grows with the number of threads");
    }
}

// Keeps freed memory in the process, as a game's warm heap does: without it, each iteration's
// threads would first fault in the pages the previous ones gave back.
void KeepFreedMemory()
{
    static const bool kept = [] {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)kept;
}

std::unique_ptr<ScriptHost> HostWithWaitingThreads(int threads)
{
    auto host = std::make_unique<ScriptHost>(false);
    const std::string error = host->Run("for (local i = 0; i < " + std::to_string(threads) +
                                        "; i++) fork(function() { while (true) wait(0); });");
    if (!error.empty()) {
        fprintf(stderr, "scheduler_bench: %s\n", error.c_str());
        std::exit(1);
    }
    host->Frames(2); // every thread has started and waits
    return host;
}

// One frame: every thread resumes from its wait and waits again.
void BM_FrameOfWaitingThreads(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    std::unique_ptr<ScriptHost> host = HostWithWaitingThreads(threads);
    RunTimed(
        state, "frame", threads, [&] { host->Frames(1); }, [] {});
    if (host->Eval("getThreadList().len()") != std::to_string(threads))
        state.SkipWithError("threads ended");
    if (const double lua = LuaRoundSeconds(threads); lua > 0) {
        state.counters["lua_per_coroutine_us"] = lua / threads * 1e6;
        state.counters["ratio_to_lua"] = state.counters["per_thread_us"] / (lua / threads * 1e6);
    }
}
BENCHMARK(BM_FrameOfWaitingThreads)->Arg(1000)->Arg(4000)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Forking the threads from one script call; they end in the frames between two iterations.
void BM_ForkThreads(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    KeepFreedMemory();
    ScriptHost host(false);
    const std::string fork =
        "for (local i = 0; i < " + std::to_string(threads) + "; i++) fork(function() { wait(0); });";
    RunTimed(
        state, "fork", threads,
        [&] {
            if (!host.Run(fork).empty())
                state.SkipWithError("fork failed");
        },
        [&] { host.Frames(3); });
}
BENCHMARK(BM_ForkThreads)->Arg(1000)->Arg(4000)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The script scheduler with many threads, for n = 1,000, 4,000, 16,000 and 64,000:
// - a frame in which each of the n threads resumes and waits again (`wait(0)`), the script
//   driver's whole update;
// - a frame of a game's mix of waits: a third of the threads wait for a trigger, a third for an
//   object, a third for a count (`wait(0)`), so that a third resume in each frame;
// - the first pass of n threads of that mix just forked: each starts and waits;
// - forking n threads from one script call, making them by the constructor with a target, and
//   starting as many made without one by "exec", and both after the script read and holds the list.
// Each prints its cost per thread, which stays flat as n grows when the scheduler's work for one
// thread does not depend on the number of threads, and its growth over 1,000 threads. Each
// waiting thread holds a coroutine stack of its own and a few more blocks, so thousands
// of them outgrow the processor's caches and address translation, and cost up to about 3 times
// as much each on a busy machine; a walk over every thread for each thread's wait or fork makes
// the cost per thread grow as the count does (about 4 times at 4,000, 16 times at 16,000). From
// 16,000 on, a growth above half the count's ratio (8 at 16,000, 32 at 64,000) fails the run.
// Beside each, Lua 5.4 doing the same with as many coroutines (the lua5.4 program, when
// installed; bench/squirrel/run installs it): resuming those that run in the frame, which yield
// again; creating them and resuming each once; creating them. Both sides are timed in processor
// time; the ratio is the cost per thread over Lua's.
//   build/rel/bench/script/scheduler_bench
#include "tests/host/ScriptHostHarness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

// Seconds Lua 5.4 takes over `threads` coroutines whose function yields again at each resume,
// the best of five timed runs; 0 without lua5.4. `mode` "resume": one round resuming each (of
// 50 rounds); "start": creating them and resuming each once; "create": creating them.
double LuaSeconds(const std::string& mode, int threads)
{
    static std::map<std::pair<std::string, int>, double> known;
    if (const auto it = known.find({mode, threads}); it != known.end())
        return it->second;
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("orvek-scheduler-bench-" + std::to_string(getpid()) + ".lua");
    std::ofstream(script) << R"(
local mode, n, rounds = arg[1], tonumber(arg[2]), 50
local function body() while true do coroutine.yield(0) end end
local best = math.huge
for run = 1, 5 do
  local list = {}
  if mode == "resume" then
    for i = 1, n do list[i] = coroutine.create(body) end
    local start = os.clock()
    for r = 1, rounds do
      for i = 1, n do coroutine.resume(list[i]) end
    end
    best = math.min(best, (os.clock() - start) / rounds)
  else
    local start = os.clock()
    for i = 1, n do list[i] = coroutine.create(body) end
    if mode == "start" then
      for i = 1, n do coroutine.resume(list[i]) end
    end
    best = math.min(best, os.clock() - start)
  end
  list = nil
  collectgarbage()
end
print(string.format("%.9f", best))
)";
    const std::string command =
        "lua5.4 " + script.string() + " " + mode + " " + std::to_string(threads) + " 2>/dev/null";
    double seconds = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0;
        pclose(pipe);
    }
    std::filesystem::remove(script);
    known[{mode, threads}] = seconds;
    return seconds;
}

// Sets Lua's figure beside ours: Lua's seconds for `mode` over `luaThreads` coroutines, per
// coroutine, and the ratio of our time for the same work (the per-thread cost already set, over
// `threads`) to Lua's.
void CompareWithLua(benchmark::State& state, const std::string& mode, int threads, int luaThreads)
{
    const double lua = LuaSeconds(mode, luaThreads);
    if (lua <= 0)
        return;
    state.counters["lua_per_coroutine_us"] = lua / luaThreads * 1e6;
    state.counters["ratio_to_lua"] = state.counters["per_thread_us"] * 1e-6 * threads / lua;
}

// Times what each iteration runs in `timed` (manual time; `after` runs untimed), then sets the
// counters: the cost per thread and, for a larger count, its growth over that of the smallest
// count measured before it under the same `name`; from 8 times the smallest count on, a growth
// above half the counts' ratio fails the run. The time is the processor time of the thread that
// runs it, as Lua's is (os.clock), so that a busy machine stretches neither.
template <class Timed, class After>
void RunTimed(benchmark::State& state, const std::string& name, int threads, const Timed& timed, const After& after)
{
    static std::map<std::string, std::pair<int, double>> smallest; // by name: count, seconds per thread
    double total = 0;
    for (auto _ : state) {
        const double start = ThreadMs();
        timed();
        const double seconds = (ThreadMs() - start) / 1e3;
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

// Forks `threads` threads that wait in a loop: all on a count (`wait(0)`), or in the mix of a
// game, a third each on a trigger, an object and a count.
void ForkWaitingThreads(ScriptHost& host, int threads, bool mixed)
{
    const std::string count = std::to_string(threads);
    const std::string error =
        mixed ? host.Run(
                    "::benchObject <- Object();"
                    "for (local i = 0; i < " +
                    count +
                    "; i++) {"
                    "  if (i % 3 == 0) fork(function() { while (true) wait(\"bench-trigger\"); });"
                    "  else if (i % 3 == 1) fork(function() { while (true) wait(::benchObject); });"
                    "  else fork(function() { while (true) wait(0); });"
                    "}")
              : host.Run("for (local i = 0; i < " + count + "; i++) fork(function() { while (true) wait(0); });");
    if (!error.empty()) {
        fprintf(stderr, "scheduler_bench: %s\n", error.c_str());
        std::exit(1);
    }
}

std::unique_ptr<ScriptHost> HostWithWaitingThreads(int threads, bool mixed)
{
    KeepFreedMemory();
    auto host = std::make_unique<ScriptHost>(false);
    ForkWaitingThreads(*host, threads, mixed);
    host->Frames(2); // every thread has started and waits
    return host;
}

// The thread counts each case is timed with.
void ThreadCounts(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// One frame of waiting threads (see ForkWaitingThreads): those on a count resume and wait again,
// beside Lua resuming as many coroutines.
void FrameOfWaitingThreads(benchmark::State& state, bool mixed)
{
    const int threads = static_cast<int>(state.range(0));
    std::unique_ptr<ScriptHost> host = HostWithWaitingThreads(threads, mixed);
    RunTimed(
        state, mixed ? "mixed frame" : "frame", threads, [&] { host->Frames(1); }, [] {});
    if (host->Eval("getThreadList().len()") != std::to_string(threads))
        state.SkipWithError("threads ended");
    CompareWithLua(state, "resume", threads, mixed ? threads / 3 : threads);
}
void BM_FrameOfWaitingThreads(benchmark::State& state) { FrameOfWaitingThreads(state, false); }
BENCHMARK(BM_FrameOfWaitingThreads)->Apply(ThreadCounts);
void BM_FrameOfMixedWaits(benchmark::State& state) { FrameOfWaitingThreads(state, true); }
BENCHMARK(BM_FrameOfMixedWaits)->Apply(ThreadCounts);

// The first pass over threads of the mix just forked: each starts and waits. They end between
// two iterations.
void BM_FirstPass(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    KeepFreedMemory();
    ScriptHost host(false);
    ForkWaitingThreads(host, threads, true);
    RunTimed(
        state, "first pass", threads, [&] { host.Frames(1); },
        [&] {
            if (!host.Run("foreach (t in getThreadList()) t.exit();").empty())
                state.SkipWithError("exit failed");
            host.Frames(1);
            ForkWaitingThreads(host, threads, true);
        });
    CompareWithLua(state, "start", threads, threads);
}
BENCHMARK(BM_FirstPass)->Apply(ThreadCounts);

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
    CompareWithLua(state, "create", threads, threads);
}
BENCHMARK(BM_ForkThreads)->Apply(ThreadCounts);

// Making the threads from one script call by another path than "fork": `made` runs timed after
// `before`; they end in the frames between two iterations.
void MakeThreads(benchmark::State& state, const std::string& name, const std::string& before, const std::string& made)
{
    const int threads = static_cast<int>(state.range(0));
    KeepFreedMemory();
    ScriptHost host(false);
    const std::string count = std::to_string(threads);
    const auto run = [&](const std::string& script) {
        const std::string error = host.Run(std::regex_replace(script, std::regex("COUNT"), count));
        if (!error.empty())
            state.SkipWithError(error.c_str());
    };
    run(before);
    RunTimed(
        state, name, threads, [&] { run(made); },
        [&] {
            host.Frames(3);
            run(before);
        });
    CompareWithLua(state, "create", threads, threads);
}
// The constructor with a target.
void BM_MakeThreads(benchmark::State& state)
{
    MakeThreads(state, "make", "::made <- [];",
                "for (local i = 0; i < COUNT; i++) ::made.append(Thread(null, function() { wait(0); }));");
}
BENCHMARK(BM_MakeThreads)->Apply(ThreadCounts);
// "exec" on threads made without a target (made untimed).
void BM_ExecThreads(benchmark::State& state)
{
    MakeThreads(state, "exec", "::made <- []; for (local i = 0; i < COUNT; i++) ::made.append(Thread(null));",
                "foreach (h in ::made) h.exec(function() { wait(0); });");
}
BENCHMARK(BM_ExecThreads)->Apply(ThreadCounts);
// Both after the script read the list and holds it: no thread made or started is looked for in it.
void BM_MakeThreadsAfterListRead(benchmark::State& state)
{
    MakeThreads(state, "make after list", "::made <- []; ::held <- getThreadList(); ::held.len();",
                "for (local i = 0; i < COUNT; i++) ::made.append(Thread(null, function() { wait(0); }));");
}
BENCHMARK(BM_MakeThreadsAfterListRead)->Apply(ThreadCounts);
void BM_ExecThreadsAfterListRead(benchmark::State& state)
{
    MakeThreads(
        state, "exec after list",
        "::made <- []; for (local i = 0; i < COUNT; i++) ::made.append(Thread(null)); ::held <- getThreadList();",
        "foreach (h in ::made) h.exec(function() { wait(0); });");
}
BENCHMARK(BM_ExecThreadsAfterListRead)->Apply(ThreadCounts);
// A thread the script lists itself before it starts it, as a script may: starting it finds its
// place where the store put it, however long the list.
void BM_ExecThreadsListedByHand(benchmark::State& state)
{
    MakeThreads(state, "exec listed by hand", "::made <- [];",
                "for (local i = 0; i < COUNT; i++) { local h = Thread(null); getThreadList().append(h);"
                " ::made.append(h); h.exec(function() { wait(0); }); }");
}
BENCHMARK(BM_ExecThreadsListedByHand)->Apply(ThreadCounts);
// A frame of waiting threads in which a script reverses the list first: every thread has moved,
// and the frame costs one walk more than an unchanged one, not a search a thread.
void BM_FrameOfWaitingThreadsReversed(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    std::unique_ptr<ScriptHost> host = HostWithWaitingThreads(threads, false);
    RunTimed(
        state, "frame reversed", threads,
        [&] {
            if (!host->Run("getThreadList().reverse();").empty())
                state.SkipWithError("reverse failed");
            host->Frames(1);
        },
        [] {});
    if (host->Eval("getThreadList().len()") != std::to_string(threads))
        state.SkipWithError("threads ended");
}
BENCHMARK(BM_FrameOfWaitingThreadsReversed)->Apply(ThreadCounts);

} // namespace

// Many loads in one frame: N distinct names asked for in a row, as a game script does in one
// frame, with no frame run in between (so every read is still queued). Each way a script reaches
// the resource cache's read queue is timed: Sound.load (the sound manager with the cache
// connected), Resource.load, Resource.prefetch, loads mixed with prefetches, a load of each of N
// pending prefetches and an unload of each of N pending loads (in a shuffled order), and a purge
// that cancels N pending prefetches (one call), against the same number of plain queue appends
// (std::deque push_back of request pointers) in the same run.
// Reported counters, medians of the rounds (ORVEK_BENCH_ROUNDS, default 5):
//   ms           wall time of the N calls
//   cpu_ms       the main thread's processor time of the N calls
//   append_us    the N deque appends
//   ratio        ms / append time
//   per_call_us  ms * 1000 / N
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sound/SoundCacheHooks.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"
#include "src/win/Disk/MDiskFileReadTask.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int Rounds()
{
    const char* given = std::getenv("ORVEK_BENCH_ROUNDS");
    return given ? std::max(1, std::atoi(given)) : 5;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::string> Names(const char* prefix, int count)
{
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        names.push_back(std::string(prefix) + std::to_string(i) + ".psb");
    return names;
}

std::vector<std::string> Shuffled(std::vector<std::string> names)
{
    std::mt19937 random(93);
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

// A cache over the disk reader, current for the sound system, with the sound manager (no output)
// reading through it. Nothing runs its frames, so every read stays queued.
struct World {
    World()
    {
        SetSoundOutputFactory(nullptr);
        MSound::DestroyInstance();
        cache.reset(new ResourceManager(CreateDiskFileReadTask()));
        ResourceManager::SetCurrent(cache.get());
        ConnectSoundResourceCache();
        sound = MSound::GetInstance();
    }
    ~World()
    {
        // The sound files give their references back to no cache: each would re-sort the queue.
        ResourceManager::SetCurrent(nullptr);
        MSound::DestroyInstance();
        DisconnectSoundResourceCache();
        cache.reset();
    }
    std::unique_ptr<ResourceManager> cache;
    MSound* sound = nullptr;
};

void SoundLoadAll(World& w, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        w.sound->LoadSoundFile(name);
}

void LoadAll(World& w, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        w.cache->Load(name, kResourceDocument, true);
}

void PrefetchAll(World& w, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        w.cache->Prefetch(name, kResourceDocument, true);
}

void UnloadAll(World& w, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        w.cache->Unload(name);
}

void PrefetchAndLoadInTurn(World& w, const std::vector<std::string>& names)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (i % 2 == 0)
            w.cache->Prefetch(names[i], kResourceDocument, true);
        else
            w.cache->Load(names[i], kResourceDocument, true);
    }
}

// One call: System.clearResourceCache, which cancels every pending prefetch.
void Purge(World& w, const std::vector<std::string>&) { w.cache->Purge(); }

using Step = void (*)(World&, const std::vector<std::string>&);

struct Case {
    const char* name;
    Step prepare;  // untimed, over the names in order (may be null)
    Step calls;    // the N timed calls
    bool shuffled; // the timed calls take the names in a shuffled order
};

const Case kCases[] = {
    {"sound_load", nullptr, SoundLoadAll, false},
    {"resource_load", nullptr, LoadAll, false},
    {"prefetch", nullptr, PrefetchAll, false},
    {"load_and_prefetch_mixed", nullptr, PrefetchAndLoadInTurn, false},
    {"load_of_pending_prefetches", PrefetchAll, LoadAll, true},
    {"unload_of_pending_loads", LoadAll, UnloadAll, true},
    {"purge_of_pending_prefetches", PrefetchAll, Purge, false},
};

void Run(benchmark::State& state, const Case& c)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> names = Names("sound/s", count);
    const std::vector<std::string> called = c.shuffled ? Shuffled(names) : names;
    std::vector<double> ms, cpuMs, appendUs;
    for (auto _ : state) {
        state.PauseTiming();
        {
            World world;
            if (c.prepare)
                c.prepare(world, names);
            const Clock::time_point start = Clock::now();
            const double cpuStart = ThreadCpuMs();
            c.calls(world, called);
            cpuMs.push_back(ThreadCpuMs() - cpuStart);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::vector<MFileReadRequest> requests(static_cast<size_t>(count));
        const Clock::time_point appendStart = Clock::now();
        std::deque<MFileReadRequest*> queue;
        for (MFileReadRequest& request : requests)
            queue.push_back(&request);
        benchmark::DoNotOptimize(queue.back());
        appendUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - appendStart).count());
        state.ResumeTiming();
    }
    const double medianMs = Median(ms);
    state.counters["ms"] = medianMs;
    state.counters["cpu_ms"] = Median(cpuMs);
    state.counters["append_us"] = Median(appendUs);
    state.counters["ratio"] = medianMs * 1000.0 / std::max(Median(appendUs), 1e-3);
    state.counters["per_call_us"] = medianMs * 1000.0 / count;
}

int Register()
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("ResourceQueue/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { Run(state, c); })
            ->Arg(1000)
            ->Arg(2000)
            ->Arg(10000)
            ->Iterations(Rounds())
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int g_registered = Register();

} // namespace

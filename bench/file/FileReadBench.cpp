// Reading 1,000 small entries of a mounted archive through the queued reader, against pread of the
// same byte ranges from the same body file in the same run. Reported counters:
//   reader_ms / pread_ms   wall time of one round of 1,000 reads each way
//   ratio                  reader time / pread time
//   overhead_us            (reader - pread) / 1,000: what the queue, the worker hand-off, name
//                          resolution and slot delivery cost per request
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "tools/pack/MArchivePacker.h"

namespace {

constexpr int kEntries = 1000;

struct Fixture {
    std::filesystem::path dir;
    std::vector<std::pair<uint64_t, uint64_t>> ranges; // body ranges of the entries, in name order
    std::vector<std::string> names;
    std::string bodyPath;
    bool packed;
};

Fixture MakeArchive(bool packed)
{
    Fixture f;
    f.packed = packed;
    f.dir = std::filesystem::path(ORVEK_BINARY_DIR) / "bench-scratch" / (packed ? "packed" : "stored");
    std::filesystem::create_directories(f.dir);
    std::vector<MPackEntry> entries;
    for (int i = 0; i < kEntries; ++i) {
        MPackEntry e;
        char name[32];
        std::snprintf(name, sizeof name, "e%04d.dat", i);
        e.name = name;
        e.data.resize(200 + (i * 37) % 600);
        for (size_t b = 0; b < e.data.size(); ++b)
            e.data[b] = static_cast<uint8_t>((b * 7 + i) & 0x3F);
        entries.push_back(std::move(e));
    }
    MPackOptions options;
    options.store = !packed;
    if (packed) {
        options.key = "0123456789abc";
        options.blockLength = 64;
    }
    std::vector<uint8_t> index, body;
    std::string error;
    PackArchive(entries, "bench_info.psb.m", options, &index, &body, &error);
    WriteWholeFile((f.dir / "bench_info.psb.m").string(), index);
    f.bodyPath = (f.dir / "bench_body.bin").string();
    WriteWholeFile(f.bodyPath, body);
    // Entry ranges for the pread side, in the same (name) order the packer lays them out.
    uint64_t offset = 0;
    for (const MPackEntry& e : entries) {
        const uint64_t size = packed ? PackFileBytes(e.data, e.name + ".m", options).size() : e.data.size();
        f.ranges.emplace_back(offset, size);
        f.names.push_back("bench/" + e.name + (packed ? ".m" : ""));
        offset += size;
    }
    return f;
}

void RunFrames(MTask& task)
{
    while (!task.IsFinished()) {
        task.Update();
        MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
        // The main thread polls like a frame loop that has other work: it does not spin on the core
        // the worker needs.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

double ReadThroughReader(const Fixture& f)
{
    std::vector<void*> results(f.names.size(), nullptr);
    std::vector<uint32_t> sizes(f.names.size(), 0);
    std::vector<MFileReadStatusSlot> statuses(f.names.size());
    const auto start = std::chrono::steady_clock::now();
    auto task = std::make_unique<MDiskFileReadTask>();
    for (size_t i = 0; i < f.names.size(); ++i)
        task->AddRequest(f.names[i], &results[i], &sizes[i], &statuses[i], f.packed, kFileReadBytes);
    RunFrames(*task);
    const auto end = std::chrono::steady_clock::now();
    for (void* r : results)
        std::free(r);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double ReadWithPread(const Fixture& f)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(f.bodyPath.c_str(), O_RDONLY | O_CLOEXEC);
    for (const auto& [offset, size] : f.ranges) {
        auto* buffer = static_cast<uint8_t*>(std::malloc(size));
        benchmark::DoNotOptimize(pread(fd, buffer, size, static_cast<off_t>(offset)));
        std::free(buffer);
    }
    close(fd);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void MountFixture(const Fixture& f)
{
    ResetSearchDirectories();
    ResetArchiveMounts();
    MDiskFileReadTask::ResetHandleCache();
    SetFirstSearchDirectory(f.dir.string() + "/");
    MFileReadTask::SetDefaultArchiveKey(f.packed ? "0123456789abc" : "", f.packed ? 64 : 0);
    MountArchive("bench/", "bench_info.psb.m", "bench_body.bin", true);
    // Register the mount once, outside the timed rounds.
    auto warmup = std::make_unique<MDiskFileReadTask>();
    RunFrames(*warmup);
}

void BM_ArchiveEntries(benchmark::State& state)
{
    const Fixture f = MakeArchive(state.range(0) != 0);
    MountFixture(f);
    double readerTotal = 0;
    double preadTotal = 0;
    for (auto _ : state) {
        readerTotal += ReadThroughReader(f);
        preadTotal += ReadWithPread(f);
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["reader_ms"] = readerTotal / rounds;
    state.counters["pread_ms"] = preadTotal / rounds;
    state.counters["ratio"] = readerTotal / preadTotal;
    state.counters["overhead_us"] = (readerTotal - preadTotal) * 1000.0 / (rounds * kEntries);
}

} // namespace

// 0: stored entries (pure reader overhead); 1: packed and scrambled entries (the reader also
// descrambles and inflates, the pread side only reads).
BENCHMARK(BM_ArchiveEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

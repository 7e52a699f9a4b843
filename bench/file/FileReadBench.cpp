// The queued reader against the system's own read of the same bytes, in the same run.
//
// BM_ArchiveEntries: 1,000 small entries of a mounted archive, against pread of the same byte
// ranges from the same body file. Reported counters:
//   reader_ms / pread_ms   wall time of one round of 1,000 reads each way
//   ratio                  reader time / pread time
//   overhead_us            (reader - pread) / 1,000: what the queue, the worker hand-off, name
//                          resolution and slot delivery cost per request
//
// BM_LargeFile: one file of some hundreds of megabytes read whole (as Resource.loadRawBinary
// reads it: packed, scrambled and inflated; or as it is), against the system's read of that file.
// The file is in the page cache for every side. Reported counters:
//   reader_ms              the queued reader, from the request to the bytes in the requester's slot
//   pread_ms               open, one buffer of the file's size, pread into it (the least a program
//                          that wants the file in memory does)
//   cat_ms                 pread through one reused 1 MiB buffer (what cat does)
//   ratio / ratio_cat      reader time / pread time, reader time / cat time
//   zlib_ms, ratio_zlib    packed: pread as above, then zlib's one-call uncompress into a buffer of
//                          the unpacked size (the same work done with the library directly), and
//                          reader time / that
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileContainer.h"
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

// ---- One large file ------------------------------------------------------------------------

constexpr const char* kLargeKey = "0123456789abc";
constexpr uint32_t kLargeBlock = 128;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `megabytes` MiB of bytes that do not compress (as pictures and sounds already packed), written
// as they are or as a scrambled "mdf" container (zlib at its fastest level), under the name the
// reader is asked for.
std::string MakeLargeFile(uint32_t megabytes, bool packed, std::filesystem::path* dir)
{
    *dir = std::filesystem::path(ORVEK_BINARY_DIR) / "bench-scratch" / "large";
    std::filesystem::create_directories(*dir);
    const std::string name = std::string(packed ? "packed" : "plain") + std::to_string(megabytes) + ".bin";
    const std::filesystem::path path = *dir / name;
    if (std::filesystem::exists(path))
        return name;
    std::vector<uint8_t> data(size_t{megabytes} << 20);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < data.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(&data[i], &state, std::min<size_t>(8, data.size() - i));
    }
    std::vector<uint8_t> file;
    if (packed) {
        uLongf bound = compressBound(static_cast<uLong>(data.size()));
        file.resize(kContainerHeaderSize + bound);
        const uint8_t header[kContainerHeaderSize] = {'m', 'd', 'f', 0};
        std::memcpy(file.data(), header, 4);
        const uint32_t size = static_cast<uint32_t>(data.size());
        for (int i = 0; i < 4; ++i)
            file[4 + i] = static_cast<uint8_t>(size >> (8 * i));
        compress2(file.data() + kContainerHeaderSize, &bound, data.data(), static_cast<uLong>(data.size()), 1);
        file.resize(kContainerHeaderSize + bound);
        DescrambleContainer(file.data(), file.size(), name, kLargeKey, kLargeBlock); // its own inverse
    } else {
        file = std::move(data);
    }
    WriteWholeFile(path.string(), file);
    return name;
}

double ReadLargeThroughReader(const std::string& name, bool packed)
{
    void* result = nullptr;
    uint32_t size = 0;
    MFileReadStatusSlot status;
    const auto start = Clock::now();
    auto task = std::make_unique<MDiskFileReadTask>();
    task->AddRequest(name, &result, &size, &status, packed, kFileReadBytes);
    RunFrames(*task);
    const double ms = MillisecondsSince(start);
    if (status.load() != kFileReadDone)
        std::abort();
    std::free(result);
    return ms;
}

// The file in one buffer of its size; the buffer is handed to `then` before it is freed.
template <class Then>
double PreadWhole(const std::string& path, Then then)
{
    const auto start = Clock::now();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = lseek(fd, 0, SEEK_END);
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    for (off_t done = 0; done < size;) {
        const ssize_t got = pread(fd, buffer + done, static_cast<size_t>(size - done), done);
        if (got <= 0)
            std::abort();
        done += got;
    }
    close(fd);
    then(buffer, static_cast<size_t>(size));
    std::free(buffer);
    return MillisecondsSince(start);
}

double CatLike(const std::string& path)
{
    const auto start = Clock::now();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> buffer(1u << 20);
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
        if (got <= 0)
            break;
        at += got;
    }
    close(fd);
    return MillisecondsSince(start);
}

void BM_LargeFile(benchmark::State& state)
{
    const auto megabytes = static_cast<uint32_t>(state.range(0));
    const bool packed = state.range(1) != 0;
    std::filesystem::path dir;
    const std::string name = MakeLargeFile(megabytes, packed, &dir);
    const std::string path = (dir / name).string();
    ResetSearchDirectories();
    ResetArchiveMounts();
    SetFirstSearchDirectory(dir.string() + "/");
    MFileReadTask::SetDefaultArchiveKey(kLargeKey, kLargeBlock);
    CatLike(path); // into the page cache before any side is timed
    double reader = 0, whole = 0, cat = 0, zlib = 0;
    for (auto _ : state) {
        const double r = ReadLargeThroughReader(name, packed);
        reader += r;
        state.SetIterationTime(r / 1000);
        whole += PreadWhole(path, [](uint8_t*, size_t) {});
        cat += CatLike(path);
        if (packed) {
            zlib += PreadWhole(path, [&](uint8_t* bytes, size_t size) {
                DescrambleContainer(bytes, size, name, kLargeKey, kLargeBlock);
                uLongf unpacked = ContainerUnpackedSize(bytes, size);
                auto* out = static_cast<uint8_t*>(std::malloc(unpacked));
                if (uncompress(out, &unpacked, bytes + kContainerHeaderSize, size - kContainerHeaderSize) != Z_OK)
                    std::abort();
                std::free(out);
            });
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["reader_ms"] = reader / n;
    state.counters["pread_ms"] = whole / n;
    state.counters["cat_ms"] = cat / n;
    state.counters["ratio"] = reader / whole;
    state.counters["ratio_cat"] = reader / cat;
    if (packed) {
        state.counters["zlib_ms"] = zlib / n;
        state.counters["ratio_zlib"] = reader / zlib;
    }
}

} // namespace

// 0: stored entries (pure reader overhead); 1: packed and scrambled entries (the reader also
// descrambles and inflates, the pread side only reads).
BENCHMARK(BM_ArchiveEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// MiB; 0: read as it is, 1: packed and scrambled (unpacked by the reader and by the zlib side).
BENCHMARK(BM_LargeFile)
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({1536, 0})
    ->Args({1536, 1})
    ->ArgNames({"MiB", "packed"})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

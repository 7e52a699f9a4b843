// One 1 MiB slot saved with meta files on, the crash-safe way (the record captured, encrypted when
// keyed, digested, written to new files that are flushed, renamed into place, the folder flushed),
// against the bare system calls a program without any of that would make for the same bytes: open,
// write and fsync the data file's bytes and the meta file's bytes, each to its own file, and close
// them. The anchor's bytes are the very files the save wrote, read back before timing, so both
// sides write the same amount. The two alternate in one run, so disk and load drift hit both.
// Between the two, untimed, the folder's file system is left to settle (a pause, then syncfs):
// work that either side leaves to the storage after it returns (freeing the replaced or truncated
// blocks, discarding them, the journal's next commit) is not charged to the other.
// Reported counters:
//   safe_ms / raw_ms          wall time of one save each way
//   ratio                     safe / raw
//   safe_cpu_ms / raw_cpu_ms  processor time of the calling thread per save
// The second benchmark, a frame of 1,000 saves of one slot with a 1280 x 720 thumbnail, reports:
//   frame_ms                  the main thread's wall time asking for the 1,000
//   main_us_per_save          the same per save; main_cpu_us_per_save its processor time
//   bare_copy_ms              one bare copy of what a save stores (thumbnail and record)
//   frame_per_bare_copy       frame_ms / bare_copy_ms
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/core/config/MAppSettings.h"
#include "src/core/psb/MStruct.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MTaskSet.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MFakeSaveFileSystem.h"
#include "src/win/platform/MLinuxPlatform.h"

namespace {

constexpr uint32_t kRecordSize = 1u << 20;

std::unique_ptr<PSBObject> RecordConfig()
{
    PSBWriterValue root;
    PSBWriterValue& field = root.Member("root").Member("bytes");
    field.Append().SetInt(10);
    field.Append().SetInt(static_cast<int32_t>(kRecordSize));
    std::vector<uint8_t> bytes;
    PSBWriter().WriteToBytes(&bytes, root);
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteRaw(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Lets the storage finish what the last side left running, and commits it.
void Settle(int folder)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (::syncfs(folder) != 0)
        std::abort();
}

void BM_SaveOneMiB(benchmark::State& state)
{
    // The real platform, as in the game: the save steers its digest thread through it.
    InstallLinuxPlatform();
    const bool keyed = state.range(0) != 0;
    const std::filesystem::path base = std::filesystem::path(ORVEK_BINARY_DIR) / "bench-save";
    std::filesystem::remove_all(base);
    AppSettings().backupBasePath = base.string();
    AppSettings().backupDirName = "savedata";
    {
        std::lock_guard lock(EngineBackupFolder().mutex);
        EngineBackupFolder().text.clear();
    }
    const std::unique_ptr<PSBObject> config = RecordConfig();
    MStruct record("root", *config);
    for (uint32_t i = 0; i < kRecordSize; ++i)
        record.Data()[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    MBackupManager manager;
    manager.SetEnableMetaData(true);
    manager.SetSecureFileId(keyed ? "bench key" : "");
    MBackupSegment* safe = manager.AddSegment(&record, 1);
    manager.InitTask();
    if (!manager.InitSuccess())
        std::abort();
    safe->SaveTask(safe->CaptureSaveData());
    if (!safe->success)
        std::abort();
    const std::vector<uint8_t> data = ReadFile(safe->DataPath());
    const std::vector<uint8_t> meta = ReadFile(safe->MetaPath());
    const std::string rawData = (base / "raw-data.bin").string();
    const std::string rawMeta = (base / "raw-meta.bin").string();
    WriteRaw(rawData, data);
    WriteRaw(rawMeta, meta);

    const int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        std::abort();
    using Clock = std::chrono::steady_clock;
    double safeSeconds = 0;
    double rawSeconds = 0;
    double safeCpu = 0;
    double rawCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Settle(folder);
        state.ResumeTiming();
        const double c0 = ThreadSeconds();
        const auto t0 = Clock::now();
        safe->SaveTask(safe->CaptureSaveData());
        const auto t1 = Clock::now();
        const double c1 = ThreadSeconds();
        state.PauseTiming();
        Settle(folder);
        state.ResumeTiming();
        const double c2 = ThreadSeconds();
        const auto t2 = Clock::now();
        WriteRaw(rawData, data);
        WriteRaw(rawMeta, meta);
        const auto t3 = Clock::now();
        const double c3 = ThreadSeconds();
        if (!safe->success)
            std::abort();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        safeSeconds += s;
        rawSeconds += std::chrono::duration<double>(t3 - t2).count();
        safeCpu += c1 - c0;
        rawCpu += c3 - c2;
        state.SetIterationTime(s);
    }
    ::close(folder);
    const double n = static_cast<double>(state.iterations());
    state.counters["safe_ms"] = safeSeconds / n * 1000;
    state.counters["raw_ms"] = rawSeconds / n * 1000;
    state.counters["ratio"] = safeSeconds / rawSeconds;
    state.counters["safe_cpu_ms"] = safeCpu / n * 1000;
    state.counters["raw_cpu_ms"] = rawCpu / n * 1000;
    std::filesystem::remove_all(base);
}
BENCHMARK(BM_SaveOneMiB)->Arg(0)->Arg(1)->ArgNames({"keyed"})->UseManualTime()->Unit(benchmark::kMillisecond);

// The list screen's layout with a thumbnail of 1280 x 720.
class LargeThumbnail : public MBackupListLayoutSource {
public:
    MBackupListLayout Measure(const MBackupSegment&, const MBackupListDocuments&) override { return {1280, 720}; }
};

// A frame of 1,000 saves of one slot of a list segment with a 1280 x 720 thumbnail (a script that
// saves on every line it shows): what the main thread spends asking for them, against the bare
// copy of what one save stores (its record and thumbnail, into memory of its own), which a save
// must take at least once. The worker writes them meanwhile on a fake folder, untimed.
void BM_FrameOfSavesWithAThumbnail(benchmark::State& state)
{
    constexpr int kSaves = 1000;
    InstallLinuxPlatform();
    AppSettings().backupBasePath = "/bench";
    AppSettings().backupDirName = "savedata";
    {
        std::lock_guard lock(EngineBackupFolder().mutex);
        EngineBackupFolder().text.clear();
    }
    const std::unique_ptr<PSBObject> config = RecordConfig();
    MStruct record("root", *config);
    MFakeSaveFileSystem files;
    LargeThumbnail layout;
    MBackupManager manager;
    manager.SetFileSystem(&files);
    manager.SetListLayoutSource(&layout);
    MBackupSegment* segment = manager.AddSegment(&record, 1);
    segment->SetListMotionResource(config.get()); // list mode; the layout above reads no document
    manager.InitTask();
    if (!manager.InitSuccess() || !segment->IsListPrepared())
        std::abort();
    const size_t stored = segment->ThumbnailSize() + segment->RecordSize();
    MParallelTaskSet operations(false);
    using Clock = std::chrono::steady_clock;
    double frameSeconds = 0, frameCpu = 0, copySeconds = 0;
    for (auto _ : state) {
        const double c0 = ThreadSeconds();
        const auto t0 = Clock::now();
        for (int i = 0; i < kSaves; ++i) {
            record.Data()[0] = static_cast<uint8_t>(i);
            operations.Append(manager.QueueSave(segment));
        }
        const auto t1 = Clock::now();
        const double c1 = ThreadSeconds();
        // The anchor: one bare copy of what a save stores.
        const auto t2 = Clock::now();
        {
            std::unique_ptr<uint8_t[]> copy(new uint8_t[stored]);
            std::memcpy(copy.get(), segment->ThumbnailBuffer(), segment->ThumbnailSize());
            std::memcpy(copy.get() + segment->ThumbnailSize(), record.Data(),
                        segment->RecordSize() - segment->PrefixSize());
            benchmark::DoNotOptimize(copy.get());
        }
        const auto t3 = Clock::now();
        state.PauseTiming();
        while (!operations.IsEmpty()) {
            operations.Update();
            MBgTaskManager::Get(2).OnPostLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!segment->success)
            std::abort();
        state.ResumeTiming();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        frameSeconds += s;
        frameCpu += c1 - c0;
        copySeconds += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frameSeconds / n * 1000;
    state.counters["main_us_per_save"] = frameSeconds / n / kSaves * 1e6;
    state.counters["main_cpu_us_per_save"] = frameCpu / n / kSaves * 1e6;
    state.counters["bare_copy_ms"] = copySeconds / n * 1000;
    state.counters["frame_per_bare_copy"] = frameSeconds / copySeconds;
}
BENCHMARK(BM_FrameOfSavesWithAThumbnail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

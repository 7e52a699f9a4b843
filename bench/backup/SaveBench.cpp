// One 1 MiB slot saved with meta files on, the crash-safe way (new files flushed, renamed into
// place, folder flushed), against writing the same data and meta bytes over the old files in place
// with one flush per file, as a save without crash safety would, in the same run. Both paths
// encrypt (when keyed), digest and build the meta document. Reported counters:
//   safe_ms / in_place_ms   wall time of one save each way
//   ratio                   safe / in place
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/base/MDateTime.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/psb/MStruct.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/win/ArchDependCrypt/ArchDependCrypt.h"
#include "src/win/Backup/MBackupFiles.h"
#include "src/win/Backup/MBackupManager.h"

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

void WriteInPlace(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
}

// What a save without crash safety does with the same record.
void SaveInPlace(MBackupSegment& segment, const std::string& key)
{
    const MBackupSaveData data = segment.CaptureSaveData();
    std::vector<uint8_t> image = data.scriptData;
    if (!key.empty()) {
        image.resize((image.size() + 15) & ~size_t(15));
        image = *EncryptSaveBuffer(image.data(), image.size(), key);
    }
    const std::vector<uint8_t> meta = BuildSaveMeta(image.data(), static_cast<uint32_t>(image.size()), kRecordSize,
                                                    key.empty() ? 0 : kSaveCryptMagic, CurrentEpochSeconds());
    segment.MakeFileNames();
    WriteInPlace(segment.DataPath(), image);
    WriteInPlace(segment.MetaPath(), meta);
}

void BM_SaveOneMiB(benchmark::State& state)
{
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
    const std::string key = keyed ? "bench key" : "";
    manager.SetSecureFileId(key);
    MBackupSegment* safe = manager.AddSegment(&record, 1);
    MBackupSegment* inPlace = manager.AddSegment(&record, 1);
    manager.InitTask();
    if (!manager.InitSuccess())
        std::abort();
    safe->SaveTask(safe->CaptureSaveData());
    SaveInPlace(*inPlace, key);

    using Clock = std::chrono::steady_clock;
    double safeSeconds = 0;
    double inPlaceSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        safe->SaveTask(safe->CaptureSaveData());
        const auto t1 = Clock::now();
        SaveInPlace(*inPlace, key);
        const auto t2 = Clock::now();
        if (!safe->success)
            std::abort();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        safeSeconds += s;
        inPlaceSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["safe_ms"] = safeSeconds / n * 1000;
    state.counters["in_place_ms"] = inPlaceSeconds / n * 1000;
    state.counters["ratio"] = safeSeconds / inPlaceSeconds;
    std::filesystem::remove_all(base);
}
BENCHMARK(BM_SaveOneMiB)->Arg(0)->Arg(1)->ArgNames({"keyed"})->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

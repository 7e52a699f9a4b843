// A game that saves and is told to end from outside, for the table of ends (BackupEndTest.cpp):
// the engine's end as the engine has it (the end signals and their watch, the saves kept to the
// end, the save worker and the slot files), with the frame loop and the scripts reduced to what
// an end meets. It saves the record 1 into every slot first; says "ready" and waits for a file
// "go" in FOLDER (the test takes the folder's lock first, or not); then
// asks in one frame for a save of the record 2 into every slot and says "asked". Then its main
// thread either goes on with frames, ending the game as the engine does when the end signal is
// taken ("writing": the saves asked for are written, then the process ends as the signal ends a
// program), or never comes back to a frame ("stuck": a script that runs on).
//
// Usage: save_end_game FOLDER SLOTS DISK MAIN
//   FOLDER  the folder the save folder "savedata" is made in
//   SLOTS   how many slots of segment 0 it saves
//   DISK    "plain", or "slow-rename": each data file's rename into place (a save's commit) comes
//           back 1.5 s after the name was replaced, said "renaming data_SSS_FFFF.bin" before and
//           "renamed ..." after
//   MAIN    "writing" or "stuck"
// The lock of the save folder is waited for as long as it takes: a test that holds it decides.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/core/base/MEndRequest.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MTaskSet.h"
#include "src/win/ArchDependCrypt/ArchDependCrypt.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MPosixSaveFileSystem.h"
#include "src/win/platform/MEndSignals.h"
#include "tests/backup/BackupTestSupport.h"

namespace {

// A line on standard error in one write, as the end's own lines are: the test reads them in order.
void Say(const std::string& line) { (void)!write(STDERR_FILENO, line.data(), line.size()); }

class SlowRenameFiles : public MPosixSaveFileSystem {
public:
    using MPosixSaveFileSystem::MPosixSaveFileSystem;
    bool Rename(const std::string& from, const std::string& to) override
    {
        const std::string name = to.substr(to.rfind('/') + 1);
        const bool data = name.rfind("data_", 0) == 0;
        if (data)
            Say("renaming " + name + "\n");
        // The name is replaced at once, and the call comes back late, as on a disk that answers
        // slowly: the slot holds the new save while its commit is still under way.
        const bool renamed = MPosixSaveFileSystem::Rename(from, to);
        if (data) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            Say("renamed " + name + "\n");
        }
        return renamed;
    }
};

// A frame of the game: its operations updated, the save worker woken.
void Frame(MTaskSet& operations)
{
    operations.Update();
    MBgTaskManager::Get(2).OnPostLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
}

// The engine's end once the end signal is taken: the saves asked for are written, then the
// process ends as the signal ends a program.
[[noreturn]] void End(MTaskSet& operations)
{
    MBgTask::FinishKeptTasks();
    operations.Update();
    EndAsSignal(EndRequestSignal());
}

std::atomic<bool> g_never{false};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: save_end_game FOLDER SLOTS plain|slow-rename writing|stuck\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int slots = std::atoi(argv[2]);
    const bool slowRename = std::strcmp(argv[3], "slow-rename") == 0;
    const bool stuck = std::strcmp(argv[4], "stuck") == 0;
    InstallEndSignals();
    if (!MCrypt::StartCryptoLibrary())
        return 3;
    MBgTaskManager::CreateAll();
    AppSettings().backupBasePath = folder;
    AppSettings().backupDirName = "savedata";
    constexpr auto kLockWait = std::chrono::hours(1);
    std::unique_ptr<MPosixSaveFileSystem> files =
        slowRename ? std::make_unique<SlowRenameFiles>(kLockWait) : std::make_unique<MPosixSaveFileSystem>(kLockWait);

    backup_test::Record saved(64);
    MStruct& record = saved.record;
    MBackupManager manager;
    manager.SetFileSystem(files.get());
    manager.SetEnableMetaData(true);
    MBackupSegment* segment = manager.AddSegment(&record, slots);
    MParallelTaskSet operations{false};
    operations.Append(manager.QueueInit());
    while (!operations.IsEmpty())
        Frame(operations);
    if (!manager.InitSuccess())
        return 4;
    // The old record in every slot: the renames of the slow disk are said from the next on.
    const auto saveAll = [&](uint8_t value) {
        std::memset(record.Data(), value, record.Size());
        for (int slot = 0; slot < slots; ++slot) {
            segment->fileId = slot;
            operations.Append(manager.QueueSave(segment));
        }
    };
    MPosixSaveFileSystem plain;
    manager.SetFileSystem(&plain);
    saveAll(1);
    while (!operations.IsEmpty())
        Frame(operations);
    manager.SetFileSystem(files.get());
    Say("ready\n");
    while (access((folder + "/go").c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    SetMainActivity(MMainActivity::kFrame);
    saveAll(2);
    Say("asked " + std::to_string(slots) + "\n");
    if (stuck) {
        const MMainActivityScope script(MMainActivity::kScript);
        while (!g_never.load(std::memory_order_relaxed)) {}
    }
    for (;;) {
        if (TakeEndRequest())
            End(operations);
        Frame(operations);
    }
}

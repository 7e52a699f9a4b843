#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "src/win/Backup/MPosixSaveFileSystem.h"
#include "src/win/Backup/MSaveFileSystem.h"
#include "tests/backup/BackupTestSupport.h"

namespace {

using namespace backup_test;
using Step = MFakeSaveFileSystem::Step;
using Fault = MFakeSaveFileSystem::Fault;

struct Setting {
    const char* name;
    bool meta;
    std::string key;
    uint32_t recordSize = 300;
};
void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }
const Setting kSettings[] = {
    {"meta, no key", true, ""},
    {"meta, key", true, "player key"},
    {"no meta, no key", false, ""},
    {"no meta, key", false, "player key"},
    // Encrypted and written in several pieces while a thread of its own digests them.
    {"meta, key, large record", true, "player key", 200 * 1024},
    {"meta, no key, large record", true, "", 200 * 1024},
};

class BackupCrashTest : public ::testing::TestWithParam<Setting> {
protected:
    void SetUp() override
    {
        UseFolderSettings();
        ASSERT_TRUE(InitNow(manager, files));
        manager.SetEnableMetaData(GetParam().meta);
        manager.SetSecureFileId(GetParam().key);
        segment = manager.AddSegment(&record.record, 4);
        oldBytes = SaveRecord(1);
        baseline = files;
        newBytes = SaveRecord(2);
        saved = files;
        steps = files.Steps();
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i] == Step::kRename && commitStep == 0)
                commitStep = static_cast<uint32_t>(i + 1);
        }
        ASSERT_NE(commitStep, 0u);
    }

    std::vector<uint8_t> SaveRecord(uint8_t seed)
    {
        files.ResetSteps();
        record.Fill(seed);
        segment->SaveTask(segment->CaptureSaveData());
        return record.Bytes();
    }

    // Loads the slot as a restarted program would and returns what it holds.
    std::vector<uint8_t> LoadAfterRestart()
    {
        files.Revive();
        record.Fill(0xEE);
        segment->LoadTask(segment->TakeCallFields());
        EXPECT_TRUE(segment->success);
        EXPECT_FALSE(segment->broken);
        for (const auto& [path, bytes] : files.Files())
            EXPECT_EQ(path.find(".new"), std::string::npos) << "left behind: " << path;
        return record.Bytes();
    }

    MFakeSaveFileSystem files;
    MFakeSaveFileSystem baseline; // the folder holding the old record
    MFakeSaveFileSystem saved;    // the folder holding the new record
    MBackupManager manager;
    Record record{GetParam().recordSize};
    MBackupSegment* segment = nullptr;
    std::vector<uint8_t> oldBytes;
    std::vector<uint8_t> newBytes;
    std::vector<Step> steps;
    uint32_t commitStep = 0; // the data file's rename
};

TEST_P(BackupCrashTest, AFailedStepNeverLosesThePreviousRecord)
{
    for (uint32_t k = 1; k <= steps.size(); ++k) {
        std::vector<Fault> faults = {Fault::kFail};
        if (steps[k - 1] == Step::kWrite)
            faults.push_back(Fault::kShortWrite);
        for (const Fault fault : faults) {
            SCOPED_TRACE("step " + std::to_string(k) + (fault == Fault::kShortWrite ? " (short write)" : ""));
            files = baseline;
            files.ResetSteps();
            files.FailStep(k, fault);
            record.Fill(2);
            segment->SaveTask(segment->CaptureSaveData());
            EXPECT_FALSE(segment->success);
            EXPECT_TRUE(segment->nospace);
            EXPECT_EQ(files.ChangesWithoutLock(), 0u);
            EXPECT_FALSE(files.LockHeld());
            if (k <= commitStep) {
                EXPECT_EQ(files.Files(), baseline.Files()) << "the old pair is byte-identical";
                EXPECT_EQ(files.OpenCount(), 0u);
                EXPECT_EQ(LoadAfterRestart(), oldBytes);
            } else {
                EXPECT_EQ(LoadAfterRestart(), newBytes);
            }
        }
    }
}

TEST_P(BackupCrashTest, ACrashAfterAnyStepLoadsTheOldOrTheNewRecord)
{
    for (uint32_t k = 0; k <= steps.size(); ++k) {
        SCOPED_TRACE("crash after step " + std::to_string(k));
        files = baseline;
        files.ResetSteps();
        files.CrashAfterStep(k);
        record.Fill(2);
        segment->SaveTask(segment->CaptureSaveData());
        EXPECT_EQ(LoadAfterRestart(), k < commitStep ? oldBytes : newBytes);
    }
}

TEST_P(BackupCrashTest, InitSettlesWhatACrashLeftInTheFolder)
{
    // Crash right after the data rename: only the meta rename is missing.
    files = baseline;
    files.ResetSteps();
    files.CrashAfterStep(commitStep);
    record.Fill(2);
    segment->SaveTask(segment->CaptureSaveData());
    files.Revive();
    MBackupManager restarted;
    restarted.SetEnableMetaData(GetParam().meta);
    restarted.SetFileSystem(&files);
    restarted.InitTask();
    ASSERT_TRUE(restarted.InitSuccess());
    for (const auto& [path, bytes] : files.Files())
        EXPECT_EQ(path.find(".new"), std::string::npos) << "left behind: " << path;
    EXPECT_EQ(LoadAfterRestart(), newBytes);
}

// The settings whose saves write meta files: only they have two renames.
class BackupCrashWithMetaTest : public BackupCrashTest {};

// The two renames of a save reach the storage together only once the folder is flushed; until
// then a file system may keep the meta file's rename and lose the data file's. The slot then
// holds the old data under the new meta file, with the new data still waiting: it is the new
// save, committed in all but its data rename, and loads as such, even when settling it fails
// once first at any of its steps.
TEST_P(BackupCrashWithMetaTest, AMetaRenameThatLandedWithoutTheDataRenameCompletesTheSave)
{
    files = baseline;
    files.MutableFiles()[DataFile(0, 0) + ".new"] = saved.File(DataFile(0, 0));
    files.MutableFiles()[MetaFile(0, 0)] = saved.File(MetaFile(0, 0));
    const MFakeSaveFileSystem cut = files;
    files.ResetSteps();
    EXPECT_EQ(LoadAfterRestart(), newBytes);
    const size_t settlingSteps = files.Steps().size();
    for (uint32_t k = 1; k <= settlingSteps; ++k) {
        SCOPED_TRACE("settling step " + std::to_string(k) + " fails");
        files = cut;
        files.ResetSteps();
        files.FailStep(k);
        record.Fill(0xEE);
        segment->LoadTask(segment->TakeCallFields());
        EXPECT_FALSE(segment->success && record.Bytes() != newBytes) << "a load that succeeds gives the new record";
        EXPECT_EQ(LoadAfterRestart(), newBytes);
    }
}

// A save cut off at any moment, then a restarted program whose first settling of the slot (at its
// first load, or at its start) meets one failed file call, at any of its steps: the slot is left
// for the next try, and the next load, with no failure, gives the record the cut left committed.
TEST_P(BackupCrashTest, SettlingThatFailsOnceLeavesTheSlotForTheNextTry)
{
    uint32_t firstWrite = 0;
    uint32_t lastRename = 0;
    for (uint32_t k = 1; k <= steps.size(); ++k) {
        if (steps[k - 1] == Step::kWrite && firstWrite == 0)
            firstWrite = k;
        if (steps[k - 1] == Step::kRename)
            lastRename = k;
    }
    // Without meta files the data rename is the only one: "between" is then "after both".
    struct State {
        const char* name;
        uint32_t crashAfter;
        bool shortWrite; // the crash tears the data write
        bool committed;  // the new record is the slot's
    };
    const State states[] = {
        {"during the data write", firstWrite, true, false},
        {"before the data rename", commitStep - 1, false, false},
        {"between the two renames", commitStep, false, true},
        {"after both renames", lastRename, false, true},
    };
    enum class Entry { kLoad, kStart };
    auto settle = [&](Entry entry, const std::vector<uint8_t>& expected) {
        if (entry == Entry::kLoad) {
            record.Fill(0xEE);
            segment->LoadTask(segment->TakeCallFields());
            if (segment->success) {
                EXPECT_EQ(record.Bytes(), expected) << "a load that succeeds gives the committed record";
            }
            return;
        }
        MBackupManager restarted;
        restarted.SetEnableMetaData(GetParam().meta);
        restarted.SetFileSystem(&files);
        restarted.InitTask();
        EXPECT_TRUE(restarted.InitSuccess()) << "a slot left unsettled does not fail the start";
    };
    int counts[3] = {}; // old, new, broken
    int runs = 0;
    for (const State& state : states) {
        files = baseline;
        files.ResetSteps();
        files.CrashAfterStep(state.crashAfter);
        if (state.shortWrite)
            files.FailStep(state.crashAfter, Fault::kShortWrite);
        record.Fill(2);
        segment->SaveTask(segment->CaptureSaveData());
        files.Revive();
        const MFakeSaveFileSystem cut = files;
        const std::vector<uint8_t>& expected = state.committed ? newBytes : oldBytes;
        for (const Entry entry : {Entry::kLoad, Entry::kStart}) {
            files = cut;
            settle(entry, expected);
            const std::vector<Step> settling = files.Steps();
            for (uint32_t k = 1; k <= settling.size(); ++k) {
                std::vector<Fault> faults = {Fault::kFail};
                if (settling[k - 1] == Step::kRead) {
                    faults.push_back(Fault::kCannotOpen);
                    faults.push_back(Fault::kNoMemory);
                }
                for (const Fault fault : faults) {
                    SCOPED_TRACE(std::string(state.name) + (entry == Entry::kLoad ? ", load" : ", start") + ", step " +
                                 std::to_string(k) + ", fault " + std::to_string(int(fault)));
                    files = cut;
                    files.FailStep(k, fault);
                    settle(entry, expected);
                    EXPECT_FALSE(files.LockHeld()) << "the lock is given back";
                    EXPECT_EQ(files.ChangesWithoutLock(), 0u);
                    files.Revive();
                    record.Fill(0xEE);
                    segment->LoadTask(segment->TakeCallFields());
                    const std::vector<uint8_t> loaded = record.Bytes();
                    const int outcome = !segment->success ? 2 : loaded == oldBytes ? 0 : loaded == newBytes ? 1 : 2;
                    ++counts[outcome];
                    ++runs;
                    EXPECT_TRUE(segment->success);
                    EXPECT_EQ(loaded, expected);
                }
            }
        }
    }
    std::printf("[ settling ] %s: %zu states, %d runs with one failed step: old %d, new %d, broken %d\n",
                GetParam().name, std::size(states), runs, counts[0], counts[1], counts[2]);
}

std::string SettingName(const ::testing::TestParamInfo<Setting>& info)
{
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
    return name;
}

std::vector<Setting> SettingsWithMeta()
{
    std::vector<Setting> settings;
    std::copy_if(std::begin(kSettings), std::end(kSettings), std::back_inserter(settings),
                 [](const Setting& setting) { return setting.meta; });
    return settings;
}

INSTANTIATE_TEST_SUITE_P(Settings, BackupCrashTest, ::testing::ValuesIn(kSettings), SettingName);
INSTANTIATE_TEST_SUITE_P(Settings, BackupCrashWithMetaTest, ::testing::ValuesIn(SettingsWithMeta()), SettingName);

// A manager with meta files and a key on a fresh folder under /tmp, its slot holding a record of
// 64 KiB filled from seed 0.
class BackupRealFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvek-backup-real-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        UseFolderSettings();
        AppSettings().backupBasePath = base;
        manager.SetEnableMetaData(true);
        manager.SetSecureFileId("real folder key");
        segment = manager.AddSegment(&record.record, 1);
        manager.InitTask();
        ASSERT_TRUE(manager.InitSuccess());
        record.Fill(0);
        segment->SaveTask(segment->CaptureSaveData());
        ASSERT_TRUE(segment->success);
    }
    void TearDown() override { std::filesystem::remove_all(base); }

    // Settles the folder as a restarted program would, loads the slot and tells whether it holds
    // one whole record: every record is Fill(seed) for one seed, and its first byte names the seed.
    bool LoadsWhole()
    {
        manager.InitTask();
        record.Fill(0xEE);
        segment->LoadTask(segment->TakeCallFields());
        if (!segment->success)
            return false;
        const std::vector<uint8_t> bytes = record.Bytes();
        Record expected(static_cast<uint32_t>(bytes.size()));
        expected.Fill(bytes[0]);
        return expected.Bytes() == bytes;
    }

    std::string base;
    MBackupManager manager;
    Record record{64 * 1024};
    MBackupSegment* segment = nullptr;
};

// A child saving in a loop on the real folder is killed at random moments; the slot always
// loads, holding one whole record.
TEST_F(BackupRealFolder, AChildKilledWhileSavingLeavesAWholeRecord)
{
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (uint8_t seed = 1;; ++seed) {
                record.Fill(seed);
                segment->SaveTask(segment->CaptureSaveData());
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + round * 1700));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(LoadsWhole()) << "round " << round;
    }
}

size_t OpenDescriptorCount()
{
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Saves on the real folder hold the files they replace open until the folder is flushed, and flush
// the data file on a thread of their own: however a save ends, no descriptor is left behind, and
// no replaced file stays in the folder.
TEST_F(BackupRealFolder, SavesLeaveNoDescriptorOpen)
{
    const size_t before = OpenDescriptorCount();
    for (uint8_t seed = 1; seed <= 6; ++seed) {
        record.Fill(seed);
        segment->SaveTask(segment->CaptureSaveData());
        ASSERT_TRUE(segment->success);
    }
    EXPECT_TRUE(LoadsWhole());
    EXPECT_EQ(record.Bytes()[0], 6);
    // A save that fails at its last look before the renames (a folder stands at the meta file's
    // name) still gives back what it held.
    const std::string metaPath = segment->MetaPath();
    std::filesystem::remove(metaPath);
    std::filesystem::create_directory(metaPath);
    record.Fill(7);
    segment->SaveTask(segment->CaptureSaveData());
    EXPECT_FALSE(segment->success);
    EXPECT_EQ(OpenDescriptorCount(), before);
    std::filesystem::remove(metaPath);
    segment->DeleteTask(segment->TakeCallFields());
    EXPECT_EQ(OpenDescriptorCount(), before);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(base + "/savedata")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 0u) << "the failed save left nothing waiting; the delete removes both files";
}

// Two copies of a game save the same slot at the same moment, each many times over: every save
// completes (the second waits for the first), and the slot ends as one whole save, the last of
// one of the two.
TEST_F(BackupRealFolder, TwoCopiesSavingOneSlotAtOnceEndAsOneOfTheirSaves)
{
    constexpr int kSaves = 60;
    // Copy c saves the seeds 2 * i + c + 1.
    auto seed = [](int copy, int i) { return static_cast<uint8_t>(2 * i + copy + 1); };
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t copies[2];
    for (int c = 0; c < 2; ++c) {
        copies[c] = fork();
        ASSERT_GE(copies[c], 0);
        if (copies[c] == 0) {
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1); // both start when the parent closes the gate
            int failed = 0;
            for (int i = 0; i < kSaves; ++i) {
                record.Fill(seed(c, i));
                segment->SaveTask(segment->CaptureSaveData());
                failed += segment->success ? 0 : 1;
            }
            _exit(failed > 100 ? 100 : failed);
        }
    }
    close(gate[0]);
    close(gate[1]);
    for (const pid_t copy : copies) {
        int status = 0;
        ASSERT_EQ(waitpid(copy, &status, 0), copy);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed in one copy";
    }
    EXPECT_TRUE(LoadsWhole());
    const uint8_t last = record.Bytes()[0];
    EXPECT_TRUE(last == seed(0, kSaves - 1) || last == seed(1, kSaves - 1)) << int(last);
    for (const auto& entry : std::filesystem::directory_iterator(base + "/savedata"))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

// The user the unreadable-file tests run their loads as when the tests run as root, for whom no
// permission check applies ("nobody").
constexpr uid_t kOtherUser = 65534;

// Runs `body` in a child process and returns its exit code; -1 when the child did not exit by
// itself within 30 s (a load that hangs). With `otherUser`, a child of root runs as kOtherUser, so
// that file permissions apply to it.
int InChild(bool otherUser, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        alarm(30);
        if (otherUser && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0))
            _exit(120);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives every file and folder under `root` to `user` (only root may).
void GiveTree(const std::string& root, uid_t user)
{
    if (geteuid() != 0)
        return;
    ASSERT_EQ(lchown(root.c_str(), user, user), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

// A slot of 300 bytes saved with a meta file and a key in a fresh folder under /tmp, loaded after
// its files were made unreadable in the ways a player's machine does.
class BackupUnreadableSlot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvek-backup-unreadable-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        folder = base + "/savedata";
        UseFolderSettings();
        AppSettings().backupBasePath = base;
        manager.SetEnableMetaData(true);
        manager.SetSecureFileId("player key");
        segment = manager.AddSegment(&record.record, 1);
        manager.InitTask();
        ASSERT_TRUE(manager.InitSuccess());
        record.Fill(5);
        segment->SaveTask(segment->CaptureSaveData());
        ASSERT_TRUE(segment->success);
        saved = record.Bytes();
    }
    void TearDown() override
    {
        GiveTree(base, geteuid());
        chmod(folder.c_str(), 0700);
        std::filesystem::remove_all(base);
    }

    // Every entry of the folder: the bytes of a regular file, "(other)" for anything else.
    std::map<std::string, std::string> Folder() const
    {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string bytes = "(other)";
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                bytes = text.str();
            }
            entries[entry.path().filename().string()] = bytes;
        }
        return entries;
    }

    // The outcome of a load as an exit code: success 1, nofile 2, broken 4, the record as it was 8.
    int LoadCode(bool meta = true) { return LoadCode(meta, manager, segment); }
    // The same for a segment of another manager bound to the same record.
    int LoadCode(bool meta, MBackupManager& owner, MBackupSegment* loading)
    {
        owner.SetEnableMetaData(meta);
        record.Fill(200);
        const std::vector<uint8_t> before = record.Bytes();
        loading->LoadTask(loading->TakeCallFields());
        return (loading->success ? 1 : 0) | (loading->nofile ? 2 : 0) | (loading->broken ? 4 : 0) |
               (record.Bytes() == before ? 8 : 0);
    }

    std::string base;
    std::string folder;
    MBackupManager manager;
    Record record{300};
    MBackupSegment* segment = nullptr;
    std::vector<uint8_t> saved;
};

// Only a slot file that is not there is "no save". One that cannot be read (no permission, as a
// save left by a run as root is for the player; too many open files; a FIFO in its place, which
// must not hang the load with the folder locked; a link whose target is gone, as files linked to
// a drive that is not mounted are) or a meta file that is empty or cut short (a disk that lost its
// last writes) is broken: the load changes no file, says which file it could not read and why,
// and once the file reads again the next load restores the record.
TEST_F(BackupUnreadableSlot, OnlyAMissingFileIsNoSave)
{
    enum class Cause { kMissing, kFifo, kNoPermission, kTooManyOpenFiles, kEmpty, kCutShort, kDanglingLink };
    struct Case {
        const char* name;
        bool metaFile;
        Cause cause;
        const char* reason; // of the line naming the file that could not be read; null: none
    };
    const std::string noPermission = std::strerror(EACCES);
    const std::string tooManyFiles = std::strerror(EMFILE);
    const char* const noRegularFile = "it is no regular file (a FIFO, a device or a socket)";
    const char* const danglingLink = "it is a symbolic link whose target is missing";
    const Case cases[] = {
        {"meta file missing", true, Cause::kMissing, nullptr},
        {"data file missing", false, Cause::kMissing, nullptr},
        {"meta file is a FIFO", true, Cause::kFifo, noRegularFile},
        {"data file is a FIFO", false, Cause::kFifo, noRegularFile},
        {"meta file of another user", true, Cause::kNoPermission, noPermission.c_str()},
        {"data file of another user", false, Cause::kNoPermission, noPermission.c_str()},
        {"meta file with too many files open", true, Cause::kTooManyOpenFiles, tooManyFiles.c_str()},
        {"data file with too many files open", false, Cause::kTooManyOpenFiles, tooManyFiles.c_str()},
        // Read whole, but no meta document: the load's own line says so.
        {"meta file empty", true, Cause::kEmpty, nullptr},
        {"meta file cut short", true, Cause::kCutShort, nullptr},
        {"meta file a link whose target is gone", true, Cause::kDanglingLink, danglingLink},
        {"data file a link whose target is gone", false, Cause::kDanglingLink, danglingLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        segment->MakeFileNames(segment->fileId);
        const std::string path = c.metaFile ? segment->MetaPath() : segment->DataPath();
        const std::string away = base + "/away";
        // Where a link points: a folder that is not there, as a drive that is not mounted.
        const std::string drive = base + "/drive";
        const std::string target = drive + "/" + std::filesystem::path(path).filename().string();
        // The load, and 16 when the line naming the file is there (with a reason) or absent (without).
        const std::string line = "backup: cannot read " + path + ": " + (c.reason ? c.reason : "");
        auto loadAndLook = [&](bool meta) {
            LogCapture log;
            int code = LoadCode(meta);
            bool named = false;
            for (const std::string& l : log.Lines())
                named = named || l.rfind("backup: cannot read ", 0) == 0;
            if (c.reason ? log.Has(line + "\n") : !named)
                code |= 16;
            return code;
        };
        std::function<int()> load = [&] { return loadAndLook(true); };
        switch (c.cause) {
        case Cause::kMissing: ASSERT_EQ(rename(path.c_str(), away.c_str()), 0); break;
        case Cause::kFifo:
            ASSERT_EQ(rename(path.c_str(), away.c_str()), 0);
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Cause::kEmpty:
        case Cause::kCutShort: {
            ASSERT_EQ(rename(path.c_str(), away.c_str()), 0);
            std::ofstream(path, std::ios::binary) << (c.cause == Cause::kEmpty ? "" : "PSB");
            break;
        }
        case Cause::kDanglingLink:
            ASSERT_EQ(rename(path.c_str(), away.c_str()), 0);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            break;
        case Cause::kNoPermission:
            GiveTree(base, kOtherUser);
            ASSERT_EQ(chown(path.c_str(), geteuid(), getegid()), 0);
            ASSERT_EQ(chmod(path.c_str(), geteuid() == 0 ? 0600 : 0), 0);
            break;
        case Cause::kTooManyOpenFiles:
            load = [&] {
                // The sanitizers of the test build look at a logging call's dynamic type through a
                // pipe the first time they meet it: they do so now, while descriptors are free
                // (the load's lines go to a capture).
                DebugLog(0, __FILE__, __LINE__, __func__, "%s", "");
                {
                    LogCapture capture;
                    DebugLog(0, __FILE__, __LINE__, __func__, "%s", "");
                }
                // Every descriptor taken but one, which the folder lock takes: the first slot file
                // opened finds none (the data file is the first without meta files).
                int highest = 2;
                for (int fd = 3; fd < 1024; ++fd) {
                    if (fcntl(fd, F_GETFD) >= 0)
                        highest = fd;
                }
                rlimit limit{};
                getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(highest + 2);
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    return 121;
                int last = -1;
                for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                    last = fd;
                if (last < 0 || errno != EMFILE)
                    return 122;
                close(last);
                return loadAndLook(c.metaFile);
            };
            break;
        }
        const auto before = Folder();
        const int code = InChild(c.cause == Cause::kNoPermission, load);
        EXPECT_EQ(Folder(), before) << "the load changes no file";
        if (c.cause == Cause::kMissing)
            EXPECT_EQ(code, 2 | 8 | 16) << "no save";
        else
            EXPECT_EQ(code, 4 | 8 | 16) << "broken, not no save; 16: " << line;

        switch (c.cause) {
        case Cause::kFifo:
        case Cause::kEmpty:
        case Cause::kCutShort: ASSERT_EQ(unlink(path.c_str()), 0); [[fallthrough]];
        case Cause::kMissing: ASSERT_EQ(rename(away.c_str(), path.c_str()), 0); break;
        case Cause::kNoPermission:
            GiveTree(base, geteuid());
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
            break;
        case Cause::kTooManyOpenFiles: break;
        case Cause::kDanglingLink:
            // The drive comes back: the slot loads through the link.
            ASSERT_TRUE(std::filesystem::create_directory(drive));
            ASSERT_EQ(rename(away.c_str(), target.c_str()), 0);
            break;
        }
        EXPECT_EQ(LoadCode(), 1);
        EXPECT_EQ(record.Bytes(), saved);
        if (c.cause == Cause::kDanglingLink) {
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(rename(target.c_str(), path.c_str()), 0);
            std::filesystem::remove(drive);
        }
    }
}

// A data file grown far past its slot (8 GiB here, sparse, as a damaged file system can show one) is
// read no further than one byte past what a save of the record makes: the load is refused, and a
// line beside the load's own says the file is too long, with meta files and without. Once the file
// has its length again, the slot loads.
TEST_F(BackupUnreadableSlot, AHugeDataFileIsRefusedAndNamed)
{
    struct Case {
        const char* name;
        bool meta;
        const char* line; // the load's own
    };
    const Case cases[] = {
        {"meta files", true, "Local Data MD5 Error\n"},
        {"no meta files", false, "Local Data Size Error\n"},
    };
    segment->MakeFileNames(segment->fileId);
    const std::string data = segment->DataPath();
    const auto length = std::filesystem::file_size(data);
    ASSERT_EQ(length, 320u) << "300 bytes padded to 304, and one block";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(truncate(data.c_str(), off_t{8} << 30), 0);
        LogCapture log;
        EXPECT_EQ(LoadCode(c.meta), 4 | 8) << "broken, the record as it was";
        EXPECT_TRUE(log.Has(c.line));
        EXPECT_TRUE(log.Has("backup: data file " + data + " is longer than the 320 bytes of a save of this record\n"));
        ASSERT_EQ(truncate(data.c_str(), static_cast<off_t>(length)), 0);
        EXPECT_EQ(LoadCode(c.meta), 1);
        EXPECT_EQ(record.Bytes(), saved);
    }
}

// A folder the player may read but not write: the manager starts and loads; only a save fails,
// with nospace, and leaves the slot as it was.
TEST_F(BackupUnreadableSlot, AReadOnlyFolderLoadsAndOnlySavesFail)
{
    GiveTree(base, kOtherUser);
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    const auto before = Folder();
    const int code = InChild(true, [&] {
        {
            std::lock_guard lock(EngineBackupFolder().mutex);
            EngineBackupFolder().text.clear(); // prepared again, as by a new start of the game
        }
        manager.InitTask();
        int result = manager.InitSuccess() ? 1 : 0;
        if (LoadCode() == 1 && record.Bytes() == saved)
            result |= 2;
        record.Fill(9);
        LogCapture log;
        segment->SaveTask(segment->CaptureSaveData());
        if (!segment->success && segment->nospace)
            result |= 4;
        const std::string data = segment->DataPath();
        if (log.Has("backup: cannot save " + data + ": cannot create " + data + ".new: " + std::strerror(EACCES) +
                    "\n"))
            result |= 8;
        return result;
    });
    EXPECT_EQ(code, 1 | 2 | 4 | 8) << "1: started, 2: loaded, 4: the save failed with nospace, 8: its line names "
                                      "the file and the reason";
    EXPECT_EQ(Folder(), before);
}

// A folder where a save must replace a slot file (put there by another program or by hand) fails
// the save before its commit: nothing is replaced and no new file is left, the line names the
// folder, and once it is gone the slot loads the old record as before. A name that the save does
// not replace (the meta file's, without meta files) does not stop it. The adventure manager's
// batch saves the same way.
TEST_F(BackupUnreadableSlot, AFolderWhereTheSaveReplacesAFileFailsItBeforeItsCommit)
{
    struct Case {
        const char* name;
        bool metaFile;  // the folder stands at the meta file's name, else at the data file's
        bool meta;      // the save writes meta files
        bool adventure; // the adventure manager's batch saves
        bool fails;
    };
    const Case cases[] = {
        {"at the meta file's name", true, true, false, true},
        {"at the data file's name", false, true, false, true},
        {"at the data file's name, no meta files", false, false, false, true},
        {"at the meta file's name, no meta files", true, false, false, false},
        {"at the meta file's name, adventure batch", true, true, true, true},
    };
    MAdvBackupManager adventure;
    adventure.SetSecureFileId("player key");
    // Segment 0's files are the fixture manager's: the batch saves the adventure manager's segment 1.
    adventure.AddSegment(nullptr, 1);
    MBackupSegment* adventureSegment = adventure.AddSegment(&record.record, 1);
    adventure.InitTask();
    ASSERT_TRUE(adventure.InitSuccess());
    const std::string away = base + "/away";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MBackupManager& owner = c.adventure ? static_cast<MBackupManager&>(adventure) : manager;
        MBackupSegment* saving = c.adventure ? adventureSegment : segment;
        const auto save = [&] {
            if (!c.adventure) {
                segment->SaveTask(segment->CaptureSaveData());
                return;
            }
            MAdvBackupManager::FileData entry;
            entry.segmentId = 1;
            adventure.MultiSegmentTask(adventure.TakeBatch({entry}, 1), 1);
        };
        manager.SetEnableMetaData(c.meta);
        adventure.SetEnableMetaData(c.meta);
        record.Fill(5);
        save();
        ASSERT_TRUE(saving->success);
        const std::vector<uint8_t> oldBytes = record.Bytes();
        const std::string path = c.metaFile ? saving->MetaPath() : saving->DataPath();
        ASSERT_EQ(rename(path.c_str(), away.c_str()), 0);
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);

        const auto before = Folder();
        LogCapture log;
        record.Fill(9);
        const std::vector<uint8_t> newBytes = record.Bytes();
        save();
        if (c.fails) {
            EXPECT_FALSE(saving->success);
            EXPECT_TRUE(saving->nospace);
            EXPECT_EQ(Folder(), before) << "nothing replaced, nothing left waiting";
            EXPECT_TRUE(log.Has("backup: cannot save " + saving->DataPath() + ": cannot replace " + path +
                                ": a folder stands at that name\n"));
        } else {
            EXPECT_TRUE(saving->success);
        }

        ASSERT_EQ(rmdir(path.c_str()), 0);
        ASSERT_EQ(rename(away.c_str(), path.c_str()), 0);
        EXPECT_EQ(LoadCode(c.meta, owner, saving), 1);
        EXPECT_EQ(record.Bytes(), c.fails ? oldBytes : newBytes);
    }
}

// The real file system, with something planted at a name where a save makes its file, as another
// program (or a player's script) racing the save could: before the create looks at the name, or in
// the moment between its removal of what stood there and its open of the new file.
class PlantingFiles final : public MPosixSaveFileSystem {
public:
    enum class When { kBeforeTheLook, kBetweenRemovalAndOpen };

    Handle Create(const std::string& path) override
    {
        if (when == When::kBeforeTheLook)
            PlantAt(path);
        return MPosixSaveFileSystem::Create(path);
    }

    std::string plantAt;
    When when = When::kBeforeTheLook;
    std::function<void(const std::string&)> plant;

protected:
    void BeforeCreateOpens(const std::string& path) override
    {
        if (when == When::kBetweenRemovalAndOpen)
            PlantAt(path);
    }

private:
    void PlantAt(const std::string& path)
    {
        if (path == plantAt && plant) {
            plant(path);
            plant = nullptr;
        }
    }
};

// Whatever stands where a save makes its ".new" file (a FIFO, which would hold the save and the
// folder lock until some reader came; a link, which would take the record to a file outside the
// folder; a hard link, whose file is the outside one; a folder) is never written through: the save
// ends at once and gives the lock back, the file outside stays as it was, and the slot loads as the
// old save or the new one. What stands there before the create looks is removed (a folder fails
// the save); what is put there after the removal fails the save.
TEST_F(BackupUnreadableSlot, WhatStandsWhereASaveMakesItsFileIsNeverWrittenThrough)
{
    enum class Thing { kFifo, kLink, kDanglingLink, kHardLink, kFolder };
    struct Case {
        const char* name;
        bool metaFile;
        Thing thing;
    };
    const Case cases[] = {
        {"FIFO at the data file's", false, Thing::kFifo},
        {"FIFO at the meta file's", true, Thing::kFifo},
        {"link to an outside file at the data file's", false, Thing::kLink},
        {"link to an outside file at the meta file's", true, Thing::kLink},
        {"link to no file yet at the data file's", false, Thing::kDanglingLink},
        {"link to no file yet at the meta file's", true, Thing::kDanglingLink},
        {"hard link to an outside file at the data file's", false, Thing::kHardLink},
        {"hard link to an outside file at the meta file's", true, Thing::kHardLink},
        {"folder at the data file's", false, Thing::kFolder},
        {"folder at the meta file's", true, Thing::kFolder},
    };
    using When = PlantingFiles::When;
    PlantingFiles files;
    manager.SetFileSystem(&files);
    const std::string outside = base + "/outside.txt";
    const std::string outsideText = "a player's notes, not a save\n";
    for (const When when : {When::kBeforeTheLook, When::kBetweenRemovalAndOpen}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (when == When::kBeforeTheLook ? ", before the look" : ", between the removal and the open"));
            std::filesystem::remove(outside);
            if (c.thing != Thing::kDanglingLink)
                std::ofstream(outside, std::ios::binary) << outsideText;
            record.Fill(1);
            segment->SaveTask(segment->CaptureSaveData());
            ASSERT_TRUE(segment->success);
            const std::vector<uint8_t> oldBytes = record.Bytes();
            const std::string planted = (c.metaFile ? segment->MetaPath() : segment->DataPath()) + ".new";
            files.plantAt = planted;
            files.when = when;
            files.plant = [&](const std::string& path) {
                switch (c.thing) {
                case Thing::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
                case Thing::kLink:
                case Thing::kDanglingLink: ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0); break;
                case Thing::kHardLink: ASSERT_EQ(link(outside.c_str(), path.c_str()), 0); break;
                case Thing::kFolder: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
                }
            };

            record.Fill(2);
            const std::vector<uint8_t> newBytes = record.Bytes();
            MBackupSaveData data = segment->CaptureSaveData();
            LogCapture log;
            std::atomic<bool> done{false};
            const auto start = std::chrono::steady_clock::now();
            std::thread saving([&] {
                segment->SaveTask(std::move(data));
                done = true;
            });
            // A save takes tens of milliseconds here; the hang this guards against has no end. The
            // bound leaves room for three folder flushes on a loaded machine's disk.
            while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(done) << "the save ends within five seconds";
            // A save waiting on the FIFO goes on once a reader comes.
            const int reader = done ? -1 : open(planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            saving.join();
            if (reader >= 0)
                close(reader);
            EXPECT_TRUE(files.plant == nullptr) << "planted";

            const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folderFd, 0);
            EXPECT_EQ(flock(folderFd, LOCK_EX | LOCK_NB), 0) << "the folder lock is given back";
            close(folderFd);
            if (c.thing == Thing::kDanglingLink) {
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)))
                    << "no file is made outside the folder";
            } else {
                std::ifstream in(outside, std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                EXPECT_EQ(text.str(), outsideText) << "the outside file is unchanged";
            }
            // Nothing is removed that holds what no save made, and nothing put at the name after
            // the removal is opened: the save fails and names the file.
            const bool refused = when == When::kBetweenRemovalAndOpen || c.thing == Thing::kFolder;
            if (refused) {
                EXPECT_FALSE(segment->success);
                EXPECT_TRUE(segment->nospace);
                EXPECT_TRUE(log.Has("AutoSaveCore failed\n"));
                const std::string reason =
                    when == When::kBetweenRemovalAndOpen ? std::strerror(EEXIST) : "a folder stands at that name";
                EXPECT_TRUE(log.Has("backup: cannot save " + segment->DataPath() + ": cannot create " + planted + ": " +
                                    reason + "\n"));
            } else {
                EXPECT_TRUE(segment->success);
            }

            record.Fill(0xEE);
            segment->LoadTask(segment->TakeCallFields());
            EXPECT_TRUE(segment->success) << "what stands at a waiting name holds nothing of a save";
            EXPECT_EQ(record.Bytes(), refused ? oldBytes : newBytes);
            for (const auto& [name, bytes] : Folder()) {
                if (c.thing == Thing::kFolder && folder + "/" + name == planted)
                    continue;
                EXPECT_EQ(std::filesystem::path(name).extension(), ".bin") << name;
                EXPECT_NE(bytes, "(other)") << name << ": only regular files in the slot's place";
            }
            std::filesystem::remove(planted);
        }
    }
    manager.SetFileSystem(&PosixSaveFileSystem());
}

// What no save makes, found at a waiting name when a slot is settled (left by another program, or
// by a race that a save lost): it holds nothing of a save. A link (read, it would give another
// file's bytes; renamed into place, it would become the slot's file) or a FIFO is removed, a
// folder is left as it is; the slot loads its committed record and nothing outside changes.
TEST_F(BackupUnreadableSlot, WhatNoSaveMakesAtAWaitingNameIsPassedOver)
{
    enum class Thing { kFifo, kLink, kDanglingLink, kFolder };
    struct Case {
        const char* name;
        Thing thing;
    };
    const Case cases[] = {
        {"FIFOs", Thing::kFifo},
        {"links to an outside file", Thing::kLink},
        {"links whose target is gone", Thing::kDanglingLink},
        {"folders", Thing::kFolder},
    };
    const std::string outside = base + "/outside.bin";
    segment->MakeFileNames(segment->fileId);
    const std::vector<std::string> waiting = {segment->DataPath() + ".new", segment->MetaPath() + ".new"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(outside);
        // A copy of the slot's own meta file: renamed into place, it would even match.
        if (c.thing == Thing::kLink)
            std::filesystem::copy_file(segment->MetaPath(), outside);
        for (const std::string& path : waiting) {
            switch (c.thing) {
            case Thing::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
            case Thing::kLink:
            case Thing::kDanglingLink: ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0); break;
            case Thing::kFolder: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
            }
        }
        const auto read = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            return in ? text.str() : std::string("(none)");
        };
        const std::string outsideBytes = read(outside);
        EXPECT_EQ(LoadCode(), 1);
        EXPECT_EQ(record.Bytes(), saved);
        for (const std::string& path : waiting) {
            EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), c.thing == Thing::kFolder)
                << path;
            std::filesystem::remove(path);
        }
        for (const std::string& path : {segment->DataPath(), segment->MetaPath()})
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
        EXPECT_EQ(read(outside), outsideBytes);
    }
}

} // namespace

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/backup/BackupTestSupport.h"

namespace {

using namespace backup_test;

// Two copies of a game save the same slot of the real folder at the same moment, each many times
// over: every save completes (the second waits for the first), and the slot ends as one whole save,
// the last of one of the two.
TEST(BackupTwoProcesses, SavingTheSameSlotAtOnceEndsAsOneOfTheTwoSaves)
{
    char pattern[] = "/tmp/orvek-backup-two-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    UseFolderSettings();
    AppSettings().backupBasePath = base;
    MBackupManager manager;
    manager.SetEnableMetaData(true);
    manager.SetSecureFileId("two process key");
    Record record(64 * 1024);
    MBackupSegment* segment = manager.AddSegment(&record.record, 1);
    manager.InitTask();
    ASSERT_TRUE(manager.InitSuccess());

    constexpr int kSaves = 60;
    // Child c saves the seeds 2 * i + c + 1: the first byte of a record names its seed.
    auto lastSeed = [](int child) { return static_cast<uint8_t>(2 * (kSaves - 1) + child + 1); };
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1); // both start when the parent closes the gate
            int failed = 0;
            for (int i = 0; i < kSaves; ++i) {
                record.Fill(static_cast<uint8_t>(2 * i + c + 1));
                segment->SaveTask(segment->CaptureSaveData());
                failed += segment->success ? 0 : 1;
            }
            _exit(failed > 100 ? 100 : failed);
        }
    }
    close(gate[0]);
    close(gate[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed in one copy";
    }

    manager.InitTask();
    record.Fill(0xEE);
    segment->LoadTask();
    ASSERT_TRUE(segment->success);
    const std::vector<uint8_t> loaded = record.Bytes();
    EXPECT_TRUE(loaded[0] == lastSeed(0) || loaded[0] == lastSeed(1)) << int(loaded[0]);
    Record expected(64 * 1024);
    expected.Fill(loaded[0]);
    EXPECT_EQ(loaded, expected.Bytes()) << "one whole record";
    for (const auto& entry : std::filesystem::directory_iterator(base + "/savedata"))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
    std::filesystem::remove_all(base);
}

} // namespace

#include <gtest/gtest.h>

#include "src/core/task/MTaskSet.h"
#include "tests/backup/BackupTestSupport.h"

namespace {

using namespace backup_test;
using FileData = MAdvBackupManager::FileData;

class BackupManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderSettings();
        manager.SetFileSystem(&files);
        operations.Append(manager.QueueInit());
        ASSERT_TRUE(RunUntilEmpty(operations));
        ASSERT_TRUE(manager.InitSuccess());
    }

    MFakeSaveFileSystem files;
    MAdvBackupManager manager;
    MParallelTaskSet operations{false};
};

TEST_F(BackupManagerTest, QueuedSavesRunInOrderAndStoreTheBytesOfTheirQueueing)
{
    Record a(16);
    Record b(16);
    MBackupSegment* first = manager.AddSegment(&a.record, 2);
    MBackupSegment* second = manager.AddSegment(&b.record, 2);
    a.Fill(1);
    b.Fill(2);
    const std::vector<uint8_t> queuedA = a.Bytes();
    operations.Append(manager.QueueSave(first));
    operations.Append(manager.QueueSave(second));
    a.Fill(9); // scripts may change the record once the save is queued
    EXPECT_EQ(operations.CountChildren(), 2u);
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_TRUE(first->success && second->success);
    EXPECT_EQ(files.File(DataFile(0, 0)), queuedA);
    const std::vector<std::string>& synced = files.SyncedPaths();
    const auto at = [&synced](const std::string& path) { return std::find(synced.begin(), synced.end(), path); };
    EXPECT_LT(at(DataFile(0, 0) + ".new"), at(DataFile(1, 0) + ".new")) << "the first queued ran first";
}

TEST_F(BackupManagerTest, BatchLoadTakesEverySegmentOrTheListedOnes)
{
    Record a(8);
    Record b(8);
    MBackupSegment* first = manager.AddSegment(&a.record, 4);
    MBackupSegment* second = manager.AddSegment(&b.record, 4);
    // Slots: segment 0 file 0, segment 1 files 0 and 3.
    a.Fill(10);
    b.Fill(20);
    operations.Append(manager.QueueAutoSave({}));
    ASSERT_TRUE(RunUntilEmpty(operations));
    b.Fill(30);
    second->fileId = 3;
    operations.Append(manager.QueueSave(second));
    ASSERT_TRUE(RunUntilEmpty(operations));
    second->fileId = 0;

    a.Fill(0);
    b.Fill(0);
    operations.Append(manager.QueueAutoLoad({}));
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_TRUE(first->success && second->success);
    EXPECT_EQ(a.Bytes()[0], 10);
    EXPECT_EQ(b.Bytes()[0], 20);

    a.Fill(0);
    first->nofile = true;
    FileData listed;
    listed.segmentId = 1;
    listed.fileId = 3;
    FileData outOfRange;
    outOfRange.segmentId = 7;
    operations.Append(manager.QueueAutoLoad({listed, outOfRange}));
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_EQ(second->fileId, 3);
    EXPECT_EQ(b.Bytes()[0], 30);
    EXPECT_TRUE(first->success) << "untouched segments report success";
    EXPECT_FALSE(first->nofile);
    EXPECT_EQ(a.Bytes()[0], 0) << "and keep their data";
}

TEST_F(BackupManagerTest, BatchEntriesCarryStructValuesBothWays)
{
    Record bound(8);
    MBackupSegment* withStruct = manager.AddSegment(&bound.record, 1);
    manager.AddSegment(nullptr, 1);
    Record source(8);
    source.Fill(40);
    FileData save;
    save.segmentId = 0;
    save.structValue = source.record.Root();
    FileData empty;
    empty.segmentId = 1;
    operations.Append(manager.QueueAutoSave({save, empty}));
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_EQ(bound.Bytes(), source.Bytes()) << "the entry's value went into the record";
    EXPECT_EQ(files.File(DataFile(0, 0)), source.Bytes());

    Record target(8);
    Record cleared(8);
    cleared.Fill(3);
    FileData load;
    load.segmentId = 0;
    load.structValue = target.record.Root();
    FileData none;
    none.segmentId = 1;
    none.structValue = cleared.record.Root();
    operations.Append(manager.QueueAutoLoad({load, none}));
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_TRUE(withStruct->success);
    EXPECT_EQ(target.Bytes(), source.Bytes());
    EXPECT_EQ(cleared.Bytes(), std::vector<uint8_t>(8, 0)) << "a segment without a struct clears the value";
}

} // namespace

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

// Holds the first file a save creates until it is opened: the saves, loads and deletes asked for
// meanwhile stay pending behind it.
class GateFiles : public ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;
    Handle Create(const std::string& path) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        lock.unlock();
        return ForwardingFiles::Create(path);
    }
    bool WaitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered; });
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// The slot, the key, the meta file option and the texts are changed while a save is being written
// and others wait behind it: each operation works with what it was asked with (the batch's way,
// where an entry carries its slot). ThreadSanitizer runs this (scripts/test-tsan): the worker reads
// none of the fields the main thread changes meanwhile.
TEST_F(BackupManagerTest, OperationsKeepWhatTheyWereAskedWithWhileTheFieldsChange)
{
    GateFiles gate(files);
    manager.SetFileSystem(&gate);
    Record a(16);
    MBackupSegment* segment = manager.AddSegment(&a.record, 8);
    struct Asked {
        int32_t slot;
        const char* key;
        bool meta;
        uint8_t fill; // 0: a load of the slot, not a save
    };
    const Asked kAsked[] = {
        {0, "", false, 1},       {1, "key one", true, 2}, {2, "key two", false, 3},
        {3, "key one", true, 4}, {1, "key one", true, 0},
    };
    for (const Asked& asked : kAsked) {
        segment->fileId = asked.slot;
        manager.SetSecureFileId(asked.key);
        manager.SetEnableMetaData(asked.meta);
        segment->comment = asked.key;
        if (asked.fill)
            a.Fill(asked.fill);
        operations.Append(asked.fill ? manager.QueueSave(segment) : manager.QueueLoad(segment));
        if (&asked == &kAsked[0]) {
            operations.Update();
            MBgTaskManager::Get(2).OnPostLoop();
            ASSERT_TRUE(gate.WaitEntered());
        }
    }
    // A delete of slot 3; then, while all of them run, fields none of them asked for, again and
    // again, as a script changing them every frame.
    segment->fileId = 3;
    operations.Append(manager.QueueDelete(segment));
    gate.Open();
    for (int frame = 0; frame < 10000 && !operations.IsEmpty(); ++frame) {
        operations.Update();
        MBgTaskManager::Get(2).OnPostLoop();
        segment->fileId = 5 + frame % 2;
        manager.SetSecureFileId(frame % 2 ? "another key" : "");
        manager.SetEnableMetaData(frame % 2 != 0);
        segment->comment = std::to_string(frame);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(operations.IsEmpty());
    EXPECT_TRUE(segment->success) << "the delete of slot 3";
    Record expected(16);
    expected.Fill(2);
    EXPECT_EQ(a.Bytes(), expected.Bytes()) << "the load of slot 1 under its key";
    expected.Fill(1);
    EXPECT_EQ(files.File(DataFile(0, 0)), expected.Bytes()) << "slot 0 in the clear";
    EXPECT_FALSE(files.HasFile(MetaFile(0, 0)));
    EXPECT_EQ(files.File(DataFile(0, 1)).size(), 32u) << "slot 1 encrypted";
    EXPECT_TRUE(files.HasFile(MetaFile(0, 1)));
    EXPECT_EQ(files.File(DataFile(0, 2)).size(), 32u);
    EXPECT_FALSE(files.HasFile(MetaFile(0, 2)));
    EXPECT_FALSE(files.HasFile(DataFile(0, 3)));
    EXPECT_FALSE(files.HasFile(DataFile(0, 5)));
    EXPECT_FALSE(files.HasFile(DataFile(0, 6)));

    // Slot 2 loads back under its own key.
    segment->fileId = 2;
    manager.SetSecureFileId("key two");
    manager.SetEnableMetaData(false);
    operations.Append(manager.QueueLoad(segment));
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_TRUE(segment->success);
    expected.Fill(3);
    EXPECT_EQ(a.Bytes(), expected.Bytes());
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

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>

#include "src/app/MallocOperatorNew.h"
#include "src/core/base/MEndRequest.h"
#include "src/core/task/MLooper.h"
#include "src/core/task/MTaskSet.h"
#include "src/win/Backup/MPosixSaveFileSystem.h"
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

    // A folder of its own, prepared again, for a case of a table.
    void UseANewFolder()
    {
        files = MFakeSaveFileSystem();
        UseFolderSettings();
        ASSERT_TRUE(InitNow(manager, files));
    }

    // `count` segments of one slot each, segment i bound to a record of 1,000 bytes filled from i + 1
    // (kept in `records`).
    std::vector<MBackupSegment*> FilledSegments(std::vector<std::unique_ptr<Record>>& records, int count)
    {
        std::vector<MBackupSegment*> segments;
        for (int i = 0; i < count; ++i) {
            records.push_back(std::make_unique<Record>(1000));
            records.back()->Fill(static_cast<uint8_t>(i + 1));
            segments.push_back(manager.AddSegment(&records.back()->record, 1));
        }
        return segments;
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

// A load asked for among saves of one slot in one frame, on a large record (save 1, save 2, load,
// save 3, save 4): the load reads its record on the worker but writes the scripts' record only on
// the main thread, when its task is deleted. Until then the record is the script's own, so each
// save copies a whole record, never half a load; the slot then holds save 4's record byte for
// byte and the record the load's (save 2's). ThreadSanitizer runs this (scripts/test-tsan): the
// worker's writes of the record would race the saves' copies.
TEST_F(BackupManagerTest, ALoadAmongSavesOfOneFrameWritesTheRecordOnlyOnTheMainThread)
{
    constexpr uint32_t kSize = 4u << 20;
    Record record(kSize);
    MBackupSegment* segment = manager.AddSegment(&record.record, 4);
    manager.SetEnableMetaData(true);
    segment->fileId = 2;
    const auto filled = [](uint8_t seed) {
        Record expected(kSize);
        expected.Fill(seed);
        return expected.Bytes();
    };
    const std::vector<uint8_t> second = filled(2), fourth = filled(4);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        record.Fill(1);
        operations.Append(manager.QueueSave(segment));
        record.Fill(2);
        operations.Append(manager.QueueSave(segment));
        MTask* load = manager.QueueLoad(segment);
        operations.Append(load);
        record.Fill(3);
        operations.Append(manager.QueueSave(segment));
        record.Fill(4);
        operations.Append(manager.QueueSave(segment));
        // The worker has run all of them; the load's task has not been deleted yet.
        for (int i = 0; i < 20000 && !segment->LastAskedHasRun(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(segment->LastAskedHasRun());
        EXPECT_TRUE(record.Bytes() == fourth) << "the worker wrote the scripts' record";
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_TRUE(segment->success);
        EXPECT_TRUE(record.Bytes() == second) << "the load's record, whole, once its task went";
        EXPECT_TRUE(files.File(DataFile(0, 2)) == fourth) << "the slot holds the last save's record";
        record.Fill(9);
        operations.Append(manager.QueueLoad(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_TRUE(segment->success);
        EXPECT_TRUE(record.Bytes() == fourth) << "the slot loads back as the last save";
    }
}

// The adventure manager's twin: a batch load among batch saves of one slot in one frame (save 1,
// save 2, load, save 3, save 4, each a batch of its own, on a large record). The batch reads its
// record on the worker and hands it to the scripts' record and to the entry's value only on the
// main thread, when its task is deleted; until then each batch save copies the script's own record
// whole. ThreadSanitizer runs this (scripts/test-tsan): the worker writes no record a save copies.
TEST_F(BackupManagerTest, ABatchLoadAmongBatchSavesOfOneFrameWritesTheRecordOnlyOnTheMainThread)
{
    constexpr uint32_t kSize = 4u << 20;
    Record record(kSize);
    MBackupSegment* segment = manager.AddSegment(&record.record, 4);
    manager.SetEnableMetaData(true);
    const auto filled = [](uint8_t seed) {
        Record expected(kSize);
        expected.Fill(seed);
        return expected.Bytes();
    };
    const std::vector<uint8_t> second = filled(2), fourth = filled(4);
    FileData slot;
    slot.segmentId = segment->SegmentId();
    slot.fileId = 2;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Record value(kSize);
        FileData load = slot;
        load.structValue = value.record.Root();
        record.Fill(1);
        operations.Append(manager.QueueAutoSave({slot}));
        record.Fill(2);
        operations.Append(manager.QueueAutoSave({slot}));
        operations.Append(manager.QueueAutoLoad({load}));
        record.Fill(3);
        operations.Append(manager.QueueAutoSave({slot}));
        record.Fill(4);
        operations.Append(manager.QueueAutoSave({slot}));
        // The worker has run all of them; the batches' tasks have not been deleted yet.
        for (int i = 0; i < 20000 && !segment->LastAskedHasRun(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(segment->LastAskedHasRun());
        EXPECT_TRUE(record.Bytes() == fourth) << "the worker wrote the scripts' record";
        EXPECT_FALSE(value.Bytes() == second) << "the worker wrote the entry's value";
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_TRUE(segment->success);
        EXPECT_TRUE(record.Bytes() == second) << "the batch load's record, whole, once its task went";
        EXPECT_TRUE(value.Bytes() == second) << "and the entry's value";
        EXPECT_TRUE(files.File(DataFile(segment->SegmentId(), 2)) == fourth) << "the slot holds the last save";
    }
}

// Fails the n-th allocation of one thread while it lives (operator new through malloc, counted:
// src/app/MallocOperatorNew.h); `Hit` tells whether the count reached it.
class FailingAllocation {
public:
    FailingAllocation(std::thread::id thread, long long n)
    {
        m_watch.untilFailure = n - 1;
        orvek::WatchAllocations(&m_watch, thread);
    }
    ~FailingAllocation() { Stop(); }
    void Stop() { orvek::WatchAllocations(nullptr); }
    bool Hit() const { return m_watch.failures > 0; }

private:
    orvek::AllocationWatch m_watch;
};

// The paths whose bytes differ between two folders (or that only one holds), for a message.
std::string ChangedFiles(const MFakeSaveFileSystem& now, const MFakeSaveFileSystem& before)
{
    std::string changed;
    for (const auto& [path, bytes] : now.Files()) {
        if (!before.HasFile(path) || before.File(path) != bytes)
            changed += (before.HasFile(path) ? " changed " : " made ") + path;
    }
    for (const auto& [path, bytes] : before.Files()) {
        if (!now.HasFile(path))
            changed += " removed " + path;
    }
    return changed;
}

// The file system's calls take no part in a count of allocations: a system call takes no memory of
// the process, and what the fake keeps of each call is the test's, not the engine's.
class UncountedFiles : public ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;

protected:
    void Enter() override { orvek::SetAllocationsUncounted(true); }
    void Leave() override { orvek::SetAllocationsUncounted(false); }
};

enum class Operation { kSave, kLoad, kDelete };

// The flag that says an operation failed: a save finds no room, a load cannot tell whether the
// slot holds a save, a delete did not delete.
bool FailedFlag(const MBackupSegment& segment, Operation operation)
{
    switch (operation) {
    case Operation::kSave: return segment.nospace;
    case Operation::kLoad: return segment.broken && !segment.nofile;
    case Operation::kDelete: return segment.nofile;
    }
    return false;
}

// The save queue's budget and wait for one test, the defaults again after it.
struct BudgetForTheTest {
    BudgetForTheTest(uint64_t bytes, std::chrono::milliseconds wait) { MSaveQueueBudget::Set(bytes, wait); }
    ~BudgetForTheTest() { MSaveQueueBudget::Set(MSaveQueueBudget::kDefaultBytes, MSaveQueueBudget::kDefaultWait); }
};

// Every allocation a save, load or delete makes on its worker fails in turn, under each setting:
// the operation fails alone, its flag set and one line saying so, the slot's files as they were
// (no new file left, the lock given back) and the record as it was; the next operation of the
// game works. An allocation that fails where the code can do without it (the digest's thread)
// leaves the operation to succeed, with the slot as the operation makes it.
TEST_F(BackupManagerTest, AnAllocationFailingAtEachStepOnTheWorkerFailsThatOperationAlone)
{
    struct Case {
        const char* name;
        Operation operation;
        const char* key;
        bool meta;
        uint32_t size;
    };
    const Case kCases[] = {
        {"save, key, meta", Operation::kSave, "player key", true, 300},
        {"save, no key, no meta", Operation::kSave, "", false, 300},
        // Digested on a thread of its own while it is written.
        {"save, no key, meta, large", Operation::kSave, "", true, 80 * 1024},
        {"save, key, meta, large", Operation::kSave, "player key", true, 80 * 1024},
        {"load, key, meta", Operation::kLoad, "player key", true, 300},
        {"load, no key, no meta", Operation::kLoad, "", false, 300},
        {"delete, meta", Operation::kDelete, "", true, 300},
    };
    const std::thread::id worker = MBgTaskManager::Get(2).GetThreadId();
    UncountedFiles uncounted(files);
    manager.SetFileSystem(&uncounted);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Record record(c.size);
        MBackupSegment* segment = manager.AddSegment(&record.record, 4);
        manager.SetSecureFileId(c.key);
        manager.SetEnableMetaData(c.meta);
        record.Fill(1);
        const std::vector<uint8_t> oldBytes = record.Bytes();
        operations.Append(manager.QueueSave(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        ASSERT_TRUE(segment->success);
        const MFakeSaveFileSystem baseline = files;
        // The record when the operation is asked for: what a save stores, what a load must not change.
        const uint8_t askedSeed = c.operation == Operation::kSave ? 2 : 0xEE;
        record.Fill(askedSeed);
        const std::vector<uint8_t> asked = record.Bytes();
        const auto ask = [&] {
            record.Fill(askedSeed);
            switch (c.operation) {
            case Operation::kSave: return manager.QueueSave(segment);
            case Operation::kLoad: return manager.QueueLoad(segment);
            case Operation::kDelete: return manager.QueueDelete(segment);
            }
            return static_cast<MTask*>(nullptr);
        };
        int failedRuns = 0;
        for (long long n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            ASSERT_LT(n, 2000) << "the operation never ran without a failed allocation";
            files = baseline;
            LogCapture log;
            FailingAllocation failing(worker, n);
            operations.Append(ask());
            ASSERT_TRUE(RunUntilEmpty(operations));
            failing.Stop();
            const std::vector<std::string> lines = log.Lines();
            if (!failing.Hit()) {
                // Past the operation's last allocation: it ran as usual.
                EXPECT_TRUE(segment->success);
                EXPECT_TRUE(lines.empty());
                break;
            }
            if (!segment->success) {
                ++failedRuns;
                EXPECT_TRUE(FailedFlag(*segment, c.operation));
                EXPECT_EQ(ChangedFiles(files, baseline), "") << "the slot as it was, no new file left";
                EXPECT_EQ(record.Bytes(), asked) << "the record as it was";
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_NE(lines[0].find(SlotFileName("data", segment->SegmentId(), 0) + ": not enough memory"),
                          std::string::npos)
                    << lines[0];
            } else if (c.operation == Operation::kLoad) {
                EXPECT_EQ(record.Bytes(), oldBytes);
            } else {
                EXPECT_EQ(files.HasFile(DataFile(segment->SegmentId(), 0)), c.operation == Operation::kSave);
            }
            EXPECT_FALSE(files.LockHeld());
            EXPECT_EQ(files.OpenCount(), 0u);
            // The game goes on: the same slot loads its last record.
            record.Fill(0xEE);
            operations.Append(manager.QueueLoad(segment));
            ASSERT_TRUE(RunUntilEmpty(operations));
            if (files.HasFile(DataFile(segment->SegmentId(), 0))) {
                EXPECT_TRUE(segment->success);
                const bool written =
                    c.operation == Operation::kSave &&
                    files.File(DataFile(segment->SegmentId(), 0)) != baseline.File(DataFile(segment->SegmentId(), 0));
                EXPECT_EQ(record.Bytes(), written ? asked : oldBytes);
            }
        }
        EXPECT_GT(failedRuns, 3) << "allocations failed where the operation could not do without them";
    }
    // The init too, of a manager of its own (the segments above are bound to records gone now): it
    // fails alone (init success false, one line), and the next one works.
    MAdvBackupManager initManager;
    initManager.SetFileSystem(&uncounted);
    int failedInits = 0;
    for (long long n = 1;; ++n) {
        SCOPED_TRACE("init, allocation " + std::to_string(n) + " fails");
        ASSERT_LT(n, 2000);
        UseFolderSettings(); // the folder is prepared again
        LogCapture log;
        FailingAllocation failing(worker, n);
        operations.Append(initManager.QueueInit());
        ASSERT_TRUE(RunUntilEmpty(operations));
        failing.Stop();
        if (!failing.Hit()) {
            EXPECT_TRUE(initManager.InitSuccess());
            break;
        }
        if (initManager.InitSuccess())
            continue;
        ++failedInits;
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("not enough memory"), std::string::npos) << log.Lines()[0];
    }
    EXPECT_GT(failedInits, 0);
    manager.SetFileSystem(&files);
    EXPECT_EQ(MSaveQueueBudget::HeldBytes(), 0u) << "every copy given back";
}

// Every allocation made on the main thread when a save is asked for fails in turn: the call
// either throws std::bad_alloc having asked for nothing (the task itself), or asks for a save
// that fails on the worker with nospace and one line, touching no file; never a save that writes
// what it did not copy. A key too long to be held in the text itself is copied into memory of its
// own: that copy failing refuses the save too, rather than writing the record in the clear.
TEST_F(BackupManagerTest, AnAllocationFailingWhenASaveIsAskedForRefusesThatSaveAlone)
{
    struct Case {
        const char* name;
        const char* key;
    };
    const Case kCases[] = {
        {"a short key", "player key"},
        {"a key whose copy allocates", "a player key far too long to be held within the text itself"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UseANewFolder();
        Record record(4096);
        MBackupSegment* segment = manager.AddSegment(&record.record, 4);
        manager.SetSecureFileId(c.key);
        manager.SetEnableMetaData(true);
        segment->comment = std::string(300, 'c');
        record.Fill(1);
        operations.Append(manager.QueueSave(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        const MFakeSaveFileSystem baseline = files;
        const auto holdsInTheClear = [&](const std::vector<uint8_t>& plain) {
            for (const auto& [path, bytes] : files.Files()) {
                if (std::search(bytes.begin(), bytes.end(), plain.begin(), plain.begin() + 64) != bytes.end())
                    return path;
            }
            return std::string();
        };
        int thrown = 0, refused = 0;
        for (long long n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            ASSERT_LT(n, 500);
            files = baseline;
            record.Fill(2);
            LogCapture log;
            MTask* task = nullptr;
            {
                FailingAllocation failing(std::this_thread::get_id(), n);
                try {
                    task = manager.QueueSave(segment);
                } catch (const std::bad_alloc&) {
                    ++thrown;
                    continue;
                }
                if (!failing.Hit()) {
                    failing.Stop();
                    operations.Append(task);
                    ASSERT_TRUE(RunUntilEmpty(operations));
                    EXPECT_TRUE(segment->success);
                    EXPECT_EQ(holdsInTheClear(record.Bytes()), "") << "a keyed save is never in the clear";
                    break;
                }
            }
            operations.Append(task);
            ASSERT_TRUE(RunUntilEmpty(operations));
            ++refused;
            EXPECT_FALSE(segment->success);
            EXPECT_TRUE(segment->nospace);
            EXPECT_EQ(ChangedFiles(files, baseline), "");
            EXPECT_EQ(holdsInTheClear(record.Bytes()), "") << "a keyed save is never in the clear";
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_NE(log.Lines()[0].find("not enough memory"), std::string::npos) << log.Lines()[0];
        }
        EXPECT_GT(thrown, 0);
        EXPECT_GT(refused, 0);
        // The last save asked for is the slot's.
        record.Fill(0);
        operations.Append(manager.QueueLoad(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        Record expected(4096);
        expected.Fill(2);
        EXPECT_EQ(record.Bytes(), expected.Bytes());
    }
}

// A game asks for a save of each of its four slots every frame, far faster than they are written
// (the worker held at the first file of the first save): each save not yet started gives way to
// the newer one of its slot, so that the copies held stay within two saves' per slot, every slot
// ends with the record last asked for, and only those saves are written.
TEST_F(BackupManagerTest, ABurstOfSavesOfTheSameSlotsHoldsBoundedMemoryAndWritesTheLastAsked)
{
    constexpr int kSlots = 4;
    constexpr int kRounds = 100;
    GateFiles gate(files);
    manager.SetFileSystem(&gate);
    manager.SetSecureFileId("player key");
    manager.SetEnableMetaData(true);
    std::vector<std::unique_ptr<Record>> records;
    std::vector<MBackupSegment*> segments;
    for (int i = 0; i < kSlots; ++i) {
        records.push_back(std::make_unique<Record>(64 * 1024));
        segments.push_back(manager.AddSegment(&records.back()->record, 1));
    }
    records[0]->Fill(0);
    operations.Append(manager.QueueSave(segments[0]));
    ASSERT_TRUE(gate.WaitEntered());
    const uint64_t oneSave = MSaveQueueBudget::HeldBytes();
    ASSERT_GT(oneSave, 64u * 1024);
    uint64_t most = 0;
    for (int round = 1; round <= kRounds; ++round) {
        for (int i = 0; i < kSlots; ++i) {
            records[i]->Fill(static_cast<uint8_t>(round));
            operations.Append(manager.QueueSave(segments[i]));
        }
        operations.Update(); // the superseded saves' tasks go as the frame passes
        most = std::max(most, MSaveQueueBudget::HeldBytes());
    }
    // The one being written and one waiting per slot.
    EXPECT_LE(most, (kSlots + 1) * oneSave);
    gate.Open();
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_EQ(MSaveQueueBudget::HeldBytes(), 0u);
    size_t dataWrites = 0;
    for (const std::string& path : files.SyncedPaths())
        dataWrites += path.find("/data_") != std::string::npos;
    EXPECT_EQ(dataWrites, size_t{kSlots + 1}) << "the first save and the last asked for of each slot";
    for (int i = 0; i < kSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(segments[i]->success);
        records[i]->Fill(0);
        operations.Append(manager.QueueLoad(segments[i]));
        ASSERT_TRUE(RunUntilEmpty(operations));
        Record expected(64 * 1024);
        expected.Fill(static_cast<uint8_t>(kRounds));
        EXPECT_EQ(records[i]->Bytes(), expected.Bytes());
    }
}

// The last save of a slot not yet started gives way to the next save of that slot, also across
// saves and loads of other slots (the end then writes one save per slot). A load or a delete of
// the slot between them, a changed key or meta file option, or a first save whose asker waits for
// its own outcome (a list screen's) keeps the first: each save then writes, in the order asked.
TEST_F(BackupManagerTest, TheLastSaveOfASlotGivesWayUnlessItsSlotWasReadOrRemovedSince)
{
    struct Case {
        const char* name;
        std::function<void(MBackupSegment*)> between;
        size_t writes;           // of slot 0's data file, after the one held at the gate
        bool ownOutcome = false; // the first save's asker waits for its outcome
    };
    const auto otherSlot = [this](MBackupSegment* s, bool load) {
        s->fileId = 1;
        operations.Append(load ? manager.QueueLoad(s) : manager.QueueSave(s));
        s->fileId = 0;
    };
    const Case kCases[] = {
        {"nothing between", [](MBackupSegment*) {}, 1},
        {"another slot's save between", [&](MBackupSegment* s) { otherSlot(s, false); }, 1},
        {"another slot's load between", [&](MBackupSegment* s) { otherSlot(s, true); }, 1},
        {"a load between", [this](MBackupSegment* s) { operations.Append(manager.QueueLoad(s)); }, 2},
        {"a delete between", [this](MBackupSegment* s) { operations.Append(manager.QueueDelete(s)); }, 2},
        {"the key set between", [this](MBackupSegment*) { manager.SetSecureFileId(""); }, 2},
        {"the meta file option changed between", [this](MBackupSegment*) { manager.SetEnableMetaData(false); }, 2},
        {"a first save waiting for its outcome", [](MBackupSegment*) {}, 2, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(UseANewFolder());
        GateFiles gate(files);
        manager.SetFileSystem(&gate);
        manager.SetEnableMetaData(true);
        Record held(16), record(16);
        MBackupSegment* first = manager.AddSegment(&held.record, 1);
        MBackupSegment* segment = manager.AddSegment(&record.record, 2);
        operations.Append(manager.QueueSave(first));
        ASSERT_TRUE(gate.WaitEntered());
        record.Fill(1);
        operations.Append(manager.QueueSave(segment, c.ownOutcome ? std::make_shared<MBackupOutcome>() : nullptr));
        c.between(segment);
        record.Fill(2);
        operations.Append(manager.QueueSave(segment));
        gate.Open();
        ASSERT_TRUE(RunUntilEmpty(operations));
        size_t writes = 0;
        for (const std::string& path : files.SyncedPaths())
            writes += path == DataFile(segment->SegmentId(), 0) + ".new";
        EXPECT_EQ(writes, c.writes);
        Record last(16);
        last.Fill(2);
        EXPECT_EQ(files.File(DataFile(segment->SegmentId(), 0)), last.Bytes()) << "the last save asked for";
        manager.SetFileSystem(&files);
    }
}

// The saves waiting are held within the budget of what they hold: a save that fits it exactly is
// taken at once, one byte past it waits for the worker and, when no save was written within the
// wait, fails with nospace and one line saying so, writing nothing; a save written meanwhile lets it
// in.
TEST_F(BackupManagerTest, SavesPastTheBudgetWaitForTheWorkerThenFail)
{
    struct Case {
        const char* name;
        int64_t overBudget;  // the budget, as bytes past three saves' copies
        bool third;          // the third save fits
        bool openWhileWaits; // the worker is let go while the third waits
    };
    constexpr const char* kLine = "the saves waiting to be written held the budget";
    const Case kCases[] = {
        {"three saves fit exactly", 0, true, false},
        {"one byte short of three", -1, false, false},
        {"a save written while the third waits", -1, true, true},
    };
    constexpr auto kWait = std::chrono::milliseconds(1000);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(UseANewFolder());
        GateFiles gate(files);
        manager.SetFileSystem(&gate);
        std::vector<std::unique_ptr<Record>> records;
        const std::vector<MBackupSegment*> segments = FilledSegments(records, 3);
        operations.Append(manager.QueueSave(segments[0]));
        ASSERT_TRUE(gate.WaitEntered());
        const uint64_t oneSave = MSaveQueueBudget::HeldBytes();
        const BudgetForTheTest budget(static_cast<uint64_t>(static_cast<int64_t>(3 * oneSave) + c.overBudget),
                                      c.openWhileWaits ? std::chrono::milliseconds(20000) : kWait);
        const auto started = std::chrono::steady_clock::now();
        operations.Append(manager.QueueSave(segments[1]));
        EXPECT_LT(std::chrono::steady_clock::now() - started, kWait) << "two saves fit at once";
        std::thread opener;
        if (c.openWhileWaits)
            opener = std::thread([&gate] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                gate.Open();
            });
        LogCapture log;
        const auto third = std::chrono::steady_clock::now();
        operations.Append(manager.QueueSave(segments[2]));
        const auto waited = std::chrono::steady_clock::now() - third;
        if (opener.joinable())
            opener.join();
        if (!c.third)
            EXPECT_GE(waited, kWait);
        else if (!c.openWhileWaits)
            EXPECT_LT(waited, kWait);
        gate.Open();
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_TRUE(segments[1]->success);
        EXPECT_EQ(segments[2]->success, c.third);
        EXPECT_EQ(segments[2]->nospace, !c.third);
        EXPECT_EQ(files.HasFile(DataFile(segments[2]->SegmentId(), 0)), c.third);
        const std::vector<std::string> lines = log.Lines();
        if (c.third) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(kLine), std::string::npos) << lines[0];
        }
        EXPECT_EQ(MSaveQueueBudget::HeldBytes(), 0u);
        EXPECT_EQ(MSaveQueueBudget::HeldSaves(), 0u);
        manager.SetFileSystem(&files);
    }
}

// A burst of saves past the budget (a game saving many slots in one frame while the worker is
// held) holds its frame one wait in all, not one wait for each save: the first waits, the rest
// fail at once with their line. The next frame's saves past the budget have their wait again.
TEST_F(BackupManagerTest, ABurstOfSavesPastTheBudgetHoldsItsFrameOneWaitInAll)
{
    MLooper looper;
    looper.Begin(new MParallelTaskSet);
    constexpr auto kWait = std::chrono::milliseconds(800);
    constexpr int kPast = 10; // saves past the budget in the burst: 8 s if each waited
    std::vector<std::unique_ptr<Record>> records;
    const std::vector<MBackupSegment*> segments = FilledSegments(records, 3 + kPast);
    // One budget for both bursts: setting it again would give the wait back by itself.
    std::optional<BudgetForTheTest> budget;
    const auto burst = [&](GateFiles& gate) {
        operations.Append(manager.QueueSave(segments[0]));
        EXPECT_TRUE(gate.WaitEntered());
        if (!budget)
            budget.emplace(3 * MSaveQueueBudget::HeldBytes(), kWait);
        LogCapture log;
        const auto started = std::chrono::steady_clock::now();
        for (size_t i = 1; i < segments.size(); ++i)
            operations.Append(manager.QueueSave(segments[i]));
        const auto held = std::chrono::steady_clock::now() - started;
        gate.Open();
        EXPECT_TRUE(RunUntilEmpty(operations));
        EXPECT_GE(held, kWait) << "the first save past the budget waits";
        EXPECT_LT(held, kWait + std::chrono::milliseconds(1600)) << "the others do not wait again";
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(segments[i]->success, i < 3);
            EXPECT_EQ(segments[i]->nospace, i >= 3);
        }
        EXPECT_EQ(log.Lines().size(), size_t{kPast});
        EXPECT_EQ(MSaveQueueBudget::HeldBytes(), 0u);
    };
    {
        SCOPED_TRACE("the first burst");
        GateFiles gate(files);
        manager.SetFileSystem(&gate);
        burst(gate);
    }
    {
        SCOPED_TRACE("a burst of the same frame after the worker caught up");
        GateFiles gate(files);
        manager.SetFileSystem(&gate);
        operations.Append(manager.QueueSave(segments[0]));
        EXPECT_TRUE(gate.WaitEntered());
        for (size_t i = 1; i < 3; ++i)
            operations.Append(manager.QueueSave(segments[i]));
        LogCapture log;
        const auto started = std::chrono::steady_clock::now();
        operations.Append(manager.QueueSave(segments[3]));
        EXPECT_LT(std::chrono::steady_clock::now() - started, kWait / 2) << "the frame's wait is spent";
        gate.Open();
        EXPECT_TRUE(RunUntilEmpty(operations));
        EXPECT_TRUE(segments[3]->nospace);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    ASSERT_TRUE(looper.RunFrame());
    {
        SCOPED_TRACE("a burst of the next frame");
        GateFiles gate(files);
        manager.SetFileSystem(&gate);
        burst(gate);
    }
    manager.SetFileSystem(&files);
}

// The buffer a keyed load decrypts into is kept for the next save's copy: once the load has handed
// its record over, that buffer holds none of the plaintext, to its last byte. The files seen by
// the test's file system tell which buffer it is: the load reads the data file into it, and the
// next keyed save, copying into the same buffer, encrypts there and writes it.
TEST_F(BackupManagerTest, AKeyedLoadLeavesNoPlaintextInTheBufferKeptForTheNextSave)
{
    class BufferOfReads : public ForwardingFiles {
    public:
        using ForwardingFiles::ForwardingFiles;
        ReadStatus Read(const std::string& path, size_t cap, std::vector<uint8_t>* out) override
        {
            const ReadStatus status = ForwardingFiles::Read(path, cap, out);
            if (path.find("/data_") != std::string::npos) {
                read = out->data();
                room = out->capacity();
            }
            return status;
        }
        bool Write(Handle file, const uint8_t* bytes, size_t length) override
        {
            if (length > 1000)
                written = bytes;
            return ForwardingFiles::Write(file, bytes, length);
        }
        const uint8_t* read = nullptr;
        size_t room = 0;
        const uint8_t* written = nullptr;
    };
    for (const bool meta : {false, true}) {
        SCOPED_TRACE(meta ? "with meta files" : "without meta files");
        ASSERT_NO_FATAL_FAILURE(UseANewFolder());
        BufferOfReads watched(files);
        manager.SetFileSystem(&watched);
        manager.SetSecureFileId("player key");
        manager.SetEnableMetaData(meta);
        Record record(4096);
        MBackupSegment* segment = manager.AddSegment(&record.record, 1);
        record.Fill(7);
        const std::vector<uint8_t> plain = record.Bytes();
        operations.Append(manager.QueueSave(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        record.Fill(0);
        operations.Append(manager.QueueLoad(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        ASSERT_TRUE(segment->success);
        ASSERT_EQ(record.Bytes(), plain);
        ASSERT_NE(watched.read, nullptr);
        ASSERT_GE(watched.room, 4096u + 16u);
        const std::vector<uint8_t> kept(watched.read, watched.read + watched.room);
        EXPECT_EQ(std::search(kept.begin(), kept.end(), plain.begin(), plain.begin() + 32), kept.end())
            << "the plaintext is left in the buffer kept for the next save";
        // The buffer looked at is the one the next save copies into (and encrypts in).
        operations.Append(manager.QueueSave(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_EQ(watched.written, watched.read);
        manager.SetFileSystem(&files);
    }
}

// Files whose every flush takes a while, as a loaded machine's disk does; each call is made under
// one lock, so that the test can look at the files while the worker writes, and the data files
// renamed into place are counted.
class SlowFlushFiles : public ForwardingFiles {
public:
    SlowFlushFiles(MSaveFileSystem& target, std::chrono::milliseconds delay) : ForwardingFiles(target), m_delay(delay)
    {}
    bool Sync(Handle file) override
    {
        std::this_thread::sleep_for(m_delay);
        return ForwardingFiles::Sync(file);
    }
    bool EndSync(Handle file) override
    {
        std::this_thread::sleep_for(m_delay);
        return ForwardingFiles::EndSync(file);
    }
    bool SyncFolder(const std::string& folder) override
    {
        std::this_thread::sleep_for(m_delay);
        return ForwardingFiles::SyncFolder(folder);
    }
    bool Rename(const std::string& from, const std::string& to) override
    {
        const bool renamed = ForwardingFiles::Rename(from, to);
        if (renamed && to.find("/data_") != std::string::npos)
            ++dataRenames;
        return renamed;
    }
    // What `files` holds now, taken under the lock.
    std::map<std::string, std::vector<uint8_t>> Snapshot(const MFakeSaveFileSystem& files)
    {
        std::lock_guard lock(m_mutex);
        return files.Files();
    }
    std::atomic<int> dataRenames{0};

protected:
    void Enter() override { m_mutex.lock(); }
    void Leave() override { m_mutex.unlock(); }

private:
    std::chrono::milliseconds m_delay;
    std::mutex m_mutex;
};

// The game's end with many saves asked for on a disk whose every flush takes milliseconds: a game
// saving two records into three slots each frame, faster than the disk writes, a load among them
// every fifth frame. The saves waiting are held within the test's budget of four saves' copies (each
// newer save of a slot taking the place of the one waiting), so that the end finds at most four left, which
// the line of an end still writing counts. An end that waits writes each slot's newest record. An
// end that does not (a second signal once the end has written a save) names the saves it loses:
// from then on no save is written, every slot it names keeps what it held and every other holds its
// newest record, byte for byte; no load is ever named.
TEST_F(BackupManagerTest, TheEndWritesTheSavesLeftOrNamesExactlyThoseItLoses)
{
    constexpr int kFrames = 60;
    constexpr int kSlots = 3;
    constexpr uint32_t kMostWaiting = 4;
    constexpr uint32_t kSize = 64;
    constexpr auto kHangMargin = std::chrono::seconds(30);
    struct Case {
        const char* name;
        bool loses; // a second signal comes once the end has written a save
    };
    const Case kCases[] = {{"the end writes them", false}, {"a second signal during the end", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(UseANewFolder());
        SlowFlushFiles slow(files, std::chrono::milliseconds(3));
        manager.SetFileSystem(&slow);
        manager.SetEnableMetaData(true);
        // What a save of kSize bytes holds (its copy, with room for its cipher, and its task).
        const BudgetForTheTest budget(kMostWaiting * (kSize + 16 + MSaveQueueBudget::kBytesPerSave),
                                      std::chrono::seconds(20));
        Record first(kSize), second(kSize);
        std::vector<MBackupSegment*> segments = {manager.AddSegment(&first.record, kSlots),
                                                 manager.AddSegment(&second.record, kSlots)};
        std::vector<Record*> records = {&first, &second};
        // Every slot holds an old record (seed 1 + slot) to begin with.
        std::map<std::string, std::vector<uint8_t>> newest;
        for (size_t s = 0; s < segments.size(); ++s) {
            for (int slot = 0; slot < kSlots; ++slot) {
                segments[s]->fileId = slot;
                records[s]->Fill(static_cast<uint8_t>(1 + slot));
                operations.Append(manager.QueueSave(segments[s]));
                newest[DataFile(segments[s]->SegmentId(), slot)] = records[s]->Bytes();
            }
        }
        ASSERT_TRUE(RunUntilEmpty(operations));
        uint32_t mostHeld = 0;
        for (int frame = 1; frame <= kFrames; ++frame) {
            for (size_t s = 0; s < segments.size(); ++s) {
                segments[s]->fileId = frame % kSlots;
                records[s]->Fill(static_cast<uint8_t>(10 + frame * 2 + s));
                operations.Append(manager.QueueSave(segments[s]));
                newest[DataFile(segments[s]->SegmentId(), frame % kSlots)] = records[s]->Bytes();
            }
            if (frame % 5 == 0)
                operations.Append(manager.QueueLoad(segments[0]));
            mostHeld = std::max(mostHeld, MSaveQueueBudget::HeldSaves());
            operations.Update();
            MBgTaskManager::Get(2).OnPostLoop();
        }
        EXPECT_LE(mostHeld, kMostWaiting) << "the saves waiting stay within the budget";
        // What the line of an end still writing says: how many are left, within the budget.
        const size_t left = DescribeUnfinishedWork(nullptr, 0);
        EXPECT_GE(left, 1u) << "the disk is slower than the game: some are left";
        EXPECT_LE(left, size_t{kMostWaiting});

        // The end, on this thread; a second signal on another, once the end has written a save.
        const int renamedBefore = slow.dataRenames.load();
        char lost[1000] = {};
        size_t lostCount = 0;
        std::map<std::string, std::vector<uint8_t>> atTheLoss;
        std::thread signaller;
        if (c.loses)
            signaller = std::thread([&] {
                const auto until = std::chrono::steady_clock::now() + kHangMargin;
                while (slow.dataRenames.load() == renamedBefore && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                lostCount = DescribeUnfinishedWork(lost, sizeof lost, MUnfinishedWork::kLost);
                atTheLoss = slow.Snapshot(files);
            });
        MBgTask::FinishKeptTasks();
        if (signaller.joinable())
            signaller.join();
        ASSERT_TRUE(RunUntilEmpty(operations));
        ResetEndRequest();
        EXPECT_GT(slow.dataRenames.load(), renamedBefore) << "the end wrote saves";
        const std::map<std::string, std::vector<uint8_t>> after = slow.Snapshot(files);
        std::set<std::string> named;
        std::istringstream list(lost);
        for (std::string entry; std::getline(list, entry, ',');) {
            entry.erase(0, entry.find_first_not_of(' '));
            ASSERT_EQ(entry.rfind("save of data_", 0), 0u) << "only saves are named: " << lost;
            named.insert(std::string(kFolder) + "/" + entry.substr(8));
        }
        EXPECT_EQ(named.size(), lostCount) << lost;
        if (c.loses) {
            EXPECT_GE(lostCount, 1u);
            EXPECT_LE(lostCount, size_t{kMostWaiting});
            // The data files, where a save commits (its meta file follows its data file into
            // place; a ".new" file of a save that could not commit is removed).
            for (const auto& [path, bytes] : newest)
                EXPECT_TRUE(after.at(path) == atTheLoss.at(path)) << path << ": written after the end lost it";
        } else {
            EXPECT_EQ(lostCount, 0u);
        }
        for (const auto& [path, bytes] : newest) {
            SCOPED_TRACE(path);
            ASSERT_EQ(after.count(path), 1u);
            if (named.count(path))
                EXPECT_FALSE(after.at(path) == bytes) << "named lost, yet it holds its newest record";
            else
                EXPECT_TRUE(after.at(path) == bytes) << "not named lost, yet it lacks its newest record";
        }
        // Each load's record is one save's whole: Fill's pattern throughout.
        const std::vector<uint8_t> loaded = first.Bytes();
        Record pattern(kSize);
        pattern.Fill(loaded[0]);
        EXPECT_TRUE(loaded == pattern.Bytes());
        manager.SetFileSystem(&files);
    }
}

// A segment named twice in a batch (slots 10 and 11 of one segment) worked only when both its
// entries did: one that fails, first or last, leaves the segment without success and with that
// failure's flag (a save that finds no room: nospace; a load of an empty slot: nofile), as the
// script's aggregate getters read them. Two entries that work report success.
TEST_F(BackupManagerTest, ABatchNamingASegmentTwiceWorkedOnlyWhenEachOfItsEntriesDid)
{
    // Slot 10's data file cannot be made (a full disk, say) while `failing` is set.
    class FailingSlot : public ForwardingFiles {
    public:
        using ForwardingFiles::ForwardingFiles;
        Handle Create(const std::string& path) override
        {
            if (failing && path.find("/data_000_0010.bin") != std::string::npos)
                return -1;
            return ForwardingFiles::Create(path);
        }
        bool failing = false;
    };
    FailingSlot slot10(files);
    manager.SetFileSystem(&slot10);
    Record record(8), other(8);
    MBackupSegment* segment = manager.AddSegment(&record.record, 20);
    MBackupSegment* untouched = manager.AddSegment(&other.record, 1);
    const auto entry = [](int32_t fileId) {
        FileData data;
        data.segmentId = 0;
        data.fileId = fileId;
        return data;
    };
    struct Case {
        const char* name;
        int mode; // 0 load, 1 save
        std::vector<int32_t> slots;
        bool fails;               // slot 10 fails (its save cannot be made, or it holds no save)
        bool MBackupFlags::*flag; // the failure's flag
    };
    const Case kCases[] = {
        {"saves, the failing one first", 1, {10, 11}, true, &MBackupFlags::nospace},
        {"saves, the failing one last", 1, {11, 10}, true, &MBackupFlags::nospace},
        {"saves that both work", 1, {10, 11}, false, &MBackupFlags::nospace},
        {"loads, the empty slot first", 0, {10, 11}, true, &MBackupFlags::nofile},
        {"loads, the empty slot last", 0, {11, 10}, true, &MBackupFlags::nofile},
        {"loads that both work", 0, {10, 11}, false, &MBackupFlags::nofile},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Slot 11 holds a save; slot 10 holds one only where it does not fail.
        files.MutableFiles().erase(DataFile(0, 10));
        for (const int32_t slot : {10, 11}) {
            if (slot == 10 && c.fails)
                continue;
            record.Fill(static_cast<uint8_t>(slot));
            segment->fileId = slot;
            operations.Append(manager.QueueSave(segment));
        }
        ASSERT_TRUE(RunUntilEmpty(operations));
        slot10.failing = c.fails && c.mode == 1;
        std::vector<FileData> entries;
        for (const int32_t slot : c.slots)
            entries.push_back(entry(slot));
        LogCapture log;
        operations.Append(c.mode == 1 ? manager.QueueAutoSave(entries) : manager.QueueAutoLoad(entries));
        ASSERT_TRUE(RunUntilEmpty(operations));
        slot10.failing = false;
        EXPECT_EQ(segment->success, !c.fails);
        EXPECT_EQ(segment->*c.flag, c.fails);
        EXPECT_TRUE(untouched->success && !untouched->nospace && !untouched->nofile) << "no entry names it";
        if (c.fails && c.mode == 1) {
            EXPECT_FALSE(files.HasFile(DataFile(0, 10)));
        }
    }
    manager.SetFileSystem(&files);
}

// A frame of saves of many distinct slots of a small record (a backup or copy-all screen), asked for
// while the worker is held at another save: every one is taken at once, however many, and every one
// is written; what they hold stays far within the budget. A count of saves never refuses one, and
// each save costs the main thread the same however many the frame asks for: the slots its table of
// waiting saves looks at come to a few a save, where a search through the waiting saves looks at
// those of the frame so far (the processor time is printed; a busy machine's page faults blur it).
TEST_F(BackupManagerTest, AFrameOfSavesOfManyDistinctSlotsWritesThemAll)
{
    // A short wait: a save refused past it would show within the test's time.
    const BudgetForTheTest budget(MSaveQueueBudget::kDefaultBytes, std::chrono::milliseconds(200));
    for (const int count : {100, 1000, 16000}) {
        SCOPED_TRACE(std::to_string(count) + " slots");
        ASSERT_NO_FATAL_FAILURE(UseANewFolder());
        GateFiles gate(files);
        manager.SetFileSystem(&gate);
        Record held(16), record(64);
        operations.Append(manager.QueueSave(manager.AddSegment(&held.record, 1)));
        ASSERT_TRUE(gate.WaitEntered());
        MBackupSegment* segment = manager.AddSegment(&record.record, count);
        LogCapture log;
        const uint64_t visitedBefore = segment->WaitingSlotsVisited();
        timespec before{}, after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        for (int slot = 0; slot < count; ++slot) {
            record.Fill(static_cast<uint8_t>(slot));
            segment->fileId = slot;
            operations.Append(manager.QueueSave(segment));
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        const double ms = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
        const double visited = double(segment->WaitingSlotsVisited() - visitedBefore) / count;
        std::printf("a frame of %d saves took %.2f ms of the main thread, %.1f slots looked at a save\n", count, ms,
                    visited); // the figures
        EXPECT_LT(visited, 16.0) << "a save costs more the more saves its frame asks for";
        EXPECT_EQ(MSaveQueueBudget::HeldSaves(), static_cast<uint32_t>(count + 1)) << "every save was taken";
        EXPECT_LE(MSaveQueueBudget::HeldBytes(), MSaveQueueBudget::kDefaultBytes);
        gate.Open();
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
        for (int slot = 0; slot < count; ++slot) {
            Record expected(64);
            expected.Fill(static_cast<uint8_t>(slot));
            ASSERT_TRUE(files.HasFile(DataFile(segment->SegmentId(), slot))) << slot;
            EXPECT_EQ(files.File(DataFile(segment->SegmentId(), slot)), expected.Bytes()) << slot;
        }
        EXPECT_EQ(MSaveQueueBudget::HeldBytes(), 0u);
        manager.SetFileSystem(&files);
    }
}

// The game asked to end in the middle of a frame of saves past the budget: from then on no save
// waits (the end comes at the frame's end), the budget still holds (the end writes no more than it
// holds), and each save past it fails at once with a line saying so; one that fits is still taken
// and written. A save waiting when the end is asked for stops waiting.
TEST_F(BackupManagerTest, AnEndAskedForInTheMiddleOfAFrameKeepsTheBudget)
{
    constexpr auto kWait = std::chrono::milliseconds(20000); // far past the test's time: no save waits it out
    for (const bool whileWaiting : {false, true}) {
        SCOPED_TRACE(whileWaiting ? "the end asked for while a save waits" : "the end asked for between saves");
        ASSERT_NO_FATAL_FAILURE(UseANewFolder());
        GateFiles gate(files);
        manager.SetFileSystem(&gate);
        std::vector<std::unique_ptr<Record>> records;
        const std::vector<MBackupSegment*> segments = FilledSegments(records, 12);
        operations.Append(manager.QueueSave(segments[0]));
        ASSERT_TRUE(gate.WaitEntered());
        const uint64_t oneSave = MSaveQueueBudget::HeldBytes();
        const BudgetForTheTest budget(3 * oneSave, kWait);
        operations.Append(manager.QueueSave(segments[1]));
        std::thread signaller;
        if (whileWaiting)
            signaller = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                RecordEndRequest(SIGTERM);
            });
        else
            RecordEndRequest(SIGTERM);
        LogCapture log;
        const auto started = std::chrono::steady_clock::now();
        operations.Append(manager.QueueSave(segments[2])); // fits
        for (size_t i = 3; i < segments.size(); ++i)
            operations.Append(manager.QueueSave(segments[i]));
        const auto held = std::chrono::steady_clock::now() - started;
        if (signaller.joinable())
            signaller.join();
        EXPECT_LT(held, std::chrono::seconds(10)) << "a save waited after the end was asked for";
        EXPECT_LE(MSaveQueueBudget::HeldBytes(), 3 * oneSave) << "the budget held";
        gate.Open();
        ASSERT_TRUE(RunUntilEmpty(operations));
        ResetEndRequest();
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(segments[i]->success, i < 3);
            EXPECT_EQ(segments[i]->nospace, i >= 3);
        }
        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), segments.size() - 3);
        EXPECT_NE(lines[0].find("the game was asked to end while the saves waiting to be written held the budget"),
                  std::string::npos)
            << lines[0];
        manager.SetFileSystem(&files);
    }
}

// A list-mode manager whose init fails for want of memory (each allocation of the init failing in
// turn; among them those of the slot record's layout, after the folder was prepared) refuses every
// save, load and delete with that reason, touching no file: a save must not write the record
// without its slot prefix, which the next start, whose init lays the record out, reads as broken.
// The next start reads the slot's old save whole. A list-mode segment that no init has laid out is
// refused the same way.
TEST(BackupManagers, AListManagerWhoseInitFailedRefusesItsOperationsAndTheNextStartReadsItsSlots)
{
    class Layout : public MBackupListLayoutSource {
    public:
        MBackupListLayout Measure(const MBackupSegment&, const MBackupListDocuments&) override { return {8, 4}; }
    } layout;
    const std::unique_ptr<PSBObject> motion = RecordConfig(1);
    MFakeSaveFileSystem files;
    UseFolderSettings();
    Record record(64);
    // A start: the slot record of slot 0 saved, 1 throughout its data.
    const auto start = [&](MBackupManager& manager) {
        manager.SetListLayoutSource(&layout);
        manager.SetFileSystem(&files);
        manager.SetEnableMetaData(true);
        MBackupSegment* segment = manager.AddSegment(&record.record, 4);
        segment->SetListMotionResource(motion.get());
        return segment;
    };
    {
        MBackupManager first;
        MBackupSegment* segment = start(first);
        first.InitTask();
        ASSERT_TRUE(first.InitSuccess());
        record.Fill(1);
        segment->SaveTask(segment->CaptureSaveData());
        ASSERT_TRUE(segment->success);
    }
    const std::map<std::string, std::vector<uint8_t>> saved = files.Files();
    const auto readsTheOldSave = [&] {
        MBackupManager next;
        MBackupSegment* segment = start(next);
        next.InitTask();
        EXPECT_TRUE(next.InitSuccess());
        record.Fill(0xEE);
        segment->LoadTask(segment->TakeCallFields());
        Record old(64);
        old.Fill(1);
        return segment->success && record.Bytes() == old.Bytes();
    };
    int failedInits = 0, failedLayouts = 0;
    for (long long n = 1;; ++n) {
        SCOPED_TRACE("init, allocation " + std::to_string(n) + " fails");
        ASSERT_LT(n, 2000);
        UseFolderSettings(); // the folder is prepared again
        MBackupManager manager;
        MBackupSegment* segment = start(manager);
        {
            // The init on its worker, as a game asks for it.
            MParallelTaskSet operations{false};
            FailingAllocation failing(MBgTaskManager::Get(2).GetThreadId(), n);
            operations.Append(manager.QueueInit());
            ASSERT_TRUE(RunUntilEmpty(operations));
            failing.Stop();
            if (!failing.Hit()) {
                EXPECT_TRUE(manager.InitSuccess());
                break;
            }
        }
        if (manager.InitSuccess())
            continue;
        ++failedInits;
        failedLayouts += manager.BackupFolder().empty() ? 0 : 1;
        EXPECT_EQ(manager.InitFailure(), MBackupInitFailure::kNoMemory);
        LogCapture log;
        record.Fill(2);
        segment->SaveTask(segment->CaptureSaveData());
        EXPECT_TRUE(segment->nospace && !segment->success) << "the save";
        record.Fill(3);
        const std::vector<uint8_t> before = record.Bytes();
        segment->LoadTask(segment->TakeCallFields());
        EXPECT_TRUE(segment->broken && !segment->nofile && !segment->success) << "the load";
        EXPECT_EQ(record.Bytes(), before) << "the record as it was";
        segment->DeleteTask(segment->TakeCallFields());
        EXPECT_TRUE(segment->nofile && !segment->success) << "the delete";
        EXPECT_EQ(files.Files(), saved) << ChangedFiles(files, MFakeSaveFileSystem());
        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 3u);
        const char* actions[] = {"save", "load", "delete"};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(lines[i], std::string("backup: cannot ") + actions[i] + " " +
                                    (manager.BackupFolder().empty() ? "" : std::string(kFolder) + "/") +
                                    "data_000_0000.bin: the save manager's init failed (not enough memory); its "
                                    "saves, loads and deletes fail until an init works\n");
        // An init that works lifts it.
        if (failedInits == 1) {
            manager.InitTask();
            ASSERT_TRUE(manager.InitSuccess());
            EXPECT_EQ(manager.InitFailure(), MBackupInitFailure::kNone);
            segment->LoadTask(segment->TakeCallFields());
            EXPECT_TRUE(segment->success);
        }
    }
    EXPECT_GT(failedInits, 0);
    EXPECT_GT(failedLayouts, 0) << "an init failing while it laid the slot record out, its folder prepared";
    EXPECT_TRUE(readsTheOldSave()) << "the next start reads the old save whole";

    // A list-mode segment no init has laid out (the folder prepared by another manager) is refused.
    MBackupManager prepared;
    prepared.SetFileSystem(&files);
    prepared.InitTask();
    ASSERT_TRUE(prepared.InitSuccess());
    {
        MBackupManager noInit;
        MBackupSegment* segment = start(noInit);
        LogCapture log;
        record.Fill(2);
        segment->SaveTask(segment->CaptureSaveData());
        EXPECT_TRUE(segment->nospace);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"backup: cannot save " + std::string(kFolder) +
                                                        "/data_000_0000.bin: its list record is not laid out: the "
                                                        "save manager's init has not run\n"});
        EXPECT_EQ(files.Files(), saved);
    }
    EXPECT_TRUE(readsTheOldSave());
}

// Another process holds the save folder's lock past the lock's wait: the saves asked for in one
// frame wait for it once, the first one; those behind it look once and fail at once, with the same
// reason. A save asked for after that wait ran out waits again; once the lock is let go, saves work.
TEST(BackupRealFolderLock, AFolderHeldPastTheWaitIsWaitedForOnceByTheSavesBehind)
{
    class CountedLocks : public ForwardingFiles {
    public:
        using ForwardingFiles::ForwardingFiles;
        Handle LockFolder(const std::string& folder) override
        {
            ++waits;
            return ForwardingFiles::LockFolder(folder);
        }
        Handle TryLockFolder(const std::string& folder) override
        {
            ++tries;
            return ForwardingFiles::TryLockFolder(folder);
        }
        std::atomic<int> waits{0}, tries{0};
    };
    char pattern[] = "/tmp/orvek-backup-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    UseFolderSettings();
    AppSettings().backupBasePath = base;
    constexpr auto kLockWait = std::chrono::milliseconds(300);
    constexpr int kSaves = 32;
    MPosixSaveFileSystem posix(kLockWait);
    CountedLocks files(posix);
    MParallelTaskSet operations{false};
    {
        MBackupManager manager;
        manager.SetFileSystem(&files);
        Record record(64);
        MBackupSegment* segment = manager.AddSegment(&record.record, kSaves);
        operations.Append(manager.QueueInit());
        ASSERT_TRUE(RunUntilEmpty(operations));
        ASSERT_TRUE(manager.InitSuccess());
        const int other = open((base + "/savedata").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX), 0);
        files.waits = 0;
        LogCapture log;
        for (int slot = 0; slot < kSaves; ++slot) {
            segment->fileId = slot;
            operations.Append(manager.QueueSave(segment));
        }
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_EQ(files.waits.load(), 1) << "the lock was waited for once";
        EXPECT_EQ(files.tries.load(), kSaves - 1);
        EXPECT_TRUE(segment->nospace);
        size_t failed = 0;
        for (const std::string& line : log.Lines()) {
            if (line.find("backup: cannot save ") == 0) {
                ++failed;
                EXPECT_NE(line.find(": cannot lock the save folder " + base +
                                    "/savedata: another process kept it "
                                    "locked\n"),
                          std::string::npos)
                    << line;
            }
        }
        EXPECT_EQ(failed, size_t{kSaves});
        // Asked for after the wait ran out: it waits again.
        operations.Append(manager.QueueSave(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_EQ(files.waits.load(), 2);
        EXPECT_TRUE(segment->nospace);
        close(other);
        operations.Append(manager.QueueSave(segment));
        ASSERT_TRUE(RunUntilEmpty(operations));
        EXPECT_TRUE(segment->success);
        for (int slot = 0; slot + 1 < kSaves; ++slot)
            EXPECT_FALSE(std::filesystem::exists(base + "/savedata/data_000_00" + (slot < 10 ? "0" : "") +
                                                 std::to_string(slot) + ".bin"))
                << slot;
    }
    std::filesystem::remove_all(base);
}

// Two managers of one game, each with a segment 0, would name the same files: the second is
// refused (one line when its segment is added, one for each operation), writes nothing, and the
// first's saves load back whole; once the first is released the second's segment is its own.
TEST(BackupManagers, ASecondManagersSegmentZeroIsRefusedWhileTheFirstLives)
{
    UseFolderSettings();
    MFakeSaveFileSystem files;
    MParallelTaskSet operations{false};
    auto first = std::make_unique<MBackupManager>();
    ASSERT_TRUE(InitNow(*first, files));
    Record large(4096), small(16);
    MBackupSegment* firstSegment = first->AddSegment(&large.record, 2);
    first->SetEnableMetaData(true);
    MAdvBackupManager second;
    ASSERT_TRUE(InitNow(second, files));
    second.SetEnableMetaData(true);
    LogCapture log;
    MBackupSegment* secondSegment = second.AddSegment(&small.record, 2);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("segment 0 of a save manager is refused"), std::string::npos) << log.Lines()[0];
    large.Fill(1);
    small.Fill(2);
    operations.Append(first->QueueSave(firstSegment));
    operations.Append(second.QueueSave(secondSegment));
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_TRUE(firstSegment->success);
    EXPECT_FALSE(secondSegment->success);
    EXPECT_TRUE(secondSegment->nospace);
    EXPECT_EQ(files.File(DataFile(0, 0)).size(), 4096u);
    EXPECT_NE(log.Lines().back().find("another save manager's segment 0 holds these files"), std::string::npos)
        << log.Lines().back();
    for (MTask* task : {second.QueueLoad(secondSegment), second.QueueDelete(secondSegment)})
        operations.Append(task);
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_TRUE(secondSegment->nofile) << "the delete refused";
    EXPECT_TRUE(files.HasFile(DataFile(0, 0)));
    EXPECT_EQ(small.Bytes()[0], 2) << "the load refused";
    large.Fill(0);
    operations.Append(first->QueueLoad(firstSegment));
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_TRUE(firstSegment->success);
    EXPECT_EQ(large.Bytes()[0], 1);

    first.reset();
    operations.Append(second.QueueSave(secondSegment));
    ASSERT_TRUE(RunUntilEmpty(operations));
    EXPECT_TRUE(secondSegment->success);
    EXPECT_EQ(files.File(DataFile(0, 0)).size(), 16u);
}

} // namespace

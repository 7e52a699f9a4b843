#pragma once
// The adventure layer's backup manager and segment: the engine's with these differences: its
// segments report success before their first operation and on the host operation, it keeps its
// own backup folder text (derived the same way, so it names the same folder), and it runs batch
// loads and saves over several segments in one background task.
//
// The folder holds two libraries: orvek_adv_backup (this) and orvek_adv_backup_list, the adventure
// list screen MAdvBackupList with MAdvBackupListLayoutMeasure, the adventure managers' layout
// source (MAdvBackupList.h); the page classes are the engine's under adventure names
// (MAdvBackupListPages.h).
#include <cstdint>
#include <memory>
#include <vector>

#include "src/core/psb/MStruct.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MBackupSegment.h"

class MAdvBackupSegment : public MBackupSegment {
public:
    MAdvBackupSegment(MBackupManager* manager, MStruct* record, int32_t maxFileNumber, int32_t segmentId);
};

MBackupFolderText& AdvBackupFolder();

class MAdvBackupManager : public MBackupManager {
public:
    // One entry of a batch.
    struct FileData {
        int32_t segmentId = 0;
        int32_t fileId = -1;      // negative: the segment's current file id
        MStructValue structValue; // all zero when the entry names none
        // Keeps what the struct value points into alive while the batch task lives (the task
        // holds its entries until it is deleted on the main thread).
        std::shared_ptr<const void> owner;
        // Taken on the main thread when the batch is asked for (TakeBatch), as a single
        // operation takes them: the segment (null when the id names none), what its load reads,
        // and its save (which a newer save of the segment may take the place of, as a single
        // save's).
        MBackupSegment* segment = nullptr;
        MBackupCallFields call;
        std::shared_ptr<MPendingSave> save;
        // A load's record, read on the worker, until the main thread hands it to the segment's
        // script data and to the entry's value (HandOverBatch).
        MBackupLoadedRecord loaded;
    };
    // A batch as it runs: its entries, and every segment of the manager when it was asked for,
    // each with the flags the batch reports for it and the sequence it reports them under. A
    // segment no entry names reports success; one that entries name reports success only when
    // every one of them worked, with each failure's flag (a save that found no room among saves
    // that worked: no success, nospace).
    struct Batch {
        std::vector<FileData> entries;
        std::vector<MBackupSegment*> segments;
        std::vector<MBackupFlags> flags;
        std::vector<uint64_t> sequences;
    };

    MAdvBackupManager();

    // A whole batch on the calling thread: RunBatch, then HandOverBatch. mode 0 loads, 1 saves.
    void MultiSegmentTask(Batch batch, int32_t mode);
    // Worker 2: the batch's saves, and its loads' reads and checks (each entry keeps its record),
    // with the flags each segment gets.
    void RunBatch(Batch& batch, int32_t mode);
    // Main thread, once RunBatch has run: each loaded entry's record becomes its segment's script
    // data and, when the entry names one, its value's, in entry order; then each segment's flags
    // (those of all its entries) become the segment's.
    void HandOverBatch(Batch& batch, int32_t mode) noexcept;
    // Main thread: the batch of `entries` asked for now (an empty list: every segment with its
    // current file id). In entry order, an entry's file id becomes its segment's, and a save
    // applies the entry's struct value to its segment's record; then what the entry's load or save
    // reads is taken, so that the worker reads nothing scripts may change. Throws std::bad_alloc,
    // having asked for nothing, when the batch's own lists cannot be made; what an entry takes
    // along that cannot be had refuses that entry alone.
    Batch TakeBatch(std::vector<FileData> entries, int32_t mode);
    // Main thread: the batch tasks, handed to the worker already.
    MTask* QueueAutoLoad(std::vector<FileData> entries);
    MTask* QueueAutoSave(std::vector<FileData> entries);

    static bool IsUsable(const MStructValue& value);

protected:
    std::unique_ptr<MBackupSegment> NewSegment(MStruct* record, int32_t maxFileNumber, int32_t segmentId) override;

private:
    void FillEveryone(std::vector<FileData>& entries) const;
    MTask* QueueBatch(std::vector<FileData> entries, int32_t mode);
};

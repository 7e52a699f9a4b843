#include "dudavezaz/src/win/AdvBackup/MAdvBackupManager.h"

#include <new>

#include "src/core/base/DebugLog.h"
#include "src/core/task/MBgTask.h"

namespace {

constexpr uint32_t kSaveWorker = 2;

// A segment named by several entries of a batch worked only when each of them did: its success
// holds while every entry's does, and each flag that says how one failed stays set.
void AddEntryFlags(MBackupFlags& segment, const MBackupFlags& entry)
{
    segment.success = segment.success && entry.success;
    segment.nospace = segment.nospace || entry.nospace;
    segment.broken = segment.broken || entry.broken;
    segment.nofile = segment.nofile || entry.nofile;
    segment.crypted = segment.crypted || entry.crypted;
    segment.offline = segment.offline || entry.offline;
}

} // namespace

MAdvBackupSegment::MAdvBackupSegment(MBackupManager* manager, MStruct* record, int32_t maxFileNumber, int32_t segmentId)
    : MBackupSegment(manager, record, maxFileNumber, segmentId)
{
    SetVariant(MBackupVariant::kAdventure);
}

MBackupFolderText& AdvBackupFolder()
{
    static MBackupFolderText folder;
    return folder;
}

MAdvBackupManager::MAdvBackupManager() : MBackupManager(MBackupVariant::kAdventure, AdvBackupFolder()) {}

std::unique_ptr<MBackupSegment> MAdvBackupManager::NewSegment(MStruct* record, int32_t maxFileNumber, int32_t segmentId)
{
    return std::make_unique<MAdvBackupSegment>(this, record, maxFileNumber, segmentId);
}

bool MAdvBackupManager::IsUsable(const MStructValue& value)
{
    return value.ArrayField() || value.Struct() || (value.ElementType() >= 1 && value.ElementType() <= 7);
}

void MAdvBackupManager::FillEveryone(std::vector<FileData>& entries) const
{
    if (!entries.empty())
        return;
    for (size_t i = 0; i < SegmentCount(); ++i) {
        FileData entry;
        entry.segmentId = static_cast<int32_t>(i);
        entries.push_back(entry);
    }
}

void MAdvBackupManager::MultiSegmentTask(Batch batch, int32_t mode)
{
    RunBatch(batch, mode);
    HandOverBatch(batch, mode);
}

void MAdvBackupManager::RunBatch(Batch& batch, int32_t mode)
{
    for (FileData& entry : batch.entries) {
        MBackupSegment* segment = entry.segment;
        if (!segment)
            continue;
        if (mode != 0) {
            segment->RunSave(entry.save);
            // A save whose place a newer one took says nothing: the newer one answers for it.
            if (entry.save->ran)
                AddEntryFlags(batch.flags[static_cast<size_t>(entry.segmentId)], entry.save->flags);
            continue;
        }
        // A load's flags are added as it is handed over, which may fail it still.
        entry.loaded = segment->RunLoad(std::move(entry.call));
    }
    for (size_t i = 0; i < batch.segments.size(); ++i)
        batch.segments[i]->Answered(batch.sequences[i]);
}

void MAdvBackupManager::HandOverBatch(Batch& batch, int32_t mode) noexcept
{
    for (size_t at = 0; mode == 0 && at < batch.entries.size(); ++at) {
        FileData& entry = batch.entries[at];
        MBackupSegment* segment = entry.segment;
        if (!segment || !entry.loaded.ran)
            continue;
        const bool taken = segment->HandOver(entry.loaded);
        if (taken && IsUsable(entry.structValue)) {
            try {
                if (MStruct* record = segment->BoundStruct())
                    entry.structValue.Assign(record->Root());
                else
                    entry.structValue.Clear();
            } catch (const std::bad_alloc&) {
                // The entry's value did not take the loaded record (a text among them found no
                // memory): the load of that entry failed.
                entry.loaded.flags = MBackupFlags{};
                entry.loaded.flags.broken = true;
                try {
                    DebugLog(0, __FILE__, __LINE__, __func__,
                             "backup: cannot load segment %d into its batch entry's value: not enough memory\n",
                             entry.segmentId);
                } catch (...) {
                    // No memory even for the line: the flag says it.
                }
            }
        }
        AddEntryFlags(batch.flags[static_cast<size_t>(entry.segmentId)], entry.loaded.flags);
    }
    for (size_t i = 0; i < batch.segments.size(); ++i)
        batch.segments[i]->HandOverFlags(batch.sequences[i], batch.flags[i]);
}

MAdvBackupManager::Batch MAdvBackupManager::TakeBatch(std::vector<FileData> entries, int32_t mode)
{
    // What can fail to be had comes first, and asks for nothing: the lists, each record, each
    // entry's shared save.
    Batch batch;
    batch.segments.reserve(SegmentCount());
    MBackupFlags succeeded;
    succeeded.success = true;
    batch.flags.assign(SegmentCount(), succeeded);
    batch.sequences.assign(SegmentCount(), 0);
    for (size_t i = 0; i < SegmentCount(); ++i) {
        batch.segments.push_back(Segment(i));
        Segment(i)->RecordData(); // a record not yet allocated is allocated on this thread
    }
    FillEveryone(entries);
    std::vector<size_t> saves(SegmentCount(), 0);
    for (size_t at = 0; at < entries.size(); ++at) {
        FileData& entry = entries[at];
        // Compared unsigned, so negative ids are skipped too.
        if (static_cast<uint32_t>(entry.segmentId) >= SegmentCount())
            continue;
        entry.segment = Segment(static_cast<size_t>(entry.segmentId));
        if (mode != 0) {
            entry.save = std::make_shared<MPendingSave>();
            ++saves[static_cast<size_t>(entry.segmentId)];
        }
    }
    for (size_t i = 0; i < SegmentCount(); ++i)
        Segment(i)->ReserveSaves(saves[i]);
    for (FileData& entry : entries) {
        MBackupSegment* segment = entry.segment;
        if (!segment)
            continue;
        if (entry.fileId >= 0)
            segment->fileId = entry.fileId;
        if (mode == 0) {
            entry.call = segment->TakeCallFields();
            continue;
        }
        // A record half assigned is not saved: that entry is refused alone.
        MBackupRefusal refusal = MBackupRefusal::kNone;
        MStruct* record = segment->BoundStruct();
        try {
            if (record && IsUsable(entry.structValue))
                record->Root().Assign(entry.structValue);
        } catch (const std::bad_alloc&) {
            refusal = MBackupRefusal::kNoMemory;
        }
        segment->AskSave(entry.save, refusal);
    }
    // Every segment reports the batch, after what its entries asked for.
    for (size_t i = 0; i < SegmentCount(); ++i)
        batch.sequences[i] = Segment(i)->AskSequence();
    batch.entries = std::move(entries);
    return batch;
}

namespace {

// A batch on the save worker whose loaded records reach the scripts' records and values on the
// main thread, when the task is deleted there once its work has run.
class MAdvBatchTask final : public MBgTask {
public:
    MAdvBatchTask(MAdvBackupManager* manager, int32_t mode) : MBgTask(kSaveWorker), m_manager(manager), m_mode(mode) {}
    ~MAdvBatchTask() override
    {
        WaitForWork();
        if (m_worked)
            m_manager->HandOverBatch(m_batch, m_mode);
    }
    void Work() override
    {
        m_manager->RunBatch(m_batch, m_mode);
        m_worked = true; // read by the destructor once the task's mutex has been given back
    }
    MAdvBackupManager::Batch& Taken() { return m_batch; }

private:
    MAdvBackupManager* m_manager;
    int32_t m_mode;
    MAdvBackupManager::Batch m_batch;
    bool m_worked = false;
};

} // namespace

MTask* MAdvBackupManager::QueueBatch(std::vector<FileData> entries, int32_t mode)
{
    // The task first: once the batch is taken, nothing may fail to be had.
    auto task = std::make_unique<MAdvBatchTask>(this, mode);
    task->Taken() = TakeBatch(std::move(entries), mode);
    return StartKeptTask(task.release());
}

MTask* MAdvBackupManager::QueueAutoLoad(std::vector<FileData> entries) { return QueueBatch(std::move(entries), 0); }

MTask* MAdvBackupManager::QueueAutoSave(std::vector<FileData> entries) { return QueueBatch(std::move(entries), 1); }

#include "dudavezaz/src/win/AdvBackup/MAdvBackupManager.h"

#include "src/core/task/MBgTask.h"

namespace {
constexpr uint32_t kSaveWorker = 2;
}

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
    for (MBackupSegment* segment : batch.segments) {
        segment->ClearFlags();
        segment->success = true;
    }
    for (FileData& entry : batch.entries) {
        MBackupSegment* segment = entry.segment;
        if (!segment)
            continue;
        if (mode == 0) {
            segment->LoadTask(std::move(entry.call));
            if (!segment->success || !IsUsable(entry.structValue))
                continue;
            if (MStruct* record = segment->BoundStruct())
                entry.structValue.Assign(record->Root());
            else
                entry.structValue.Clear();
        } else {
            segment->SaveTask(std::move(*entry.saveData));
        }
    }
}

MAdvBackupManager::Batch MAdvBackupManager::TakeBatch(std::vector<FileData> entries, int32_t mode)
{
    Batch batch;
    for (size_t i = 0; i < SegmentCount(); ++i) {
        batch.segments.push_back(Segment(i));
        Segment(i)->RecordData(); // a record not yet allocated is allocated on this thread
    }
    FillEveryone(entries);
    for (FileData& entry : entries) {
        // Compared unsigned, so negative ids are skipped too.
        if (static_cast<uint32_t>(entry.segmentId) >= SegmentCount())
            continue;
        MBackupSegment* segment = Segment(static_cast<size_t>(entry.segmentId));
        entry.segment = segment;
        if (entry.fileId >= 0)
            segment->fileId = entry.fileId;
        if (mode == 0) {
            entry.call = segment->TakeCallFields();
            continue;
        }
        MStruct* record = segment->BoundStruct();
        if (record && IsUsable(entry.structValue))
            record->Root().Assign(entry.structValue);
        entry.saveData = segment->CaptureSaveData();
    }
    batch.entries = std::move(entries);
    return batch;
}

MTask* MAdvBackupManager::QueueAutoLoad(std::vector<FileData> entries)
{
    return KeptToTheEnd(new MBgCallTask2<MAdvBackupManager, Batch, int32_t>(
        kSaveWorker, this, &MAdvBackupManager::MultiSegmentTask, TakeBatch(std::move(entries), 0), 0));
}

MTask* MAdvBackupManager::QueueAutoSave(std::vector<FileData> entries)
{
    return KeptToTheEnd(new MBgCallTask2<MAdvBackupManager, Batch, int32_t>(
        kSaveWorker, this, &MAdvBackupManager::MultiSegmentTask, TakeBatch(std::move(entries), 1), 1));
}

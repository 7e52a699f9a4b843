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

void MAdvBackupManager::MultiSegmentTask(std::vector<FileData> entries, int32_t mode)
{
    for (size_t i = 0; i < SegmentCount(); ++i) {
        MBackupSegment* segment = Segment(i);
        segment->ClearFlags();
        segment->success = true;
    }
    FillEveryone(entries);
    for (FileData& entry : entries) {
        // Compared unsigned, so negative ids are skipped too.
        if (static_cast<uint32_t>(entry.segmentId) >= SegmentCount())
            continue;
        MBackupSegment* segment = Segment(static_cast<size_t>(entry.segmentId));
        if (entry.fileId >= 0)
            segment->fileId = entry.fileId;
        if (mode == 0) {
            segment->LoadTask();
            if (!segment->success || !IsUsable(entry.structValue))
                continue;
            if (MStruct* record = segment->BoundStruct())
                entry.structValue.Assign(record->Root());
            else
                entry.structValue.Clear();
        } else {
            segment->SaveTask(entry.saveData ? std::move(*entry.saveData) : segment->CaptureSaveData());
        }
    }
}

MTask* MAdvBackupManager::QueueAutoLoad(std::vector<FileData> entries)
{
    for (size_t i = 0; i < SegmentCount(); ++i)
        Segment(i)->RecordData();
    return KeptToTheEnd(new MBgCallTask2<MAdvBackupManager, std::vector<FileData>, int32_t>(
        kSaveWorker, this, &MAdvBackupManager::MultiSegmentTask, std::move(entries), 0));
}

MTask* MAdvBackupManager::QueueAutoSave(std::vector<FileData> entries)
{
    FillEveryone(entries);
    for (FileData& entry : entries) {
        if (static_cast<uint32_t>(entry.segmentId) >= SegmentCount())
            continue;
        MBackupSegment* segment = Segment(static_cast<size_t>(entry.segmentId));
        MStruct* record = segment->BoundStruct();
        if (record && IsUsable(entry.structValue))
            record->Root().Assign(entry.structValue);
        entry.saveData = segment->CaptureSaveData();
    }
    return KeptToTheEnd(new MBgCallTask2<MAdvBackupManager, std::vector<FileData>, int32_t>(
        kSaveWorker, this, &MAdvBackupManager::MultiSegmentTask, std::move(entries), 1));
}

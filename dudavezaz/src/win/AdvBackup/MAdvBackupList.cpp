#include "dudavezaz/src/win/AdvBackup/MAdvBackupList.h"

#include "src/win/Backup/MBackupSegment.h"

std::unique_ptr<MBackupList> MAdvBackupListLayoutMeasure::NewList(MBackupSegment& segment)
{
    return std::make_unique<MAdvBackupList>(&segment, segment.ListMotionResource(), segment.ListFontResource(),
                                            segment.ListIconResource(), MBackupList::kLayoutOnly);
}

/*
 * Gives adventure segments' slot record layout measurement a layout-only MAdvBackupList built from
 * the documents' motion, font and icon.
 */
#include "dudavezaz/src/win/AdvBackup/MAdvBackupList.h"

#include "src/win/Backup/MBackupSegment.h"

std::unique_ptr<MBackupList> MAdvBackupListLayoutMeasure::NewList(MBackupSegment& segment,
                                                                  const MBackupListDocuments& documents)
{
    return std::make_unique<MAdvBackupList>(&segment, documents.motion, documents.font, documents.icon,
                                            MBackupList::kLayoutOnly);
}

#pragma once
// The adventure layer's save and load list screen: the engine's list (MBackupList.h) serving an
// adventure segment, with the same texts, layout keys, timings and runs, on the same pages
// (MAdvBackupListPages.h names them).
#include <memory>

#include "src/win/Backup/MBackupList.h"

class MAdvBackupList : public MBackupList {
public:
    using MBackupList::MBackupList;
};

// Measures the slot record layout of adventure segments with a layout-only MAdvBackupList.
class MAdvBackupListLayoutMeasure : public MBackupListLayoutMeasure {
protected:
    std::unique_ptr<MBackupList> NewList(MBackupSegment& segment, const MBackupListDocuments& documents) override;
};

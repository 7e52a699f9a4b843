#pragma once
// The pages of the adventure layer's list screen. Its segments load with the engine segment's
// LoadTask and its pages behave as the engine's, so the classes are the engine's under the
// adventure names.
#include "src/win/Backup/MBackupListItem.h"
#include "src/win/Backup/MBackupListLoadManager.h"
#include "src/win/Backup/MBackupListPanel.h"

using MAdvBackupListPanel = MBackupListPanel;
using MAdvBackupListItem = MBackupListItem;
using MAdvBackupListLoadManager = MBackupListLoadManager;
using MAdvBackupListLoadManagerSuspendTask = MBackupListLoadManagerSuspendTask;

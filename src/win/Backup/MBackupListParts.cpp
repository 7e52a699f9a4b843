// The pages of the engine's list screen: its panels.
#include "src/win/Backup/MBackupList.h"
#include "src/win/Backup/MBackupListPanel.h"

MBackupListPageView* MBackupList::NewPanel() { return new MBackupListPanel(*this); }

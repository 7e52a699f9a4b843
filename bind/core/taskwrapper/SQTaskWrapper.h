#pragma once
// The script base class "TaskWrapper": ties one native process of the task tree to a script
// instance. The process runs in a task set of its own, which sits in the script driver's game
// task set (updated every frame after the script threads) for as long as the instance lives.
// When the instance goes, the set is finished and the driver deletes it, with whatever still
// runs in it, on the game task set's next update.
//
// The module (orvek_taskwrapper) also holds the wrappers "EditDialog" (SQEditDialog.h, over
// MEditDialog), "Leaderboard" (SQLeaderboard.h, fixed answers after a one-frame timer),
// "MedalSystem" (SQMedalSystem.h, requests queued on the medal process) and the static
// "OnlineHelp" (SQOnlineHelp.h), all registered by the driver's core registration.
#include <memory>

#include "bind/core/sqbind/Object.h"
#include "src/core/task/MTaskSet.h"

class MTask;

/// The base of the classes whose work the engine does in the background while the instance lives
/// (EditDialog, Leaderboard, MedalSystem, WWW); dropping the instance abandons that work.
class SQTaskWrapper : public sqobject::Object {
public:
    // Takes `native` (a process or any task; may be null) into a new task set, which joins the
    // driver's game task set. Without a driver that has its game task set, the set stays with
    // the wrapper and is never updated.
    explicit SQTaskWrapper(std::unique_ptr<MTask> native);
    ~SQTaskWrapper() override;

    static void Register(HSQUIRRELVM v);

    // "getRunning": the set still holds a task (the native process has not finished and gone).
    /// True while the instance's work is still in progress.
    bool GetRunning();

    MTask* GetNative() const { return m_native; }
    MParallelTaskSet* GetTaskSet() const { return m_taskSet; }

private:
    MTask* m_native = nullptr;
    MParallelTaskSet* m_taskSet = nullptr;
    bool m_ownsTaskSet = false;
};

// Makes the script class "TaskWrapper" the base of the class being created (on top of the
// stack's caller's choice): pushes it, or "Object" when it is not registered.
void PushTaskWrapperClass(HSQUIRRELVM v);

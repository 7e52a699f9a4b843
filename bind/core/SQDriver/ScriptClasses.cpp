#include <vector>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/SQDriver/SQThread.h"
#include "bind/core/resource/SQResource.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/taskwrapper/SQEditDialog.h"
#include "bind/core/taskwrapper/SQLeaderboard.h"
#include "bind/core/taskwrapper/SQMedalSystem.h"
#include "bind/core/taskwrapper/SQOnlineHelp.h"
#include "bind/core/taskwrapper/SQTaskWrapper.h"

namespace {
std::vector<void (*)(HSQUIRRELVM)>& CoreRegistrations()
{
    static std::vector<void (*)(HSQUIRRELVM)> list;
    return list;
}
} // namespace

void AddCoreScriptRegistration(void (*registration)(HSQUIRRELVM v)) { CoreRegistrations().push_back(registration); }

void RegisterScriptClasses()
{
    // Once per machine: the flag is the machine itself, so a new driver after the old one closed
    // its machine starts afresh.
    if (sqobject::GetVM())
        return;
    HSQUIRRELVM v = BootstrapScriptVM();
    sq_setprintfunc(v, &SQDriverPrintFunc::PrintFunc);
    sq_seterrorfunc(v, &SQDriverPrintFunc::PrintErrFunc);

    sqobject::RegisterObjectClass(v);
    sqobject::Thread::Register(v);
    sqobject::Thread::RegisterGlobals(v);
    SQResource::Register(v);
    for (auto registration : CoreRegistrations())
        registration(v);
    // "TaskWrapper" follows "System", "EditDialog" and "OnlineHelp" follow "FileInfo", and
    // "Leaderboard" precedes "MedalSystem" as those classes land.
    SQTaskWrapper::Register(v);
    SQEditDialog::Register(v);
    SQOnlineHelp::Register(v);
    SQLeaderboard::Register(v);
    SQMedalSystem::Register(v);
    sqobject::Thread::ThreadList() = sqobject::ObjectInfo::NewArray();
}

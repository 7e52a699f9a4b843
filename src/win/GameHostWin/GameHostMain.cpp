#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <system_error>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/backup/SQBackupManager.h"
#include "bind/core/backup/SQBackupSegment.h"
#include "bind/core/host/GameHost.h"
#include "bind/core/host/ScriptReference.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/movie/SQMovie.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/www/SQWWW.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/base/MEndRequest.h"
#include "src/core/display/MDisplay.h"
#include "src/core/meter/MResourceMeter.h"
#include "src/core/sound/MSoundSlots.h"
#include "src/core/task/MBgTask.h"
#include "src/win/GameHostWin/MWinGameWindow.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/d3d/MWinD3D.h"
#include "src/win/http/MCurlHttpTransport.h"
#include "src/win/platform/MEndSignals.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheckBuild = true;
// Reports leaks now; true when there were any.
bool CheckLeaks() { return __lsan_do_recoverable_leak_check() != 0; }
#else
constexpr bool kLeakCheckBuild = false;
bool CheckLeaks() { return false; }
#endif
// The status of a run whose only fault is a leak, as the sanitizer's own check uses.
constexpr int kLeakExitCode = 23;

// The resource meter's texture memory figure: the device's counter of texture bytes.
int64_t DeviceVideoMemory()
{
    MDisplay* display = MDisplay::Instance();
    const auto* device = display ? dynamic_cast<const MWinD3D*>(display->GetDevice()) : nullptr;
    return device ? device->GetVideoMemory() : 0;
}
// The classes whose natives live on the platform side.
void AddPlatformScriptClasses()
{
    AddGameClassRegistration(GameScriptSlot::Movie, &SQMovie::Register);
    AddGameClassRegistration(GameScriptSlot::WWW, &SQWWW::Register);
    // Save data: the engine pair in the core list, the adventure pair in the game's.
    AddCoreScriptRegistration(CoreScriptSlot::BackupManager, &SQBackupManager::Register);
    AddCoreScriptRegistration(CoreScriptSlot::BackupSegment, &SQBackupSegment::Register);
    AddGameClassRegistration(GameScriptSlot::BackupManager, &SQAdvBackupManager::Register);
    AddGameClassRegistration(GameScriptSlot::AdvBackupSegment, &SQAdvBackupSegment::Register);
}
} // namespace

int PrintScriptReference(int count, char** arguments)
{
    const bool check = count >= 1 && std::string(arguments[0]) == "--check";
    const int first = check ? 1 : 0;
    const std::string sourceRoot = count > first ? arguments[first] : "";
    const std::string folder = count > first + 1 ? arguments[first + 1] : "";
    if (check && sourceRoot.empty()) {
        std::fprintf(stderr, "usage: orvek --print-script-reference --check SOURCE_DIR [FOLDER]\n");
        return 2;
    }
    // The reference is written from the records of what was bound, kept only when asked for.
    sqobject::RecordBindings();
    // The sound class opens the output device as it registers; a reference needs no sound.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AddPlatformScriptClasses();
    RegisterGameScriptGlobals();
    int code = 0;
    if (check) {
        const ScriptReferenceCheck result = CheckScriptReference(sqobject::GetVM(), sourceRoot, folder);
        std::fwrite(result.report.data(), 1, result.report.size(), stdout);
        code = result.gaps ? 1 : 0;
    } else {
        const std::string text = WriteScriptReference(sqobject::GetVM(), sourceRoot);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fflush(nullptr);
    ShutdownSoundDevice();
    return code;
}

void GameHostMain(int argumentCount, char** arguments, MWinApp& app, const std::function<void()>& releasePlatform)
{
    // Lives until the process ends: hooks and the game host state point at it.
    static MWinGameWindow window(app);
    MResourceMeter::SetVideoMemorySource(&DeviceVideoMemory);
    InstallCurlHttpTransport();
    AddPlatformScriptClasses();
    int code = 1;
    try {
        code = RunGameHost(argumentCount, arguments, window, app.Config());
    } catch (const std::bad_alloc&) {
        // Memory, or a thread, that ran out where no script call could report it (a frame's own
        // work; the workers made at the game's first file read, under a tight address space
        // limit): the game ends with one line rather than an abort, and the saves it asked for
        // are still written below.
        std::fputs("orvek: not enough memory: the game ends\n", stderr);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "orvek: %s: the game ends\n", error.what());
    }
    // The game has ended: HTTP requests still running (a test run's frame limit leaves them so) and
    // file hashes stop now rather than hold the end on a slow server or a large file.
    WWWObject::CancelAll();
    // A test run's frame limit leaves the game standing: what its saves were asked to do is
    // finished here (the scripts' end has done it otherwise).
    MBgTask::FinishKeptTasks();
    // The audio device's thread stops before the process takes the sound manager's data away.
    ShutdownSoundDevice();
    std::fflush(nullptr);
    if (kLeakCheckBuild) {
        // The exit below skips the sanitizer's own leak check, so it runs here; the driver's
        // threads would keep it from stopping the process, so the device and window go first.
        if (releasePlatform)
            releasePlatform();
        if (CheckLeaks() && code == 0)
            code = kLeakExitCode;
        std::fflush(nullptr);
    }
    // A game ended by a signal ends as the signal ends a program, so that whoever sent it sees
    // that it did (a leak found above still says so with its own status).
    if (const int signal = EndRequestSignal(); signal != 0 && code != kLeakExitCode)
        EndAsSignal(signal);
    // The process ends here, as a process exit: nothing after the game host runs, and objects
    // still alive are released with the process.
    std::_Exit(code);
}

// Program entry: reads the command line, brings the application window up with its
// configuration, builds the main loop, the input devices and the seed generator in that order,
// and runs the root process until it ends.

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "src/core/app/MApplicationDriver.h"
#include "src/core/app/MCommandLine.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MLocale.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/random/MSeedGenerator.h"
#include "src/core/task/MLooper.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/platform/MLinuxFolders.h"
#include "src/win/platform/MLinuxPlatform.h"

namespace {

// The running executable's path, for the configuration file named after it.
std::string ExecutablePath(const char* argv0)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length > 0)
        return std::string(buffer, static_cast<size_t>(length));
    return argv0 ? argv0 : "orvek";
}

}  // namespace

int main(int argc, char** argv)
{
    InstallLinuxPlatform();
    MLinuxLocaleSource localeSource;
    InitSystemLocale(localeSource);

    // 1. Options; what is left goes to the game.
    const MCommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.logFile)
        SetDebugLogFile(*commandLine.logFile);

    // 2. Configuration, window and search directories.
    WinAppState().ResetWindowState();
    auto app = std::make_unique<MWinApp>();
    if (!app->Init(commandLine, ExecutablePath(argc > 0 ? argv[0] : nullptr))) {
        std::fprintf(stderr, "orvek: %s\n", app->LastError().c_str());
        return 1;
    }
    MAppSettings& settings = AppSettings();
    if (commandLine.displayAdapterId >= 0)
        settings.displayAdapterId = commandLine.displayAdapterId;

    // 3. The main loop; the window pumps its events and carries the window state for it.
    MLooper looper;
    WinAppState().ResetWindowState();
    looper.SetFrameHost(app.get());
    looper.speedPercent = static_cast<uint32_t>(settings.speedPercent);

    // 4. The window's start-up command: on-screen key pad and mouse reader.
    app->CreateInputObjects();

    // 5. Pseudo full screen when configured.
    if (settings.fullScreen && !settings.exclusiveFullScreen)
        app->ToggleFullscreen();

    // 6. Pointer positions reach the engine in screen coordinates.
    SetCoordinateMapper(&MWinApp::MapClientToScreen);

    // 7. Input devices and the seed generator, once each.
    InitInputDevices();
    MSeedGenerator seedGenerator;

    // 8. The root process. Until the game host runs the scripts the application driver has no
    // first task, so it ends after its first frame and the loop returns.
    DebugLog(0, __FILE__, __LINE__, __func__, "orvek: window %dx%d, screen %dx%d; no game runtime yet.\n",
             settings.clientWidth, settings.clientHeight, settings.screenWidth, settings.screenHeight);
    MDiskApplicationDriver* driver = CreateDiskApplicationDriver(nullptr, nullptr, "DUDAVEZAZ", nullptr);
    const int exitCode = looper.Loop(driver);
    DebugLog(0, __FILE__, __LINE__, __func__, "orvek: ran %u frames; exiting with %d.\n", looper.frameCounter,
             exitCode);
    return exitCode;
}

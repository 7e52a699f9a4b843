#include <cstdio>
#include <cstdlib>

#include "bind/core/host/GameHost.h"
#include "src/core/display/MDisplay.h"
#include "src/core/meter/MResourceMeter.h"
#include "src/win/GameHostWin/MWinGameWindow.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/d3d/MWinD3D.h"

namespace {
// The resource meter's texture memory figure: the device's counter of texture bytes.
int64_t DeviceVideoMemory()
{
    MDisplay* display = MDisplay::Instance();
    const auto* device = display ? dynamic_cast<const MWinD3D*>(display->GetDevice()) : nullptr;
    return device ? device->GetVideoMemory() : 0;
}
} // namespace

void GameHostMain(int argumentCount, char** arguments, MWinApp& app)
{
    // Lives until the process ends: hooks and the game host state point at it.
    static MWinGameWindow window(app);
    MResourceMeter::SetVideoMemorySource(&DeviceVideoMemory);
    const int code = RunGameHost(argumentCount, arguments, window, app.Config());
    // The process ends here, as a process exit: nothing after the game host runs, and objects
    // still alive are released with the process.
    std::fflush(nullptr);
    std::_Exit(code);
}

#include <cstdio>
#include <cstdlib>

#include "bind/core/host/GameHost.h"
#include "src/win/GameHostWin/MWinGameWindow.h"
#include "src/win/WinApp/MWinApp.h"

void GameHostMain(int argumentCount, char** arguments, MWinApp& app)
{
    // Lives until the process ends: hooks and the game host state point at it.
    static MWinGameWindow window(app);
    const int code = RunGameHost(argumentCount, arguments, window, app.Config());
    // The process ends here, as a process exit: nothing after the game host runs, and objects
    // still alive are released with the process.
    std::fflush(nullptr);
    std::_Exit(code);
}

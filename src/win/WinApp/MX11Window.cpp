#include "src/win/WinApp/MX11Window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MEndRequest.h"
#include "src/core/task/MBgTask.h"

namespace {

bool X11WindowOf(SDL_Window* window, Window& id)
{
    if (!window)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    id = info.info.x11.window;
    return true;
}

// The game's window, for the errors that name it.
std::atomic<Window> g_window{0};

// Says `cause`, finishes the saves asked for and ends the process with status 1, never going back
// into the library that met the error: with the window or the connection gone, the driver goes on
// with a size it did not get from the server (and has cleared a framebuffer of that size for
// minutes). Nothing once the game's end is under way: the release of the window at the end may
// meet errors of its own.
void EndForDisplay(const char* cause)
{
    if (IsEndUnderWay())
        return;
    DebugLog(0, __FILE__, __LINE__, __func__, "orvek: %s; the game ends\n", cause);
    MBgTask::FinishKeptTasks();
    std::fflush(nullptr);
    std::_Exit(1);
}

// Xlib's handlers let no exception through its frames: one met on the way (no memory for the
// line) leaves the error to Xlib, which goes on after an error and ends the process itself when
// the connection is lost.
int OnXError(Display* display, XErrorEvent* error) noexcept
try {
    const Window window = g_window.load();
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && window != 0 &&
        error->resourceid == window) {
        EndForDisplay("the game's window was destroyed by another program");
        return 0;
    }
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    char cause[320];
    std::snprintf(cause, sizeof cause, "the X server refused a request of the game (%s; request %u.%u on 0x%lx)", text,
                  error->request_code, error->minor_code, error->resourceid);
    EndForDisplay(cause);
    return 0;
} catch (...) {
    return 0;
}

int OnXConnectionLost(Display* display) noexcept
try {
    char cause[320];
    std::snprintf(cause, sizeof cause, "the connection to the X server \"%s\" was lost",
                  ShownInLog(DisplayString(display)).c_str());
    EndForDisplay(cause);
    return 0;
} catch (...) {
    return 0;
}

} // namespace

void InstallX11ErrorHandlers()
{
    XSetErrorHandler(&OnXError);
    XSetIOErrorHandler(&OnXConnectionLost);
}

bool WatchX11Window(SDL_Window* window)
{
    Window id = 0;
    if (!X11WindowOf(window, id))
        return false;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    g_window.store(id);
    return true;
}

bool X11WindowSizeEvent(const SDL_Event& event, SDL_Window* window, int& width, int& height)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    Window id = 0;
    if (x.type != ConfigureNotify || !X11WindowOf(window, id) || x.xconfigure.window != id)
        return false;
    width = x.xconfigure.width;
    height = x.xconfigure.height;
    return true;
}

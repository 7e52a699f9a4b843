#include "src/win/WinApp/MX11WindowSize.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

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

} // namespace

bool WatchX11WindowSize(SDL_Window* window)
{
    Window id = 0;
    if (!X11WindowOf(window, id))
        return false;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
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

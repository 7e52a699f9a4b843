#pragma once
// The size of the main window as the X server has it. After a full-screen request SDL takes the
// screen's size for the window's at once; when no window manager grants the request (kiosk set-ups,
// some game launchers) the server keeps the window as it was and says nothing, so SDL's size and
// its size events stay wrong until the next real change, which they then even hide. On X11 the
// window's size is therefore taken from the server's own configure events, which SDL passes on as
// window-manager events once WatchX11WindowSize has asked for them.
union SDL_Event;
struct SDL_Window;

// True when the window is on an X server; its configure events then arrive as SDL_SYSWMEVENT.
bool WatchX11WindowSize(SDL_Window* window);
// True, with the size in pixels, when the event is the X server giving the window a new size.
bool X11WindowSizeEvent(const SDL_Event& event, SDL_Window* window, int& width, int& height);

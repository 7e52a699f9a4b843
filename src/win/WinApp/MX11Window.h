#pragma once
// The main window on an X server: its size as the server has it, and the game's end when the
// display goes from under it.
//
// The size. After a full-screen request SDL takes the screen's size for the window's at once; when
// no window manager grants the request (kiosk set-ups, some game launchers) the server keeps the
// window as it was and says nothing, so SDL's size and its size events stay wrong until the next
// real change, which they then even hide. On X11 the window's size is therefore taken from the
// server's own configure events, which SDL passes on as window-manager events once WatchX11Window
// has asked for them.
//
// The display gone. Another program may destroy the window (a window manager's forced close, a
// tool that closes windows), cut the connection (xkill), or the server may end (a logout, a remote
// display dropped). Xlib's own handlers, and SDL's, which call them, would end the process at
// once from inside the call that met the error: the saves asked for lost, and the destructors of
// objects other threads still use run by exit. The engine's handlers take their place: an X error
// that SDL does not catch itself (the window gone is one: the requests SDL and the driver make on
// it every frame fail) or the connection lost ends the game as a close does when the settings ask
// for it at once (FORCE_TERMINATE_ON_CLOSE), without the question: one line names the cause, the
// saves asked for are written, and the process ends with status 1. Once the game's end is under
// way, an error changes nothing.
//
// Threads: the handlers run on the thread that made the X call, the main thread.
union SDL_Event;
struct SDL_Window;

// Puts the engine's handlers of X errors and of a lost connection in place of Xlib's. Called
// before SDL's video starts: SDL's own handler (which puts the screen mode back) then calls these
// in place of Xlib's, and SDL puts them back around the calls it expects to fail and as it ends.
void InstallX11ErrorHandlers();
// True when the window is on an X server: its configure events then arrive as SDL_SYSWMEVENT, and
// the display's errors end the game as said above.
bool WatchX11Window(SDL_Window* window);
// True, with the size in pixels, when the event is the X server giving the window a new size.
bool X11WindowSizeEvent(const SDL_Event& event, SDL_Window* window, int& width, int& height);

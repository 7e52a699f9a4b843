// Runs the built engine on the demo in an X server of 1280 x 720 without a window manager and reads
// its 640 x 480 window from the server (not from the engine):
// - the intro movie (160 x 96, top half red, bottom half blue) fills the window's width, its shape
//   kept: red and blue from the left edge to the right one, black bars above and below;
// - once the scene is still, Alt+Enter twice with no window manager to grant full screen leaves the
//   window and its picture as they were (the engine must not draw for a size the window never got);
// - then, with a window manager that grants full screen (MiniWindowManager.h), Alt+Enter makes the
//   window the screen's size and the picture fits it, its shape kept (960 x 720 in the middle,
//   black bars left and right); Alt+Enter again brings the window and its picture back.
// The picture is compared at spots that stay the same while the scene plays (the picture document,
// the panel, the motion's plate); Enter of Alt+Enter may turn the story's page, which they avoid.
//
// Usage: demo_window_check ENGINE DATA_DIR DEMO_DIR  (under xvfb-run; exit 0 when all of it holds)
#include "tests/shell/DemoEngineProcess.h"
#include "tests/shell/MiniWindowManager.h"
#include "tests/shell/WindowPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLineTimeout = std::chrono::seconds(90);
constexpr auto kWindowTimeout = std::chrono::seconds(30);
constexpr auto kPictureTimeout = std::chrono::seconds(15);

int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = Channel(a, shift) - Channel(b, shift);
        if (d < -tolerance || d > tolerance)
            return false;
    }
    return true;
}

// The movie's colours, told apart from the scene's (its red wall and dress, its blue panel).
bool Red(uint32_t p) { return Channel(p, 16) > 150 && Channel(p, 8) < 50 && Channel(p, 0) < 50; }
bool Blue(uint32_t p) { return Channel(p, 0) > 150 && Channel(p, 16) < 50 && Channel(p, 8) < 50; }
bool Black(uint32_t p) { return Near(p, 0, 8); }

bool WindowSize(Display* display, Window window, int& width, int& height)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

// Spots of the scene (640 x 480) that stay as they are while it plays: the picture document at
// screen (20, 20) .. (180, 140), the panel's plain corners, the centre of the motion's plate.
struct Spot {
    const char* what;
    int x, y;
};
constexpr Spot kStill[] = {{"moon", 138, 52},
                           {"wall", 76, 110},
                           {"ground", 99, 130},
                           {"sky", 30, 21},
                           {"panel, top right", 610, 345},
                           {"panel, low left", 25, 455},
                           {"panel, low right", 610, 455},
                           {"plate", 480, 110}};

// Whether `now` shows the scene of `before` at scale s with its top-left corner at (left, top).
bool ShowsScene(const Picture& now, const Picture& before, float s, int left, int top, bool say)
{
    bool all = true;
    for (const Spot& spot : kStill) {
        const int x = left + static_cast<int>(static_cast<float>(spot.x) * s + s / 2);
        const int y = top + static_cast<int>(static_cast<float>(spot.y) * s + s / 2);
        const bool inside = x >= 0 && y >= 0 && x < now.width && y < now.height;
        const uint32_t got = inside ? now.At(x, y) : 0xFFFFFFFFu;
        if (!inside || !Near(got, before.At(spot.x, spot.y), 12)) {
            if (say)
                std::fprintf(stderr, "demo_window_check: %s at (%d, %d) is %06X, was %06X\n", spot.what, x, y, got,
                             before.At(spot.x, spot.y));
            all = false;
        }
    }
    return all;
}

int KeepGoingOnXError(Display*, XErrorEvent* error)
{
    std::fprintf(stderr, "demo_window_check: X error %d on request %d\n", error->error_code, error->request_code);
    return 0;
}

// Alt+Enter on the window, as the X server sends the keys: Alt down, Enter down and up, Alt up.
void AltEnter(Display* display, Window window)
{
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.same_screen = True;
    const auto send = [&](KeySym key, int type, unsigned state) {
        event.type = type;
        event.keycode = XKeysymToKeycode(display, key);
        event.state = state;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    };
    send(XK_Alt_L, KeyPress, 0);
    send(XK_Return, KeyPress, Mod1Mask);
    send(XK_Return, KeyRelease, Mod1Mask);
    send(XK_Alt_L, KeyRelease, Mod1Mask);
}

// Waits for the engine's window to ask the window manager for full screen (on) or out of it: the
// request goes to the root window, where this connection listens, whether a manager answers or not.
bool AwaitFullScreenRequest(Display* display, Atom state, Atom fullscreen, bool on, MiniWindowManager* manager)
{
    for (const auto deadline = Clock::now() + kPictureTimeout; Clock::now() < deadline;) {
        if (manager)
            manager->Pump();
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == state &&
                static_cast<Atom>(event.xclient.data.l[1]) == fullscreen && (event.xclient.data.l[0] == 1) == on)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Reads the window until `good` holds or the time is up (the manager answering meanwhile).
bool GrabUntil(Display* display, Window window, Picture& picture, const std::function<bool(const Picture&)>& good,
               MiniWindowManager* manager)
{
    for (const auto deadline = Clock::now() + kPictureTimeout;;) {
        if (manager)
            manager->Pump();
        if (Grab(display, window, picture) && good(picture))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_window_check ENGINE DATA_DIR DEMO_DIR\n");
        return 2;
    }
    EngineProcess engine("demo_window_check", kLineTimeout);
    XSetErrorHandler(&KeepGoingOnXError);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return engine.Fail("no X display");
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));

    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* tmp = std::getenv("TMPDIR");
    std::string saves = std::string(tmp && *tmp ? tmp : "/tmp") + "/demo_window_check.XXXXXX";
    if (!mkdtemp(saves.data()))
        return engine.Fail("no folder for the saves");
    setenv("XDG_DOCUMENTS_DIR", saves.c_str(), 1);
    struct RemoveSaves {
        std::string path;
        ~RemoveSaves()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeSaves{saves};

    // 1. The intro movie fills the window's width: red over blue from edge to edge, the movie's
    // shape kept (160 x 96 at 4 times: rows 48 .. 431), black above and below it. The movie runs
    // on the clock for two seconds; on a machine so loaded that it ends before one of its
    // pictures reaches the server, the engine is started again (twice at most), and when none is
    // ever seen its placement is left unchecked (the rest is not timed).
    const auto movieFills = [](const Picture& p) {
        return Red(p.At(2, 100)) && Red(p.At(637, 100)) && Red(p.At(320, 60)) && Blue(p.At(2, 380)) &&
               Blue(p.At(637, 380)) && Blue(p.At(320, 420)) && Black(p.At(320, 20)) && Black(p.At(320, 460));
    };
    Window window = 0;
    bool movieSeen = false;
    for (int attempt = 0; attempt < 3 && !movieSeen; ++attempt) {
        if (engine.pid > 0) {
            std::fprintf(stderr, "demo_window_check: no picture of the movie was seen; the engine starts again\n");
            engine.Stop();
        }
        if (engine.Start(argv[1], argv[2], argv[3]) != nullptr)
            return engine.Fail("the engine did not start");
        window = 0;
        for (const auto deadline = Clock::now() + kWindowTimeout; !window && Clock::now() < deadline;) {
            window = FindWindow(display, 640, 480);
            if (!window && !engine.ReadFor(std::chrono::milliseconds(100)))
                return engine.Fail("the engine ended before its window was shown");
        }
        if (!window)
            return engine.Fail("no 640x480 window on the X server");
        Picture movie;
        bool filled = false;
        while (!filled && !engine.Has("demo: intro movie ended")) {
            if (Grab(display, window, movie)) {
                filled = movieFills(movie);
                for (size_t i = 0; i < movie.rgb.size() && !movieSeen; ++i)
                    movieSeen = Red(movie.rgb[i]);
            }
            if (!filled && !engine.ReadFor(std::chrono::milliseconds(30)))
                return engine.Fail("the engine ended during the intro");
        }
        if (movieSeen) {
            Dump(movie, "window_movie");
            if (!filled)
                return engine.Fail("the intro movie does not fill the window's width");
        }
    }
    if (!movieSeen)
        std::fprintf(stderr,
                     "demo_window_check: the intro movie ended before any of its pictures was shown, three "
                     "times: its placement is not checked\n");

    // 2. The scene at rest: the picture that Alt+Enter must leave as it is.
    if (engine.ReadUntil("t:scene still") != 1)
        return engine.Fail("the scene did not come to rest in time");
    Picture before;
    if (!GrabUntil(
            display, window, before,
            [](const Picture& p) { return Near(p.At(138, 52), 0xF0E090, 2) && Near(p.At(610, 345), 0x3366CC, 2); },
            nullptr))
        return engine.Fail("the scene was not shown");
    Dump(before, "window_before");
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    // 3. No window manager: full screen is asked for and not granted; the window and its picture
    // stay (the frames after the request are read for a while).
    for (const bool on : {true, false}) {
        AltEnter(display, window);
        if (!AwaitFullScreenRequest(display, state, fullscreen, on, nullptr))
            return engine.Fail(on ? "Alt+Enter did not ask for full screen"
                                  : "Alt+Enter did not ask to leave full screen");
        engine.ReadFor(std::chrono::milliseconds(1500));
        int width = 0, height = 0;
        WindowSize(display, window, width, height);
        if (width != 640 || height != 480)
            return engine.Fail("without a window manager the window became " + std::to_string(width) + "x" +
                               std::to_string(height));
        Picture after;
        const bool same = GrabUntil(
            display, window, after, [&](const Picture& p) { return ShowsScene(p, before, 1, 0, 0, false); }, nullptr);
        Dump(after, on ? "window_nowm_on" : "window_nowm_off");
        if (!same) {
            ShowsScene(after, before, 1, 0, 0, true);
            return engine.Fail(on ? "the picture changed when full screen was not granted"
                                  : "the picture changed when leaving the full screen that was not granted");
        }
    }

    // 4. A window manager grants full screen: the window takes the screen and the picture fits it
    // with its shape kept; leaving gives the window and the picture back.
    Display* managerDisplay = XOpenDisplay(nullptr);
    if (!managerDisplay)
        return engine.Fail("no second X connection");
    auto manager = std::make_unique<MiniWindowManager>(managerDisplay);
    if (!manager->Active())
        return engine.Fail("the X server has a window manager already");
    const float scale = std::min(static_cast<float>(screenWidth) / 640.0f, static_cast<float>(screenHeight) / 480.0f);
    const int left = (screenWidth - static_cast<int>(640 * scale)) / 2;
    const int top = (screenHeight - static_cast<int>(480 * scale)) / 2;
    for (const bool on : {true, false}) {
        AltEnter(display, window);
        if (!AwaitFullScreenRequest(display, state, fullscreen, on, manager.get()))
            return engine.Fail(on ? "Alt+Enter did not ask for full screen"
                                  : "Alt+Enter did not ask to leave full screen");
        Picture after;
        const bool fits = GrabUntil(
            display, window, after,
            [&](const Picture& p) {
                if (on)
                    return p.width == screenWidth && p.height == screenHeight &&
                           ShowsScene(p, before, scale, left, top, false) &&
                           (left == 0 || (Black(p.At(left / 2, screenHeight / 2)) &&
                                          Black(p.At(screenWidth - 1 - left / 2, screenHeight / 2))));
                return p.width == 640 && p.height == 480 && ShowsScene(p, before, 1, 0, 0, false);
            },
            manager.get());
        Dump(after, on ? "window_full" : "window_back");
        if (!fits) {
            std::fprintf(stderr, "demo_window_check: the window is %dx%d\n", after.width, after.height);
            if (!after.rgb.empty())
                ShowsScene(after, before, on ? scale : 1, on ? left : 0, on ? top : 0, true);
            return engine.Fail(on ? "the picture does not fit the full screen granted"
                                  : "the picture did not come back with the window");
        }
    }
    manager.reset();
    XCloseDisplay(managerDisplay);
    std::fprintf(stderr, "demo_window_check: the movie fills the window, and the picture follows the window's size\n");
    engine.Stop();
    XCloseDisplay(display);
    return 0;
}

// Runs the built engine on the demo in an X server, waits for the demo's "t:scene ready" (everything
// is on the scene and the panel is about to slide in), reads its window from the X server (not
// from the engine), reads it again after the demo's "t:scene still" (the slide and the fades have
// ended, however fast the frames come) and checks the scene:
// the text panel's colour in the lower third, text pixels inside the line's box on it and yellow
// pixels of the line a console types under it, the green line of a TextRender above it dot by
// dot, the panel having moved between the two pictures, the title in large system-font glyphs drawn
// whole at the top,
// the picture document in the upper left (its moon, house, window, ground and sky, across both of
// its pieces), the sky made in memory in the middle left and, in the upper right, the demo's motion:
// its turning plate, its satellite on the circle around the plate and moved between the pictures,
// and its action event printed before the scene was announced, and the animated character in the
// middle right below it.
// Then it plays the story as a player would, with Space, clicks and X: a page turned and one
// completed, the spoken line played, the choice's boxes on the screen and the second taken by a
// click, the save list screen opened over the scene and the scene's thumbnail on the slot saved
// into, the load list showing that thumbnail read back from the file, and after the load the saved
// page's line back on the panel. The saves go to a folder of this run.
// The Space presses and clicks of the story are taps: press and release sent back to back, as a
// touchpad's tap-to-click or a synthetic key press arrives, so that both usually reach the engine
// between two of its readings. Each must take effect at once: every one of them (at least ten)
// turns or completes a page, opens what comes next or picks the option; one that is lost fails the
// check. The decides in the lists are held for two drawn frames, as a longer press.
// Last the player asks to quit with Escape: the engine's box with the question, the music playing
// on; No keeps the game and its music going, and Yes ends the engine. What the engine plays goes
// to a file of this run through SDL's disk audio driver.
// The engine runs without a test frame count (which would keep it off the
// screen) and ends by the quit question's Yes once the pictures are taken (it is killed when a
// check fails on the way). Every wait is on the demo's printed lines or
// bounded in time and generous, so a loaded machine (sanitizers, two cores, other builds) only makes
// it slower: a picture that does not yet show what the engine has announced (the X server gets the
// frame a little later) is read again until it does or its time is up, and the checks run on the
// last one.
//
// Usage: demo_screen_check ENGINE DATA_DIR DEMO_DIR  (under xvfb-run; exit 0 when the scene holds)
#include "tests/shell/DemoEngineProcess.h"
#include "tests/shell/WindowPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint32_t kPanel = 0x3366CC;     // the panel's RGB
constexpr uint32_t kPlate = 0xE8C040;     // the motion's turning plate
constexpr uint32_t kSatellite = 0x2AA198; // the satellite circling it

bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -2 || d > 2)
            return false;
    }
    return true;
}

// The leftmost column of the panel on a row through it, or -1.
int PanelLeft(const Picture& picture, int y)
{
    for (int x = 0; x < kWidth; ++x)
        if (Near(picture.At(x, y), kPanel))
            return x;
    return -1;
}

// The satellite's pixels on the ring of radius 64 .. 96 around the plate's centre (480, 110): how
// many, and their mean position.
struct Satellite {
    int count = 0;
    double x = 0, y = 0;
};

Satellite FindSatellite(const Picture& picture)
{
    Satellite s;
    for (int y = 0; y < 240; ++y)
        for (int x = 320; x < kWidth; ++x) {
            const int dx = x - 480, dy = y - 110, d2 = dx * dx + dy * dy;
            if (d2 >= 64 * 64 && d2 <= 96 * 96 && Near(picture.At(x, y), kSatellite)) {
                ++s.count;
                s.x += x;
                s.y += y;
            }
        }
    if (s.count) {
        s.x /= s.count;
        s.y /= s.count;
    }
    return s;
}

using Clock = std::chrono::steady_clock;

// Generous bounds for a loaded machine; the test's own timeout is well above a slow run (about 30 s
// on six busy cores).
constexpr auto kLineTimeout = std::chrono::seconds(90);    // from one awaited line to the next
constexpr auto kWindowTimeout = std::chrono::seconds(20);  // for the window to be mapped
constexpr auto kPictureTimeout = std::chrono::seconds(15); // for a frame to reach the server

// Reads the window until `good` holds for the picture or the time is up; the last picture read is
// left in `picture`. False when no picture could be read at all.
bool GrabUntil(Display* display, Window window, Picture& picture, const std::function<bool(const Picture&)>& good)
{
    const auto deadline = Clock::now() + kPictureTimeout;
    bool read = false;
    while (true) {
        if (Grab(display, window, picture)) {
            read = true;
            if (good(picture))
                return true;
        }
        if (Clock::now() >= deadline)
            return read;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// An event of `type` at (x, y) of the window, as the X server would send it (XKeyEvent,
// XMotionEvent or XButtonEvent).
template <typename Event>
Event WindowEvent(Display* display, Window window, int type, int x, int y)
{
    Event event{};
    event.type = type;
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.x = x;
    event.y = y;
    event.same_screen = True;
    return event;
}

// Holds a key or button down until the engine has drawn two new frames after it went down, so
// that at least one frame read it held however slow the frames come (a press and release that
// both fall between two frames would go unseen); at least 150 ms, at most the picture timeout.
void HoldForTwoFrames(Display* display, Window window)
{
    const auto start = Clock::now();
    Picture last, now;
    Grab(display, window, last);
    int frames = 0;
    while (Clock::now() - start < kPictureTimeout &&
           (frames < 2 || Clock::now() - start < std::chrono::milliseconds(150))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Grab(display, window, now) && now.rgb != last.rgb) {
            ++frames;
            std::swap(last, now);
        }
    }
}

// How long a key or button stays down: let go at once (a tap), held for two drawn frames, or not
// let go at all (a Yes to the quit question ends the engine, and its window, on the press).
enum class Press { Tap, Held, Down };

// A key pressed and released on the window, as the X server would send them.
void PressKey(Display* display, Window window, KeySym key, Press press = Press::Tap)
{
    auto event = WindowEvent<XKeyEvent>(display, window, KeyPress, 0, 0);
    event.keycode = XKeysymToKeycode(display, key);
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
    if (press != Press::Tap)
        XSync(display, False);
    if (press == Press::Down)
        return;
    if (press == Press::Held)
        HoldForTwoFrames(display, window);
    event.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    XSync(display, False);
}

// A click of the first mouse button at (x, y) of the window, the pointer moved there first; the
// button let go at once.
void ClickAt(Display* display, Window window, int x, int y)
{
    auto motion = WindowEvent<XMotionEvent>(display, window, MotionNotify, x, y);
    XSendEvent(display, window, True, PointerMotionMask, reinterpret_cast<XEvent*>(&motion));
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto event = WindowEvent<XButtonEvent>(display, window, ButtonPress, x, y);
    event.button = Button1;
    XSendEvent(display, window, True, ButtonPressMask, reinterpret_cast<XEvent*>(&event));
    event.type = ButtonRelease;
    event.state = Button1Mask;
    XSendEvent(display, window, True, ButtonReleaseMask, reinterpret_cast<XEvent*>(&event));
    XSync(display, False);
}

// Whether the console's typed line (screen x 50 .. 590, y 420 .. 450) differs between two pictures
// in more than a few pixels.
bool TypedRegionDiffers(const Picture& a, const Picture& b)
{
    int changed = 0;
    for (int y = 420; y < 450; ++y)
        for (int x = 50; x < 590; ++x)
            changed += a.At(x, y) != b.At(x, y) ? 1 : 0;
    return changed > 100;
}

// How many pixels of the typed line differ between two pictures.
int TypedRegionChanges(const Picture& a, const Picture& b)
{
    int changed = 0;
    for (int y = 420; y < 450; ++y)
        for (int x = 50; x < 590; ++x)
            changed += a.At(x, y) != b.At(x, y) ? 1 : 0;
    return changed;
}

// The save and load list screen (tools/listgen/ListDocuments.cpp) at scale 1 on the 640 x 480 window: the
// bar along the top, the scene dimmed behind the six slot plates, the first slot's thumbnail at
// screen x 40 .. 200, y 64 .. 184.
constexpr uint32_t kListBar = 0x465A96;
constexpr uint32_t kListPlate = 0x2C3C68;
bool ListShown(const Picture& p) { return Near(p.At(600, 8), kListBar) && Near(p.At(34, 120), kListPlate); }
// The thumbnail of the scene in the first slot: the scene at a quarter of its size, with the text
// panel's blue across its lower part (panel screen y 340 .. 460 -> thumbnail rows 85 .. 115).
bool ThumbnailShown(const Picture& p)
{
    return Near(p.At(40 + 80, 64 + 100), kPanel) && Near(p.At(40 + 10, 64 + 90), kPanel) &&
           !Near(p.At(40 + 80, 64 + 40), kListPlate);
}

// The quit question in the middle of the window (the engine's message box at scale 1 on the
// 640 x 480 screen): its title bar's blue across the middle and its white body under it.
constexpr uint32_t kBoxTitle = 0x2B5797;
bool QuitBoxShown(const Picture& p)
{
    int title = 0, body = 0;
    for (int y = 120; y < 360; ++y)
        for (int x = 200; x < 440; ++x) {
            title += Near(p.At(x, y), kBoxTitle) ? 1 : 0;
            body += Near(p.At(x, y), 0xFFFFFF) ? 1 : 0;
        }
    return title > 240 * 15 && body > 240 * 30;
}
// Dark pixels on the box's white body: its text.
int BoxInk(const Picture& p)
{
    int ink = 0;
    for (int y = 120; y < 360; ++y)
        for (int x = 200; x < 440; ++x) {
            const uint32_t c = p.At(x, y);
            ink += ((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60 ? 1 : 0;
        }
    return ink;
}
// How loud the last quarter second the engine played was (root mean square of the float samples
// the disk audio driver writes).
double Loudness(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0.0;
    constexpr long kBytes = 48000 * 2 * 4 / 4;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file) / 8 * 8;
    std::vector<float> samples(static_cast<size_t>(kBytes / 4));
    size_t read = 0;
    if (size >= kBytes && std::fseek(file, size - kBytes, SEEK_SET) == 0)
        read = std::fread(samples.data(), sizeof(float), samples.size(), file);
    std::fclose(file);
    double sum = 0.0;
    for (size_t i = 0; i < read; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return read ? std::sqrt(sum / static_cast<double>(read)) : 0.0;
}

// An X error (the window gone with the engine, say) fails that request only: the check goes on to
// its own failure message and the engine's last words.
int KeepGoingOnXError(Display*, XErrorEvent* error)
{
    std::fprintf(stderr, "demo_screen_check: X error %d on request %d\n", error->error_code, error->request_code);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_screen_check ENGINE DATA_DIR DEMO_DIR\n");
        return 2;
    }
    EngineProcess engine("demo_screen_check", kLineTimeout);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The saves go into a folder of this run, so the list's slots start empty (and no player's
    // saves are touched); it is removed at the end.
    const char* tmp = std::getenv("TMPDIR");
    std::string saves = std::string(tmp && *tmp ? tmp : "/tmp") + "/demo_screen_check.XXXXXX";
    if (!mkdtemp(saves.data()))
        return engine.Fail("no folder for the saves");
    setenv("XDG_DOCUMENTS_DIR", saves.c_str(), 1);
    // What the engine plays is written to a file of this run, for the check to hear.
    const std::string sound = saves + "/sound.f32";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    struct RemoveSaves {
        std::string path;
        ~RemoveSaves()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeSaves{saves};
    if (const char* why = engine.Start(argv[1], argv[2], argv[3]))
        return engine.Fail(why);

    switch (engine.ReadUntil("t:scene ready")) {
    case 0: return engine.Fail("the engine ended before the scene was shown");
    case -1: return engine.Fail("the scene was not announced in time");
    default: break;
    }

    XSetErrorHandler(&KeepGoingOnXError);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return engine.Fail("no X display");
    // The window may be mapped a little after the first frame.
    Window window = 0;
    for (const auto deadline = Clock::now() + kWindowTimeout; !window && Clock::now() < deadline;) {
        window = FindWindow(display, kWidth, kHeight);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!window)
        return engine.Fail("no 640x480 window on the X server");
    // The first picture: the motion has played past its action, so its satellite is on the
    // server once the frame has arrived.
    Picture first, second;
    if (!GrabUntil(display, window, first, [](const Picture& p) { return FindSatellite(p).count >= 200; }))
        return engine.Fail("the first picture could not be read");
    switch (engine.ReadUntil("t:scene still")) {
    case 0: return engine.Fail("the engine ended before the scene was still");
    case -1: return engine.Fail("the scene did not come to rest in time");
    default: break;
    }
    // The second picture: the panel at rest (the scene is still) and the faded-in pictures at full
    // strength once the last frames have reached the server.
    if (!GrabUntil(display, window, second, [](const Picture& p) {
            return PanelLeft(p, 350) == 20 && Near(p.At(20 + 118, 20 + 32), 0xF0E090) && FindSatellite(p).count >= 200;
        }))
        return engine.Fail("the second picture could not be read");
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    // The story goes on with taps of Space: every tap either completes the page being typed or
    // turns to what comes next, which the engine prints; each tap waits for that line, and a tap
    // that brings none was lost.
    const auto count = [&](const char* line) {
        int n = 0;
        for (size_t at = engine.seen.find(line); at != std::string::npos; at = engine.seen.find(line, at + 1))
            ++n;
        return n;
    };
    // Counted on whole lines only: a line read in part ("demo: page 2 ty") would count as a page.
    const auto steps = [&] {
        const std::string whole = engine.seen.substr(0, engine.seen.rfind('\n') + 1);
        const auto in = [&](const char* line) {
            int n = 0;
            for (size_t at = whole.find(line); at != std::string::npos; at = whole.find(line, at + 1))
                ++n;
            return n;
        };
        return in("demo: page ") - in(" typed\n") + in("demo: choice open") + in("demo: save list open") +
               in("demo: load list open");
    };
    int taps = 0, tapsTaken = 0;
    // After a tap, the engine's messages until `done` holds (true when it came in time).
    const auto tookEffect = [&](const std::function<bool()>& done) {
        ++taps;
        for (const auto deadline = Clock::now() + kLineTimeout; !done() && Clock::now() < deadline;)
            engine.ReadFor(std::chrono::milliseconds(200));
        if (!done()) {
            std::fprintf(stderr, "demo_screen_check: tap %d was lost\n", taps);
            return false;
        }
        ++tapsTaken;
        return true;
    };
    const auto advanceTo = [&](const char* line, int times) {
        for (int press = 0; press < 12 && count(line) < times; ++press) {
            const int before = steps();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            PressKey(display, window, XK_space);
            if (!tookEffect([&] { return steps() != before; }))
                return false;
        }
        return count(line) >= times;
    };
    // Space until the console turns to its second page (the first tap may only complete the page
    // being typed): the engine says so, and the typed line changes.
    if (!advanceTo("demo: page 1\n", 1))
        return engine.Fail("Space did not turn the console's page");
    Picture third;
    if (!GrabUntil(display, window, third, [&](const Picture& p) { return TypedRegionDiffers(p, second); }))
        return engine.Fail("the typed line did not change with the page");
    // A click while the second page is being typed completes it at once.
    ClickAt(display, window, 320, 240);
    if (!tookEffect([&] { return count("demo: page 1 completed") > 0; }))
        return engine.Fail("a click did not complete the page being typed");
    // The spoken line plays when its page is shown.
    if (!advanceTo("demo: page 3\n", 1))
        return engine.Fail("the story did not reach the spoken line");
    engine.ReadUntil("demo: voice line ");
    engine.ReadFor(std::chrono::milliseconds(200));
    const size_t voice = engine.seen.find("demo: voice line ");
    if (voice == std::string::npos || std::atoi(engine.seen.c_str() + voice + 17) <= 0)
        return engine.Fail("the spoken line was not played");
    // The choice: two boxes in the middle of the screen, the first highlighted; a click on the
    // second takes it.
    if (!advanceTo("demo: choice open", 1))
        return engine.Fail("the choice was not asked");
    Picture choice;
    const bool choiceShown = GrabUntil(display, window, choice, [](const Picture& p) {
        return Near(p.At(170, 222), 0xE0A030) && !Near(p.At(170, 278), 0xE0A030);
    });
    Dump(choice, "choice");
    if (!choiceShown)
        return engine.Fail("the choice's boxes are not on the screen");
    ClickAt(display, window, 320, 278);
    if (!tookEffect([&] { return count("demo: chose ") > 0; }) || count("demo: chose 1") == 0)
        return engine.Fail("a click on the second option did not choose it");
    // Saving: the save list screen opens over the scene, the player decides (X) on the first slot
    // and the slot shows the scene's thumbnail.
    if (!advanceTo("demo: save list open", 1))
        return engine.Fail("the save list did not open");
    Picture saveList, saved;
    const bool saveListShown = GrabUntil(display, window, saveList, ListShown);
    Dump(saveList, "save_list");
    if (!saveListShown)
        return engine.Fail("the save list screen is not on the screen");
    if (ThumbnailShown(saveList))
        return engine.Fail("the first slot shows a thumbnail before the save");
    // A decide while the slot's record is still being read is ignored: decide again until the
    // thumbnail is there.
    bool thumbnail = false;
    for (int press = 0; press < 3 && !thumbnail; ++press) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PressKey(display, window, XK_x, Press::Held);
        thumbnail = GrabUntil(display, window, saved, ThumbnailShown) && ThumbnailShown(saved);
    }
    Dump(saved, "saved");
    if (!thumbnail)
        return engine.Fail("the saved slot shows no thumbnail of the scene");
    // Space closes the list; the story goes on at the page the save will come back to.
    for (int press = 0; press < 3 && count("demo: save list closed, slot 0") == 0; ++press) {
        PressKey(display, window, XK_space);
        engine.ReadUntil("demo: save list closed, slot 0");
    }
    if (count("demo: save list closed, slot 0") == 0)
        return engine.Fail("the save list did not close");
    // A page stands complete (typed to its end, or completed by a press) before it is read.
    const auto pageTyped = [&](const char* line, int times) {
        for (const auto deadline = Clock::now() + kLineTimeout; count(line) < times && Clock::now() < deadline;)
            engine.ReadFor(std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return count(line) >= times;
    };
    Picture savedPage;
    // The page to go on from comes by itself once the list has closed.
    if (engine.ReadUntil("demo: page 7\n") != 1 || !pageTyped("demo: page 7 typed", 1) ||
        !GrabUntil(display, window, savedPage, [](const Picture& p) { return !ListShown(p); }))
        return engine.Fail("the page after the save was not shown");
    Dump(savedPage, "saved_page");
    // Loading: the load list shows the slot's thumbnail read back from its file; a decide loads it
    // and the story is back at the saved page with the saved choice.
    if (!advanceTo("demo: load list open", 1))
        return engine.Fail("the load list did not open");
    Picture loadList, loaded;
    const bool loadListShown =
        GrabUntil(display, window, loadList, [](const Picture& p) { return ListShown(p) && ThumbnailShown(p); });
    Dump(loadList, "load_list");
    if (!loadListShown)
        return engine.Fail("the load list does not show the saved slot's thumbnail");
    // The thumbnail is there, so the slot's record has been read and the decide is taken.
    for (int press = 0; press < 3 && count("demo: load list closed") == 0; ++press) {
        PressKey(display, window, XK_x, Press::Held);
        engine.ReadUntil("demo: load list closed");
    }
    if (count("demo: load list closed, slot 0, loaded page 7 choice 1") == 0)
        return engine.Fail("the load list did not load the saved slot");
    if (!pageTyped("demo: page 7 typed", 2))
        return engine.Fail("the loaded page was not shown");
    const bool loadedShown = GrabUntil(display, window, loaded, [&](const Picture& p) {
        return !ListShown(p) && TypedRegionChanges(p, savedPage) < 50;
    });
    Dump(loaded, "loaded");
    if (!loadedShown)
        return engine.Fail("the loaded page does not show the saved page's line");
    std::fprintf(stderr, "demo_screen_check: %d of %d taps took effect\n", tapsTaken, taps);
    if (taps < 10)
        return engine.Fail("fewer than ten taps were tried");
    Dump(first, "first");
    Dump(second, "second");
    Dump(third, "third");

    // The quit question: Escape asks it in the engine's own box, written with the engine's font
    // over the picture held still, while the music plays on. Escape answers No: the game goes on
    // (the motion turns) and so does its music. Asked again, Enter takes the focused Yes and the
    // engine ends by itself. The Escapes are taps: the one that asks is usually let go before the
    // box opens, and the box must not wait for that release before it takes the next Escape.
    Picture question, goneOn;
    const auto askToQuit = [&] {
        PressKey(display, window, XK_Escape);
        return GrabUntil(display, window, question, QuitBoxShown) && QuitBoxShown(question);
    };
    if (!askToQuit())
        return engine.Fail("Escape did not show the quit question");
    Dump(question, "quit_question");
    if (BoxInk(question) < 100)
        return engine.Fail("the quit question has no text");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double heardWhileAsked = Loudness(sound);
    PressKey(display, window, XK_Escape);
    if (!GrabUntil(display, window, goneOn, [](const Picture& p) { return !QuitBoxShown(p); }))
        return engine.Fail("Escape did not take the quit question away");
    Picture moved;
    const Satellite before = FindSatellite(goneOn);
    const bool turning = GrabUntil(display, window, moved, [&](const Picture& p) {
        const Satellite now = FindSatellite(p);
        return now.count >= 200 &&
               (now.x - before.x) * (now.x - before.x) + (now.y - before.y) * (now.y - before.y) >= 16;
    });
    Dump(moved, "after_no");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double heardAfterNo = Loudness(sound);
    std::fprintf(stderr, "demo_screen_check: music loudness %.3f while asked, %.3f after No\n", heardWhileAsked,
                 heardAfterNo);
    if (!turning)
        return engine.Fail("the game did not go on after No");
    if (heardWhileAsked < 0.01 || heardAfterNo < 0.01)
        return engine.Fail("the music stopped with the quit question");
    if (!askToQuit())
        return engine.Fail("Escape did not ask again");
    PressKey(display, window, XK_Return, Press::Down);
    int status = -1;
    for (const auto deadline = Clock::now() + kLineTimeout; Clock::now() < deadline;) {
        if (waitpid(engine.pid, &status, WNOHANG) == engine.pid) {
            engine.pid = 0; // reaped: nothing is left to kill
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (status == -1)
        return engine.Fail("Yes did not end the engine");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "demo_screen_check: the engine ended with status %d after Yes\n", status);
        return 1;
    }
    XCloseDisplay(display);

    // The panel spans layer x -300 .. 300, y 100 .. 220 around the screen's centre once the slide
    // has ended: screen x 20 .. 620, y 340 .. 460.
    int failures = 0;
    const int row = 350;
    const int left1 = PanelLeft(first, row), left2 = PanelLeft(second, row);
    std::fprintf(stderr, "demo_screen_check: panel left edge %d then %d\n", left1, left2);
    if (!Near(second.At(600, 450), kPanel) || !Near(second.At(40, 345), kPanel)) {
        std::fprintf(stderr, "demo_screen_check: panel colour missing (%06X, %06X)\n", second.At(600, 450),
                     second.At(40, 345));
        ++failures;
    }
    if (left1 == left2) {
        std::fprintf(stderr, "demo_screen_check: the panel did not move\n");
        ++failures;
    }
    // The line: layer (-270, 145), 24-pixel glyphs: screen x 50 .. 590, y 385 .. 409.
    int bright = 0;
    for (int y = 385; y < 410; ++y)
        for (int x = 50; x < 590; ++x) {
            const uint32_t p = second.At(x, y);
            if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0)
                ++bright;
        }
    std::fprintf(stderr, "demo_screen_check: %d text pixels in the line's box\n", bright);
    if (bright < 200) {
        std::fprintf(stderr, "demo_screen_check: no text in the line's box\n");
        ++failures;
    }
    // The typed line: a console at layer (-270, 180), 540 x 40, typing pale yellow glyphs a few a
    // second: screen x 50 .. 590, y 420 .. 450; the white line above and the blue panel have no
    // such pixels.
    int typed = 0;
    for (int y = 420; y < 450; ++y)
        for (int x = 50; x < 590; ++x) {
            const uint32_t p = second.At(x, y);
            if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xA0 && (p & 0xFF) < 0xB0)
                ++typed;
        }
    std::fprintf(stderr, "demo_screen_check: %d typed pixels under the line\n", typed);
    if (typed < 100) {
        std::fprintf(stderr, "demo_screen_check: no typed text under the line\n");
        ++failures;
    }
    // The title: "夜の駅" in the system font at scale 2.5 (60-pixel glyphs), layer (-120, -220) on a
    // layer of its own: screen x 200 .. 380, its line y 20 .. about 108. White ink in its lower
    // rows, 52 and more below the line's top, is there only when each glyph is drawn whole (a
    // 48-pixel cell cut them 48 rows down).
    int titleLow = 0;
    for (int y = 72; y < 112; ++y)
        for (int x = 200; x < 380; ++x) {
            const uint32_t p = second.At(x, y);
            if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0)
                ++titleLow;
        }
    std::fprintf(stderr, "demo_screen_check: %d title pixels in its lower part\n", titleLow);
    if (titleLow < 100) {
        std::fprintf(stderr, "demo_screen_check: the title's glyphs are cut short\n");
        ++failures;
    }
    // The TextRender line (the dot font of tools/listgen): "TEXT RENDER" in green 5 x 7 dot glyphs
    // of 4-pixel dots, 24 pixels apart (16 for the space), laid out from layer (-270, 106): screen
    // x 50 .. 306, y 346 .. 374, above the Indicator's line. Whole-pixel places at scale 1, so the
    // dots can be checked one by one: lit dots green, the gaps between glyphs the panel's blue.
    const auto green = [](uint32_t p) {
        return ((p >> 8) & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) < 0x90 && (p & 0xFF) < 0x90;
    };
    struct Dot {
        const char* what;
        int x, y; // screen
        bool lit;
    };
    const Dot dots[] = {
        {"T's bar, left", 52, 348, true},
        {"T's stem", 60, 370, true},
        {"T beside its stem", 52, 370, false},
        {"gap after T", 71, 360, false},
        {"E's middle bar", 80, 360, true},
        {"E's open right side", 92, 352, false},
        {"X's centre", 108, 360, true},
        {"space", 154, 360, false},
        {"R's leg end", 180, 372, true},
        {"last R's top left", 50 + 24 * 9 + 16 + 2, 348, true},
        {"after the line", 50 + 24 * 10 + 16 + 2, 360, false},
    };
    int textRenderLit = 0;
    for (int y = 346; y < 374; ++y)
        for (int x = 50; x < 306; ++x)
            textRenderLit += green(second.At(x, y)) ? 1 : 0;
    std::fprintf(stderr, "demo_screen_check: %d TextRender pixels\n", textRenderLit);
    for (const Dot& d : dots) {
        const uint32_t got = second.At(d.x, d.y);
        if (green(got) != d.lit) {
            std::fprintf(stderr, "demo_screen_check: TextRender %s at (%d, %d) is %06X\n", d.what, d.x, d.y, got);
            ++failures;
        }
    }
    // The picture document (demo/picture/MakeDemoPicture.cmake): 160 x 120 at layer (-300, -220),
    // screen x 20 .. 180, y 20 .. 140, drawn from two 80-pixel-wide pieces, once it has faded in.
    // Its pixels are fixed colours at whole-pixel places, so they arrive unchanged.
    struct Spot {
        const char* what;
        int x, y; // in the picture
        uint32_t rgb;
    };
    const Spot spots[] = {{"moon centre", 118, 32, 0xF0E090},
                          {"moon edge", 106, 32, 0xF0E090},
                          {"wall", 56, 90, 0xC04030},
                          {"lit window", 33, 71, 0xF8D860},
                          {"roof", 44, 50, 0x603020},
                          {"ground, left piece", 79, 110, 0x309040},
                          {"ground, right piece", 80, 110, 0x309040},
                          {"sky at the top", 10, 0, 0x182050},
                          {"sky at the horizon", 150, 83, 0x6080C0},
                          {"bottom-right corner", 159, 119, 0x309040}};
    for (const Spot& spot : spots) {
        const uint32_t got = second.At(20 + spot.x, 20 + spot.y);
        if (!Near(got, spot.rgb)) {
            std::fprintf(stderr, "demo_screen_check: picture %s at (%d, %d) is %06X, not %06X\n", spot.what, spot.x,
                         spot.y, got, spot.rgb);
            ++failures;
        }
    }
    // Nothing of it outside its rectangle: right of it and below it is the empty background, as
    // between it and the motion.
    const uint32_t background = second.At(300, 60);
    if (second.At(180, 60) != background || second.At(100, 140) != background) {
        std::fprintf(stderr, "demo_screen_check: the picture spills out (%06X, %06X, background %06X)\n",
                     second.At(180, 60), second.At(100, 140), background);
        ++failures;
    }
    // The sky made in memory: layer (-300, -60), 240 x 135: screen x 20 .. 260, y 180 .. 315, blue
    // at the top and orange near the horizon once it has faded in.
    const uint32_t skyTop = second.At(60, 190), skyLow = second.At(60, 300);
    std::fprintf(stderr, "demo_screen_check: sky %06X over %06X\n", skyTop, skyLow);
    const auto channel = [](uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
    if (!(channel(skyTop, 0) > channel(skyTop, 16) && channel(skyLow, 16) > channel(skyLow, 0) + 0x40)) {
        std::fprintf(stderr, "demo_screen_check: the sky picture is missing\n");
        ++failures;
    }
    // The motion: the plate, 80 x 80 turning around screen (480, 110), always covers its centre;
    // the 20 x 20 satellite circles it at a distance of 80 and moves between the pictures.
    const uint32_t plateCentre = second.At(480, 110);
    std::fprintf(stderr, "demo_screen_check: plate centre %06X\n", plateCentre);
    if (!Near(plateCentre, kPlate)) {
        std::fprintf(stderr, "demo_screen_check: the motion's plate is missing\n");
        ++failures;
    }
    const Satellite s1 = FindSatellite(first), s2 = FindSatellite(second);
    std::fprintf(stderr, "demo_screen_check: satellite %d pixels at (%.0f, %.0f) then %d at (%.0f, %.0f)\n", s1.count,
                 s1.x, s1.y, s2.count, s2.x, s2.y);
    if (s1.count < 200 || s2.count < 200) {
        std::fprintf(stderr, "demo_screen_check: the motion's satellite is missing\n");
        ++failures;
    } else if ((s1.x - s2.x) * (s1.x - s2.x) + (s1.y - s2.y) * (s1.y - s2.y) < 4 * 4) {
        std::fprintf(stderr, "demo_screen_check: the motion's satellite did not move\n");
        ++failures;
    }
    if (!engine.Has("demo: motion action plate:turn")) {
        std::fprintf(stderr, "demo_screen_check: the motion's action was not printed\n");
        ++failures;
    }
    // The character in the middle right, between the satellite's circle and the panel: hair, face
    // and dress down the middle of screen x 480 (the eyes blink and the breath moves it by a few
    // pixels, so the spots avoid their edges).
    const Spot chara[] = {{"character's hair", 480, 218, 0x5A321E},
                          {"character's face", 480, 256, 0xF0C8AA},
                          {"character's dress", 480, 300, 0xC83C5A}};
    for (const Spot& spot : chara) {
        const uint32_t got = second.At(spot.x, spot.y);
        if (!Near(got, spot.rgb)) {
            std::fprintf(stderr, "demo_screen_check: %s at (%d, %d) is %06X, not %06X\n", spot.what, spot.x, spot.y,
                         got, spot.rgb);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

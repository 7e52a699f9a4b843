// The engine on an X server, ended the ways a player and a desktop end it: its window closed (and
// the close agreed with Enter) while a frame waits out the longest interval, the save the game
// asked for then on disk and read back; and SIGTERM while a script runs on without waiting, which
// the engine ends by itself after its grace, as SIGTERM ends a program.
// Usage: end_window_check ORVEK ORVEK_PACK PSBJSON WORK_DIR DEFAULT_CONFIG (under xvfb-run)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/win/platform/MEndSignals.h"
#include "tests/shell/DemoEngineProcess.h"
#include "tests/shell/WindowPicture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* g_orvek;
const char* g_pack;
const char* g_psbjson;
fs::path g_work;
std::string g_key, g_block;

int Fail(const std::string& what)
{
    std::fprintf(stderr, "end_window_check: %s\n", what.c_str());
    return 1;
}

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a tool to its end; true when it ended with 0.
bool Run(std::vector<std::string> words)
{
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The game's scripts: `main` as script/main.nut, with a save layout of one integer.
bool Pack(const std::string& main)
{
    Write(g_work / "src/main.nut", main);
    Write(g_work / "save.json", "{\"root\": {\"value\": [4]}}\n");
    fs::create_directories(g_work / "windata/data");
    const std::string key = g_key, block = g_block;
    return Run({g_pack, "archive", (g_work / "src").string(), (g_work / "windata/script_info.psb.m").string(),
                (g_work / "windata/script_body.bin").string(), "--key", key, "--block", block}) &&
           Run({g_psbjson, "encode", (g_work / "save.json").string(), (g_work / "save.psb").string()}) &&
           Run({g_pack, "file", (g_work / "save.psb").string(), (g_work / "windata/data/save.psb").string(), "--name",
                "data/save.psb", "--key", key, "--block", block});
}

const char* const kSaveSetUp =
    "function loadDocument(path) {\n"
    "  local resource = Resource();\n"
    "  resource.loadRaw(path);\n"
    "  while (resource.getLoading()) wait(0);\n"
    "  return {resource = resource, document = resource.find(path)};\n"
    "}\n"
    "::layout <- loadDocument(\"data/save.psb\");\n"
    "::record <- Struct(layout.document);\n"
    "::backup <- BackupManager();\n"
    "::segment <- backup.addSegment(record, 1);\n"
    "backup.init();\n"
    "while (backup.getRunning()) wait(0);\n"
    "segment.setFileId(0);\n";

// The close button of the window manager: WM_DELETE_WINDOW.
void Close(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

void PressEnter(Display* display, Window window)
{
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, XK_Return);
    for (const int type : {KeyPress, KeyRelease}) {
        event.type = type;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

// Waits for the engine to end, for `seconds` at most; its wait status, or -1.
int WaitForEnd(EngineProcess& engine, int seconds)
{
    for (const auto deadline = Clock::now() + std::chrono::seconds(seconds); Clock::now() < deadline;) {
        int status = 0;
        if (waitpid(engine.pid, &status, WNOHANG) == engine.pid) {
            engine.pid = 0;
            engine.ReadFor(std::chrono::milliseconds(200));
            return status;
        }
        engine.Take(std::chrono::milliseconds(50));
    }
    return -1;
}

int CloseDuringTheLongestInterval(Display* display)
{
    if (!Pack(std::string(kSaveSetUp) + "record.root.value = 42;\n"
                                        "segment.autosave();\n"
                                        "System.setInterval(2147483647);\n"
                                        "print(\"t:ready\\n\");\n"
                                        "while (true) wait(0);\n"))
        return Fail("the game could not be packed");
    EngineProcess engine("end_window_check", std::chrono::seconds(120));
    if (const char* why = engine.Start(g_orvek, (g_work / "windata/").c_str(), g_work.c_str()))
        return Fail(why);
    if (engine.ReadUntil("t:ready\n") != 1)
        return engine.Fail("the game did not start");
    // Well into the frame's wait of 2147483647 sixtieths of a second.
    engine.ReadFor(std::chrono::seconds(2));
    Window window = 0;
    for (int tries = 0; tries < 50 && !window; ++tries) {
        window = FindWindow(display, 640, 480);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!window)
        return engine.Fail("no window of 640 x 480 on the server");
    const auto closed = Clock::now();
    Close(display, window);
    // The close question comes up at once; Enter answers its first button, Yes.
    int status = -1;
    for (int tries = 0; tries < 20 && status == -1; ++tries) {
        engine.ReadFor(std::chrono::milliseconds(500));
        PressEnter(display, window);
        status = WaitForEnd(engine, 1);
    }
    if (status == -1)
        return engine.Fail("the game did not end after its window was closed and the close agreed");
    const double seconds = std::chrono::duration<double>(Clock::now() - closed).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return engine.Fail("the game ended with status " + std::to_string(status));
    std::fprintf(stderr, "end_window_check: closed and ended in %.1f s\n", seconds);
    if (seconds > 20)
        return engine.Fail("the close took " + std::to_string(seconds) + " s");
    engine.Stop();

    // The save the game asked for reads back.
    if (!Pack(std::string(kSaveSetUp) + "segment.autoload();\n"
                                        "while (segment.getRunning()) wait(0);\n"
                                        "print(\"t:loaded \" + segment.getSuccess() + \" \" + record.root.value + "
                                        "\"\\n\");\n"))
        return Fail("the reading game could not be packed");
    setenv("ORVEK_TEST_FRAMES", "100000", 1);
    EngineProcess reader("end_window_check", std::chrono::seconds(120));
    if (const char* why = reader.Start(g_orvek, (g_work / "windata/").c_str(), g_work.c_str()))
        return Fail(why);
    const int read = reader.ReadUntil("t:loaded true 42\n");
    unsetenv("ORVEK_TEST_FRAMES");
    if (read != 1)
        return reader.Fail("the save did not read back");
    WaitForEnd(reader, 60);
    reader.Stop();
    return 0;
}

int SignalASpinningScript()
{
    if (!Pack("print(\"t:ready\\n\");\n"
              "local input = InputHub().inputAt(0);\n"
              "while (!input.keyPressed(Input.KEY.B)) {}\n"))
        return Fail("the game could not be packed");
    EngineProcess engine("end_window_check", std::chrono::seconds(120));
    if (const char* why = engine.Start(g_orvek, (g_work / "windata/").c_str(), g_work.c_str()))
        return Fail(why);
    if (engine.ReadUntil("t:ready\n") != 1)
        return engine.Fail("the game did not start");
    const auto signalled = Clock::now();
    kill(engine.pid, SIGTERM);
    const int status = WaitForEnd(engine, kEndGraceSeconds + 60);
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    if (status == -1)
        return engine.Fail("the game did not end after SIGTERM");
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM)
        return engine.Fail("the game ended with status " + std::to_string(status) + ", not as SIGTERM ends it");
    if (!engine.Has("orvek: the game has not ended within"))
        return engine.Fail("the engine did not say why it ended");
    std::fprintf(stderr, "end_window_check: ended %.1f s after SIGTERM\n", seconds);
    engine.Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: end_window_check ORVEK ORVEK_PACK PSBJSON WORK_DIR DEFAULT_CONFIG\n");
        return 2;
    }
    g_orvek = argv[1];
    g_pack = argv[2];
    g_psbjson = argv[3];
    g_work = argv[4];
    // The archive key of the built-in settings: "KEY = value   // comment".
    std::ifstream config(argv[5]);
    for (std::string line; std::getline(config, line);) {
        std::istringstream words(line);
        std::string word, equals, value;
        if (words >> word >> equals >> value && equals == "=") {
            if (word == "ARCHIVE_KEY")
                g_key = value;
            else if (word == "ARCHIVE_KEY_LENGTH")
                g_block = value;
        }
    }
    if (g_key.empty() || g_block.empty())
        return Fail(std::string("no archive key in ") + argv[5]);
    fs::remove_all(g_work);
    fs::create_directories(g_work);
    // The player's documents, where the save folder is made.
    setenv("HOME", g_work.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_work / ".config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", "", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return Fail("no X server");
    // A key sent to a window that has just gone is no fault of the check.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int result = CloseDuringTheLongestInterval(display);
    if (result == 0)
        result = SignalASpinningScript();
    XCloseDisplay(display);
    if (result == 0)
        std::fprintf(stderr, "end_window_check: passed\n");
    return result;
}

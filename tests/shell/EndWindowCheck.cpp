// The engine on an X server, ended the ways a player and a desktop end it: its window closed (and
// the close agreed with Enter) while a frame waits out the longest interval, the saves the game
// asked for then on disk and read back; the display going from under the game while it saves
// batch after batch (its window destroyed by another program, its connection cut as xkill does, the
// server ended), the game then ending with status 1 and a line naming the cause, never an abort,
// and the batch being written read back; and SIGTERM while a script runs on without waiting, which
// the engine ends by itself after its grace of 3 s, as SIGTERM ends a program.
// Usage: end_window_check ORVEK ORVEK_PACK PSBJSON WORK_DIR DEFAULT_CONFIG (under xvfb-run)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "tests/SignalDelivery.h"
#include "tests/shell/DemoEngineProcess.h"
#include "tests/shell/WindowPicture.h"
#include "tests/sqbackup/SaveBatches.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The check's own time. Every wait below is for what the engine does at its own pace, on a machine
// that may be busy (the sanitizers, other tests beside it): each may take what is left of this, so
// that only an engine that hangs runs into it. It ends before the test's limit of 600 s, so that
// the check still says what it waited for.
constexpr std::chrono::seconds kCheckSeconds{540};
Clock::time_point g_deadline;

std::chrono::milliseconds Left()
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(g_deadline - Clock::now()));
}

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

// Three segments of one integer each, with a slot for each way of ending below; saveAll(v) asks
// each segment to save v into the slot SLOT.
const char* const kSaveSetUp =
    "function loadDocument(path) {\n"
    "  local resource = Resource();\n"
    "  resource.loadRaw(path);\n"
    "  while (resource.getLoading()) wait(0);\n"
    "  return {resource = resource, document = resource.find(path)};\n"
    "}\n"
    "::layout <- loadDocument(\"data/save.psb\");\n"
    "::backup <- BackupManager();\n"
    "::records <- [];\n"
    "::segments <- [];\n"
    "for (local i = 0; i < 3; i++) {\n"
    "  records.append(Struct(layout.document));\n"
    "  segments.append(backup.addSegment(records[i], 4));\n"
    "}\n"
    "backup.init();\n"
    "while (backup.getRunning()) wait(0);\n"
    "function saveAll(v) {\n"
    "  foreach (i, s in segments) {\n"
    "    records[i].root.value = v;\n"
    "    s.setFileId(SLOT);\n"
    "    s.autosave();\n"
    "  }\n"
    "}\n";

// The game of the slot `slot` (0 to 3): the set-up, then `body`.
std::string SavingGame(int slot, const std::string& body)
{
    return "const SLOT = " + std::to_string(slot) + ";\n" + kSaveSetUp + body;
}

// What the engine said that no end of the game may say: an abort, Xlib's end, a sanitizer's report.
const char* Fault(const EngineProcess& engine)
{
    for (const char* fault : {"terminate called", "X Error of failed request", "XIO:", "ERROR: AddressSanitizer",
                              "ERROR: LeakSanitizer", "runtime error:"})
        if (engine.Has(fault))
            return fault;
    return nullptr;
}

// The engine's window of 640 x 480 once the server has it, or 0 when the check's time is up.
Window WaitForWindow(Display* display)
{
    Window window = 0;
    while (!(window = FindWindow(display, 640, 480)) && Left().count() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return window;
}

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

// Waits for the engine to end, for `span` at most; its wait status, or -1.
int WaitForEnd(EngineProcess& engine, std::chrono::milliseconds span)
{
    for (const auto deadline = Clock::now() + span; Clock::now() < deadline;) {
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

// The slots as the engine reads them back, a line for each: "t:slot K: A B C" with the value each
// segment's save there holds ("none" without one, "broken" for one that does not read).
std::string ReadSlots()
{
    if (!Pack(SavingGame(0,
                         "for (local slot = 0; slot < 4; slot++) {\n"
                         "  local line = \"t:slot \" + slot + \":\";\n"
                         "  foreach (i, s in segments) {\n"
                         "    s.setFileId(slot);\n"
                         "    s.autoload();\n"
                         "    while (s.getRunning()) wait(0);\n"
                         "    line += \" \" + (s.getSuccess() ? records[i].root.value : s.getNofile() ? \"none\" : "
                         "\"broken\");\n"
                         "  }\n"
                         "  print(line + \"\\n\");\n"
                         "}\n"
                         "print(\"t:read\\n\");\n")))
        return "the reading game could not be packed";
    // The game ends once it has read them; the frame limit ends one that never does.
    setenv("ORVEK_TEST_FRAMES", "100000", 1);
    EngineProcess reader("end_window_check", Left());
    const char* why = reader.Start(g_orvek, (g_work / "windata/").c_str(), g_work.c_str());
    const bool read = !why && reader.ReadUntil("t:read\n") == 1;
    unsetenv("ORVEK_TEST_FRAMES");
    if (read)
        WaitForEnd(reader, Left());
    std::string slots;
    std::istringstream lines(reader.seen);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("t:slot ", 0) == 0)
            slots += line + "\n";
    reader.Stop();
    return read ? slots : "the slots were not read";
}

int CloseDuringTheLongestInterval(Display* display)
{
    if (!Pack(SavingGame(0,
                         "saveAll(42);\n"
                         "System.setInterval(2147483647);\n"
                         "print(\"t:ready\\n\");\n"
                         "while (true) wait(0);\n")))
        return Fail("the game could not be packed");
    EngineProcess engine("end_window_check", Left());
    if (const char* why = engine.Start(g_orvek, (g_work / "windata/").c_str(), g_work.c_str()))
        return Fail(why);
    if (engine.ReadUntil("t:ready\n") != 1)
        return engine.Fail("the game did not start");
    // Well into the frame's wait of 2147483647 sixtieths of a second.
    engine.ReadFor(std::chrono::seconds(2));
    const Window window = WaitForWindow(display);
    if (!window)
        return engine.Fail("no window of 640 x 480 on the server");
    const auto closed = Clock::now();
    Close(display, window);
    // The close question comes up at once; Enter answers its first button, Yes. (A frame that
    // waited out its interval would hold the game for years: the check's time bounds the end.)
    int status = -1;
    while (status == -1 && Left().count() > 0) {
        engine.ReadFor(std::chrono::milliseconds(500));
        PressEnter(display, window);
        status = WaitForEnd(engine, std::chrono::seconds(1));
    }
    if (status == -1)
        return engine.Fail("the game did not end after its window was closed and the close agreed");
    const double seconds = std::chrono::duration<double>(Clock::now() - closed).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return engine.Fail("the game ended with status " + std::to_string(status));
    std::fprintf(stderr, "end_window_check: closed and ended in %.1f s\n", seconds);
    engine.Stop();

    // The saves the game asked for read back.
    const std::string slots = ReadSlots();
    if (slots.find("t:slot 0: 42 42 42\n") == std::string::npos)
        return Fail("the saves did not read back:\n" + slots);
    return 0;
}

// Starts an X server of the check's own, as xvfb-run does; its process, with its display's name in
// `name`, or 0.
pid_t StartServer(std::string& name)
{
    int ready[2];
    if (pipe(ready) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* words[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(words), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    // It writes its display's number once it takes connections.
    std::string number;
    pollfd input{ready[0], POLLIN, 0};
    for (char c = 0;
         pid && poll(&input, 1, static_cast<int>(Left().count())) == 1 && read(ready[0], &c, 1) == 1 && c != '\n';)
        number += c;
    close(ready[0]);
    if (pid && number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
    name = ":" + number;
    return pid;
}

// The display goes from under a game that saves batch after batch: the game ends as a close does,
// with status 1 and one line naming the cause, and the batch it was writing is in its slots.
int EndWhenTheDisplayGoes(Display* display)
{
    enum class Goes { windowDestroyed, connectionCut, serverEnded };
    struct Case {
        const char* name;
        Goes how;
        int slot;
    };
    const Case kCases[] = {
        {"the window destroyed by another program", Goes::windowDestroyed, 1},
        {"the connection cut, as xkill does", Goes::connectionCut, 2},
        {"the X server ended", Goes::serverEnded, 3},
    };
    std::string written;
    for (const Case& c : kCases) {
        std::fprintf(stderr, "end_window_check: %s\n", c.name);
        if (!Pack(SavingGame(c.slot, kSaveBatches)))
            return Fail("the game could not be packed");
        std::string name = DisplayString(display);
        pid_t server = 0;
        if (c.how == Goes::serverEnded && !(server = StartServer(name)))
            return Fail("no X server of the check's own could be started");
        const std::string checksDisplay = std::getenv("DISPLAY");
        setenv("DISPLAY", name.c_str(), 1);
        EngineProcess engine("end_window_check", Left());
        const char* why = engine.Start(g_orvek, (g_work / "windata/").c_str(), g_work.c_str());
        setenv("DISPLAY", checksDisplay.c_str(), 1);
        const bool asked = !why && engine.ReadUntil("t:asked 3\n") == 1;
        const Window window = asked && !server ? WaitForWindow(display) : 0;
        switch (c.how) {
        case Goes::windowDestroyed: XDestroyWindow(display, window); break;
        case Goes::connectionCut: XKillClient(display, window); break;
        case Goes::serverEnded:
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
            break;
        }
        XSync(display, False);
        if (why)
            return Fail(why);
        if (!asked)
            return engine.Fail("the game did not ask for its saves");
        if (!server && !window)
            return engine.Fail("no window of 640 x 480 on the server");
        const int status = WaitForEnd(engine, Left());
        if (status == -1)
            return engine.Fail("the game did not end");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
            return engine.Fail("the game ended with status " + std::to_string(status) + ", not 1");
        const std::string line =
            c.how == Goes::windowDestroyed
                ? "orvek: the game's window was destroyed by another program; the game ends\n"
                : "orvek: the connection to the X server \"" + name + "\" was lost; the game ends\n";
        if (!engine.Has(line.c_str()))
            return engine.Fail("the engine did not say: " + line);
        if (const char* fault = Fault(engine))
            return engine.Fail(std::string("the engine said \"") + fault + "\"");
        const size_t last = engine.seen.rfind("t:asked ") + 8;
        const std::string batch = engine.seen.substr(last, engine.seen.find('\n', last) - last);
        written += "t:slot " + std::to_string(c.slot) + ": " + batch + " " + batch + " " + batch + "\n";
        engine.Stop();
    }
    // The batch each game was writing as it ended reads back whole.
    const std::string slots = ReadSlots();
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);)
        if (slots.find(line + "\n") == std::string::npos)
            return Fail("the saves did not read back: " + line + " expected in\n" + slots);
    return 0;
}

int SignalASpinningScript()
{
    if (!kSignalsReachAStuckMainThread)
        return 0;
    if (!Pack("print(\"t:ready\\n\");\n"
              "local input = InputHub().inputAt(0);\n"
              "while (!input.keyPressed(Input.KEY.B)) {}\n"))
        return Fail("the game could not be packed");
    EngineProcess engine("end_window_check", Left());
    if (const char* why = engine.Start(g_orvek, (g_work / "windata/").c_str(), g_work.c_str()))
        return Fail(why);
    if (engine.ReadUntil("t:ready\n") != 1)
        return engine.Fail("the game did not start");
    const auto signalled = Clock::now();
    kill(engine.pid, SIGTERM);
    const int status = WaitForEnd(engine, Left());
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    if (status == -1)
        return engine.Fail("the game did not end after SIGTERM");
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM)
        return engine.Fail("the game ended with status " + std::to_string(status) + ", not as SIGTERM ends it");
    if (!engine.Has("orvek: the game has not ended within 3 s of SIGTERM"))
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
    g_deadline = Clock::now() + kCheckSeconds;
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
        result = EndWhenTheDisplayGoes(display);
    if (result == 0)
        result = SignalASpinningScript();
    XCloseDisplay(display);
    if (result == 0)
        std::fprintf(stderr, "end_window_check: passed\n");
    return result;
}

// The application window on SDL, driven headless with synthetic events: configuration, window
// shape, key and character hooks, Alt+Enter, close and quit, minimise and restore, mouse and
// touch feeding, cursor rule, coordinate mapping and text entry.

#include "src/core/app/MEditDialog.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/input/MInput.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/input/MInputKeys.h"
#include "src/core/input/MWinMouseInput.h"
#include "src/core/task/MLooper.h"
#include "src/win/WinApp/MSyntheticEvents.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/WinApp/SDLKeyMap.h"
#include "tests/base/LogTextCapture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace ev = SyntheticEvents;

std::vector<int> g_keys;
std::vector<int> g_chars;
int g_altEnter = 0;
void KeyHook(int key) { g_keys.push_back(key); }
void CharHook(int c) { g_chars.push_back(c); }
void AltEnterHook() { ++g_altEnter; }

class ShellWinApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_keys.clear();
        g_chars.clear();
        g_altEnter = 0;
        m_previous = std::filesystem::current_path();
        m_dir =
            std::filesystem::temp_directory_path() / ("orvek_winapp_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
        WinAppState().ResetWindowState();
    }
    void TearDown() override
    {
        m_app.reset();
        EditSession().Reset();
        WinAppState().ResetWindowState();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
    }
    // Starts the application with a configuration file next to it and the given arguments.
    void Start(const std::string& config, std::vector<std::string> args = {})
    {
        std::ofstream(m_dir / "shelltest.txt", std::ios::binary) << config;
        args.insert(args.begin(), (m_dir / "shelltest").string());
        m_app = std::make_unique<MWinApp>();
        ASSERT_TRUE(m_app->Init(ParseCommandLine(args), (m_dir / "shelltest").string())) << m_app->LastError();
        m_app->CreateInputObjects();
        SetPadPollingThreadEnabled(false);
        ASSERT_TRUE(InitInputDevices());
        SetInputFocus(true);
        m_app->PumpMessages(); // whatever the driver queued on its own
    }
    void Pump() { m_app->PumpMessages(); }

    std::unique_ptr<MWinApp> m_app;
    std::filesystem::path m_dir;
    std::filesystem::path m_previous;
};

TEST_F(ShellWinApp, WindowFromConfigurationAndCommandLine)
{
    Start("CAPTION = My Game\r\nWINDOW_W = 800\r\nWINDOW_H = 600\r\n", {"--screen-size=960,544", "extra"});
    EXPECT_EQ(m_app->WindowCaption(), "My Game");
    int w = 0, h = 0;
    m_app->ClientSize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(m_app->IsWindowShown());
    EXPECT_TRUE(m_app->HasWindowFrame());
    EXPECT_EQ(AppSettings().clientWidth, 800);
    EXPECT_EQ(AppSettings().className, "orvek"); // from the embedded defaults
    EXPECT_EQ(AppSettings().resourcePath, "windata/");

    m_app->SetWindowScale(0.5f);
    m_app->ClientSize(w, h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 272);
    m_app->SetWindowScale(0.666666f); // 639.99936 x 362.66630 round to the nearest
    m_app->ClientSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 363);

    m_app->ToggleDoubleSize();
    m_app->ClientSize(w, h);
    EXPECT_EQ(w, 800); // not at single size: back to single
    m_app->ToggleDoubleSize();
    m_app->ClientSize(w, h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1200);
}

TEST_F(ShellWinApp, SizesThatAreNotPixelsKeepTheDefaultWindow)
{
    Start("WINDOW_W = abc\r\nWINDOW_H = -50\r\n");
    int w = 0, h = 0;
    m_app->ClientSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(AppSettings().screenWidth, 640);
    EXPECT_EQ(AppSettings().screenHeight, 480);
}

// A window of more pixels than any display shows keeps its shape within what one shows, with a
// line naming where its size was set; what games ask is kept.
TEST_F(ShellWinApp, AWindowLargerThanAnyDisplayKeepsItsShape)
{
    const struct Case {
        const char* config;
        int width, height;
        const char* said;
    } kCases[] = {
        {"WINDOW_W = 1920\nWINDOW_H = 1080\n", 1920, 1080, ""},
        {"WINDOW_W = 16384\nWINDOW_H = 16384\n", 3072, 3072,
         "orvek: the window of 16384x16384 pixels (WINDOW_W = 16384 and WINDOW_H = 16384) is larger than any display "
         "shows (at most 9437184 pixels); the window is 3072x3072\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.config);
        LogTextCapture log;
        Start(c.config);
        int w = 0, h = 0;
        m_app->ClientSize(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(AppSettings().windowWidth, c.width);
        EXPECT_EQ(log.Text().find("larger than any display") == std::string::npos, *c.said == 0) << log.Text();
        if (*c.said)
            EXPECT_NE(log.Text().find(c.said), std::string::npos) << log.Text();
        m_app.reset();
    }
}

// A window that cannot be made is reported with its size and where that size was set.
TEST_F(ShellWinApp, WindowThatCannotBeMadeNamesWhereItsSizeWasSet)
{
    const struct Case {
        const char* name;
        const char* config;
        std::vector<std::string> args;
        const char* said;
    } kCases[] = {
        // Wider than the drawing device can make, within what a display shows.
        {"settings file",
         "WINDOW_W = 19000\n",
         {},
         "cannot create the main window of 19000x480 pixels (WINDOW_W = 19000 and WINDOW_H = 480): "},
        {"command line", "", {"--window-size=480,19000"}, "of 480x19000 pixels (--window-size=480,19000): "},
        {"one side each",
         "WINDOW_W = 30000\n",
         {"--window-size=0,300"},
         "(WINDOW_W = 30000 and --window-size height 300): "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::ofstream(m_dir / "shelltest.txt", std::ios::binary) << c.config;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), (m_dir / "shelltest").string());
        m_app = std::make_unique<MWinApp>();
        EXPECT_FALSE(m_app->Init(ParseCommandLine(args), (m_dir / "shelltest").string()));
        EXPECT_NE(m_app->LastError().find(c.said), std::string::npos) << m_app->LastError();
        m_app.reset();
    }
}

// The web data folder lies in the working folder unless it is given as an absolute path.
TEST_F(ShellWinApp, WebDataFolderRelativeOrAbsolute)
{
    const std::string cwd = std::filesystem::current_path().string();
    const struct Case {
        const char* config;
        std::vector<std::string> args;
        std::string folder;
    } kCases[] = {
        {"", {}, cwd + "/winweb/"},
        {"WEB_DATA_PATH = saves/web\r\n", {}, cwd + "/saves/web/"},
        {"WEB_DATA_PATH = /srv/game-web\r\n", {}, "/srv/game-web/"},
        {"WEB_DATA_PATH = saves/web\r\n", {"--web-directory=/var/tmp/orvek-web"}, "/var/tmp/orvek-web/"},
        {"", {"--web-directory=here"}, cwd + "/here/"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.folder);
        Start(c.config, c.args);
        EXPECT_EQ(GetBaseDirectory(kBaseDirectoryWebData), c.folder);
        m_app.reset();
        EditSession().Reset();
        WinAppState().ResetWindowState();
    }
}

TEST_F(ShellWinApp, HiddenWindowHasNoFrame)
{
    Start("VISIBLE = 0\n");
    EXPECT_FALSE(m_app->IsWindowShown());
    EXPECT_FALSE(m_app->HasWindowFrame());
}

TEST_F(ShellWinApp, KeysCharactersAndAltEnter)
{
    Start("");
    m_app->AddKeyHook(KeyHook);
    m_app->AddCharHook(CharHook);
    m_app->SetAltEnterHook(AltEnterHook);

    ev::Key('Z', true);
    ev::Key('Z', false);
    ev::Text("a\xC3\xA9");
    ev::Key(VKey::RETURN, true);
    ev::Key(VKey::RETURN, false);
    ev::Key(VKey::F10, true); // swallowed
    ev::Key(VKey::LMENU, true, true);
    ev::Key(VKey::RETURN, true, true);
    ev::Key(VKey::RETURN, true, true, true); // auto-repeat: no second toggle
    ev::Key(VKey::RETURN, false, true);
    ev::Key('X', true, true); // with Alt: no key hook
    ev::Key('X', false, true);
    ev::Key(VKey::RETURN, true, true);
    ev::Key(VKey::RETURN, false, true);
    ev::Key(VKey::LMENU, false);
    Pump();
    EXPECT_EQ(g_keys, (std::vector<int>{'Z', VKey::RETURN}));
    EXPECT_EQ(g_chars, (std::vector<int>{'a', 0xC3, 0xA9, '\r'}));
    EXPECT_EQ(g_altEnter, 2);

    m_app->RemoveKeyHook(KeyHook);
    ev::Key('Z', true);
    Pump();
    EXPECT_EQ(g_keys.size(), 2u);
}

TEST_F(ShellWinApp, KeyboardStateReachesPadZero)
{
    Start("");
    struct Case {
        const char* name;
        std::vector<int> keys;
        bool alt;
        uint32_t expected;
    };
    const Case cases[] = {
        {"Z", {'Z'}, false, InputKey::B},
        {"left shift", {VKey::LSHIFT}, false, InputKey::A},
        {"right control", {VKey::RCONTROL}, false, InputKey::R},
        {"Alt+Enter", {VKey::LMENU, VKey::RETURN}, true, 0},
        {"Alt+numeric Enter", {VKey::LMENU, VKey::NUMPAD_ENTER}, true, InputKey::B},
        {"numeric 8 and bracket", {VKey::NUMPAD0 + 8, VKey::OEM_6}, false, InputKey::UP | InputKey::R_DOWN},
        {"Escape", {VKey::ESCAPE}, false, InputKey::BACK},
    };
    for (const Case& c : cases) {
        for (int key : c.keys)
            ev::Key(key, true, c.alt);
        Pump();
        ReadKeyboardAndMouse();
        EXPECT_EQ(GetKeyboardKeys(), c.expected) << c.name;
        for (int key : c.keys)
            ev::Key(key, false);
        Pump();
        ReadKeyboardAndMouse();
        EXPECT_EQ(GetKeyboardKeys(), 0u) << c.name;
    }
}

TEST_F(ShellWinApp, CloseQuitsTwoFramesLater)
{
    Start("");
    std::vector<int> reasons;
    WinAppState().SetCloseCallback([&](int reason) {
        reasons.push_back(reason);
        return 1;
    });
    struct Root : MProcess {
        int frames = 0;
        void Main() override { ++frames; }
    };
    MLooper looper;
    looper.SetFrameHost(m_app.get());
    auto* root = new Root;
    looper.Begin(root);
    ASSERT_TRUE(looper.RunFrame());
    ev::Window(ev::WindowEvent::Close);
    // Frame 2 pumps the close: the callback confirms, closing is set.
    ASSERT_TRUE(looper.RunFrame());
    EXPECT_EQ(reasons, std::vector<int>{1});
    EXPECT_TRUE(m_app->IsClosing());
    ReadKeyboardAndMouse();
    EXPECT_EQ(GetKeyboardKeys(), InputKey::BACK); // the close button reads as BACK once
    // Frame 3: closing becomes the quit flag; frame 4 ends the root task.
    ASSERT_TRUE(looper.RunFrame());
    EXPECT_TRUE(m_app->IsQuit());
    EXPECT_NE(m_app->AppTask(), nullptr);
    EXPECT_FALSE(looper.RunFrame());
    EXPECT_EQ(root->frames, 4);
    EXPECT_EQ(m_app->AppTask(), nullptr); // the window's own task is gone with the quit
}

TEST_F(ShellWinApp, DeclinedCloseKeepsRunningAndQuitEventEnds)
{
    Start("");
    WinAppState().SetCloseCallback([](int) { return 0; });
    ev::Window(ev::WindowEvent::Close);
    Pump();
    m_app->ProcessWindowRequests();
    EXPECT_FALSE(m_app->IsClosing());
    ev::Quit();
    Pump();
    m_app->ProcessWindowRequests();
    EXPECT_TRUE(m_app->IsQuit());
}

TEST_F(ShellWinApp, ForceTerminateOnCloseExitsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Start("FORCE_TERMINATE_ON_CLOSE = 1\n");
            WinAppState().SetCloseCallback([](int) -> int { std::abort(); });
            ev::Window(ev::WindowEvent::Close);
            Pump();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellWinApp, MinimiseAndRestoreCountAWake)
{
    Start("");
    ev::Window(ev::WindowEvent::Minimized);
    Pump();
    EXPECT_TRUE(m_app->IsPaused());
    // Closing while minimised is still asked.
    int asked = 0;
    WinAppState().SetCloseCallback([&](int) { return ++asked, 0; });
    ev::Window(ev::WindowEvent::Close);
    Pump();
    m_app->ProcessWindowRequests();
    EXPECT_EQ(asked, 1);
    ev::Window(ev::WindowEvent::Restored);
    Pump();
    EXPECT_FALSE(m_app->IsPaused());
    EXPECT_EQ(WinAppState().WakeCount(), 1);
    // Leaving full screen reports a restore too; it is no wake.
    ev::Window(ev::WindowEvent::Restored);
    Pump();
    EXPECT_EQ(WinAppState().WakeCount(), 1);
}

TEST_F(ShellWinApp, MouseFeedsTouchPadAndReleasesOnFocusLoss)
{
    Start("SOFTKEYPAD_TYPE = 3\nSOFTKEYPAD = 1\n");
    MSoftKeyPad* pad = GetAppSoftKeyPad();
    MMouse* mouse = GetAppMouse();
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(mouse, nullptr);
    EXPECT_TRUE(pad->active);

    ev::MouseButton(0, true, 600, 400); // lower right of the right half: A on layout 3
    ev::MouseMotion(610, 405, 10, 5);
    ev::MouseButton(1, true, 610, 405);
    Pump();
    pad->Update();
    mouse->Update();
    EXPECT_EQ(pad->Touching(), 0x1);
    EXPECT_FLOAT_EQ(pad->MovePosition(0).x, 610.0f);
    EXPECT_EQ(pad->Buttons(), SoftKey::A);
    EXPECT_EQ(mouse->Down(), 0x3);
    EXPECT_EQ(m_app->MainWindow()->leftDown, 1);

    // Another window takes the pointer: every held button is released where it last was.
    ev::Window(ev::WindowEvent::FocusLost);
    Pump();
    pad->Update();
    mouse->Update();
    EXPECT_EQ(pad->Touching(), 0);
    EXPECT_EQ(pad->Released(), 0x1);
    EXPECT_EQ(mouse->Down(), 0);
    EXPECT_EQ(mouse->Released(), 0x3);
    EXPECT_EQ(m_app->MainWindow()->leftDown, 0);
    EXPECT_FALSE(HasInputFocus());
    ev::Window(ev::WindowEvent::FocusGained);
    Pump();
    EXPECT_TRUE(HasInputFocus());

    // Two fingers are two touches; their mouse echo does not press touch 0 twice.
    ev::Touch(ev::Finger::Down, 11, 0.1f, 0.1f);
    ev::Touch(ev::Finger::Down, 22, 0.9f, 0.9f);
    Pump();
    pad->Update();
    EXPECT_EQ(pad->TouchCount(), 2);
    ev::Touch(ev::Finger::Up, 11, 0.1f, 0.1f);
    Pump();
    pad->Update();
    EXPECT_EQ(pad->TouchCount(), 1);
    EXPECT_EQ(pad->Released(), 0x1);
}

TEST_F(ShellWinApp, ReleaseOutsideTheWindowStillArrives)
{
    Start("");
    MSoftKeyPad* pad = GetAppSoftKeyPad();
    MMouse* mouse = GetAppMouse();
    ev::MouseButton(0, true, 10, 10);
    Pump();
    pad->Update();
    mouse->Update();
    ev::MouseMotion(-30, 700, -40, 690); // dragged out of the window while held
    ev::MouseButton(0, false, -30, 700);
    Pump();
    pad->Update();
    mouse->Update();
    EXPECT_EQ(pad->Touching(), 0);
    EXPECT_EQ(pad->Released(), 0x1);
    EXPECT_FLOAT_EQ(pad->MovePosition(0).x, -30.0f);
    EXPECT_EQ(mouse->Released(), 0x1);
    EXPECT_EQ(mouse->Down(), 0);
    EXPECT_EQ(m_app->MainWindow()->leftDown, 0);

    // The same keys reach a pad hub through the window's keyboard state.
    MSingleInputHub hub(4);
    ev::Key('Z', true);
    Pump();
    hub.OnVSync();
    hub.OnVSync();
    EXPECT_EQ(hub.InputAt(0)->buttons & InputKey::B, InputKey::B);
}

TEST_F(ShellWinApp, MouseWithoutTouchPadAndWheel)
{
    Start("MOUSE_TO_TOUCHPAD = 0\n");
    ev::MouseButton(0, true, 10, 10);
    ev::MouseMotion(20, 20, 10, 10);
    ev::Wheel(1);
    ev::Wheel(2);
    Pump();
    GetAppSoftKeyPad()->Update();
    EXPECT_EQ(GetAppSoftKeyPad()->Touching(), 0);
    ReadKeyboardAndMouse();
    const MMouseReading m = GetFrameMouseState();
    EXPECT_EQ(m.dx, 10);
    EXPECT_EQ(m.wheel, 360);
    EXPECT_EQ(m.buttons, 0x1);
    ReadKeyboardAndMouse();
    EXPECT_EQ(GetFrameMouseState().wheel, 0); // one summed movement per frame
}

// Taps as SDL reports them: a key, a mouse button and a pad button each pressed and let go before
// the frame's reading (both events in one pump, as a touchpad's tap-to-click or a synthetic click
// arrive) read as pressed in that frame and as released in the next, the mouse at its press; the
// pump that follows starts the next frame.
TEST_F(ShellWinApp, TapsBetweenTwoReadingsReadOnce)
{
    Start("MOUSE_TO_TOUCHPAD = 0\n");
    ASSERT_TRUE(ev::AttachPad());
    Pump(); // the pad's arrival
    PollPadConnections();
    ASSERT_EQ(GetConnectedPadMask() & 0x1u, 0x1u);
    MSingleInputHub hub(1);
    MWinMouseInput mouse;
    hub.OnVSync();
    mouse.OnVSync();
    ev::MouseMotion(300, 200, 0, 0);
    Pump();
    hub.OnVSync();
    mouse.OnVSync();

    struct Case {
        const char* name;
        std::function<void(bool)> press;
        uint32_t padBit; // the pad record's bit, or 0 for the mouse
    };
    const Case cases[] = {
        {"key X", [](bool down) { ev::Key('X', down); }, InputKey::A},
        {"pad button B", [](bool down) { ev::PadButton(SDL_CONTROLLER_BUTTON_B, down); }, InputKey::B},
        {"left mouse button", [](bool down) { ev::MouseButton(0, down, 40, 30); }, 0},
    };
    for (const Case& c : cases) {
        c.press(true);
        c.press(false);
        std::string reads;
        for (int frame = 0; frame < 3; ++frame) {
            Pump();
            hub.OnVSync();
            mouse.OnVSync();
            const MInput& input = *hub.InputAt(0);
            const bool pressed =
                c.padBit ? (input.buttons & ~input.previousButtons & c.padBit) != 0 : (mouse.pressed & 0x1u) != 0;
            const bool released =
                c.padBit ? (~input.buttons & input.previousButtons & c.padBit) != 0 : (mouse.released & 0x1u) != 0;
            reads += pressed ? 'p' : (released ? 'r' : '-');
            if (!c.padBit && pressed) {
                EXPECT_EQ(mouse.x, 40) << "the press's place, not the cursor's";
                EXPECT_EQ(mouse.y, 30);
            }
        }
        EXPECT_EQ(reads, "pr-") << c.name;
        EXPECT_EQ(mouse.x, 300) << c.name; // afterwards the cursor as it is
    }
    ev::DetachPad();
    Pump();

    // Alt+Enter is the full screen switch, not B, even when Alt comes up before Enter and the
    // reading sees Enter without Alt; the next Enter is the game's again.
    for (const bool altUpFirst : {false, true}) {
        std::string reads;
        const auto read = [&] {
            Pump();
            hub.OnVSync();
            const MInput& input = *hub.InputAt(0);
            reads += (input.buttons & ~input.previousButtons & InputKey::B) != 0 ? 'B' : '-';
        };
        ev::Key(VKey::LMENU, true);
        read();
        ev::Key(VKey::RETURN, true, true);
        if (altUpFirst)
            ev::Key(VKey::LMENU, false);
        read();
        if (!altUpFirst)
            ev::Key(VKey::LMENU, false);
        ev::Key(VKey::RETURN, false);
        read();
        ev::Key(VKey::RETURN, true);
        read();
        ev::Key(VKey::RETURN, false);
        read();
        EXPECT_EQ(reads, "---B-") << (altUpFirst ? "Alt up first" : "Enter up first");
    }
}

TEST_F(ShellWinApp, CursorRule)
{
    struct Case {
        const char* config;
        bool windowed;
        bool fullscreen;
    };
    const Case cases[] = {
        {"MOUSE_CURSOR = 1\nFULLSCREEN_CURSOR = 0\n", true, false},
        {"MOUSE_CURSOR = 0\nFULLSCREEN_CURSOR = 1\n", false, false},
        {"MOUSE_CURSOR = 1\nFULLSCREEN_CURSOR = 1\n", true, true},
    };
    for (const Case& c : cases) {
        Start(c.config);
        EXPECT_EQ(m_app->IsCursorShown(), c.windowed) << c.config;
        EXPECT_TRUE(m_app->ToggleFullscreen());
        EXPECT_TRUE(AppSettings().fullScreen);
        EXPECT_EQ(m_app->IsCursorShown(), c.fullscreen) << c.config;
        EXPECT_FALSE(m_app->ToggleFullscreen());
        EXPECT_EQ(m_app->IsCursorShown(), c.windowed) << c.config;
        m_app.reset();
    }
}

TEST_F(ShellWinApp, ClientToScreenThroughTheLetterbox)
{
    Start("");
    float x = 100, y = 50;
    MWinApp::MapClientToScreen(x, y); // no letterbox known yet: unchanged
    EXPECT_FLOAT_EQ(x, 100);
    m_app->SetScreenRectsProvider([](MInputRect& screen, MInputRect& dest) {
        screen = {0, 0, 960, 544};
        dest = {80, 0, 560, 272};
        return true;
    });
    x = 180;
    y = 50.9f;
    MWinApp::MapClientToScreen(x, y);
    EXPECT_FLOAT_EQ(x, 200); // 960 * 100 / 480
    EXPECT_FLOAT_EQ(y, 101); // truncated
    m_app->SetScreenRectsProvider([](MInputRect& screen, MInputRect& dest) {
        screen = {0, 0, 960, 544};
        dest = {0, 0, 0, 0};
        return true;
    });
    x = 7;
    y = 9;
    MWinApp::MapClientToScreen(x, y);
    EXPECT_FLOAT_EQ(x, 7); // an empty client rectangle leaves the point alone
    EXPECT_FLOAT_EQ(y, 9);
}

TEST_F(ShellWinApp, TextEntryThroughTextInput)
{
    Start("SCREEN_W = 960\nSCREEN_H = 544\n");
    m_app->AddKeyHook(KeyHook);
    MEditDialog dialog;
    MEditDialogState state;
    state.maxLength = 4;
    dialog.AppendChild(dialog.Start(&state));
    ev::Composition("\xE3\x81\xAA"); // IME composing
    Pump();
    EXPECT_EQ(EditSession().composition, "\xE3\x81\xAA");
    ev::Text("\xE5\x90\x8D\xE5\x89\x8D"); // committed: two characters
    ev::Key('Q', true);                   // typed into the box, not the game
    ev::Text("abc");
    ev::Key(VKey::RETURN, true);
    Pump();
    EXPECT_TRUE(g_keys.empty());
    EXPECT_FALSE(HasInputFocus());
    dialog.Update();
    dialog.Update();
    EXPECT_EQ(state.status, 1);
    EXPECT_EQ(state.text,
              "\xE5\x90\x8D\xE5\x89\x8D"
              "ab");
    EXPECT_TRUE(HasInputFocus()); // the game has the keyboard again
    ev::Key('Q', true);
    Pump();
    EXPECT_EQ(g_keys, std::vector<int>{'Q'});
    dialog.Reset();
}

TEST(ShellKeyMap, EveryKeyOfTheKeyboardPadRoundTrips)
{
    std::vector<int> keys = {VKey::UP,       VKey::LEFT,    VKey::DOWN,    VKey::RIGHT,  VKey::BACKSPACE, VKey::DIVIDE,
                             VKey::INSERT,   VKey::HOME,    VKey::PRIOR,   VKey::OEM_4,  VKey::OEM_6,     VKey::ADD,
                             VKey::SUBTRACT, VKey::DELETE_, VKey::ESCAPE,  VKey::SPACE,  VKey::RETURN,    VKey::TAB,
                             VKey::F10,      VKey::F11,     VKey::F1 + 23, VKey::LSHIFT, VKey::RCONTROL,  VKey::RMENU};
    for (int c = 'A'; c <= 'Z'; ++c)
        keys.push_back(c);
    for (int d = 0; d <= 9; ++d) {
        keys.push_back(VKey::KEY_0 + d);
        keys.push_back(VKey::NUMPAD0 + d);
    }
    for (int key : keys)
        EXPECT_EQ(VirtualKeyFromScancode(ScancodeFromVirtualKey(key)), key) << std::hex << key;
    // The numeric Enter is a key of its own on the keyboard but RETURN to key hooks.
    EXPECT_EQ(VirtualKeyFromScancode(ScancodeFromVirtualKey(VKey::NUMPAD_ENTER)), VKey::RETURN);
    EXPECT_NE(ScancodeFromVirtualKey(VKey::NUMPAD_ENTER), ScancodeFromVirtualKey(VKey::RETURN));
    EXPECT_EQ(VirtualKeyFromScancode(static_cast<decltype(ScancodeFromVirtualKey(0))>(-1)), 0);
}

// The real window on an X server (run under xvfb-run by its own test entry).
TEST(ShellWinAppX11, RealWindowSizeAndCaption)
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11")
        GTEST_SKIP() << "needs an X server (SDL_VIDEODRIVER=x11)";
    WinAppState().ResetWindowState();
    MWinApp app;
    ASSERT_TRUE(app.Init(ParseCommandLine(std::vector<std::string>{"x", "--window-size=320,200"}), "/nonexistent/x"))
        << app.LastError();
    EXPECT_FALSE(app.UsingOffscreenFallback());
    app.PumpMessages();
    int w = 0, h = 0;
    app.ClientSize(w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(app.WindowCaption(), "orvek");
    EXPECT_TRUE(app.IsWindowShown());
}

} // namespace

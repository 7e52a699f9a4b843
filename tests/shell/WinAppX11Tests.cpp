// The main window on a real X server without a window manager (run under xvfb-run by the test
// shell.x11_window): full screen that nobody grants leaves the window's size, and the size the
// device presents into, as they were; granted by a window manager, the window and the device take
// the screen's size and get their own back when it is withdrawn.
// GoogleTest before Xlib, whose macros (None, Bool) it would not survive.
#include <gtest/gtest.h>

#include "src/core/app/MWinAppState.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/d3d/MWindowPixelSize.h"
#include "tests/shell/MiniWindowManager.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(ShellWinAppX11, FullScreenFollowsTheSizeTheWindowGets)
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11")
        GTEST_SKIP() << "needs an X server (SDL_VIDEODRIVER=x11)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screenW = DisplayWidth(display, DefaultScreen(display));
    const int screenH = DisplayHeight(display, DefaultScreen(display));
    ASSERT_NE(screenW, 320);

    const struct Case {
        const char* name;
        bool windowManager;
        int fullW, fullH; // the window's size while full screen is asked for
    } kCases[] = {
        {"no window manager: nothing granted", false, 320, 200},
        {"a window manager grants it", true, screenW, screenH},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WinAppState().ResetWindowState();
        MWinApp app;
        ASSERT_TRUE(
            app.Init(ParseCommandLine(std::vector<std::string>{"x", "--window-size=320,200"}), "/nonexistent/x"))
            << app.LastError();
        std::vector<std::pair<int, int>> deviceSizes;
        app.SetResizeHandler([&](int w, int h) { deviceSizes.emplace_back(w, h); });
        // The manager comes after the window is shown, as one started late would.
        std::unique_ptr<MiniWindowManager> manager;
        if (c.windowManager) {
            manager = std::make_unique<MiniWindowManager>(display);
            ASSERT_TRUE(manager->Active());
        }
        // Events for half a second, or until the window has the size looked for.
        const auto settle = [&](int w, int h) {
            for (int i = 0; i < 50; ++i) {
                if (manager)
                    manager->Pump();
                app.PumpMessages();
                int cw = 0, ch = 0;
                app.ClientSize(cw, ch);
                if (c.windowManager && cw == w && ch == h && !deviceSizes.empty() && deviceSizes.back().first == w)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        settle(320, 200);
        deviceSizes.clear();
        for (const bool on : {true, false}) {
            EXPECT_EQ(app.ToggleFullscreen(), on);
            const int w = on ? c.fullW : 320, h = on ? c.fullH : 200;
            settle(w, h);
            int cw = 0, ch = 0;
            app.ClientSize(cw, ch);
            EXPECT_EQ(cw, w) << (on ? "full screen" : "windowed");
            EXPECT_EQ(ch, h) << (on ? "full screen" : "windowed");
            int pw = 0, ph = 0;
            WindowPixelSize(app.GetSDLWindow(), pw, ph); // where the device presents
            EXPECT_EQ(pw, w) << (on ? "full screen" : "windowed");
            EXPECT_EQ(ph, h) << (on ? "full screen" : "windowed");
            if (c.windowManager) {
                ASSERT_FALSE(deviceSizes.empty());
                EXPECT_EQ(deviceSizes.back(), std::make_pair(w, h));
            } else {
                EXPECT_TRUE(deviceSizes.empty()); // the device is never told a size the window lacks
            }
        }
        manager.reset();
    }
    XCloseDisplay(display);
}

} // namespace

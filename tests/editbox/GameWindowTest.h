#pragma once
// The application window as the player has it, for the boxes drawn over the game: a 480 x 272
// screen in a window of WindowScale() points per screen unit (or of a size of the case's own), its window device (headless), the
// window-to-screen mapping of the pointer and the engine's box font. Each case runs in a folder
// of its own. A fixture that sets the engine's clock or sleeper sets it before SetUp and takes it
// back after TearDown.

#include "src/core/app/MWinAppState.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MUiFont.h"
#include "src/core/input/MInputDevices.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "src/win/font/MFreeTypeUiFont.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

class GameWindowTest : public ::testing::Test {
protected:
    static constexpr int kScreenW = 480, kScreenH = 272;

    // Window points per screen unit, and the window's size (the screen's at that scale, unless a
    // case gives its own).
    virtual int WindowScale() const { return 2; }
    virtual int WindowWidth() const { return WindowScale() * kScreenW; }
    virtual int WindowHeight() const { return WindowScale() * kScreenH; }

    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        m_dir =
            std::filesystem::temp_directory_path() / ("orvek_boxtest_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
        WinAppState().ResetWindowState();
        std::ofstream(m_dir / "boxtest.txt", std::ios::binary)
            << "SCREEN_W = " << kScreenW << "\nSCREEN_H = " << kScreenH << "\nWINDOW_W = " << WindowWidth()
            << "\nWINDOW_H = " << WindowHeight() << "\n";
        m_app = std::make_unique<MWinApp>();
        ASSERT_TRUE(m_app->Init(ParseCommandLine({(m_dir / "boxtest").string()}), (m_dir / "boxtest").string()))
            << m_app->LastError();
        m_app->CreateInputObjects();
        SetPadPollingThreadEnabled(false);
        ASSERT_TRUE(InitInputDevices());
        SetInputFocus(true);

        const MAppSettings& s = AppSettings();
        m_config.screenWidth = s.screenWidth;
        m_config.screenHeight = s.screenHeight;
        m_config.windowWidth = s.windowWidth;
        m_config.windowHeight = s.windowHeight;
        m_config.clientWidth = s.clientWidth;
        m_config.clientHeight = s.clientHeight;
        m_display = std::make_unique<MDisplay>(0, m_config, [this](MDisplay&) {
            auto made = std::make_unique<MWinD3DWin>(m_app->GetSDLWindow(), false, m_config.clientWidth,
                                                     m_config.clientHeight, m_config);
            m_device = made.get();
            return made;
        });
        ASSERT_TRUE(m_display->IsCreated());
        MWinD3DWin* device = m_device;
        m_app->SetScreenRectsProvider([device](MInputRect& screen, MInputRect& dest) {
            MRectF target, source;
            device->GetLetterboxRects(target, source);
            screen = {source.left, source.top, source.right, source.bottom};
            dest = {target.left, target.top, target.right, target.bottom};
            return true;
        });
        SetCoordinateMapper(&MWinApp::MapClientToScreen);
        m_font.AttachDevice(m_device);
        SetUiFont(&m_font);
        m_app->PumpMessages();
    }
    void TearDown() override
    {
        SetUiFont(nullptr);
        m_font.AttachDevice(nullptr);
        SetCoordinateMapper(nullptr);
        m_display.reset();
        m_app.reset();
        WinAppState().ResetWindowState();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
    }

    std::unique_ptr<MWinApp> m_app;
    MDisplayConfig m_config;
    std::unique_ptr<MDisplay> m_display;
    MWinD3DWin* m_device = nullptr;
    MFreeTypeUiFont m_font;
    std::filesystem::path m_dir, m_previous;
};

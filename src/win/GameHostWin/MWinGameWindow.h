#pragma once
// The game host's view of the SDL application window, with the engine's own modal message boxes
// drawn over the game (MWinApp::RunMessageBox).
//
// The module (orvek_game_host) also holds GameHostMain (GameHostMain.cpp): it installs the HTTP
// transport and the resource meter's texture-memory source, adds the platform's script classes
// ("Movie", "WWW", the save managers and segments) to the registration lists, runs the game host
// and ends the process.
#include "bind/core/host/MGameWindow.h"

class MWinApp;

class MWinGameWindow : public MGameWindow {
public:
    explicit MWinGameWindow(MWinApp& app) : m_app(app) {}
    bool ToggleFullscreen() override;
    void SetWindowScale(float scale) override;
    bool HasKeyboardFocus() override;
    void KeyboardState(std::array<uint8_t, 256>& state) override;
    void ClientSize(int& width, int& height) override;
    bool AskYesNo(const std::string& text, const std::string& title) override;
    void ShowMessage(const std::string& text, const std::string& title) override;
    void SetAltEnterHook(void (*hook)()) override;
    void AddKeyHook(KeyHook hook) override;
    void RemoveKeyHook(KeyHook hook) override;
    void AddCharHook(KeyHook hook) override;
    void RemoveCharHook(KeyHook hook) override;

private:
    MWinApp& m_app;
};

#include "src/win/GameHostWin/MWinGameWindow.h"

#include <cstdio>

#include "bind/core/host/GameHost.h"
#include "src/core/base/DebugLog.h"
#include "src/win/WinApp/MSDLInputBackend.h"
#include "src/win/WinApp/MWinApp.h"

bool MWinGameWindow::ToggleFullscreen() { return m_app.ToggleFullscreen(); }

void MWinGameWindow::SetWindowScale(float scale) { m_app.SetWindowScale(scale); }

bool MWinGameWindow::HasKeyboardFocus()
{
    const MMainWindow* window = m_app.MainWindow();
    return window && window->active;
}

void MWinGameWindow::KeyboardState(std::array<uint8_t, 256>& state) { state = m_app.InputBackend().KeyState(); }

void MWinGameWindow::ClientSize(int& width, int& height) { m_app.ClientSize(width, height); }

bool MWinGameWindow::AskYesNo(const std::string& text, const std::string& title)
{
    // A run of a fixed number of frames has nobody to answer: the game goes on, as after a No.
    if (TestModeFrames() != 0) {
        std::fprintf(stderr, "orvek: %s: %s (not asked in a test run: no)\n", ShownInLog(title).c_str(),
                     ShownInLog(text).c_str());
        return false;
    }
    return m_app.AskYesNo(text, title);
}

void MWinGameWindow::ShowMessage(const std::string& text, const std::string& title)
{
    if (TestModeFrames() != 0) {
        // The text a script gave, on one line: its line ends and escapes cannot forge a line.
        std::fprintf(stderr, "orvek: %s: %s\n", ShownInLog(title).c_str(), ShownInLog(text).c_str());
        return;
    }
    m_app.ShowMessage(text, title);
}

void MWinGameWindow::SetAltEnterHook(void (*hook)()) { m_app.SetAltEnterHook(hook); }
void MWinGameWindow::AddKeyHook(KeyHook hook) { m_app.AddKeyHook(hook); }
void MWinGameWindow::RemoveKeyHook(KeyHook hook) { m_app.RemoveKeyHook(hook); }
void MWinGameWindow::AddCharHook(KeyHook hook) { m_app.AddCharHook(hook); }
void MWinGameWindow::RemoveCharHook(KeyHook hook) { m_app.RemoveCharHook(hook); }

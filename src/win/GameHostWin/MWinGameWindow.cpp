#include "src/win/GameHostWin/MWinGameWindow.h"

#include <SDL.h>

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

namespace {
SDL_Window* ParentWindow(MWinApp& app)
{
    const MMainWindow* window = app.MainWindow();
    return window ? window->window : nullptr;
}
} // namespace

bool MWinGameWindow::AskYesNo(const std::string& text, const std::string& title)
{
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    const SDL_MessageBoxData data = {
        SDL_MESSAGEBOX_INFORMATION, ParentWindow(m_app), title.c_str(), text.c_str(), 2, buttons, nullptr};
    int chosen = 0;
    // Without a way to ask (no display), the game goes on: closing needs a confirmation.
    if (SDL_ShowMessageBox(&data, &chosen) != 0)
        return false;
    return chosen == 1;
}

void MWinGameWindow::ShowMessage(const std::string& text, const std::string& title)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), ParentWindow(m_app));
}

void MWinGameWindow::SetAltEnterHook(void (*hook)()) { m_app.SetAltEnterHook(hook); }
void MWinGameWindow::AddKeyHook(KeyHook hook) { m_app.AddKeyHook(hook); }
void MWinGameWindow::RemoveKeyHook(KeyHook hook) { m_app.RemoveKeyHook(hook); }
void MWinGameWindow::AddCharHook(KeyHook hook) { m_app.AddCharHook(hook); }
void MWinGameWindow::RemoveCharHook(KeyHook hook) { m_app.RemoveCharHook(hook); }

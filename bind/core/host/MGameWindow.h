#pragma once
// What the game host needs of the application window: full screen and scale switches, focus and
// the keyboard snapshot, the client size, and the two modal message boxes. The real one wraps
// the SDL window (src/win/GameHostWin); tests use MFakeGameWindow.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MGameWindow {
public:
    virtual ~MGameWindow() = default;
    // Toggles the pseudo full screen; returns the new state.
    virtual bool ToggleFullscreen() = 0;
    virtual void SetWindowScale(float scale) = 0;
    virtual bool HasKeyboardFocus() = 0;
    // 256 bytes by virtual key; the high bit is set while the key is held.
    virtual void KeyboardState(std::array<uint8_t, 256>& state) = 0;
    virtual void ClientSize(int& width, int& height) = 0;
    // A modal Yes/No box; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& title) = 0;
    // A modal box with an OK button; returns when it is closed.
    virtual void ShowMessage(const std::string& text, const std::string& title) = 0;

    // Window hooks, called on the main thread while the window's events are handled.
    using KeyHook = void (*)(int);
    virtual void SetAltEnterHook(void (*hook)()) = 0;
    virtual void AddKeyHook(KeyHook hook) = 0;
    virtual void RemoveKeyHook(KeyHook hook) = 0;
    virtual void AddCharHook(KeyHook hook) = 0;
    virtual void RemoveCharHook(KeyHook hook) = 0;
};

// A window for tests: records what the host asked of it.
class MFakeGameWindow : public MGameWindow {
public:
    bool ToggleFullscreen() override
    {
        ++toggles;
        fullScreen = !fullScreen;
        return fullScreen;
    }
    void SetWindowScale(float scale) override
    {
        ++scaleCalls;
        lastScale = scale;
    }
    bool HasKeyboardFocus() override { return focused; }
    void KeyboardState(std::array<uint8_t, 256>& state) override { state = keys; }
    void ClientSize(int& width, int& height) override
    {
        width = clientWidth;
        height = clientHeight;
    }
    bool AskYesNo(const std::string& text, const std::string& title) override
    {
        lastText = text;
        lastTitle = title;
        ++questions;
        if (whileAsking)
            whileAsking();
        return answerYes;
    }
    void ShowMessage(const std::string& text, const std::string& title) override
    {
        lastText = text;
        lastTitle = title;
        ++messages;
    }

    void SetAltEnterHook(void (*hook)()) override { altEnter = hook; }
    void AddKeyHook(KeyHook hook) override { keyHooks.push_back(hook); }
    void RemoveKeyHook(KeyHook hook) override { std::erase(keyHooks, hook); }
    void AddCharHook(KeyHook hook) override { charHooks.push_back(hook); }
    void RemoveCharHook(KeyHook hook) override { std::erase(charHooks, hook); }

    void (*altEnter)() = nullptr;
    std::vector<KeyHook> keyHooks;
    std::vector<KeyHook> charHooks;
    bool fullScreen = false;
    int toggles = 0;
    int scaleCalls = 0;
    float lastScale = 0.0f;
    bool focused = true;
    std::array<uint8_t, 256> keys{};
    int clientWidth = 640;
    int clientHeight = 480;
    bool answerYes = true;
    // Runs while a question is on the screen, as the window's events would.
    std::function<void()> whileAsking;
    int questions = 0;
    int messages = 0;
    std::string lastText;
    std::string lastTitle;
};

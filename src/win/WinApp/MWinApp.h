#pragma once
// The application object on SDL: it owns the configuration table and the one main window, turns
// window events into engine input and into window-state requests that the main loop acts on
// once per frame, switches between windowed and pseudo full screen, and sets the search
// directories up from the settings. It is the main loop's frame host (message pump and window
// flags).
//
// The module (orvek_winapp) also holds: the SDL input back-end (MSDLInputBackend.h: keyboard state
// as virtual keys from scancodes via SDLKeyMap.h, relative mouse, game controllers with rumble,
// touch, text input and IME); the text-entry box drawn over the game through the display's
// overlays (MEditBoxOverlay.h); the engine's own modal message box over the game picture
// (MMessageBox.h, MMessageBoxOverlay.h, with the drawing both boxes share in MBoxDrawing.h);
// synthetic events for tests (MSyntheticEvents.h); the window's size as the X server has it, which
// the drawing follows on X11, and the game's end when the X display goes from under it
// (MX11Window.h). Without any display the program falls back to the
// offscreen video driver and says so on standard error.

#include "src/core/app/MCommandLine.h"
#include "src/core/app/MPerformanceCounter.h"
#include "src/core/app/MAppWindowServices.h"
#include "src/core/app/MTimerAlert.h"
#include "src/core/config/MWinResCfg.h"
#include "src/core/input/MSoftKeyPad.h"
#include "src/core/task/MFrameHost.h"
#include "src/core/task/MProcess.h"

#include <bitset>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;
class MSDLInputBackend;
class MSDLEditBoxHost;
class MMessageBox;
class MMessageBoxOverlay;
struct MWindowPixelSize;

// The application's own process, outside the main task tree: updated and drawn just before
// every present, deleted once the application quits.
class MWinAppTask : public MProcess {};

// The main window's input objects and button flags.
struct MMainWindow {
    SDL_Window* window = nullptr;
    bool active = false;
    MSoftKeyPad* touchPad = nullptr; // the key pad is also the touch pad
    std::unique_ptr<MSoftKeyPad> keyPad;
    std::unique_ptr<MMouse> mouse;
    int leftDown = 0;
    int rightDown = 0;
    int middleDown = 0;
};

class MWinApp : public MFrameHost, public MAppWindowServices {
public:
    using AltEnterHook = void (*)();
    using KeyHook = void (*)(int);

    MWinApp();
    ~MWinApp() override;

    static MWinApp* Instance();
    // Runs without a screen whatever display there is (for test runs); call before Init.
    static void UseOffscreenVideo();

    // Builds the settings (configuration, command line), brings SDL up, creates the window and
    // sets the search directories. False when no window could be made; LastError() says why.
    // `executablePath` names the configuration file ("<name>.txt" in the working directory).
    bool Init(const MCommandLine& commandLine, const std::string& executablePath);
    const std::string& LastError() const { return m_lastError; }

    SDL_Window* GetSDLWindow() const { return m_mainWindow ? m_mainWindow->window : nullptr; }
    const MResCfg& Config() const { return m_config; }
    MMainWindow* MainWindow() const { return m_mainWindow.get(); }
    // True when SDL had no display and the offscreen video driver stands in.
    bool UsingOffscreenFallback() const { return m_offscreenFallback; }
    // What the window shows: its caption, client size (the size it has, not the size asked for),
    // visibility and frame.
    std::string WindowCaption() const;
    void ClientSize(int& width, int& height) const;
    bool IsWindowShown() const;
    bool HasWindowFrame() const;

    // The start-up command: creates the on-screen key pad and the mouse reader once.
    void CreateInputObjects();

    bool ToggleFullscreen();
    void ToggleDoubleSize();
    void SetWindowScale(float scale);
    void ApplyCursorVisibility();
    bool IsFullscreen() const { return m_fullscreen; }
    bool IsCursorShown() const { return m_cursorShown; }

    // Window hooks (called on the main thread while events are handled).
    void SetAltEnterHook(AltEnterHook hook) { m_altEnterHook = hook; }
    void AddKeyHook(KeyHook hook) { m_keyHooks.push_back(hook); }
    void RemoveKeyHook(KeyHook hook);
    void AddCharHook(KeyHook hook) { m_charHooks.push_back(hook); }
    void RemoveCharHook(KeyHook hook);

    // The device's side of window size and the letterbox.
    void SetResizeHandler(std::function<void(int, int)> handler) { m_resizeHandler = std::move(handler); }
    void SetFullscreenHandler(std::function<void(bool)> handler) { m_fullscreenHandler = std::move(handler); }
    void SetScreenRectsProvider(std::function<bool(MInputRect&, MInputRect&)> provider)
    {
        m_screenRects = std::move(provider);
    }
    // Client-to-screen mapping of a point through the device's letterbox.
    static void MapClientToScreen(float& x, float& y);
    // The way back: a point in screen units to window points (where the IME puts its windows).
    static void MapScreenToClient(float& x, float& y);

    MTimerAlert& Alert() { return m_alert; }

    // MAppWindowServices.
    void PostCloseMessage() override { CloseButton(); }
    MTimerAlert& TimerAlert() override { return m_alert; }
    void StopAlertTimer() override { m_alert.Clear(); }
    void GetDpi(float& x, float& y) override;
    // Frame timing marks; null before Init.
    MPerformanceCounter* PerformanceCounter() const { return m_performanceCounter.get(); }
    MWinAppTask* AppTask() const { return m_appTask.get(); }
    MSDLInputBackend& InputBackend() { return *m_input; }

    // MFrameHost. Each pump first turns a signal's request to end (src/core/base/MEndRequest.h)
    // into a quit request, as the session's quit event is.
    void PumpMessages() override;
    void PumpMessagesWhileWaiting() override;
    bool IsEndAsked() override;
    bool IsPaused() override;
    bool IsClosing() override;
    bool IsQuit() override;
    void TurnClosingIntoQuitRequest() override;
    void ProcessWindowRequests() override;
    bool IsShiftHeld() override;
    bool HasMainWindow() override { return m_mainWindow != nullptr && m_mainWindow->window != nullptr; }
    void RunWindowTask() override;

    // One event, as the window procedure sees it (public so that tests can feed events).
    void HandleEvent(const SDL_Event& event);

    // The engine's modal message box over the game picture: until the box is answered the
    // window's events are handled here (the box takes the keyboard and the pointer, the game
    // sees none of it) and the picture last drawn is shown again, held still, with the box over
    // it; then the chosen button's index is returned. Keys and buttons pressed on the box stay
    // the box's until released. One box at a time: asked while one is open, the new box gets its
    // cancel answer at once; so does a box open when the application is told to end. Without a
    // drawing device SDL's own box stands in.
    int RunMessageBox(MMessageBox& box);
    // The game host's two boxes: Yes/No (Yes focused, Escape answers No), true for Yes; and one
    // with "OK".
    bool AskYesNo(const std::string& text, const std::string& title);
    void ShowMessage(const std::string& text, const std::string& title);
    // The box being answered, or null.
    const MMessageBox* OpenMessageBox() const { return m_messageBox; }
    // The pause between two pictures of an open box when presenting does not wait for the screen.
    static constexpr uint32_t kMessageBoxFrameMilliseconds = 16;

private:
    bool StartVideo();
    bool CreateMainWindow(const MSettingsOverrides& overrides);
    void SetUpSearchDirectories(const MCommandLine& commandLine);
    void HandleWindowEvent(const SDL_Event& event);
    void HandleKeyDown(const SDL_Event& event);
    void HandleMouseButton(const SDL_Event& event, bool down);
    void HandleFinger(const SDL_Event& event);
    void ReleaseCapture();
    void CloseButton();
    void CallCharHooks(int code);
    // The window's client area is now width x height points, drawn into drawable pixels.
    void NotifyResize(int width, int height, int drawableWidth, int drawableHeight);
    void OnSDLSizeChanged();
    // The events an open message box takes, and the releases of what was pressed on it; true when
    // the event is the box's.
    bool HandleMessageBoxEvent(const SDL_Event& event);
    int RunSystemMessageBox(MMessageBox& box);
    float ScreenUnitsPerWindowPoint(float screenWidth) const;

    MWinResCfg m_config;
    std::unique_ptr<MMainWindow> m_mainWindow;
    std::unique_ptr<MWinAppTask> m_appTask;
    std::unique_ptr<MSDLInputBackend> m_input;
    std::unique_ptr<MSDLEditBoxHost> m_editHost;
    std::unique_ptr<MPerformanceCounter> m_performanceCounter;
    MTimerAlert m_alert;
    std::string m_lastError;
    bool m_sdlStarted = false;
    bool m_offscreenFallback = false;
    bool m_fullscreen = false;
    bool m_cursorShown = true;
    bool m_minimised = false;
    // On X11 the size the window has is the one the X server last told, kept on the window for the
    // device (MWindowPixelSize.h); elsewhere it is SDL's.
    bool m_serverSizes = false;
    std::unique_ptr<MWindowPixelSize> m_serverSize;
    AltEnterHook m_altEnterHook = nullptr;
    std::vector<KeyHook> m_keyHooks;
    std::vector<KeyHook> m_charHooks;
    std::function<void(int, int)> m_resizeHandler;
    std::function<void(bool)> m_fullscreenHandler;
    std::function<bool(MInputRect&, MInputRect&)> m_screenRects;
    int64_t m_fingerIds[MTouchPad::kTouches] = {};
    bool m_fingerUsed[MTouchPad::kTouches] = {};
    bool m_fingerOnEditBox[MTouchPad::kTouches] = {}; // went down on the entry box: not the game's
    MMessageBox* m_messageBox = nullptr;
    std::unique_ptr<MMessageBoxOverlay> m_messageBoxOverlay;
    std::bitset<512> m_keysOfBox; // scancodes pressed on a message box and not yet released
    unsigned m_buttonsOfBox = 0;  // mouse buttons likewise, bit per button
};

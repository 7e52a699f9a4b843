#include "src/win/WinApp/MWinApp.h"

#include "src/core/app/MEditDialog.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MEndRequest.h"
#include "src/core/base/MPathMacro.h"
#include "src/core/base/MPlatform.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MUiFont.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/input/MInputKeys.h"
#include "src/core/task/MBgTask.h"
#include "src/win/WinApp/MEditBoxOverlay.h"
#include "src/win/WinApp/MMessageBox.h"
#include "src/win/WinApp/MMessageBoxOverlay.h"
#include "src/win/WinApp/MSDLInputBackend.h"
#include "src/win/WinApp/MX11Window.h"
#include "src/win/WinApp/SDLKeyMap.h"
#include "src/win/d3d/MWindowPixelSize.h"
#include "src/win/shell/MFileServices.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// The GL driver that SDL loads for the window keeps allocations in its own globals. SDL unloads
// it whenever the last GL window goes away, and a sanitizer build then reports those allocations
// as leaks of ours. Keeping the driver's libraries resident for the life of the process avoids
// both the reports and reloading the driver when a window is made again.
void KeepGLDriverResident()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* name : {"libEGL.so.1", "libEGL_mesa.so.0", "libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0",
                             "libGLdispatch.so.0", "libglapi.so.0"}) {
        dlopen(name, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    }
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri/", "/usr/lib/aarch64-linux-gnu/dri/", "/usr/lib/dri/"}) {
        const std::string path = std::string(dir) + "swrast_dri.so";
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL))
            break;
    }
}

// On an X server SDL's input-method support talks to the session bus, whose library keeps a
// buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

MWinApp* g_app = nullptr;

std::string CurrentDirectory()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::current_path(error);
    return error ? std::string(".") : path.string();
}

// Where the window size came from, for a window that cannot be made: the settings' keys, the
// command line's option, or one side from each.
std::string WindowSizeSource(const MSettingsOverrides& overrides, const MAppSettings& settings)
{
    const std::string width = std::to_string(settings.windowWidth);
    const std::string height = std::to_string(settings.windowHeight);
    if (overrides.windowWidth != 0 && overrides.windowHeight != 0)
        return "--window-size=" + width + "," + height;
    return (overrides.windowWidth != 0 ? "--window-size width " : "WINDOW_W = ") + width + " and " +
           (overrides.windowHeight != 0 ? "--window-size height " : "WINDOW_H = ") + height;
}

bool KeyIsAlt(SDL_Scancode sc) { return sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT; }

} // namespace

// The entry box on SDL: text input (and the IME) is pointed at the box while it is open, and
// the display draws the box over the game picture.
class MSDLEditBoxHost : public MEditBoxHost {
public:
    explicit MSDLEditBoxHost(MWinApp& app) : m_app(app) {}
    ~MSDLEditBoxHost() override { HideEditBox(); }
    void ShowEditBox(int x, int y, int width, int height) override
    {
        // SDL wants the field in window points; the box is laid out in screen units.
        float left = static_cast<float>(x), top = static_cast<float>(y);
        float right = static_cast<float>(x + width), bottom = static_cast<float>(y + height);
        MWinApp::MapScreenToClient(left, top);
        MWinApp::MapScreenToClient(right, bottom);
        SDL_Rect rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                      static_cast<int>(bottom - top)};
        SDL_SetTextInputRect(&rect);
        SDL_StartTextInput();
        if (MDisplay* display = MDisplay::Instance())
            display->AddOverlay(&m_overlay);
    }
    void HideEditBox() override
    {
        if (MDisplay* display = MDisplay::Instance())
            display->RemoveOverlay(&m_overlay);
    }
    bool IsMainWindowActive() override { return m_app.MainWindow() && m_app.MainWindow()->active; }

private:
    MWinApp& m_app;
    MEditBoxOverlay m_overlay;
};

MWinApp::MWinApp()
    : m_input(std::make_unique<MSDLInputBackend>()),
      m_serverSize(std::make_unique<MWindowPixelSize>()),
      m_messageBoxOverlay(std::make_unique<MMessageBoxOverlay>())
{
    g_app = this;
}

MWinApp::~MWinApp()
{
    if (GetAppWindowServices() == this)
        SetAppWindowServices(nullptr);
    m_appTask.reset();
    m_performanceCounter.reset();
    SetEditBoxHost(nullptr);
    m_editHost.reset();
    if (m_mainWindow) {
        if (GetAppSoftKeyPad() == m_mainWindow->keyPad.get())
            SetAppSoftKeyPad(nullptr);
        if (GetAppMouse() == m_mainWindow->mouse.get())
            SetAppMouse(nullptr);
        m_mainWindow->keyPad.reset();
        m_mainWindow->mouse.reset();
        if (m_mainWindow->window)
            SDL_DestroyWindow(m_mainWindow->window);
        m_mainWindow.reset();
    }
    if (GetInputBackend() == m_input.get()) {
        ShutdownInputDevices();
        SetInputBackend(nullptr);
    }
    m_input->CloseControllers();
    if (GetCoordinateMapper() == &MWinApp::MapClientToScreen)
        SetCoordinateMapper(nullptr);
    if (m_sdlStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        // With nothing else of SDL in use, end it whole: the video driver's threads and SDL's own
        // state go now rather than at process exit.
        if (SDL_WasInit(0) == 0)
            SDL_Quit();
    }
    if (g_app == this)
        g_app = nullptr;
}

MWinApp* MWinApp::Instance() { return g_app; }

void MWinApp::GetDpi(float& x, float& y)
{
    // The desktop's usual 96 DPI when the video driver cannot tell (offscreen, some X servers).
    x = y = 96.0f;
    const int display = m_mainWindow && m_mainWindow->window ? SDL_GetWindowDisplayIndex(m_mainWindow->window) : 0;
    float horizontal = 0.0f;
    float vertical = 0.0f;
    if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &horizontal, &vertical) == 0 && horizontal > 0.0f &&
        vertical > 0.0f) {
        x = horizontal;
        y = vertical;
    }
}

void MWinApp::UseOffscreenVideo() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }

bool MWinApp::Init(const MCommandLine& commandLine, const std::string& executablePath)
{
    // Settings: the working directory, the embedded text with "<executable name>.txt" over it,
    // then the command line.
    const std::filesystem::path exe(executablePath);
    MSettingsEnvironment env;
    env.currentDirectory = CurrentDirectory();
    env.executableDirectory = exe.has_parent_path() ? exe.parent_path().string() : std::string();
    env.expandPathMacros = [](const std::string& path) { return ExpandPathMacros(path); };
    std::vector<std::string> configWarnings;
    LoadMergedConfig(m_config, env.currentDirectory, exe.stem().string(), &configWarnings);
    configWarnings.insert(configWarnings.end(), commandLine.warnings.begin(), commandLine.warnings.end());
    for (const std::string& warning : configWarnings)
        std::fprintf(stderr, "orvek: %s\n", ShownInLog(warning).c_str());

    // The class name becomes the window's class hint on X11 and Wayland; it must be known
    // before the video driver starts.
    if (const char* cls = m_config.GetString("CLASSNAME")) {
        setenv("SDL_VIDEO_X11_WMCLASS", cls, 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", cls, 0);
    } else {
        setenv("SDL_VIDEO_X11_WMCLASS", DefaultAppSettings().className.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", DefaultAppSettings().className.c_str(), 0);
    }
    if (!StartVideo())
        return false;

    float ddpi = 0.0f, hdpi = 0.0f, vdpi = 0.0f;
    if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0.0f && vdpi > 0.0f) {
        env.systemDpiX = hdpi;
        env.systemDpiY = vdpi;
    }
    BuildAppSettings(m_config, commandLine.overrides, env);

    if (!CreateMainWindow(commandLine.overrides))
        return false;
    ApplyCursorVisibility();
    m_performanceCounter = std::make_unique<MPerformanceCounter>();
    SetUpSearchDirectories(commandLine);
    m_appTask = std::make_unique<MWinAppTask>();

    SetInputBackend(m_input.get());
    m_editHost = std::make_unique<MSDLEditBoxHost>(*this);
    SetEditBoxHost(m_editHost.get());
    return true;
}

bool MWinApp::StartVideo()
{
    // The close button is handled as a request the game confirms; SDL must not turn it into a
    // quit of its own. SIGTERM and SIGINT are the program's own (src/win/platform/MEndSignals.h).
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    KeepGLDriverResident();
    InstallX11ErrorHandlers();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        const std::string reason = SDL_GetError();
        const char* requested = std::getenv("SDL_VIDEODRIVER");
        if (requested && *requested) {
            m_lastError = "cannot start the video driver \"" + std::string(requested) + "\": " + reason;
            return false;
        }
        // No display: run without one rather than not at all.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            m_lastError =
                "no display available (" + reason + ") and the offscreen video driver failed too: " + SDL_GetError();
            return false;
        }
        m_offscreenFallback = true;
        std::fprintf(stderr, "orvek: no display available (%s); using the offscreen video driver\n",
                     ShownInLog(reason).c_str());
    }
    m_sdlStarted = true;
    // SDL may settle on a display-less driver by itself when no display answers; say so, as
    // for the explicit fallback above.
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!m_offscreenFallback && (!requested || !*requested) && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        m_offscreenFallback = true;
        std::fprintf(stderr, "orvek: no display available; using the %s video driver\n", driver);
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        std::fprintf(stderr, "orvek: game controllers unavailable: %s\n", ShownInLog(SDL_GetError()).c_str());
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    return true;
}

bool MWinApp::CreateMainWindow(const MSettingsOverrides& overrides)
{
    MAppSettings& settings = AppSettings();
    m_mainWindow = std::make_unique<MMainWindow>();
    Uint32 flags = SDL_WINDOW_OPENGL;
    // A window of more pixels than any display shows would only make its back buffer as large,
    // drawn and presented every frame: it keeps its shape within what a display shows.
    const int askedWidth = settings.windowWidth, askedHeight = settings.windowHeight;
    const std::string asked = WindowSizeSource(overrides, settings);
    if (MDisplay::FitToMostScreenPixels(&settings.windowWidth, &settings.windowHeight))
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "orvek: the window of %dx%d pixels (%s) is larger than any display shows (at most %lld pixels); "
                 "the window is %dx%d\n",
                 askedWidth, askedHeight, ShownInLog(asked).c_str(),
                 static_cast<long long>(MDisplay::kMostScreenPixels), settings.windowWidth, settings.windowHeight);
    // A window that is not visible also has no caption or frame.
    flags |= settings.visible ? SDL_WINDOW_SHOWN : (SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    SDL_Window* window = SDL_CreateWindow(settings.caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          settings.windowWidth, settings.windowHeight, flags);
    if (!window) {
        m_lastError = "cannot create the main window of " + std::to_string(settings.windowWidth) + "x" +
                      std::to_string(settings.windowHeight) + " pixels (" + WindowSizeSource(overrides, settings) +
                      "): " + SDL_GetError();
        return false;
    }
    m_mainWindow->window = window;
    m_mainWindow->active = settings.visible;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    settings.clientWidth = w;
    settings.clientHeight = h;
    // On X11 the window's size is the server's, and the device presents into that size.
    m_serverSizes = WatchX11Window(window);
    if (m_serverSizes) {
        *m_serverSize = {w, h};
        KeepWindowPixelSize(window, m_serverSize.get());
    }
    return true;
}

void MWinApp::SetUpSearchDirectories(const MCommandLine& commandLine)
{
    MAppSettings& settings = AppSettings();
    std::string dataDirectory = commandLine.dataDirectory && !commandLine.dataDirectory->empty()
                                    ? *commandLine.dataDirectory
                                    : settings.currentDirectory + "/" + settings.resourcePath;
    for (char& c : dataDirectory) {
        if (c == '\\')
            c = '/';
    }
    SetFirstSearchDirectory(dataDirectory);

    if (const char* external = m_config.GetString("EXTERNAL_DATA_PATH")) {
        settings.externalDataPath = external;
        const std::string directory = settings.currentDirectory + "/" + external + "/";
        AddSearchDirectory(directory);
        SetExternalDataDirectory(directory);
    }

    if (commandLine.webDirectory && !commandLine.webDirectory->empty())
        settings.webDataPath = *commandLine.webDirectory;
    else if (const char* web = m_config.GetString("WEB_DATA_PATH"))
        settings.webDataPath = web;
    else
        settings.webDataPath = settings.platformSpec + "web";
    // A relative folder lies in the working folder; an absolute one is taken as given.
    const std::string webDirectory = (!settings.webDataPath.empty() && settings.webDataPath.front() == '/'
                                          ? settings.webDataPath
                                          : settings.currentDirectory + "/" + settings.webDataPath) +
                                     "/";
    AddSearchDirectory(webDirectory);
    SetWebDataDirectory(webDirectory);
    // The folder's own name as the game starts: a link the player made there is the folder for the
    // run; a folder that becomes a link later is refused, never followed.
    NoteWebDataFolder();
}

std::string MWinApp::WindowCaption() const
{
    SDL_Window* window = GetSDLWindow();
    return window ? std::string(SDL_GetWindowTitle(window)) : std::string();
}

void MWinApp::ClientSize(int& width, int& height) const
{
    width = height = 0;
    SDL_Window* window = GetSDLWindow();
    if (!window)
        return;
    if (!m_serverSizes) {
        SDL_GetWindowSize(window, &width, &height);
        return;
    }
    width = m_serverSize->width;
    height = m_serverSize->height;
}

bool MWinApp::IsWindowShown() const
{
    SDL_Window* window = GetSDLWindow();
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
}

bool MWinApp::HasWindowFrame() const
{
    SDL_Window* window = GetSDLWindow();
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) == 0;
}

void MWinApp::CreateInputObjects()
{
    if (!m_mainWindow)
        return;
    const MAppSettings& settings = AppSettings();
    if (!m_mainWindow->keyPad) {
        m_mainWindow->leftDown = m_mainWindow->rightDown = m_mainWindow->middleDown = 0;
        const int w = settings.windowWidth;
        const int h = settings.windowHeight;
        const MInputRect left{0.0f, 0.0f, static_cast<float>(w / 2), static_cast<float>(h)};
        const MInputRect right{static_cast<float>(w / 2), 0.0f, static_cast<float>(w), static_cast<float>(h)};
        m_mainWindow->keyPad = std::make_unique<MSoftKeyPad>(left, right, settings.softKeyPadType);
        m_mainWindow->keyPad->active = settings.softKeyPadShown;
        m_mainWindow->keyPad->Reset();
        m_mainWindow->touchPad = m_mainWindow->keyPad.get();
        SetAppSoftKeyPad(m_mainWindow->keyPad.get());
        m_mainWindow->keyPad->Enable();
        SetAppWindowServices(this);
    }
    if (!m_mainWindow->mouse) {
        m_mainWindow->mouse = std::make_unique<MMouse>();
        SetAppMouse(m_mainWindow->mouse.get());
        m_mainWindow->mouse->Enable();
    }
}

bool MWinApp::ToggleFullscreen()
{
    MAppSettings& settings = AppSettings();
    SDL_Window* window = GetSDLWindow();
    if (m_fullscreen) {
        if (window)
            SDL_SetWindowFullscreen(window, 0);
        m_fullscreen = false;
        settings.fullScreen = false;
        ApplyCursorVisibility();
        if (m_fullscreenHandler)
            m_fullscreenHandler(false);
        return false;
    }
    if (window)
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    m_fullscreen = true;
    settings.fullScreen = true;
    ApplyCursorVisibility();
    if (m_fullscreenHandler)
        m_fullscreenHandler(true);
    return true;
}

void MWinApp::ToggleDoubleSize()
{
    SDL_Window* window = GetSDLWindow();
    if (!window)
        return;
    const MAppSettings& settings = AppSettings();
    const int single = settings.windowWidth;
    int w = 0, h = 0;
    ClientSize(w, h);
    bool makeDouble = w == single;
    if (m_fullscreen) {
        // A full-screen window becomes a doubled window with its frame back.
        SDL_SetWindowFullscreen(window, 0);
        m_fullscreen = false;
        AppSettings().fullScreen = false;
        ApplyCursorVisibility();
        makeDouble = true;
    }
    // A doubled window stays within what a display shows.
    const int factor =
        makeDouble && int64_t(settings.windowWidth) * settings.windowHeight * 4 <= MDisplay::kMostScreenPixels ? 2 : 1;
    SDL_SetWindowSize(window, settings.windowWidth * factor, settings.windowHeight * factor);
}

void MWinApp::SetWindowScale(float scale)
{
    SDL_Window* window = GetSDLWindow();
    if (!window)
        return;
    const MAppSettings& settings = AppSettings();
    const long w = std::lround(static_cast<float>(settings.screenWidth) * scale);
    const long h = std::lround(static_cast<float>(settings.screenHeight) * scale);
    SDL_SetWindowSize(window, static_cast<int>(w), static_cast<int>(h));
}

void MWinApp::ApplyCursorVisibility()
{
    const MAppSettings& settings = AppSettings();
    bool shown = settings.mouseCursor;
    if (m_fullscreen && settings.mouseCursor)
        shown = settings.cursorInFullScreen;
    if (shown == m_cursorShown)
        return;
    m_cursorShown = shown;
    SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void MWinApp::RemoveKeyHook(KeyHook hook) { std::erase(m_keyHooks, hook); }

void MWinApp::RemoveCharHook(KeyHook hook) { std::erase(m_charHooks, hook); }

void MWinApp::MapClientToScreen(float& x, float& y)
{
    MWinApp* app = g_app;
    if (!app || !app->m_screenRects)
        return;
    MInputRect screen, dest;
    if (!app->m_screenRects(screen, dest))
        return;
    // The letterbox is measured in drawable pixels; window events come in window points.
    if (SDL_Window* window = app->GetSDLWindow()) {
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        if (ww > 0 && wh > 0 && dw > 0 && dh > 0) {
            x = x * static_cast<float>(dw) / static_cast<float>(ww);
            y = y * static_cast<float>(dh) / static_cast<float>(wh);
        }
    }
    MapPointBetweenRects(screen, dest, x, y);
}

void MWinApp::MapScreenToClient(float& x, float& y)
{
    MWinApp* app = g_app;
    if (!app || !app->m_screenRects)
        return;
    MInputRect screen, dest;
    if (!app->m_screenRects(screen, dest))
        return;
    const float screenWidth = screen.right - screen.left, screenHeight = screen.bottom - screen.top;
    if (screenWidth == 0.0f || screenHeight == 0.0f)
        return;
    x = dest.left + x * (dest.right - dest.left) / screenWidth;
    y = dest.top + y * (dest.bottom - dest.top) / screenHeight;
    if (SDL_Window* window = app->GetSDLWindow()) {
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        if (ww > 0 && wh > 0 && dw > 0 && dh > 0) {
            x = x * static_cast<float>(ww) / static_cast<float>(dw);
            y = y * static_cast<float>(wh) / static_cast<float>(dh);
        }
    }
}

void MWinApp::PumpMessages()
{
    // This pump's events make the next reading of the input devices (the v-sync hooks after
    // the present): presses of the last pump have been read by now.
    m_input->BeginFrameEvents();
    PumpMessagesWhileWaiting();
    m_alert.OnFrame(GetClock().GetMilliseconds(), m_minimised);
}

void MWinApp::PumpMessagesWhileWaiting()
{
    if (TakeEndRequest())
        WinAppState().RequestQuit();
    SDL_Event event;
    while (SDL_PollEvent(&event))
        HandleEvent(event);
}

bool MWinApp::IsEndAsked()
{
    const MWinAppState& state = WinAppState();
    return state.IsCloseRequested() || state.IsClosing() || state.IsQuitRequested() || state.IsQuit();
}

bool MWinApp::IsPaused() { return WinAppState().IsPaused(); }
bool MWinApp::IsClosing() { return WinAppState().IsClosing(); }
bool MWinApp::IsQuit() { return WinAppState().IsQuit(); }
void MWinApp::TurnClosingIntoQuitRequest() { WinAppState().TurnClosingIntoQuitRequest(); }
void MWinApp::ProcessWindowRequests() { WinAppState().ProcessWindowRequests(); }

bool MWinApp::IsShiftHeld() { return m_input->IsKeyDown(VKey::SHIFT); }

void MWinApp::RunWindowTask()
{
    if (!m_appTask)
        return;
    m_appTask->Update();
    m_appTask->Draw(0);
    if (WinAppState().IsQuit())
        m_appTask.reset();
}

void MWinApp::CallCharHooks(int code)
{
    for (KeyHook hook : std::vector<KeyHook>(m_charHooks))
        hook(code);
}

void MWinApp::NotifyResize(int width, int height, int drawableWidth, int drawableHeight)
{
    AppSettings().clientWidth = width;
    AppSettings().clientHeight = height;
    if (m_resizeHandler)
        m_resizeHandler(drawableWidth > 0 ? drawableWidth : width, drawableHeight > 0 ? drawableHeight : height);
}

void MWinApp::OnSDLSizeChanged()
{
    // On X11 the server's configure events tell the size (MX11Window.h): SDL's own size
    // events would report a full screen that was never granted.
    SDL_Window* window = GetSDLWindow();
    if (!window || m_serverSizes)
        return;
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    NotifyResize(w, h, dw, dh);
}

void MWinApp::CloseButton()
{
    const char* force = m_config.GetString("FORCE_TERMINATE_ON_CLOSE");
    if (force && ParseConfigInt(force) != 0) {
        // At once, but not before the saves asked for are written.
        MBgTask::FinishKeptTasks();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    SetBackRequest();
    WinAppState().RequestClose(MWinAppState::kCloseButton);
}

void MWinApp::ReleaseCapture()
{
    if (!m_mainWindow)
        return;
    MMainWindow& mw = *m_mainWindow;
    if (AppSettings().mouseToTouchPad && mw.touchPad && (mw.touchPad->Touching() & 0x1u) != 0) {
        const MInputPoint p = mw.touchPad->MovePosition(0);
        mw.touchPad->TouchUp(0, p.x, p.y);
    }
    mw.leftDown = mw.rightDown = mw.middleDown = 0;
    if (mw.mouse) {
        for (int b = 0; b < 3; ++b) {
            if ((mw.mouse->Down() & (1u << b)) != 0) {
                const MInputPoint p = mw.mouse->CurrentPosition(b);
                mw.mouse->ButtonUp(b, p.x, p.y);
            }
        }
    }
}

void MWinApp::HandleWindowEvent(const SDL_Event& event)
{
    switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE: CloseButton(); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: OnSDLSizeChanged(); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (m_mainWindow)
            m_mainWindow->active = true;
        SetInputFocus(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (m_mainWindow)
            m_mainWindow->active = false;
        m_input->ReleaseAllKeys();
        // Keys and buttons come up unseen while another window has the keyboard.
        m_keysOfBox.reset();
        m_buttonsOfBox = 0;
        if (m_messageBox)
            m_messageBox->ForgetHeldKeys();
        SetInputFocus(false);
        // Another window has the pointer now: whatever was held is released where it last was.
        ReleaseCapture();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        m_minimised = true;
        WinAppState().RequestSuspend();
        WinAppState().ProcessWindowRequests();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // SDL also reports a restore when a maximised or full-screen window returns to normal;
        // only the way back from the task bar counts as a wake.
        if (m_minimised) {
            m_minimised = false;
            WinAppState().RequestResume();
        }
        break;
    case SDL_WINDOWEVENT_ENTER: m_input->OnCursorInside(true); break;
    case SDL_WINDOWEVENT_LEAVE: m_input->OnCursorInside(false); break;
    default: break;
    }
}

void MWinApp::HandleKeyDown(const SDL_Event& event)
{
    const SDL_Scancode sc = event.key.keysym.scancode;
    const int vkey = VirtualKeyFromScancode(sc);
    const bool repeat = event.key.repeat != 0;

    MEditSession& edit = EditSession();
    if (edit.BoxExists()) {
        // The entry box has the keyboard: Enter decides, Escape cancels, both swallowed.
        if (vkey == VKey::RETURN)
            edit.OnEnter();
        else if (vkey == VKey::ESCAPE)
            edit.OnEscape();
        else if (vkey == VKey::BACKSPACE)
            edit.OnBackspace();
        else
            edit.OnOtherKey();
        return;
    }

    const bool altHeld = (event.key.keysym.mod & KMOD_ALT) != 0 || m_input->IsKeyDown(VKey::MENU);
    if (KeyIsAlt(sc) || sc == SDL_SCANCODE_F10)
        return; // system keys: swallowed, no menu
    if (altHeld) {
        if (vkey == VKey::RETURN && !repeat && m_altEnterHook)
            m_altEnterHook();
        return;
    }
    if (vkey != 0) {
        for (KeyHook hook : std::vector<KeyHook>(m_keyHooks))
            hook(vkey);
    }
    // Keys that produce a character of their own without text input.
    switch (vkey) {
    case VKey::RETURN: CallCharHooks('\r'); break;
    case VKey::BACKSPACE: CallCharHooks('\b'); break;
    case VKey::TAB: CallCharHooks('\t'); break;
    case VKey::ESCAPE: CallCharHooks(0x1B); break;
    default: break;
    }
}

void MWinApp::HandleMouseButton(const SDL_Event& event, bool down)
{
    if (!m_mainWindow)
        return;
    MMainWindow& mw = *m_mainWindow;
    const bool fromTouch = event.button.which == SDL_TOUCH_MOUSEID;
    const float windowX = static_cast<float>(static_cast<int16_t>(event.button.x));
    const float windowY = static_cast<float>(static_cast<int16_t>(event.button.y));
    float x = windowX;
    float y = windowY;
    MapWindowToScreen(x, y);
    int button = -1;
    int* flag = nullptr;
    switch (event.button.button) {
    case SDL_BUTTON_LEFT:
        button = 0;
        flag = &mw.leftDown;
        break;
    case SDL_BUTTON_RIGHT:
        button = 1;
        flag = &mw.rightDown;
        break;
    case SDL_BUTTON_MIDDLE:
        button = 2;
        flag = &mw.middleDown;
        break;
    default: return;
    }
    // The entry box lies over the game: presses on it (and their releases) are the box's.
    MEditSession& edit = EditSession();
    if (down ? edit.OnPointerDown(button, x, y) : edit.OnPointerUp(button, x, y))
        return;
    m_input->OnMouseButton(button, down, windowX, windowY);
    // Fingers reach the touch pad on their own; their mouse echo must not press touch 0 again.
    const bool feedTouch = button == 0 && !fromTouch && AppSettings().mouseToTouchPad && mw.touchPad;
    if (down) {
        if (feedTouch)
            mw.touchPad->TouchDown(0, x, y);
        if (mw.mouse)
            mw.mouse->ButtonDown(button, x, y);
        *flag = 1;
    } else {
        if (feedTouch)
            mw.touchPad->TouchUp(0, x, y);
        if (mw.mouse)
            mw.mouse->ButtonUp(button, x, y);
        *flag = 0;
    }
}

void MWinApp::HandleFinger(const SDL_Event& event)
{
    if (!m_mainWindow || !m_mainWindow->touchPad)
        return;
    const SDL_TouchFingerEvent& f = event.tfinger;
    int slot = -1;
    for (int i = 0; i < MTouchPad::kTouches; ++i) {
        if (m_fingerUsed[i] && m_fingerIds[i] == f.fingerId)
            slot = i;
    }
    if (slot < 0 && event.type == SDL_FINGERDOWN) {
        for (int i = 0; i < MTouchPad::kTouches && slot < 0; ++i) {
            if (!m_fingerUsed[i]) {
                slot = i;
                m_fingerUsed[i] = true;
                m_fingerIds[i] = f.fingerId;
            }
        }
    }
    if (slot < 0)
        return; // a fifth finger, or one we never saw go down
    int w = 0, h = 0;
    SDL_GetWindowSize(m_mainWindow->window, &w, &h);
    float x = f.x * static_cast<float>(w);
    float y = f.y * static_cast<float>(h);
    MapWindowToScreen(x, y);
    MSoftKeyPad& pad = *m_mainWindow->touchPad;
    // A finger that lands on the entry box is the box's (its mouse echo works the buttons); the
    // game's touch pad sees none of it, to the finger's lifting.
    if (event.type == SDL_FINGERDOWN)
        m_fingerOnEditBox[slot] = EditSession().HitTest(x, y) != MEditSession::Part::None;
    if (m_fingerOnEditBox[slot]) {
        if (event.type == SDL_FINGERUP) {
            m_fingerOnEditBox[slot] = false;
            m_fingerUsed[slot] = false;
        }
        return;
    }
    if (event.type == SDL_FINGERDOWN) {
        pad.TouchDown(slot, x, y);
    } else if (event.type == SDL_FINGERMOTION) {
        pad.TouchMove(slot, x, y);
    } else {
        pad.TouchUp(slot, x, y);
        m_fingerUsed[slot] = false;
    }
}

void MWinApp::HandleEvent(const SDL_Event& event)
{
    if (HandleMessageBoxEvent(event))
        return;
    switch (event.type) {
    case SDL_QUIT:
        // Asked to end from outside (a signal, the session closing): no confirmation.
        WinAppState().RequestQuit();
        break;
    case SDL_WINDOWEVENT: HandleWindowEvent(event); break;
    case SDL_SYSWMEVENT: {
        int w = 0, h = 0;
        if (m_serverSizes && X11WindowSizeEvent(event, GetSDLWindow(), w, h) &&
            (w != m_serverSize->width || h != m_serverSize->height)) {
            *m_serverSize = {w, h};
            NotifyResize(w, h, w, h); // X11 windows have as many pixels as points
        }
        break;
    }
    case SDL_KEYDOWN:
        m_input->OnKey(event.key.keysym.scancode, true,
                       (event.key.keysym.mod & KMOD_ALT) != 0 || m_input->IsKeyDown(VKey::MENU));
        HandleKeyDown(event);
        break;
    case SDL_KEYUP: m_input->OnKey(event.key.keysym.scancode, false); break;
    case SDL_TEXTINPUT:
        if (EditSession().BoxExists()) {
            EditSession().OnTextInput(event.text.text);
        } else {
            for (const char* p = event.text.text; *p; ++p)
                CallCharHooks(static_cast<unsigned char>(*p));
        }
        break;
    case SDL_TEXTEDITING: EditSession().OnComposition(event.edit.text, event.edit.start); break;
    case SDL_MOUSEMOTION: {
        float x = static_cast<float>(event.motion.x);
        float y = static_cast<float>(event.motion.y);
        m_input->OnMouseMotion(event.motion.xrel, event.motion.yrel, x, y);
        if (!m_mainWindow)
            break;
        MapWindowToScreen(x, y);
        if (EditSession().BoxExists())
            EditSession().OnPointerMove(x, y);
        MMainWindow& mw = *m_mainWindow;
        if (event.motion.which != SDL_TOUCH_MOUSEID && AppSettings().mouseToTouchPad && mw.touchPad && mw.leftDown)
            mw.touchPad->TouchMove(0, x, y);
        if (mw.mouse)
            mw.mouse->Move(x, y);
        break;
    }
    case SDL_MOUSEBUTTONDOWN: HandleMouseButton(event, true); break;
    case SDL_MOUSEBUTTONUP: HandleMouseButton(event, false); break;
    case SDL_MOUSEWHEEL: {
        const int dy = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        m_input->OnWheel(dy);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: HandleFinger(event); break;
    case SDL_CONTROLLERDEVICEADDED: m_input->OnControllerAdded(event.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: m_input->OnControllerRemoved(event.cdevice.which); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        m_input->OnControllerButton(event.cbutton.which, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------- message box

namespace {

// The mouse button's index (0 left, 1 right, 2 middle), or -1.
int ButtonIndex(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

} // namespace

bool MWinApp::HandleMessageBoxEvent(const SDL_Event& event)
{
    MMessageBox* box = m_messageBox;
    switch (event.type) {
    case SDL_KEYDOWN: {
        const SDL_Scancode sc = event.key.keysym.scancode;
        if (!box) // a key still held from the box: its repeats are not the game's
            return static_cast<size_t>(sc) < m_keysOfBox.size() && m_keysOfBox.test(sc);
        const int vkey = VirtualKeyFromScancode(sc);
        // Pressed on the box: the box's until released. A key the game holds from before the
        // box (its repeats come here too) stays the game's, which sees it go up.
        if (static_cast<size_t>(sc) < m_keysOfBox.size() && !(vkey != 0 && m_input->IsKeyDown(vkey)))
            m_keysOfBox.set(sc);
        box->OnKeyDown(vkey, (event.key.keysym.mod & KMOD_SHIFT) != 0);
        return true;
    }
    case SDL_KEYUP: {
        const SDL_Scancode sc = event.key.keysym.scancode;
        if (box)
            box->OnKeyUp(VirtualKeyFromScancode(sc));
        if (static_cast<size_t>(sc) < m_keysOfBox.size() && m_keysOfBox.test(sc)) {
            m_keysOfBox.reset(sc);
            return true;
        }
        return false; // held since before the box: the game sees it go up
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = ButtonIndex(event.button.button);
        if (button < 0)
            return box != nullptr;
        float x = static_cast<float>(static_cast<int16_t>(event.button.x));
        float y = static_cast<float>(static_cast<int16_t>(event.button.y));
        MapWindowToScreen(x, y);
        const unsigned bit = 1u << button;
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            if (!box)
                return false;
            m_buttonsOfBox |= bit;
            box->OnPointerDown(button, x, y);
            return true;
        }
        if (box)
            box->OnPointerUp(button, x, y);
        if ((m_buttonsOfBox & bit) != 0) {
            m_buttonsOfBox &= ~bit;
            return true;
        }
        return false;
    }
    case SDL_MOUSEMOTION:
        if (box) {
            float x = static_cast<float>(event.motion.x);
            float y = static_cast<float>(event.motion.y);
            MapWindowToScreen(x, y);
            box->OnPointerMove(x, y);
        }
        return false; // the game's pointer follows, so it stands where it is when the box goes
    case SDL_MOUSEWHEEL:
        if (box)
            box->OnWheel(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y);
        return box != nullptr;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_FINGERDOWN: // (a finger's mouse echo works the box's buttons)
        return box != nullptr;
    case SDL_WINDOWEVENT:
        // The close button while the box is open: the question is already on the screen.
        return box && event.window.event == SDL_WINDOWEVENT_CLOSE;
    default: return false;
    }
}

float MWinApp::ScreenUnitsPerWindowPoint(float screenWidth) const
{
    float left = 0.0f, top = 0.0f, right = screenWidth, bottom = 0.0f;
    MapScreenToClient(left, top);
    MapScreenToClient(right, bottom);
    const float points = right - left;
    return points > 0.0f && screenWidth > 0.0f ? screenWidth / points : 1.0f;
}

int MWinApp::RunMessageBox(MMessageBox& box)
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    if (m_messageBox) {
        box.Cancel();
        return box.Answer();
    }
    if (!device || !HasMainWindow())
        return RunSystemMessageBox(box);
    const float screenWidth = display->GetScreenWidth(), screenHeight = display->GetScreenHeight();
    // The keys held now, as the box's key events will go on from them: not the frame's reading,
    // which still shows a tap already let go (the Escape that asked to close) and would have the
    // box wait for a release that has come.
    MKeyboardState heldKeys{};
    for (int vkey = 0; vkey < static_cast<int>(heldKeys.size()); ++vkey)
        heldKeys[static_cast<size_t>(vkey)] = m_input->IsKeyDown(vkey) ? 0x80 : 0;
    // A window too small for even one line of it at a size a player reads: the text in a window
    // of its own, the box's owner told why.
    if (!box.Open(static_cast<int>(screenWidth), static_cast<int>(screenHeight), ScreenUnitsPerWindowPoint(screenWidth),
                  GetUiFont(), heldKeys)) {
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "orvek: the message box cannot be shown in a window this small; its text is shown in a window of "
                 "its own.\n");
        return RunSystemMessageBox(box);
    }

    // The picture last drawn is kept and shown again under the box, so that the box can be drawn
    // afresh over it every time (a button lit or pressed).
    MTextureRecord* screen = device->GetScreenCopyTexture();
    MTextureRecord* held =
        screen ? device->CreateTexture(screen->width, screen->height, screen->format, true, 1) : nullptr;
    if (held) {
        held->minFilter = screen->minFilter;
        held->magFilter = screen->magFilter;
        device->BlitTexture(held, nullptr, nullptr);
    }
    m_messageBox = &box;
    m_messageBoxOverlay->SetBox(&box, held != nullptr);
    display->AddOverlay(m_messageBoxOverlay.get());
    while (!box.IsAnswered()) {
        if (held)
            device->BlitTexture(screen, held, nullptr);
        device->DrawScene(nullptr, nullptr, false, 0);
        display->Present();
        if (!display->IsHardwareVSync())
            GetSleeper().Sleep(kMessageBoxFrameMilliseconds);
        PumpMessages();
        // Told to end (a signal, the session closing): the box goes with its cancel answer.
        if (WinAppState().IsQuitRequested() || WinAppState().IsQuit())
            box.Cancel();
    }
    display->RemoveOverlay(m_messageBoxOverlay.get());
    m_messageBoxOverlay->SetBox(nullptr, false);
    if (held) {
        device->BlitTexture(screen, held, nullptr); // the game's own picture again, until it draws
        device->ReleaseTexture(held);
    }
    m_messageBox = nullptr;
    return box.Answer();
}

bool MWinApp::AskYesNo(const std::string& text, const std::string& title)
{
    MMessageBox box(text, title, {"Yes", "No"}, 0, 1);
    return RunMessageBox(box) == 0;
}

void MWinApp::ShowMessage(const std::string& text, const std::string& title)
{
    MMessageBox box(text, title, {"OK"}, 0, 0);
    RunMessageBox(box);
}

int MWinApp::RunSystemMessageBox(MMessageBox& box)
{
    std::vector<SDL_MessageBoxButtonData> buttons;
    const std::vector<std::string>& labels = box.ButtonLabels();
    for (size_t i = 0; i < labels.size(); ++i) {
        const int index = static_cast<int>(i);
        Uint32 flags = 0;
        if (index == box.FocusedButton())
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (index == box.CancelButton())
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, index, labels[i].c_str()});
    }
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION,
                                     GetSDLWindow(),
                                     box.Title().c_str(),
                                     box.Text().c_str(),
                                     static_cast<int>(buttons.size()),
                                     buttons.data(),
                                     nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) == 0 && chosen >= 0)
        box.Choose(chosen);
    box.Cancel(); // no box could be shown, or it was closed without a button
    return box.Answer();
}

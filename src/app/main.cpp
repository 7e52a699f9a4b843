// Program entry: reads the command line, brings the application window up with its
// configuration, then builds the main loop, the display, the input devices, the seed generator
// and the locale in that order, and runs the root process until it ends.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bind/core/host/GameHost.h"
#include "src/core/app/MApplicationDriver.h"
#include "src/core/app/MCommandLine.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/base/MLocale.h"
#include "src/core/base/MPathMacro.h"
#include "src/core/base/MThreadMaker.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/random/MSeedGenerator.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MLooper.h"
#include "src/win/ArchDependCrypt/ArchDependCrypt.h"
#include "src/win/WinApp/MWinApp.h"
#include "src/win/audio/MFFmpegSoundResampler.h"
#include "src/win/audio/MFFmpegXwmaDecoder.h"
#include "src/win/audio/MSDLSoundOutput.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "src/win/font/MFontFace.h"
#include "src/win/font/MFreeTypeRasterizer.h"
#include "src/win/font/MFreeTypeUiFont.h"
#include "src/win/platform/MEndSignals.h"
#include "src/win/platform/MLinuxFolders.h"
#include "src/win/platform/MLinuxPlatform.h"

namespace {

// The running executable's path, for the configuration file named after it.
std::string ExecutablePath(const char* argv0)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length > 0)
        return std::string(buffer, static_cast<size_t>(length));
    return argv0 ? argv0 : "orvek";
}

// The folders the path macros "<<CurrentDir>>" and "<<ExeFileDir>>" stand for.
void RecordProgramFolders(const char* argv0)
{
    char cwd[PATH_MAX];
    std::string current = getcwd(cwd, sizeof(cwd)) ? cwd : "";
    const std::string exe = ExecutablePath(argv0);
    const size_t slash = exe.find_last_of('/');
    SetProgramFolders(std::move(current), slash == std::string::npos ? std::string(".") : exe.substr(0, slash));
}

MDisplayConfig DisplayConfigFrom(const MAppSettings& s)
{
    MDisplayConfig c;
    c.screenWidth = s.screenWidth;
    c.screenHeight = s.screenHeight;
    c.windowWidth = s.windowWidth;
    c.windowHeight = s.windowHeight;
    c.clientWidth = s.clientWidth;
    c.clientHeight = s.clientHeight;
    c.fullScreenMode = s.fullScreen;
    c.fullScreenTypePure = s.exclusiveFullScreen;
    c.fullScreenRefreshRate = s.fullScreenRefreshRate;
    c.useDepthStencil = s.useDepthStencil;
    c.windowVSync = s.windowVSync;
    c.pureDevice = s.pureDevice;
    c.displayAdapterId = s.displayAdapterId;
    c.fitMode = s.fitMode;
    c.resourceHeight = s.resourceHeight;
    c.resourceAspect = s.resourceAspect;
    c.mouseCursor = s.mouseCursor;
    c.fullScreenCursor = s.cursorInFullScreen;
    c.safeScreenRatioX = s.safeScreenRatioX;
    c.safeScreenRatioY = s.safeScreenRatioY;
    return c;
}

// The application driver draws its scene through the window device.
class DeviceSceneDrawer : public MSceneDrawer {
public:
    explicit DeviceSceneDrawer(MWinD3D& device) : m_device(device) {}
    void ResetRenderState() override { m_device.ResetRenderState(); }
    void DrawScene(MTask* task, uint32_t clearColour) override { m_device.DrawScene(task, nullptr, true, clearColour); }

private:
    MWinD3D& m_device;
};

// Locale overrides of the configuration, each applied only when its key is present.
void ApplyLocaleOverrides(const MResCfg& cfg)
{
    if (const char* country = cfg.GetString("OVERRIDE_LOCALE_COUNTRY"))
        SetCountryCode(country);
    if (const char* language = cfg.GetString("OVERRIDE_LOCALE_LANGUAGE"))
        SetLanguageCode(language);
    if (cfg.Find("OVERRIDE_LOCALE_TIMEZONE") >= 0) {
        const int minutes = cfg.GetInt("OVERRIDE_LOCALE_TIMEZONE");
        if (minutes != 0)
            SetTimezoneOffset(minutes);
    }
}

// What "orvek --help" prints: the options, where a game's files are and what the environment
// changes. `settingsFile` is the settings file's name, which follows the executable's.
void PrintUsage(const std::string& settingsFile)
{
    std::printf(
        "usage: orvek [OPTION]... [ARGUMENT]...\n"
        "Runs the game in the working folder. Arguments that are no option are handed to its scripts\n"
        "as strings in the global array ARGS (\"orvek a b\": [\"a\", \"b\"]). A word that starts with\n"
        "\"--\" and is none of the options below is handed on too, with a line in the log. \"--\" ends\n"
        "the options: every word after it goes to ARGS as it is (\"orvek -- --help\": [\"--help\"]).\n"
        "\n"
        "Options:\n"
        "  --data-directory=DIR      read the game's data from DIR instead of the data folder\n"
        "  --window-size=W,H         window size in pixels (one number N: N x N)\n"
        "  --screen-size=W,H         the game's screen size (SCREEN_W, SCREEN_H)\n"
        "  --window-dpi=X,Y          the DPI the scripts are told\n"
        "  --display-adapter-id=N    the display adapter to use\n"
        "  --use-depth-stencil=0|1   depth and stencil buffers (USE_DEPTH_STENCIL)\n"
        "  --web-directory=DIR       folder of the web data (WEB_DATA_PATH)\n"
        "  --log-to-file=FILE        write the log to FILE as well as to standard error\n"
        "  --backup-directory=DIR    accepted and ignored: the save folder comes from\n"
        "                            BACKUP_BASE_PATH and BACKUP_DIR_NAME of the settings file\n"
        "  --print-script-reference [SOURCE_DIR]\n"
        "                            as the first word: write the script reference (Markdown) to\n"
        "                            standard output\n"
        "  --help                    print this and exit\n"
        "\n"
        "Files, in the working folder:\n"
        "  %-24s  the game's settings over the built-in ones, one KEY = value a line\n"
        "                            (\"//\" starts a comment); docs/making-a-game.md lists every key\n"
        "  windata/                  the data folder (RSC_PATH): the script archive script_info.psb.m\n"
        "                            and script_body.bin, whose script/main.nut starts the game, and\n"
        "                            the game's documents by path (image/title.psb)\n"
        "\n"
        "Environment:\n"
        "  ORVEK_TEST_FRAMES=N       run without a screen for at most N frames at a fixed frame step\n"
        "  SDL_VIDEODRIVER, SDL_AUDIODRIVER\n"
        "                            the video and sound drivers (offscreen and dummy run without a\n"
        "                            screen or sound card)\n"
        "  XDG_DOCUMENTS_DIR, HOME   the documents folder that holds the save folder\n"
        "  LC_ALL, LANG              the country and language the scripts are told\n"
        "\n"
        "The log (script print output and the engine's lines) goes to standard error. The exit status\n"
        "is 0 when the game's scripts end (or run on to the frame limit of ORVEK_TEST_FRAMES) and 1\n"
        "when the window or its drawing device cannot be made, or the main script cannot be read, does\n"
        "not compile or stops with an error, the frame limit ends the run before the main script\n"
        "started, or memory or a thread runs out where no script call can report it (\"orvek: not\n"
        "enough memory\"); 2 when ORVEK_TEST_FRAMES is no whole number of frames of at least 1, a size given\n"
        "with --window-size or --screen-size is no size in pixels, a value of --window-dpi,\n"
        "--display-adapter-id or --use-depth-stencil is no whole number, or the file of --log-to-file\n"
        "cannot be written.\n"
        "\n"
        "SIGTERM, SIGINT (Ctrl+C), SIGHUP (a closed terminal) or any other signal that would end a\n"
        "program from outside it (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,\n"
        "SIGSTKFLT, SIGXCPU, the real-time signals) ends the game as closing its window does, without\n"
        "the question; the saves it asked for are written first, and the program then ends as the\n"
        "signal ends a program. When the game has not ended within %d seconds of the signal (a script\n"
        "that runs on without waiting), the program ends by itself; when it is still writing saves then,\n"
        "one line says how many. A second signal ends it at once, naming the saves it loses.\n"
        "SIGQUIT (Ctrl+\\) ends it at once. A signal the program was started with ignored (SIGHUP under\n"
        "nohup, SIGINT in a background job) stays ignored.\n"
        "When the display goes from under the game (its window destroyed by another program, the X\n"
        "server gone), the game ends as soon as the saves it asked for are written, with status 1.\n",
        settingsFile.c_str(), kEndGraceSeconds);
}

int RunProgram(int argc, char** argv)
{
    // "--help" is looked for among the engine's options, which "--" ends.
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        if (argv[i] == kHelpOption) {
            // The settings file follows the executable's name, as the configuration reads it.
            PrintUsage(std::filesystem::path(ExecutablePath(argv[0])).stem().string() + ".txt");
            return 0;
        }
    }

    // Test runs of a fixed number of frames never need a screen. A limit that is no number of
    // frames would run a game without end (a test waiting for a key until its runner gives up):
    // refused, as a wrong option is.
    if (const char* frames = std::getenv("ORVEK_TEST_FRAMES")) {
        uint32_t limit = 0;
        if (!ReadTestModeFrames(frames, limit)) {
            std::fprintf(stderr,
                         "orvek: ORVEK_TEST_FRAMES=%s is not a number of frames (a whole number from 1 to "
                         "4294967295)\n",
                         ShownInLog(frames).c_str());
            return 2;
        }
        MWinApp::UseOffscreenVideo();
    }
    // SIGTERM, SIGINT, SIGHUP and every other signal that would end the program from outside end
    // the game as closing its window does, and a write whose reader has gone fails instead of
    // ending it; before the video driver starts, which would take the signals for itself.
    InstallEndSignals();
    // The crypto library starts here, on the main thread, before any worker can be the first to
    // call into it (a save's digest or cipher): its own lazy start, when memory ran out within it
    // on a worker, left locks unmade that the save then took.
    if (!MCrypt::StartCryptoLibrary()) {
        std::fprintf(stderr, "orvek: the crypto library could not start: %s\n", MCrypt::CryptoLibraryFailure());
        return 1;
    }
    // The threads the game makes while it plays are made by the thread maker, never by the main
    // thread, which would wait at the loader while a module loads elsewhere; the maker itself is
    // made here, before any thread can be loading one.
    MThreadMaker::Start();
    // So are the four background workers and the request and file pools' first threads, which the
    // first need would make otherwise on the main thread, maybe while a module loads on a worker
    // (the HTTP module is loaded by the first request's); when they cannot be had now, that first
    // need tries again.
    try {
        MBgTaskManager::CreateAll();
        MBgTaskManager::Get(MBgTaskManager::kRequestWorkers);
        MBgTaskManager::Get(MBgTaskManager::kFileWorkers);
    } catch (const std::bad_alloc&) {}
    InstallLinuxPlatform();
    InstallSDLSoundOutput();
    InstallFFmpegXwmaDecoder();
    InstallFFmpegSoundResampler();
    InstallFFmpegMovieSource();
    RecordProgramFolders(argc > 0 ? argv[0] : nullptr);
    if (argc >= 2 && argv[1] == kPrintScriptReferenceOption) {
        const int code = PrintScriptReference(argc - 2, argv + 2);
        std::_Exit(code);
    }

    // 1. Options; what is left goes to the game.
    // An option the engine cannot honour stops the program before the game starts, as a frame
    // limit that is no number does: a run on other settings than the ones asked for would look
    // like the game's own fault.
    const MCommandLine commandLine = ParseCommandLine(argc, argv);
    for (const std::string& error : commandLine.errors)
        std::fprintf(stderr, "orvek: %s\n", ShownInLog(error).c_str());
    if (!commandLine.errors.empty())
        return 2;
    if (commandLine.logFile) {
        // Tried once here, without waiting on a FIFO nobody reads. A write of nothing fails where
        // every write would (/dev/full), and changes no file.
        const std::string& path = *commandLine.logFile;
        // A descriptor the program was given by its name (/dev/fd/3) is refused as the tools refuse
        // it when it is open for reading only: opened again by the name, its file would be written.
        const int given = path.empty() ? -1 : DescriptorNamed(path);
        const int givenFlags = given >= 0 ? fcntl(given, F_GETFL) : 0;
        const int givenError = errno;
        const bool readOnly = given >= 0 && givenFlags >= 0 && (givenFlags & O_ACCMODE) == O_RDONLY;
        const int file = path.empty() || givenFlags < 0 || readOnly ? -1 : OpenLogFile(path);
        const bool writable = file >= 0 && write(file, "", 0) == 0;
        const int error = givenFlags < 0 ? givenError : errno;
        // As the tools say it: the system's "No such device or address" hides that the file is there.
        struct stat kind {};
        const char* why = path.empty() ? "no file is named"
                          : readOnly   ? "it is open for reading only"
                          : error == ENXIO && stat(path.c_str(), &kind) == 0 && S_ISFIFO(kind.st_mode)
                              ? "it is a FIFO that no program reads from"
                              : std::strerror(error);
        // A FIFO stays open for the whole run: closed here, its reader would see its end, and no
        // later line would find a reader to open it for.
        const bool keep = writable && fstat(file, &kind) == 0 && S_ISFIFO(kind.st_mode);
        if (file >= 0 && !keep)
            close(file);
        if (!writable) {
            std::fprintf(stderr, "orvek: --log-to-file=%s: the log file cannot be written (%s)\n",
                         ShownInLog(path).c_str(), why);
            return 2;
        }
        SetDebugLogFile(path, keep ? file : -1);
    }

    // 2. Configuration, window and search directories. Without a window there is nothing to
    // show the game in: say why and stop.
    WinAppState().ResetWindowState();
    auto app = std::make_unique<MWinApp>();
    if (!app->Init(commandLine, ExecutablePath(argc > 0 ? argv[0] : nullptr))) {
        std::fprintf(stderr, "orvek: %s\n", ShownInLog(app->LastError()).c_str());
        return 1;
    }
    MAppSettings& settings = AppSettings();
    if (commandLine.displayAdapterId >= 0)
        settings.displayAdapterId = commandLine.displayAdapterId;

    // 3. The main loop; the window pumps its events and carries the window state for it.
    MLooper looper;
    WinAppState().ResetWindowState();
    looper.SetFrameHost(app.get());
    looper.speedPercent = static_cast<uint32_t>(settings.speedPercent);

    // 4. The window's start-up command: on-screen key pad and mouse reader.
    app->CreateInputObjects();

    // 5. The display and its device on the window.
    MDisplayConfig displayConfig = DisplayConfigFrom(settings);
    MWinD3DWin* device = nullptr;
    auto display = std::make_unique<MDisplay>(0, displayConfig, [&](MDisplay&) {
        auto made = std::make_unique<MWinD3DWin>(app->GetSDLWindow(), settings.fullScreen, settings.clientWidth,
                                                 settings.clientHeight, displayConfig);
        // The device publishes its back-buffer size already while it is being created.
        made->publishBackBufferSize = [](float width, float height) {
            WinAppState().PublishBackBufferSize(width, height);
        };
        device = made.get();
        return made;
    });
    display->SetSafeRatio(settings.safeScreenRatioX, settings.safeScreenRatioY);
    display->onFrameStart = [&app] {
        if (MPerformanceCounter* counter = app->PerformanceCounter())
            counter->Restart();
    };
    // A game that cannot be shown does not run: say so and stop (the display's own line above
    // says why, where it knows).
    if (!display->IsCreated() || !device) {
        std::fprintf(stderr, "orvek: no drawing device could be made on the window; the game cannot be shown\n");
        return 1;
    }
    // The display may have had to give the screen another size than the settings asked for.
    settings.screenWidth = displayConfig.screenWidth;
    settings.screenHeight = displayConfig.screenHeight;
    looper.SetPresenter(display.get());
    auto sceneDrawer = std::make_unique<DeviceSceneDrawer>(*device);
    SetSceneDrawer(sceneDrawer.get());
    app->SetResizeHandler([device](int width, int height) { device->ResizeWindow(width, height); });
    app->SetScreenRectsProvider([device](MInputRect& screen, MInputRect& dest) {
        MRectF target, source;
        device->GetLetterboxRects(target, source);
        screen = {source.left, source.top, source.right, source.bottom};
        dest = {target.left, target.top, target.right, target.bottom};
        return true;
    });

    // 5a. The font the entry box writes with, its glyphs kept on the device, and the glyph
    // rasteriser of the system font and the engine's own font (the dialogs, the meter).
    InstallUiFont(device);
    InstallGlyphRasterizer();

    // 6. Pseudo full screen when configured.
    if (settings.fullScreen && !settings.exclusiveFullScreen)
        app->ToggleFullscreen();

    // 7. Pointer positions reach the engine in screen coordinates.
    SetCoordinateMapper(&MWinApp::MapClientToScreen);

    // 8. Input devices and the seed generator, once each.
    InitInputDevices();
    MSeedGenerator seedGenerator;

    // 9. Locale from the system, then the configuration's overrides.
    MLinuxLocaleSource localeSource;
    InitSystemLocale(localeSource);
    ApplyLocaleOverrides(app->Config());

    DebugLog(0, __FILE__, __LINE__, __func__, "orvek: window %dx%d, screen %dx%d.\n", settings.clientWidth,
             settings.clientHeight, settings.screenWidth, settings.screenHeight);

    // 10. The game host takes over: it registers the scripts' world, runs the main loop and ends
    // the process when the game ends, so nothing after this call runs. It receives the arguments
    // left after the options, the program path first.
    std::vector<char*> gameArguments;
    for (const std::string& argument : commandLine.arguments)
        gameArguments.push_back(const_cast<char*>(argument.c_str()));
    gameArguments.push_back(nullptr);
    GameHostMain(static_cast<int>(gameArguments.size() - 1), gameArguments.data(), *app, [&] {
        SetSceneDrawer(nullptr);
        sceneDrawer.reset();
        display.reset();
        app.reset();
        ReleaseFontConfiguration();
    });
}

} // namespace

int main(int argc, char** argv)
{
    // Memory, or a thread, that cannot be had where no script call can report it (the start of
    // the program under a tight address space limit) ends it with one line and status 1 rather
    // than an abort.
    try {
        return RunProgram(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("orvek: not enough memory: the program ends\n", stderr);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "orvek: %s: the program ends\n", error.what());
    }
    return 1;
}

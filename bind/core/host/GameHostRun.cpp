#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/SQDriver/SQThread.h"
#include "bind/core/host/GameGlobals.h"
#include "bind/core/host/GameHost.h"
#include "bind/core/host/GameHostState.h"
#include "bind/core/host/MGameWindow.h"
#include "bind/core/font/SQTextRender.h"
#include "bind/core/kinra/SQKinra.h"
#include "bind/core/layer/SQAffineLayer.h"
#include "bind/core/image/SQLayerRawTex.h"
#include "bind/core/image/SQPictureLayers.h"
#include "bind/core/layer/SQFillRect.h"
#include "bind/core/layer/SQLayerDraw.h"
#include "bind/core/random/SQRandom.h"
#include "bind/core/sound/SQSound.h"
#include "bind/core/sound/SoundCacheHooks.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/value/SQAffineMatrix.h"
#include "bind/core/value/SQBitFlag.h"
#include "bind/core/value/SQRegion.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/app/MApplicationDriver.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MEndRequest.h"
#include "src/core/base/MPathMacro.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/config/MArchiveKeySettings.h"
#include "src/core/config/MResCfg.h"
#include "src/core/dialog/MCommonDialogFactory.h"
#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/task/MLooper.h"
#include "src/core/texture/MTexPSBObject.h"
#include "src/win/Disk/MDiskFileReadTask.h"

namespace {
constexpr const char* kMainScriptPath = "script/main.nut";
std::unique_ptr<MWinKeyboardCharInput> g_keyboardCharInput;

constexpr size_t kGameSlotCount = static_cast<size_t>(GameScriptSlot::Count);

std::array<std::vector<GameScriptRegistration>, kGameSlotCount>& AddedRegistrations()
{
    static std::array<std::vector<GameScriptRegistration>, kGameSlotCount> slots;
    return slots;
}

// The classes and globals of the engine itself, each in its place.
GameScriptRegistration BuiltInRegistration(GameScriptSlot slot)
{
    switch (slot) {
    case GameScriptSlot::Kinra: return &SQKinra::Register;
    case GameScriptSlot::PSBFile: return &SQPSBFile::Register;
    case GameScriptSlot::LayerPicture: return &SQLayerPicture::Register;
    case GameScriptSlot::LayerRaster: return &SQLayerRaster::Register;
    case GameScriptSlot::LayerRawTex: return &SQLayerRawTex::Register;
    case GameScriptSlot::FillRect: return &SQFillRect::Register;
    case GameScriptSlot::TextRender: return &SQTextRender::Register;
    case GameScriptSlot::AffineMatrix: return &SQAffineMatrix::Register;
    case GameScriptSlot::AffineLayer: return &SQAffineLayer::Register;
    case GameScriptSlot::DrawObject: return &SQDrawObject::Register;
    case GameScriptSlot::LayerDraw: return &SQLayerDraw::Register;
    case GameScriptSlot::Random: return &SQRandom::Register;
    case GameScriptSlot::Region: return &SQRegion::Register;
    case GameScriptSlot::BitFlag: return &SQBitFlag::Register;
    case GameScriptSlot::HostGlobals: return &RegisterGameHostGlobals;
    default: return nullptr;
    }
}

void RemoveKeyboardCharHooks()
{
    if (MGameWindow* window = HostState().window) {
        window->RemoveKeyHook(&HostEditKeyHook);
        window->RemoveCharHook(&HostCharHook);
    }
}
} // namespace

bool ReadTestModeFrames(std::string_view text, uint32_t& frames)
{
    // Digits only: no sign, blank or suffix, nothing a reader could take for another number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    uint64_t n = 0;
    for (const char c : text) {
        n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > 0xFFFFFFFFu)
            return false;
    }
    if (n == 0)
        return false;
    frames = static_cast<uint32_t>(n);
    return true;
}

uint32_t TestModeFrames()
{
    const char* text = std::getenv("ORVEK_TEST_FRAMES");
    uint32_t frames = 0;
    return text && ReadTestModeFrames(text, frames) ? frames : 0;
}

void SetGameBackupFolder(MAppSettings& settings, const MResCfg& config)
{
    // A key the game's settings set has already been read into the settings (the base path with
    // its macros expanded). The fixed folder alone would have every game on the machine share
    // one folder, and one game's slots taken for another's.
    const auto gameSets = [&config](const char* key) {
        const char* value = config.GetString(key);
        return config.SetByMerge(key) && value && *value;
    };
    // The expansion turns the backslashes of the folder text into slashes.
    if (!gameSets("BACKUP_BASE_PATH"))
        settings.backupBasePath = ExpandPathMacros("<Documents>\\My Games\\torvi_yul\\NORVELLA\\jpn");
    if (!gameSets("BACKUP_DIR_NAME"))
        settings.backupDirName = "savedata";
}

void AddGameClassRegistration(GameScriptSlot slot, GameScriptRegistration registration)
{
    if (slot >= GameScriptSlot::Count || !registration)
        return;
    std::vector<GameScriptRegistration>& steps = AddedRegistrations()[static_cast<size_t>(slot)];
    if (std::find(steps.begin(), steps.end(), registration) == steps.end())
        steps.push_back(registration);
}

void RegisterGameScriptGlobals()
{
    RegisterScriptClasses();
    HSQUIRRELVM v = sqobject::GetVM();
    // "Sound" (which creates the sound manager and opens the output device).
    SQSound::Register(v);
    // The sound system reads its documents through the script resource cache from now on.
    ConnectSoundResourceCache();
    for (size_t i = 0; i < kGameSlotCount; ++i) {
        if (GameScriptRegistration builtIn = BuiltInRegistration(static_cast<GameScriptSlot>(i)))
            builtIn(v);
        for (GameScriptRegistration registration : AddedRegistrations()[i])
            registration(v);
    }
}

int RunGameHost(int argumentCount, char** arguments, MGameWindow& window, const MResCfg& config)
{
    ResetHostState(&window);
    HostState().className = AppSettings().className;

    // 1. The close confirmation.
    {
        std::lock_guard lock(WinAppState().Mutex());
        WinAppState().SetCloseCallback([](int reason) { return HostConfirmClose(reason) ? 1 : 0; });
    }
    // 2. Documents become textured documents as they are read.
    SetPSBTexAutoExtract(true);
    InstallTexturedDocuments();
    // 3. The archive key of the game's build, from the configuration. A setting it cannot use has
    // had its line when the settings were read, naming the file and the value.
    const MArchiveKeySettings archiveKey = ReadArchiveKeySettings(config);
    MFileReadTask::SetDefaultArchiveKey(archiveKey.key, archiveKey.blockLength);
    // 4. Script classes and globals.
    RegisterGameScriptGlobals();
    // 5. The script archive.
    MountArchive("script/", "script_info.psb.m", "script_body.bin", true);
    // 6. Window hooks, in this order. (The device's clear colour is opaque black already.)
    window.SetAltEnterHook(&HostAltEnterHook);
    window.AddKeyHook(&HostEscapeF11KeyHook);
    SetCoordinateMapper(&HostCoordinateMapper);
    g_keyboardCharInput = std::make_unique<MWinKeyboardCharInput>();
    g_keyboardCharInput->removeHooks = &RemoveKeyboardCharHooks;
    window.AddKeyHook(&HostEditKeyHook);
    window.AddCharHook(&HostCharHook);
    // 7. The save folder.
    SetGameBackupFolder(AppSettings(), config);
    // 8. The common dialog factory (the application driver owns it).
    std::unique_ptr<MDialogFactory> dialogFactory = CreateCommonDialogFactory();
    // 9. The script driver with the main script.
    SQDriver* driver = SQDriver::Peek();
    // The main script gets the arguments after the program path: a compiled main takes no
    // parameters, so handing it the path would make its call fail.
    if (!driver) {
        const bool hasProgramPath = argumentCount > 0 && arguments;
        driver = new SQDriver(kMainScriptPath, hasProgramPath ? argumentCount - 1 : 0,
                              hasProgramPath ? arguments + 1 : arguments);
    }
    // 10. The application driver.
    MDiskApplicationDriver* application =
        CreateDiskApplicationDriver(std::move(dialogFactory), driver, "DUDAVEZAZ", &CreateDiskFileReadTask);
    // 11. The main loop.
    MLooper* looper = MLooper::Instance();
    if (!looper)
        return 1;
    if (const uint32_t frames = TestModeFrames()) {
        // Headless and deterministic: no event pumping, pacing or presenting, one tick a frame.
        looper->SetFrameHost(nullptr);
        looper->interval = 1;
        looper->variableFrame = false;
        looper->Begin(application);
        uint32_t ran = 0;
        while (ran < frames && looper->RunFrame()) {
            ++ran;
            // Nothing pumps a window here: a signal's request to end (or a quit asked for by
            // other means) ends the game as a quit does, the next frame deleting it.
            if (TakeEndRequest())
                WinAppState().RequestQuit();
            if (WinAppState().IsQuitRequested() || WinAppState().IsQuit()) {
                if (MTask* game = looper->GetApplicationTask())
                    game->SetState(MTask::kFinished);
            }
        }
        // The main script is read on a background worker and starts some frames into the run; a
        // limit that ends the run before then has tested nothing of the game.
        if (ran == frames && sqobject::Thread::MainScriptEnd() == sqobject::Thread::MainEnd::kNotStarted) {
            std::fprintf(stderr,
                         "orvek: the frame limit ORVEK_TEST_FRAMES=%u ended the run before the main script \"%s\" "
                         "started (it starts some frames in, once it is read); give the run more frames\n",
                         frames, ShownInLog(kMainScriptPath).c_str());
            return 1;
        }
    } else {
        looper->Loop(application);
    }
    return MainScriptExitCode(kMainScriptPath);
}

int MainScriptExitCode(const std::string& scriptPath)
{
    std::string error;
    switch (sqobject::Thread::MainScriptEnd(&error)) {
    case sqobject::Thread::MainEnd::kUnreadable: {
        std::string folders;
        for (size_t i = 0; i < GetSearchDirectoryCount(); ++i) {
            const std::string folder = GetSearchDirectory(i);
            if (!folder.empty())
                folders += (folders.empty() ? "" : ", ") + folder;
        }
        std::fprintf(stderr, "orvek: cannot read the main script \"%s\" (data folders searched: %s)\n",
                     ShownInLog(scriptPath).c_str(), folders.empty() ? "none" : ShownInLog(folders).c_str());
        return 1;
    }
    case sqobject::Thread::MainEnd::kFailed:
        std::fprintf(stderr, "orvek: the main script \"%s\" failed: %s\n", ShownInLog(scriptPath).c_str(),
                     ShownInLog(error).c_str());
        return 1;
    default: return 0;
    }
}

#pragma once
// The game host: turns the generic engine into this game and runs it. It never returns: when
// the main loop ends the process exits, with code 0 when the main script ended normally and 1
// when it could not be read, did not compile or ended with an uncaught error.
//
// Test mode: with ORVEK_TEST_FRAMES=N in the environment the loop runs headless with a fixed
// frame step of 1 and no frame pacing, for at most N frames (fewer when the scripts end). A limit
// that ends the run before the main script started (it is read on a background worker and starts
// some frames in) ends it with code 1 and a line saying so: such a run tested nothing of the game.
//
// The module (orvek_host_core) also holds the host's state and window hooks (GameHostState.h,
// MGameWindow.h), its script globals (GameGlobals.h, ReadedTextCount.h) and the registration
// places of the game classes (GameScriptSlot below, GameHostRun.cpp), where a new game class is
// added.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include "squirrel/include/squirrel.h"

class MWinApp;
class MGameWindow;
class MResCfg;
struct MAppSettings;

// Called by the program entry once the window, the main loop and the display exist, with the
// arguments the option parser left over (program path first).
// `releasePlatform` destroys the display device (with its GL context) and the window; it runs
// only in sanitizer builds, before the leak check that precedes the exit, so that no driver
// thread is alive when the check stops the process.
[[noreturn]] void GameHostMain(int argumentCount, char** arguments, MWinApp& app,
                               const std::function<void()>& releasePlatform);

// `orvek --print-script-reference [SOURCE_DIR]`: registers every script class and global as a game
// would, writes the script reference (descriptions read from the binding sources under
// SOURCE_DIR) to standard output and returns the exit code. No window is made.
// `orvek --print-script-reference --check SOURCE_DIR [FOLDER]` writes instead what the reference
// still lacks, grouped by source file (those under FOLDER only, when given), and exits with 1 while
// anything is missing. `arguments` are those after "--print-script-reference".
int PrintScriptReference(int count, char** arguments);

// The platform-independent body of GameHostMain on any window; returns the exit code instead
// of ending the process (GameHostMain exits with it).
int RunGameHost(int argumentCount, char** arguments, MGameWindow& window, const MResCfg& config);

// The exit code once the game has ended: 0 when the main script ended normally (or runs on at a
// test run's frame limit); 1, with one line on standard error, when it could not be read (the
// line names the data folders searched) or did not compile or ended with an uncaught error (the
// line gives the script's error).
int MainScriptExitCode(const std::string& scriptPath);

// Registers every script class and global of the game (once).
void RegisterGameScriptGlobals();

// The places of the game's registration in registration order, after the core registration and
// the sound system: the game's classes, the game host's globals, then "Movie" and "WWW". Each
// class registers into its own place, so the order holds whichever subsystem lands first.
enum class GameScriptSlot : uint32_t {
    Kinra,
    PSBFile,
    LayerPicture,
    LayerRaster,
    LayerRawTex,
    FillRect,
    TextRender,
    AffineMatrix,
    AffineLayer,
    DrawObject,
    LayerDraw,
    Random,
    Region,
    BitFlag,
    BackupManager,
    AdvBackupSegment,
    HostGlobals, // the game host's own globals
    Movie,
    WWW,
    Count
};

using GameScriptRegistration = void (*)(HSQUIRRELVM v);
// Adds a registration step in its place (steps added to one place run in the order added; a step
// added twice runs once). Call before RegisterGameScriptGlobals.
void AddGameClassRegistration(GameScriptSlot slot, GameScriptRegistration registration);

// The save folder of this game: by default the backup base path
// "<Documents>/My Games/torvi_yul/NORVELLA/jpn" and the folder name "savedata", replacing what the
// built-in configuration gave. "BACKUP_BASE_PATH" and "BACKUP_DIR_NAME" set (not empty) by the
// game's own settings file (merged over the built-in ones in `config`) win, each on its own, so
// that two games on one machine need not share their saves.
void SetGameBackupFolder(MAppSettings& settings, const MResCfg& config);

// Frames of the test mode: N from ORVEK_TEST_FRAMES, or 0 when not in test mode.
uint32_t TestModeFrames();
// Reads a value of ORVEK_TEST_FRAMES: a whole number of frames from 1 to 4294967295, digits only.
// False for anything else, which the program refuses at its start.
bool ReadTestModeFrames(std::string_view text, uint32_t& frames);

#pragma once
// The game host: turns the generic engine into this game and runs it. It never returns: when
// the main loop ends the process exits with code 0.
//
// Test mode: with ORVEK_TEST_FRAMES=N in the environment the loop runs headless with a fixed
// frame step of 1 and no frame pacing, for at most N frames (fewer when the scripts end).
#include <cstdint>
#include <string>
#include "squirrel/include/squirrel.h"

class MWinApp;
class MGameWindow;
class MResCfg;
struct MAppSettings;

// Called by the program entry once the window, the main loop and the display exist, with the
// arguments the option parser left over (program path first).
[[noreturn]] void GameHostMain(int argumentCount, char** arguments, MWinApp& app);

// The platform-independent body of GameHostMain on any window; returns the exit code instead
// of ending the process (GameHostMain exits with it).
int RunGameHost(int argumentCount, char** arguments, MGameWindow& window, const MResCfg& config);

// Registers every script class and global of the game (once).
void RegisterGameScriptGlobals();

// Registration steps of later subsystems, run in the order added: their classes before the game
// host's globals ("Kinra", "PSBFile", the drawing classes, ...) or after them ("Movie", "WWW").
using GameScriptRegistration = void (*)(HSQUIRRELVM v);
void AddGameClassRegistration(GameScriptRegistration registration);
void AddLateGameRegistration(GameScriptRegistration registration);

// The archive key settings of the configuration: "ARCHIVE_KEY" (13 lowercase hexadecimal
// characters) and "ARCHIVE_KEY_LENGTH". A malformed key turns descrambling off (with a log line)
// rather than descrambling with a wrong key.
bool ReadArchiveKeySettings(const MResCfg& config, std::string& key, uint32_t& blockLength);

// The save folder of this game: the backup base path under the player's documents and the
// folder name "savedata", replacing what the configuration or the command line gave.
void SetGameBackupFolder(MAppSettings& settings);

// Frames of the test mode: N from ORVEK_TEST_FRAMES, or 0 when not in test mode.
uint32_t TestModeFrames();

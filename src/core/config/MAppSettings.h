#pragma once
// The application settings record: defaults, then the configuration table, then the command line.

#include "src/core/config/MResCfg.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the command line may override. Zero means "not given" for the sizes and DPI values.
struct MSettingsOverrides {
    int windowWidth = 0;
    int windowHeight = 0;
    float dpiX = 0.0f;
    float dpiY = 0.0f;
    int screenWidth = 0;
    int screenHeight = 0;
    std::optional<bool> useDepthStencil;
};

// What the settings need to know about the running process.
struct MSettingsEnvironment {
    std::string currentDirectory;    // the working directory at start-up
    std::string executableDirectory; // folder of the executable
    float systemDpiX = 96.0f;        // the screen's logical pixels per inch
    float systemDpiY = 96.0f;
    // Expands the path macros of a folder setting; identity when not set.
    std::function<std::string(const std::string&)> expandPathMacros;
};

struct MAppSettings {
    std::string className = "orvek";
    std::string caption = "orvek";
    int windowWidth = 640;
    int windowHeight = 480;
    int clientWidth = 640;
    int clientHeight = 480;
    int screenWidth = -1;
    int screenHeight = -1;
    float dpiX = -1.0f;
    float dpiY = -1.0f;
    int displayAdapterId = 0;
    bool useDepthStencil = false;
    bool exclusiveFullScreen = false;
    int fullScreenRefreshRate = 0;
    bool logWindowInFullScreen = false;
    bool cursorInFullScreen = true;
    bool fullScreen = false;
    bool mouseCursor = true;
    bool windowVSync = false;
    bool pureDevice = true;
    int fitMode = 0;
    float resourceHeight = 0.0f;
    float resourceAspect = 0.0f;
    std::string platformSpec = "win";
    std::string resourcePath;
    std::string currentDirectory;
    std::string executableDirectory;
    std::string backupBasePath;
    std::string backupDirName = "winbackup";
    std::string embedFont;
    std::string externalDataPath;
    std::string webDataPath;
    bool visible = true;
    bool softKeyPadShown = false;
    int softKeyPadType = 0;
    bool mouseToTouchPad = true;
    int speedPercent = 100;
    float safeScreenRatioX = 1.0f;
    float safeScreenRatioY = 1.0f;
    // Decoded voice data the sound system keeps, in MiB ("SOUND_CACHE_MB"); voices that play
    // hold theirs beyond it.
    int soundCacheMegabytes = 64;

    bool operator==(const MAppSettings&) const = default;

    // Reads every key of the table that is present; missing keys keep what is there.
    void ApplyConfig(const MResCfg& cfg, const MSettingsEnvironment& env);
    // Command-line overrides, then a negative screen size (configured or given) falling back to the
    // window size.
    void ApplyOverrides(const MSettingsOverrides& overrides);
    // Derived values: resource path, resource height and aspect, system DPI.
    void FinishDerived(const MResCfg& cfg, const MSettingsEnvironment& env);
};

// The defaults every start-up begins from.
const MAppSettings& DefaultAppSettings();

// The live, process-wide settings.
MAppSettings& AppSettings();

// Runs the whole settings build on the live record (defaults, table, command line, derived
// values) and publishes the platform spec.
void BuildAppSettings(const MResCfg& cfg, const MSettingsOverrides& overrides, const MSettingsEnvironment& env);

// The window and screen sizes of the settings file and of the command line are checked alike.
// A side is a whole number of pixels (blanks, an optional sign, digits, blanks; nothing else) that a
// window can have (at least 1) or a screen (not 0; a negative one follows the window).
enum class MSizeKind { kWindow, kScreen };
// Reads such a whole number; false, with `value` unchanged, when the text is something else or a
// number outside the integers.
bool ReadWholeNumber(std::string_view text, int& value);
bool IsPixelSize(MSizeKind kind, int value);
// The one line that refuses a size: "<what> is not a size in pixels; the <kept> is used".
std::string NotAPixelSizeLine(std::string_view what, std::string_view kept);

// The settings the engine reads: every key that the built-in text sets or shows in a comment
// ("//KEY = value", with the value the engine uses without it), in the text's order. Scripts cannot
// read the settings table, so a key of a game's file that is not among these has no effect.
const std::vector<std::string>& KnownSettingKeys();

// The one of `names` nearest to `word`, for a "did you mean" hint: letter case aside, the one the
// fewest single-letter edits away (the first of equals), when that is at most a third of the
// word's length (one edit for a short word); empty when none is that near.
std::string NearestName(std::string_view word, const std::vector<std::string>& names);

// Why a folder setting's path macros stopped expanding, as the end of a line: "<Documnets> is not a
// path macro the engine knows (did you mean <Documents>?)" and the like; empty when they did not.
struct MPathMacroStop;
std::string PathMacroStopText(const MPathMacroStop& stop);

// The platform spec that document loaders compare with a document's "spec".
const std::string& PlatformSpec();
void SetPlatformSpec(std::string spec);

// Loads the embedded default configuration and merges the text file "<exeName>.txt" from the
// folder over it (the file's keys win). An empty exeName skips the file. A file that cannot be
// used, and a window or screen size in it that is not a number of pixels (WINDOW_W and WINDOW_H
// below 1, SCREEN_W and SCREEN_H of 0), leave the defaults in place and add one line naming the
// file (and the key) to `warnings` when it is given. Lines are added too, the table staying as
// the format reads it, for each key line of the file read as a comment (one right after a blank
// line or a line without "=": its number and key), each other number setting whose value is
// no number (the key, the value and the number it reads as: its leading number, or 0) and each
// key that is no setting the engine knows (with the nearest known key, where one is near), and for
// a BACKUP_BASE_PATH whose path macro is unknown, names a variable that is not set or follows
// other text (PathMacroStopText; a folder the system cannot give is said where the save folder is
// made). A byte-order mark at the start of the file is skipped.
class MWinResCfg;
void LoadMergedConfig(MWinResCfg& out, const std::string& folder, const std::string& exeName,
                      std::vector<std::string>* warnings = nullptr);

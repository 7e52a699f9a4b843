/*
 * Builds the process-wide settings record and checks a game's settings text file before it is
 * merged over the built-in one. BuildAppSettings resets the live record to the defaults, then
 * ApplyConfig reads the merged table, ApplyOverrides lays the command line on top, and
 * FinishDerived fills values that depend on the others; the platform spec is published last. This
 * order matters: a screen side follows the final window size only after the overrides, and the
 * default resource path uses the final platform spec. LoadMergedConfig loads the built-in text,
 * opens "<exeName>.txt", turns each of the file's problems into a warning line through the Report
 * helpers, drops unusable sizes and merges the rest. NearestName and KnownSettingKeys give the
 * "did you mean" hints for unknown keys and path macros.
 */
#include "src/core/config/MAppSettings.h"

#include "src/core/base/MPathMacro.h"
#include "src/core/config/MArchiveKeySettings.h"
#include "src/core/config/MWinResCfg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <iterator>
#include <sstream>
#include <string_view>

namespace {

// Copies only when the key has a string, so a missing key leaves the field as it was, which is how
// the defaults survive.
void ReadText(const MResCfg& cfg, const char* key, std::string& out)
{
    if (const char* value = cfg.GetString(key))
        out = value;
}

// Find below zero means the key is absent; presence is checked first so that a missing key never
// overwrites the default with whatever GetInt gives.
void ReadInt(const MResCfg& cfg, const char* key, int& out)
{
    if (cfg.Find(key) >= 0)
        out = cfg.GetInt(key);
}

// Any non-zero number is on, so a value of 2 reads as true.
void ReadBool(const MResCfg& cfg, const char* key, bool& out)
{
    if (cfg.Find(key) >= 0)
        out = cfg.GetInt(key) != 0;
}

void ReadFloat(const MResCfg& cfg, const char* key, float& out)
{
    if (cfg.Find(key) >= 0)
        out = cfg.GetFloat(key);
}

// DPI keys hold whole numbers.
void ReadWholeFloat(const MResCfg& cfg, const char* key, float& out)
{
    // Read as an integer and then widened, so the field holds whatever whole number GetInt makes
    // of the text.
    if (cfg.Find(key) >= 0)
        out = static_cast<float>(cfg.GetInt(key));
}

// Function-local static, made on first use; it holds "win" until BuildAppSettings publishes the
// built record's spec through SetPlatformSpec.
std::string& LivePlatformSpec()
{
    static std::string spec = "win";
    return spec;
}

} // namespace

// The plain reads come first because the backup fallbacks at the end test the values these reads
// leave.
void MAppSettings::ApplyConfig(const MResCfg& cfg, const MSettingsEnvironment& env)
{
    ReadText(cfg, "CLASSNAME", className);
    ReadText(cfg, "CAPTION", caption);
    ReadInt(cfg, "WINDOW_W", windowWidth);
    ReadInt(cfg, "WINDOW_H", windowHeight);
    ReadWholeFloat(cfg, "WINDOW_DPI_X", dpiX);
    ReadWholeFloat(cfg, "WINDOW_DPI_Y", dpiY);
    ReadInt(cfg, "SCREEN_W", screenWidth);
    ReadInt(cfg, "SCREEN_H", screenHeight);
    ReadText(cfg, "RSC_PATH", resourcePath);
    ReadText(cfg, "M_SPEC", platformSpec);
    ReadInt(cfg, "FIT_MODE", fitMode);
    ReadText(cfg, "EMBED_FONT", embedFont);
    ReadBool(cfg, "USE_DEPTH_STENCIL", useDepthStencil);
    ReadBool(cfg, "VISIBLE", visible);
    ReadBool(cfg, "SOFTKEYPAD", softKeyPadShown);
    ReadInt(cfg, "SOFTKEYPAD_TYPE", softKeyPadType);
    ReadBool(cfg, "MOUSE_TO_TOUCHPAD", mouseToTouchPad);
    ReadFloat(cfg, "SAFE_SCREEN_RATIO_X", safeScreenRatioX);
    ReadFloat(cfg, "SAFE_SCREEN_RATIO_Y", safeScreenRatioY);
    ReadInt(cfg, "DISPLAYADAPTER_ID", displayAdapterId);
    ReadBool(cfg, "FULLSCREEN_MODE", fullScreen);
    ReadBool(cfg, "FULLSCREEN_TYPE_PURE", exclusiveFullScreen);
    ReadInt(cfg, "FULLSCREEN_REFRESHRATE", fullScreenRefreshRate);
    ReadBool(cfg, "FULLSCREEN_LOGWINDOW", logWindowInFullScreen);
    ReadBool(cfg, "FULLSCREEN_CURSOR", cursorInFullScreen);
    ReadBool(cfg, "MOUSE_CURSOR", mouseCursor);
    ReadBool(cfg, "WINDOW_VSYNC", windowVSync);
    ReadBool(cfg, "D3D_PUREDEVICE", pureDevice);
    ReadText(cfg, "BACKUP_DIR_NAME", backupDirName);
    ReadText(cfg, "EXTERNAL_DATA_PATH", externalDataPath);
    ReadInt(cfg, "SOUND_CACHE_MB", soundCacheMegabytes);

    // Path macros are expanded only when the environment supplies an expander; without one the
    // text is taken as written.
    if (const char* base = cfg.GetString("BACKUP_BASE_PATH"))
        backupBasePath = env.expandPathMacros ? env.expandPathMacros(base) : std::string(base);
    // An absent base path, an empty one, or one that expanded to nothing falls back to the working
    // directory at start-up.
    if (backupBasePath.empty())
        backupBasePath = env.currentDirectory;
    // A table that sets BACKUP_DIR_NAME to an empty string gets the default folder name back.
    if (backupDirName.empty())
        backupDirName = "winbackup";
}

// Zero marks "not given", so the command line can never set a size or DPI to 0; only the table
// can.
void MAppSettings::ApplyOverrides(const MSettingsOverrides& overrides)
{
    if (overrides.windowWidth != 0)
        windowWidth = overrides.windowWidth;
    if (overrides.windowHeight != 0)
        windowHeight = overrides.windowHeight;
    if (overrides.dpiX != 0.0f)
        dpiX = overrides.dpiX;
    if (overrides.dpiY != 0.0f)
        dpiY = overrides.dpiY;
    if (overrides.screenWidth != 0)
        screenWidth = overrides.screenWidth;
    if (overrides.screenHeight != 0)
        screenHeight = overrides.screenHeight;
    // A negative screen side follows the window (the built-in screen is negative).
    if (screenWidth < 0)
        screenWidth = windowWidth;
    // This runs after every window override, so with the default screen of -1 and a command-line
    // window of 1280 by 720 the screen becomes 1280 by 720 as well.
    if (screenHeight < 0)
        screenHeight = windowHeight;
    // Only a given value counts, so an explicit false on the command line can turn off a table's
    // true.
    if (overrides.useDepthStencil)
        useDepthStencil = *overrides.useDepthStencil;
}

// Must run after ApplyOverrides: a DPI override replaces the -1 that is tested here.
void MAppSettings::FinishDerived(const MResCfg& cfg, const MSettingsEnvironment& env)
{
    // With the default spec "win" this gives "windata/"; a configured M_SPEC changes it, since
    // ApplyConfig has already run.
    if (resourcePath.empty())
        resourcePath = platformSpec + "data/";
    // RSC_W and RSC_H are read straight from the table and not stored; both must be non-zero, or
    // the resource height and aspect keep 0.
    const int rscW = cfg.GetInt("RSC_W");
    const int rscH = cfg.GetInt("RSC_H");
    if (rscW != 0 && rscH != 0) {
        resourceHeight = static_cast<float>(rscH);
        // For example 1280 by 720 gives a height of 720 and an aspect of about 1.778.
        resourceAspect = static_cast<float>(rscW) / static_cast<float>(rscH);
    }
    // Only a DPI still negative, neither configured nor overridden, takes the system's; a
    // configured 0 stays 0, since the command line cannot give 0.
    if (dpiX < 0.0f)
        dpiX = env.systemDpiX;
    if (dpiY < 0.0f)
        dpiY = env.systemDpiY;
}

// Default-constructed once, so the member initializers of MAppSettings are the defaults.
const MAppSettings& DefaultAppSettings()
{
    static const MAppSettings defaults;
    return defaults;
}

// The one mutable record of the process; BuildAppSettings overwrites it whole.
MAppSettings& AppSettings()
{
    static MAppSettings live;
    return live;
}

void BuildAppSettings(const MResCfg& cfg, const MSettingsOverrides& overrides, const MSettingsEnvironment& env)
{
    MAppSettings& settings = AppSettings();
    // Resetting first makes a second build start from the defaults instead of from the values a
    // previous build left.
    settings = DefaultAppSettings();
    settings.currentDirectory = env.currentDirectory;
    settings.executableDirectory = env.executableDirectory;
    settings.ApplyConfig(cfg, env);
    settings.ApplyOverrides(overrides);
    settings.FinishDerived(cfg, env);
    // Published after FinishDerived, so loaders compare against the spec the table and defaults
    // finally gave.
    SetPlatformSpec(settings.platformSpec);
}

namespace {

// Whether a whole number (IsWholeNumberForm's form) lies past the 32-bit range on its side, which
// reading it saturates to the largest or smallest value.
bool PastIntRange(std::string_view text, bool negative)
{
    // Compares digit strings instead of parsing, so text of any length is judged without overflow.
    // "2147483648" has as many digits as the limit "2147483647" and sorts above it, so it is past;
    // "-0002147483648" loses its sign and zeros and equals the negative limit "2147483648", so it
    // is not.
    std::string digits = MResCfg::Trim(text);
    const bool minus = !digits.empty() && digits[0] == '-';
    // A number on the other side of zero never passes this side's limit.
    if (minus != negative)
        return false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        digits.erase(0, 1);
    // The min covers all-zero text: find_first_not_of gives npos, everything is erased, and the
    // empty string is within range.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    const std::string limit = negative ? std::to_string(INT_MIN).substr(1) : std::to_string(INT_MAX);
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

bool AboveLargestInt(std::string_view text) { return PastIntRange(text, false); }
bool BelowSmallestInt(std::string_view text) { return PastIntRange(text, true); }

// Whether the text, blanks around it aside, is a whole number in form: a sign at most, then digits.
bool IsWholeNumberForm(std::string_view text)
{
    // Only spaces and tabs count as blanks; empty or all-blank text is no number. " -12 " passes,
    // while "+", "12.0" and "1e3" do not.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string_view::npos;
}

} // namespace

// The form check comes first, so the range helpers only ever see an optional sign and digits.
bool ReadWholeNumber(std::string_view text, int& value)
{
    if (!IsWholeNumberForm(text))
        return false;
    // A number past the integers (99999999999999999999) is no number read here: the reader would
    // hold it at the largest integer, a size no window can have.
    if (AboveLargestInt(text) || BelowSmallestInt(text))
        return false;
    // `value` is written only on this path, leaving it unchanged on every refusal.
    value = ParseConfigInt(text);
    return true;
}

// A window needs at least 1 pixel; a screen takes any non-zero side, since a negative one follows
// the window. So -1 passes for a screen and fails for a window.
bool IsPixelSize(MSizeKind kind, int value) { return kind == MSizeKind::kWindow ? value >= 1 : value != 0; }

std::string NotAPixelSizeLine(std::string_view what, std::string_view kept)
{
    return std::string(what) + " is not a size in pixels; the " + std::string(kept) + " is used";
}

// Parsed once, on first call, from the built-in text. A line, with a leading "//" dropped, gives a
// key when it starts with an uppercase letter, runs on in uppercase letters, digits and
// underscores, then reaches "=" after optional blanks: "//FIT_MODE = 0" gives FIT_MODE, while "//
// FIT_MODE = 0" starts with a blank after the slashes and gives nothing.
const std::vector<std::string>& KnownSettingKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> found;
        const std::string_view text = FindTextResource(kDefaultConfigResourceId);
        for (std::size_t start = 0; start < text.size();) {
            // The last line may have no newline; the min clamps npos to the end of the text.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (line.starts_with("//"))
                line.remove_prefix(2);
            const std::size_t keyEnd = line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
            // A keyEnd of npos means the line is nothing but key characters, with no "=", so it
            // names no setting.
            if (keyEnd == 0 || keyEnd == std::string_view::npos || line[0] < 'A' || line[0] > 'Z')
                continue;
            const std::size_t equals = line.find_first_not_of(" \t", keyEnd);
            if (equals != std::string_view::npos && line[equals] == '=')
                found.emplace_back(line.substr(0, keyEnd));
        }
        return found;
    }();
    return keys;
}

// Edit distance kept in one row: row[j] is the distance from the first i letters of the word to
// the first j of the name. The bar starts at max(1, length / 3) + 1 and must be beaten strictly,
// so the first of equal names wins. "FIT_MOD" has 7 letters, giving a bar of 3; FIT_MODE is 1 edit
// away and is taken.
std::string NearestName(std::string_view word, const std::vector<std::string>& names)
{
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    // Single-letter insertions, deletions and changes, letter case aside.
    const auto edits = [&](std::string_view name) {
        std::vector<std::size_t> row(name.size() + 1);
        for (std::size_t j = 0; j < row.size(); ++j)
            row[j] = j;
        for (std::size_t i = 1; i <= word.size(); ++i) {
            // diagonal keeps the previous row's value at j - 1, which row[j - 1] no longer holds
            // once it is overwritten.
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= name.size(); ++j) {
                const std::size_t above = row[j];
                const std::size_t change = diagonal + (upper(word[i - 1]) == upper(name[j - 1]) ? 0 : 1);
                row[j] = std::min({above + 1, row[j - 1] + 1, change});
                diagonal = above;
            }
        }
        return row.back();
    };
    std::size_t best = std::max<std::size_t>(1, word.size() / 3) + 1;
    std::string nearest;
    for (const std::string& name : names) {
        if (const std::size_t distance = edits(name); distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

std::string PathMacroStopText(const MPathMacroStop& stop)
{
    using Why = MPathMacroStop::Why;
    // kNone breaks out to the empty return, so a path that expanded fully adds nothing.
    switch (stop.why) {
    case Why::kNone: break;
    case Why::kNotAtStart:
        return "the macro in " + stop.macro +
               " is not expanded: a macro is expanded only at the start of the path or right after another one";
    case Why::kUnknownName: {
        // The hint is chosen from these two names and every name of the macro table.
        std::vector<std::string> names = {"<<CurrentDir>>", "<<ExeFileDir>>"};
        size_t count = 0;
        const MPathMacro* table = GetPathMacroTable(count);
        for (size_t i = 0; i < count; ++i)
            names.emplace_back(table[i].name);
        const std::string nearest = NearestName(stop.macro, names);
        return stop.macro + " is not a path macro the engine knows" +
               (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)");
    }
    case Why::kUnsetVariable: return stop.macro + " names an environment variable that is not set";
    case Why::kNoFolder: return stop.macro + " stands for a folder the system could not give";
    }
    return {};
}

const std::string& PlatformSpec() { return LivePlatformSpec(); }

void SetPlatformSpec(std::string spec) { LivePlatformSpec() = std::move(spec); }

namespace {

// Drops the size keys of the file that no window or screen can have, so that the defaults hold.
void DropUnusableSizes(MWinTxtCfg& file, std::vector<std::string>* warnings)
{
    // Keys are removed from the file before the merge, so the built-in value holds. Text such as
    // "abc", "99999999999", or a window side of "0" is refused; the key is dropped whether or not
    // warnings are collected.
    static constexpr struct {
        const char* key;
        MSizeKind kind;
    } kSizes[] = {{"WINDOW_W", MSizeKind::kWindow},
                  {"WINDOW_H", MSizeKind::kWindow},
                  {"SCREEN_W", MSizeKind::kScreen},
                  {"SCREEN_H", MSizeKind::kScreen}};
    for (const auto& size : kSizes) {
        const char* text = file.GetString(size.key);
        if (!text)
            continue;
        int value = 0;
        if (ReadWholeNumber(text, value) && IsPixelSize(size.kind, value))
            continue;
        if (warnings)
            warnings->push_back(NotAPixelSizeLine(file.Path() + ": " + size.key + " = " + text, "default"));
        file.Remove(size.key);
    }
}

// The settings whose values are numbers: whole numbers, switches (whole numbers, non-zero on) and
// decimal numbers. Each is read from its first value, and a value that is no number reads as what
// its leading number gives, or 0.
enum class NumberKind { kWhole, kSwitch, kDecimal };
// Consulted by ReportNonNumbers only. zeroMeans is set for OVERRIDE_LOCALE_TIMEZONE alone, whose 0
// stands for the system's time zone and not for an amount.
constexpr struct {
    const char* key;
    NumberKind kind;
    const char* zeroMeans = nullptr; // what 0 stands for, where it is no amount
} kNumberKeys[] = {
    {"WINDOW_DPI_X", NumberKind::kWhole},
    {"WINDOW_DPI_Y", NumberKind::kWhole},
    {"FIT_MODE", NumberKind::kWhole},
    {"RSC_W", NumberKind::kWhole},
    {"RSC_H", NumberKind::kWhole},
    {"USE_DEPTH_STENCIL", NumberKind::kSwitch},
    {"VISIBLE", NumberKind::kSwitch},
    {"SOFTKEYPAD", NumberKind::kSwitch},
    {"SOFTKEYPAD_TYPE", NumberKind::kWhole},
    {"MOUSE_TO_TOUCHPAD", NumberKind::kSwitch},
    {"PRINT_CAPABILITY", NumberKind::kWhole},
    {"SAFE_SCREEN_RATIO_X", NumberKind::kDecimal},
    {"SAFE_SCREEN_RATIO_Y", NumberKind::kDecimal},
    {"DISPLAYADAPTER_ID", NumberKind::kWhole},
    {"FULLSCREEN_MODE", NumberKind::kSwitch},
    {"FULLSCREEN_TYPE_PURE", NumberKind::kSwitch},
    {"FULLSCREEN_REFRESHRATE", NumberKind::kWhole},
    {"FULLSCREEN_LOGWINDOW", NumberKind::kSwitch},
    {"FULLSCREEN_CURSOR", NumberKind::kSwitch},
    {"MOUSE_CURSOR", NumberKind::kSwitch},
    {"WINDOW_VSYNC", NumberKind::kSwitch},
    {"D3D_PUREDEVICE", NumberKind::kSwitch},
    {"FORCE_TERMINATE_ON_CLOSE", NumberKind::kSwitch},
    {"OVERRIDE_LOCALE_TIMEZONE", NumberKind::kWhole, "the system's time zone"},
    {"SOUND_CACHE_MB", NumberKind::kWhole},
    {"ARCHIVE_KEY_LENGTH", NumberKind::kWhole},
};

// One line for each number setting of the file whose value is no number, in the file's order,
// saying what the engine reads instead. The value stays: it reads as its leading number, or 0.
void ReportNonNumbers(const MWinTxtCfg& file, std::vector<std::string>& warnings)
{
    // Each entry is matched to kNumberKeys by linear search, and only its first value, the one the
    // engine reads, is checked; later values are reported by ReportRepeatedKeys.
    for (const MResCfgEntry& entry : file.Entries()) {
        const auto setting = std::find_if(std::begin(kNumberKeys), std::end(kNumberKeys),
                                          [&](const auto& number) { return entry.key == number.key; });
        if (setting == std::end(kNumberKeys))
            continue;
        const std::string& text = entry.values.front();
        int whole = 0;
        float decimal = 0.0f;
        const bool number =
            setting->kind == NumberKind::kDecimal ? ReadDecimalNumber(text, decimal) : ReadWholeNumber(text, whole);
        if (number)
            continue;
        // The archive key's block length past the range has its own line (ReportArchiveKeySettings).
        const bool pastRange = setting->kind != NumberKind::kDecimal && IsWholeNumberForm(text);
        if (pastRange && entry.key == "ARCHIVE_KEY_LENGTH")
            continue;
        std::ostringstream read;
        if (setting->kind == NumberKind::kDecimal) {
            read << ParseConfigFloat(text);
        } else {
            // For example SOFTKEYPAD = yes has no leading number, reads as 0, and the line ends "0
            // (off) is used".
            whole = ParseConfigInt(text);
            read << whole;
            if (setting->kind == NumberKind::kSwitch)
                read << (whole != 0 ? " (on)" : " (off)");
            else if (whole == 0 && setting->zeroMeans)
                read << " (" << setting->zeroMeans << ")";
        }
        // A value of only blanks is reported as having no value instead of being quoted.
        const bool blank = text.find_first_not_of(" \t") == std::string::npos;
        warnings.push_back(
            file.Path() + ": " + entry.key +
            (blank ? std::string(" has no value")
                   : " = " + text +
                         (pastRange
                              ? std::string(" is past the whole numbers the engine reads (-2147483648 to 2147483647)")
                              : std::string(" is not a ") +
                                    (setting->kind == NumberKind::kWhole ? "whole number" : "number"))) +
            "; " + read.str() + " is used");
    }
}

// One line for each key of the file that is no setting the engine knows, in the file's order. A
// key read from a line that an earlier line's text was put in front of has its line already.
void ReportUnknownKeys(const MWinTxtCfg& file, std::vector<std::string>& warnings)
{
    // Keys that came from a line joined to an earlier line's text are skipped, because
    // ReportIgnoredLines already gives that line its own warning.
    const std::vector<std::string>& known = KnownSettingKeys();
    for (const MResCfgEntry& entry : file.Entries()) {
        if (std::find(known.begin(), known.end(), entry.key) != known.end())
            continue;
        const auto& lost = file.IgnoredLines();
        if (std::any_of(lost.begin(), lost.end(), [&](const MResCfgIgnoredLine& line) {
                return line.why == MResCfgIgnoredLine::Why::kJoinedToKey && line.taken == entry.key;
            }))
            continue;
        const std::string nearest = NearestName(entry.key, known);
        warnings.push_back(file.Path() + ": " + entry.key + " is not a setting the engine knows" +
                           (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)") + "; it is ignored");
    }
}

// One line for each key line of the file that the format's quirks lose.
void ReportIgnoredLines(const MWinTxtCfg& file, std::vector<std::string>& warnings)
{
    using Why = MResCfgIgnoredLine::Why;
    // One warning for each ignored line, naming its line number, then its key when the format
    // recorded one, then why the format lost it.
    for (const MResCfgIgnoredLine& lost : file.IgnoredLines()) {
        std::string text = file.Path() + ": line " + std::to_string(lost.line);
        if (!lost.key.empty())
            text += " (" + lost.key + ")";
        switch (lost.why) {
        case Why::kAfterBlankLine:
        case Why::kAfterLineWithoutEquals:
            text += std::string(" is ignored: a line right after ") +
                    (lost.why == Why::kAfterBlankLine ? "a blank line" : "a line without \"=\"") +
                    " is read as a comment";
            break;
        case Why::kJoinedToKey:
            text += " is read as the key " + lost.taken + ": the text of line " + std::to_string(lost.otherLine) +
                    ", which has no \"=\", is put in front of it";
            break;
        case Why::kTakenAsValue:
            text += " is read as the value of " + lost.taken + " on line " + std::to_string(lost.otherLine) +
                    ", which has nothing after its \"=\"";
            break;
        }
        warnings.push_back(std::move(text));
    }
}

// A game folder without its settings file runs on the built-in settings, and every archive packed
// with the game's key then fails on the key: the line says which file was looked for. The engine
// under another name reads the settings file of that name, and the line then names an orvek.txt
// beside it that is not read.
constexpr const char* kEngineProgramName = "orvek";

// path has forward slashes here, as LoadMergedConfig builds it. rfind gives npos when there is no
// slash, and npos + 1 wraps to 0, leaving just the engine's file name. stat only tests whether
// that file exists beside the one looked for.
std::string NoSettingsFileLine(const std::string& path, const std::string& exeName)
{
    std::string line =
        "no settings file " + path + " (the settings file is named after the program, " + exeName + ", with .txt)";
    const std::string usual = path.substr(0, path.rfind('/') + 1) + kEngineProgramName + ".txt";
    struct stat info {};
    if (stat(usual.c_str(), &info) == 0)
        line += "; " + usual + " is not read";
    return line + "; the built-in settings are used";
}

// One line for each key the file sets more than once: the engine reads the first value only.
void ReportRepeatedKeys(const MWinTxtCfg& file, std::vector<std::string>& warnings)
{
    for (const MResCfgEntry& entry : file.Entries()) {
        if (entry.values.size() < 2)
            continue;
        std::string settings;
        for (size_t i = 0; i < entry.values.size(); ++i) {
            const int line = i < entry.lines.size() ? entry.lines[i] : 0;
            settings += (i == 0 ? "" : ", ") + (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) +
                        entry.values[i];
        }
        warnings.push_back(
            file.Path() + ": " + entry.key + " is set " +
            (entry.values.size() == 2 ? std::string("twice") : std::to_string(entry.values.size()) + " times") + " (" +
            settings + "); the first, " + entry.key + " = " + entry.values.front() + ", is used");
    }
}

// The archive key settings of the file that the engine cannot use as they are, each with one line:
// then the archives read otherwise than the game's packer wrote them, and every read blames the key.
void ReportArchiveKeySettings(const MWinTxtCfg& file, std::vector<std::string>& warnings)
{
    // A key that is present but fails IsArchiveKey is refused, and ReadArchiveKeySettings then
    // turns descrambling off.
    if (const char* key = file.GetString("ARCHIVE_KEY"); key && !IsArchiveKey(key))
        warnings.push_back(file.Path() + ": ARCHIVE_KEY = " + key + " is not an archive key (" +
                           std::string(kArchiveKeyRule) + ", 0-9 and a-f); archives are read unscrambled");
    const char* length = file.GetString("ARCHIVE_KEY_LENGTH");
    // A value that is no number has its line already (ReportNonNumbers).
    if (!length || !IsWholeNumberForm(length))
        return;
    const int whole = ParseConfigInt(length);
    const std::string setting = file.Path() + ": ARCHIVE_KEY_LENGTH = " + length;
    // This also catches text below the integers, which reads as the smallest integer and is
    // therefore negative.
    if (whole < 0)
        warnings.push_back(setting + " is not a key-block length (a whole number of bytes from 0 to " +
                           std::to_string(kLargestKeyBlockLength) + "); archives are read unscrambled, as with 0");
    else if (AboveLargestInt(length))
        warnings.push_back(setting + " is more than " + std::to_string(kLargestKeyBlockLength) +
                           ", the largest key-block length; " + std::to_string(kLargestKeyBlockLength) +
                           " is used (orvek-pack --block " + std::to_string(kLargestKeyBlockLength) + ")");
}

// A save folder whose macro cannot be expanded would be made wherever the game runs, or not at all.
void ReportPathMacros(const MWinTxtCfg& file, std::vector<std::string>& warnings)
{
    // Macros are expanded only to learn where expansion stopped; the result is thrown away. A
    // folder the system cannot give is not reported here.
    const char* base = file.GetString("BACKUP_BASE_PATH");
    if (!base)
        return;
    MPathMacroStop stop;
    ExpandPathMacros(base, GetPathMacroHost(), &stop);
    if (stop.why != MPathMacroStop::Why::kNone && stop.why != MPathMacroStop::Why::kNoFolder)
        warnings.push_back(file.Path() + ": BACKUP_BASE_PATH = " + base + ": " + PathMacroStopText(stop) +
                           "; the path is left as written from there");
}

} // namespace

// The built-in text is loaded first, so an empty exeName leaves exactly the defaults. Backslashes
// become slashes and a trailing slash is added, so "C:\games\x" with exeName "x" gives
// "C:/games/x/x.txt".
void LoadMergedConfig(MWinResCfg& out, const std::string& folder, const std::string& exeName,
                      std::vector<std::string>* warnings)
{
    out.LoadResource(kDefaultConfigResourceId);
    if (exeName.empty())
        return;
    std::string path = folder;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (path.empty() || path.back() != '/')
        path += '/';
    path += exeName + ".txt";
    MWinTxtCfg file(path);
    // A problem reading the file and a file that was not found can each add their own line.
    if (!file.Problem().empty() && warnings)
        warnings->push_back(path + ": " + file.Problem() + "; the built-in settings are used");
    if (warnings && !file.Found())
        warnings->push_back(NoSettingsFileLine(path, exeName));
    // The reports run before DropUnusableSizes, so they see the sizes as the file wrote them.
    if (warnings) {
        ReportIgnoredLines(file, *warnings);
        ReportRepeatedKeys(file, *warnings);
        ReportNonNumbers(file, *warnings);
        ReportArchiveKeySettings(file, *warnings);
        ReportPathMacros(file, *warnings);
        ReportUnknownKeys(file, *warnings);
    }
    // Runs even without warnings, since merging an unusable size would replace the default; Merge
    // comes last so the file's remaining keys win.
    DropUnusableSizes(file, warnings);
    out.Merge(file);
}

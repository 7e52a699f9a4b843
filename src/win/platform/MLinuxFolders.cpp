/*
 * Answers the engine's path-macro and locale questions on Linux. Home comes from HOME or the
 * password database, and user folders from absolute XDG_* variables or the user-dirs.dirs file
 * that ParseUserDirs reads. Known folders map onto those or onto XDG base directories below home.
 * Folder lookups go through the stored getenv and home functions; the locale source reads the
 * process environment and C time zone directly.
 */
#include "src/win/platform/MLinuxFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

const char* DefaultGetenv(const char* name) { return std::getenv(name); }

// Strips spaces, tabs and carriage returns from both ends, so a file with CRLF line ends parses
// like one with LF; an all-blank line becomes empty.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::map<std::string, std::string> ParseUserDirs(const std::string& text, const std::string& home)
{
    std::map<std::string, std::string> dirs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        // Only XDG_ keys with a double-quoted value are kept; an unquoted value or a lone quote
        // (size under 2) skips the line.
        if (key.rfind("XDG_", 0) != 0 || value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        // With home /home/u, "$HOME/Music" becomes /home/u/Music: substr(5) drops the five
        // characters of $HOME.
        if (value.rfind("$HOME", 0) == 0) {
            value = home + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue; // only absolute paths and paths under $HOME are valid there
        }
        // A key given twice keeps its last value.
        dirs[key] = value;
    }
    return dirs;
}

std::optional<std::string> PasswordDatabaseHome()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion; 4096 bytes is then the first try.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // On ERANGE the buffer doubles and the lookup repeats while it is under 1 MiB; an ERANGE
        // past that falls through to the failure below.
        if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // No entry, or a home that is not absolute, counts as no home.
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

// A null function falls back to std::getenv or the password database.
MLinuxPathMacroHost::MLinuxPathMacroHost(EnvironmentFunction getenvFunction, HomeFunction passwordHome)
    : m_getenv(getenvFunction ? getenvFunction : &DefaultGetenv),
      m_passwordHome(passwordHome ? passwordHome : &PasswordDatabaseHome)
{}

std::optional<std::string> MLinuxPathMacroHost::GetEnvironment(const std::string& name)
{
    const char* value = m_getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> MLinuxPathMacroHost::Home()
{
    // A session started without HOME (a service, "env -i", some sudo set-ups) still has a home
    // folder; without one the folder macros stay unexpanded and the save folder is refused.
    const char* home = m_getenv("HOME");
    // An empty HOME is treated as unset.
    if (!home || !*home)
        return m_passwordHome();
    return std::string(home);
}

std::optional<std::string> MLinuxPathMacroHost::UserDir(const std::string& key)
{
    // An environment variable named as the key wins when its value is absolute, and is used as it
    // is, without $HOME expansion.
    if (const char* value = m_getenv(key.c_str()); value && *value == '/')
        return std::string(value);
    const std::optional<std::string> home = Home();
    if (!home)
        return std::nullopt;
    const char* configHome = m_getenv("XDG_CONFIG_HOME");
    // A relative or unset XDG_CONFIG_HOME is ignored; the file then comes from ~/.config.
    const std::string config = (configHome && *configHome == '/') ? configHome : *home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    // A missing or unreadable file gives no folder; GetKnownFolder then uses its own fallback.
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    const auto dirs = ParseUserDirs(text.str(), *home);
    const auto it = dirs.find(key);
    if (it == dirs.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> MLinuxPathMacroHost::GetKnownFolder(MKnownFolder folder)
{
    const std::optional<std::string> home = Home();
    if (!home)
        return std::nullopt;
    const auto userDir = [&](const char* key, const std::string& fallback) { return UserDir(key).value_or(fallback); };
    const auto baseDir = [&](const char* variable, const char* fallbackBelowHome) {
        const char* value = m_getenv(variable);
        return (value && *value == '/') ? std::string(value) : *home + fallbackBelowHome;
    };
    switch (folder) {
    case MKnownFolder::UserProfiles: {
        // The parent of home: /home/u gives /home; a home directly under the root (/u), or one
        // with no slash, gives /.
        const size_t slash = home->find_last_of('/');
        return slash == std::string::npos || slash == 0 ? std::string("/") : home->substr(0, slash);
    }
    case MKnownFolder::Public:
    case MKnownFolder::PublicDesktop:
    case MKnownFolder::PublicDocuments:
    case MKnownFolder::PublicMusic:
    case MKnownFolder::PublicPictures:
    case MKnownFolder::PublicVideos:
    case MKnownFolder::PublicGameTasks: return userDir("XDG_PUBLICSHARE_DIR", *home);
    case MKnownFolder::ProgramData:
    case MKnownFolder::LocalAppData:
    case MKnownFolder::SavedGames:
    // These all map to XDG_DATA_HOME when it is absolute, else ~/.local/share.
    case MKnownFolder::GameTasks: return baseDir("XDG_DATA_HOME", "/.local/share");
    case MKnownFolder::RoamingAppData: return baseDir("XDG_CONFIG_HOME", "/.config");
    case MKnownFolder::System:
    case MKnownFolder::SystemX86: return std::string("/usr/lib");
    case MKnownFolder::UserProgramFiles:
    case MKnownFolder::UserProgramFilesCommon: return *home + "/.local/lib";
    case MKnownFolder::Profile: return *home;
    case MKnownFolder::Desktop: return userDir("XDG_DESKTOP_DIR", *home);
    case MKnownFolder::Documents: return userDir("XDG_DOCUMENTS_DIR", *home + "/Documents");
    case MKnownFolder::Music: return userDir("XDG_MUSIC_DIR", *home);
    case MKnownFolder::Pictures:
    case MKnownFolder::CameraRoll:
    case MKnownFolder::Screenshots: return userDir("XDG_PICTURES_DIR", *home);
    case MKnownFolder::Videos: return userDir("XDG_VIDEOS_DIR", *home);
    }
    // Reached only for a folder value the switch has no case for.
    return *home;
}

std::optional<std::string> MLinuxPathMacroHost::GetSpecialFolder(int number)
{
    size_t count = 0;
    const MPathMacro* table = GetPathMacroTable(count);
    // The first table entry whose fallback number matches decides; no match gives no folder.
    for (size_t i = 0; i < count; ++i) {
        if (table[i].specialFolderFallback == number)
            return GetKnownFolder(table[i].folder);
    }
    return std::nullopt;
}

uint16_t MLinuxLocaleSource::GetUserDefaultLcid()
{
    // LC_ALL takes precedence over LANG; an empty value counts as unset, and neither set gives 0.
    for (const char* variable : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return LcidFromLocaleName(value);
    }
    return 0;
}

int32_t MLinuxLocaleSource::GetStandardTimezoneOffset()
{
    // tzset refreshes the C library's `timezone` from TZ before it is read; negating and dividing
    // gives minutes east, so standard time UTC+1 (timezone -3600) gives 60.
    tzset();
    // `timezone` is seconds west of UTC of the standard time.
    return static_cast<int32_t>(-timezone / 60);
}

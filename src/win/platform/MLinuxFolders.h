#pragma once
// Special folders, environment and system version for the path macros, from the XDG user
// folders ($XDG_CONFIG_HOME/user-dirs.dirs, XDG_*_DIR variables) and $HOME; and the locale
// from LC_ALL / LANG with the standard time-zone offset.

#include <map>
#include <optional>
#include <string>

#include "src/core/base/MLocale.h"
#include "src/core/base/MPathMacro.h"

/// Parses the lines `XDG_NAME_DIR="$HOME/Folder"` of a user-dirs.dirs text into
/// {"XDG_NAME_DIR": "/home/user/Folder"}. Other lines are ignored.
std::map<std::string, std::string> ParseUserDirs(const std::string& text, const std::string& home);

/// The home folder of the user running the process from the password database; nothing when it
/// has no entry for the user (or none with a home folder).
std::optional<std::string> PasswordDatabaseHome();

/// Environment and password-database lookups through replaceable functions, so tests need not
/// change the process environment.
class MLinuxPathMacroHost : public MPathMacroHost {
public:
    using EnvironmentFunction = const char* (*)(const char*);
    using HomeFunction = std::optional<std::string> (*)();
    explicit MLinuxPathMacroHost(EnvironmentFunction getenvFunction = nullptr, HomeFunction passwordHome = nullptr);

    std::optional<std::string> GetEnvironment(const std::string& name) override;
    /// Linux counts as the newest system: every macro is available.
    MSystemVersion GetSystemVersion() override { return {true, 10, 0}; }
    /// "<Documents>" is the documents folder, falling back to $HOME/Documents; the others map by
    /// meaning (see the .cpp), falling back to $HOME. Without $HOME (unset or empty) the home
    /// folder is the password database's; fails only when there is none either.
    std::optional<std::string> GetKnownFolder(MKnownFolder folder) override;
    /// The older folder numbers map onto the same folders.
    std::optional<std::string> GetSpecialFolder(int number) override;

private:
    std::optional<std::string> UserDir(const std::string& key);
    std::optional<std::string> Home();

    EnvironmentFunction m_getenv;
    HomeFunction m_passwordHome;
};

/// The locale of LC_ALL, else LANG ("ja_JP.UTF-8" -> 0x0411), and the standard offset of the
/// local time zone (TZ).
class MLinuxLocaleSource : public MLocaleSource {
public:
    uint16_t GetUserDefaultLcid() override;
    int32_t GetStandardTimezoneOffset() override;
};

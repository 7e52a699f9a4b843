#pragma once
// Path macros of folder settings: "%VAR%" environment variables, the program folders
// "<<CurrentDir>>" and "<<ExeFileDir>>", and special folders such as "<Documents>".
// ExpandPathMacros never fails: what it cannot expand it leaves as written, from the failing
// macro to the end of the text. A macro is recognised only at the start of the text or right
// after the previous macro of its kind.

#include <optional>
#include <string>

/// The special folders, in the order of the macro table.
enum class MKnownFolder {
    UserProfiles,
    Public,
    ProgramData,
    PublicDesktop,
    PublicDocuments,
    PublicMusic,
    PublicPictures,
    PublicVideos,
    PublicGameTasks,
    System,
    SystemX86,
    Profile,
    LocalAppData,
    RoamingAppData,
    Desktop,
    Documents,
    Music,
    Pictures,
    Videos,
    CameraRoll,
    Screenshots,
    SavedGames,
    GameTasks,
    UserProgramFiles,
    UserProgramFilesCommon,
};

/// One entry of the special-folder table.
struct MPathMacro {
    const char* name; // angle brackets included
    MKnownFolder folder;
    int specialFolderFallback; // the older lookup's folder number, -1 for none
    int minimumVersion;        // index into the version table (0 oldest .. 4)
};

/// The 25 special-folder macros, searched in this order.
const MPathMacro* GetPathMacroTable(size_t& count);

/// The operating-system version as the macro table knows it (major.minor of the NT family).
struct MSystemVersion {
    bool ntFamily = true;
    int major = 10;
    int minor = 0;
};

/// True when `version` is of the NT family and at least the table's version `index`
/// (0: 5.1, 1: 6.0, 2: 6.1, 3: 6.2, 4: 6.3).
bool IsWindowsVersionAtLeast(const MSystemVersion& version, int index);

/// What the expansion asks of the system. The Linux implementation (src/win/platform) answers
/// with the process environment and the XDG user folders.
class MPathMacroHost {
public:
    virtual ~MPathMacroHost() = default;
    /// The value of an environment variable, or nothing when it is not set.
    virtual std::optional<std::string> GetEnvironment(const std::string& name) = 0;
    virtual MSystemVersion GetSystemVersion() = 0;
    /// The folder of a known-folder identifier, or nothing when the lookup fails.
    virtual std::optional<std::string> GetKnownFolder(MKnownFolder folder) = 0;
    /// The older lookup by folder number (used on systems older than the second table entry).
    virtual std::optional<std::string> GetSpecialFolder(int number) = 0;
};

/// The folders "<<CurrentDir>>" and "<<ExeFileDir>>" stand for; the application records them at
/// start-up. Empty until then (the macros then stay unexpanded).
void SetProgramFolders(std::string currentDir, std::string exeFileDir);
std::string GetCurrentDirFolder();
std::string GetExeFileDirFolder();

/// The host the expansion uses by default (null: an empty environment with no folders).
void SetPathMacroHost(MPathMacroHost* host);
MPathMacroHost* GetPathMacroHost();

/// Where and why an expansion stopped before the end of its text, for the lines that name a folder
/// setting left unexpanded.
struct MPathMacroStop {
    enum class Why {
        kNone,          // every macro was expanded (or there was none)
        kNotAtStart,    // text stands before a macro, which is then not expanded
        kUnknownName,   // a "<<...>>" or "<...>" the tables do not hold
        kUnsetVariable, // "%NAME%" of a variable that is not set
        kNoFolder,      // a known macro whose folder the system could not give (or gave empty)
    };
    Why why = Why::kNone;
    std::string macro; // the macro as written (for kNotAtStart, with the text before it)
};

/// Expands the macros of `path` in three phases (environment variables, program folders,
/// special folders). Every "\" of the result becomes "/" (the engine's own texts name folders
/// with backslashes). Never fails; where it stopped is put in `stop` when it is given.
std::string ExpandPathMacros(const std::string& path, MPathMacroHost* host = GetPathMacroHost(),
                             MPathMacroStop* stop = nullptr);

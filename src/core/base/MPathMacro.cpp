/*
 * Expands folder-setting paths in three passes: environment variables, then the two program
 * folders, then the table's special folders. ExpandPhase runs each pass over the text the pass
 * before left. A pass that stops keeps the rest of the text as written and ends the expansion, and
 * the first reason is handed back to the caller. Values come from an MPathMacroHost and from two
 * globals under one mutex, and the last step turns every backslash into a slash.
 */
#include "src/core/base/MPathMacro.h"

#include <atomic>
#include <mutex>

#include "src/core/base/MTextEncoding.h"

namespace {

// Each row's name is compared with the whole macro as written, in this order.
// specialFolderFallback is used only below table version 1, and minimumVersion gates each row.
constexpr MPathMacro kTable[] = {
    {"<UserProfiles>", MKnownFolder::UserProfiles, -1, 1},
    {"<Public>", MKnownFolder::Public, -1, 1},
    {"<ProgramData>", MKnownFolder::ProgramData, 35, 0},
    {"<PublicDesktop>", MKnownFolder::PublicDesktop, 25, 0},
    {"<PublicDocuments>", MKnownFolder::PublicDocuments, 46, 0},
    {"<PublicMusic>", MKnownFolder::PublicMusic, 53, 0},
    {"<PublicPictures>", MKnownFolder::PublicPictures, 54, 0},
    {"<PublicVideos>", MKnownFolder::PublicVideos, 55, 0},
    {"<PublicGameTasks>", MKnownFolder::PublicGameTasks, -1, 1},
    {"<System>", MKnownFolder::System, 37, 0},
    {"<SystemX86>", MKnownFolder::SystemX86, -1, 0},
    {"<Profile>", MKnownFolder::Profile, 40, 0},
    {"<LocalAppData>", MKnownFolder::LocalAppData, 28, 0},
    {"<RoamingAppData>", MKnownFolder::RoamingAppData, 26, 0},
    {"<Desktop>", MKnownFolder::Desktop, 0, 0},
    {"<Documents>", MKnownFolder::Documents, 5, 0},
    {"<Music>", MKnownFolder::Music, 13, 0},
    {"<Pictures>", MKnownFolder::Pictures, 39, 0},
    {"<Videos>", MKnownFolder::Videos, 14, 0},
    {"<CameraRoll>", MKnownFolder::CameraRoll, -1, 4},
    {"<Screenshots>", MKnownFolder::Screenshots, -1, 3},
    {"<SavedGames>", MKnownFolder::SavedGames, -1, 1},
    {"<GameTasks>", MKnownFolder::GameTasks, -1, 1},
    {"<UserProgramFiles>", MKnownFolder::UserProgramFiles, -1, 2},
    {"<UserProgramFilesCommon>", MKnownFolder::UserProgramFilesCommon, -1, 2},
};

constexpr int kVersions[][2] = {{5, 1}, {6, 0}, {6, 1}, {6, 2}, {6, 3}};

std::mutex g_foldersMutex;
std::string g_currentDir;
std::string g_exeFileDir;
std::atomic<MPathMacroHost*> g_host{nullptr};

void DropOneTrailingSeparator(std::string& folder)
{
    // Only one separator goes: "/home/u/" becomes "/home/u", but "a//" keeps "a/".
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
}

// One phase's scan. `resolve` turns a whole chunk (from the scan position through the closing
// delimiter) into a folder, or nothing when the macro fails (setting `stop` when the name is
// unknown or unset; a folder that is not there is kNoFolder). Returns false when the expansion
// must stop (later phases do not run).
template <class Resolve>
bool ExpandPhase(std::string& text, const std::string& open, const std::string& close, bool stopWhenUnpaired,
                 bool emptyFails, MPathMacroStop& stop, Resolve resolve)
{
    // out gathers the expanded text, and scan is where in text the next macro must begin; any text
    // before a macro stops the phase.
    std::string out;
    size_t scan = 0;
    // Keeps a reason that a resolver already set through because(), so kNoFolder is recorded only
    // when none was. The unscanned rest is appended unchanged.
    const auto stopAt = [&](MPathMacroStop::Why why, std::string macro) {
        if (stop.why == MPathMacroStop::Why::kNone)
            stop = {why, std::move(macro)};
        out.append(text, scan);
        text = std::move(out);
    };
    for (;;) {
        const size_t start = text.find(open, scan);
        if (start == std::string::npos) {
            out.append(text, scan);
            text = std::move(out);
            return true;
        }
        const size_t end = text.find(close, start + open.size());
        if (end == std::string::npos) {
            out.append(text, scan);
            text = std::move(out);
            // An unpaired opener ends the phase and keeps the rest. For "%" and "<<" it also ends
            // the expansion, with no reason set, while an unpaired "<" only ends the last phase.
            return !stopWhenUnpaired;
        }
        const std::string chunk = text.substr(scan, end + close.size() - scan);
        // "C:/%X%" has text before its "%", so the stop holds the whole chunk "C:/%X%" and the
        // text stays as it was.
        if (start != scan) {
            stopAt(MPathMacroStop::Why::kNotAtStart, chunk);
            return false;
        }
        // Take "%HOME%/save" with HOME set to "/home/u/": the chunk is "%HOME%" and the name
        // "HOME". The folder becomes "/home/u" once its trailing slash goes, and scan moves to 6.
        // The next search finds no "%", so "/save" is appended.
        std::optional<std::string> folder = resolve(chunk, text.substr(start + open.size(), end - start - open.size()));
        if (!folder || (emptyFails && folder->empty())) {
            stopAt(MPathMacroStop::Why::kNoFolder, chunk);
            return false;
        }
        DropOneTrailingSeparator(*folder);
        out += *folder;
        scan = end + close.size();
    }
}

} // namespace

const MPathMacro* GetPathMacroTable(size_t& count)
{
    count = std::size(kTable);
    return kTable;
}

bool IsWindowsVersionAtLeast(const MSystemVersion& version, int index)
{
    // The default {true,10,0} passes index 4 (6.3), since 10 > 6, while 6.1 fails index 3 (6.2).
    // Outside the NT family every index fails, so every table macro stops as kNoFolder.
    if (!version.ntFamily || index < 0 || index >= static_cast<int>(std::size(kVersions)))
        return false;
    const int major = kVersions[index][0];
    const int minor = kVersions[index][1];
    return version.major > major || (version.major == major && version.minor >= minor);
}

void SetProgramFolders(std::string currentDir, std::string exeFileDir)
{
    std::lock_guard lock(g_foldersMutex);
    g_currentDir = std::move(currentDir);
    g_exeFileDir = std::move(exeFileDir);
}

std::string GetCurrentDirFolder()
{
    std::lock_guard lock(g_foldersMutex);
    return g_currentDir;
}

std::string GetExeFileDirFolder()
{
    std::lock_guard lock(g_foldersMutex);
    return g_exeFileDir;
}

void SetPathMacroHost(MPathMacroHost* host) { g_host.store(host); }

MPathMacroHost* GetPathMacroHost() { return g_host.load(); }

std::string ExpandPathMacros(const std::string& path, MPathMacroHost* host, MPathMacroStop* stopOut)
{
    // Read once for the whole expansion. With no host, every variable counts as unset.
    const MSystemVersion version = host ? host->GetSystemVersion() : MSystemVersion{};
    std::string text = AnsiToUtf8(path);
    MPathMacroStop stop;
    const auto because = [&](MPathMacroStop::Why why, const std::string& chunk) {
        stop = {why, chunk};
        return std::optional<std::string>{};
    };

    // An environment variable set to an empty text expands to nothing; an empty folder fails.
    bool go = ExpandPhase(text, "%", "%", true, false, stop, [&](const std::string& chunk, const std::string& name) {
        std::optional<std::string> value = host ? host->GetEnvironment(name) : std::nullopt;
        if (!value)
            return because(MPathMacroStop::Why::kUnsetVariable, chunk);
        return std::optional<std::string>{AnsiToUtf8(*value)};
    });
    if (go) {
        // The whole chunk is compared, case-sensitively. Before SetProgramFolders both folders are
        // empty, and emptyFails makes them stop as kNoFolder.
        go = ExpandPhase(text, "<<", ">>", true, true, stop, [&](const std::string& chunk, const std::string&) {
            std::string folder;
            if (chunk == "<<CurrentDir>>") {
                folder = GetCurrentDirFolder();
            } else if (chunk == "<<ExeFileDir>>") {
                folder = GetExeFileDirFolder();
            } else {
                return because(MPathMacroStop::Why::kUnknownName, chunk);
            }
            return std::optional<std::string>{AnsiToUtf8(folder)};
        });
    }
    if (go) {
        ExpandPhase(text, "<", ">", false, true, stop, [&](const std::string& chunk, const std::string&) {
            for (const MPathMacro& macro : kTable) {
                if (chunk != macro.name)
                    continue;
                // Without a host, or on a system older than the row allows, nothing is returned
                // and no reason is set, so the stop is kNoFolder.
                if (!host || !IsWindowsVersionAtLeast(version, macro.minimumVersion))
                    return std::optional<std::string>{};
                std::optional<std::string> folder;
                // Below table version 1 the numbered lookup is used; rows holding -1 have no
                // number and fail.
                if (!IsWindowsVersionAtLeast(version, 1)) {
                    if (macro.specialFolderFallback < 0)
                        return std::optional<std::string>{};
                    folder = host->GetSpecialFolder(macro.specialFolderFallback);
                } else {
                    folder = host->GetKnownFolder(macro.folder);
                }
                if (!folder)
                    return folder;
                return std::optional<std::string>{AnsiToUtf8(*folder)};
            }
            return because(MPathMacroStop::Why::kUnknownName, chunk);
        });
    }
    // Written even when nothing stopped, as kNone.
    if (stopOut)
        *stopOut = std::move(stop);
    std::string result;
    result.reserve(text.size());
    // Runs after every phase, so both inserted folders and any unexpanded rest get slashes.
    for (char c : text) {
        result.push_back(c == '\\' ? '/' : c);
    }
    return Utf8ToAnsi(result);
}

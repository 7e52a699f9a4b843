#include "src/win/shell/MFileServices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "src/win/shell/MBeneathFolder.h"
#include "src/win/shell/MShellLaunch.h"
#include "src/core/base/MD5.h"

namespace {

constexpr size_t kDigestReadSize = 16384;

// The record path relative to the base folder (GetPath always starts with "/" when the folder is
// empty), in the form reads use (a backslash is a slash), or false when the name would leave the
// base folder.
bool ConfinedRelativePath(const MFileInfo& record, std::string* relative)
{
    std::string path = NormalizePath(record.GetPath());
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1); // one at most: the runs of slashes are single now
    if (!path.empty() && !IsConfinedRelativePath(path))
        return false;
    *relative = std::move(path);
    return true;
}

// The base folder of a kind, opened (the web data folder confined), and the record's path
// relative to it; false when the kind has no folder or the name is refused.
bool OpenKindFolder(int kind, const MFileInfo& record, MBeneathFolder& folder, std::string& relative)
{
    if (!ConfinedRelativePath(record, &relative))
        return false;
    folder = OpenKindRoot(kind);
    return folder.IsOpen();
}

// The web data folder's own name as the engine first looked at it (NoteWebDataFolder). A player
// may have made it a link to a folder elsewhere before the game started: the folder it led to
// then is kept open for the game's run, and every operation goes there, whatever the name leads
// to later. A name that was no link then (a folder, or nothing yet: the first download makes it)
// is opened ever after without following a link at its last part: a folder swapped for a link
// since is refused, never followed out. Never destroyed: a request may still run on a worker while
// the process ends.
struct WebDataRootRecord {
    std::mutex mutex;
    std::string path;  // the setting the record is of
    bool seen = false; // the name has been looked at
    bool wasLink = false;
    MUniqueFd linked; // the folder the link led to, once it led to one
};

WebDataRootRecord& RootRecord()
{
    static WebDataRootRecord& record = *new WebDataRootRecord;
    return record;
}

// The web data folder's descriptor by the rule above: 0, or why there is none (ENOENT: no setting
// or no folder; kThroughLink: the name has become a link since it was first looked at).
int OpenWebDataRootFd(MUniqueFd& out)
{
    out.Reset();
    const std::string path = GetBaseDirectory(kBaseDirectoryWebData);
    if (path.empty())
        return ENOENT;
    // Without its trailing slashes: "name/" would follow a link at "name".
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    WebDataRootRecord& record = RootRecord();
    std::lock_guard lock(record.mutex);
    if (record.path != path) {
        record.path = path;
        record.seen = false;
        record.wasLink = false;
        record.linked.Reset();
    }
    if (!record.seen) {
        struct stat info {};
        record.seen = true;
        record.wasLink = lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }
    if (record.wasLink) {
        if (!record.linked.IsOpen())
            record.linked.Reset(open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!record.linked.IsOpen())
            return errno;
        out.Reset(fcntl(record.linked.Get(), F_DUPFD_CLOEXEC, 0));
        return out.IsOpen() ? 0 : errno;
    }
    out.Reset(open(name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (out.IsOpen())
        return 0;
    const int error = errno;
    struct stat info {};
    return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode) ? kThroughLink : error;
}

// The web data folder opened for the HTTP client's files (links refused) or for the other services
// (links followed while they stay beneath it).
MBeneathFolder WebDataFolder(bool linksRefused)
{
    MUniqueFd root;
    const int error = OpenWebDataRootFd(root);
    return MBeneathFolder(GetBaseDirectory(kBaseDirectoryWebData), std::move(root), error, linksRefused);
}

// A name of the web data folder that leads out of it fails as a missing file does.
int AsMissingWhenRefused(int error) { return error == EXDEV || error == ELOOP ? ENOENT : error; }

void FillFromStat(MFileInfo& record, const struct stat& info)
{
    record.exists = true;
    // Sizes report their low 32 bits, as the listing always has.
    record.size = static_cast<int64_t>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
    record.SetTime(static_cast<int64_t>(info.st_mtime));
}

bool ReadSectionString(const PSBValueRef& object, const char* key, std::string* out)
{
    PSBValueRef value;
    if (!object.FindKey(key, &value) || value.Kind() != kPSBKindString)
        return false;
    *out = value.ToString();
    return true;
}

} // namespace

int ExecApp(const PSBObject& document, const std::string& section, const char* param1, const char* param2,
            const char* param3)
{
    MShellRequest request;
    PSBValueRef sectionValue;
    if (document.Root().FindKey(section, &sectionValue)) {
        const PSBValueRef call = sectionValue.Item(0);
        if (sectionValue.Kind() != kPSBKindList || call.Kind() != kPSBKindObject)
            return -1; // a damaged section is refused instead of aborting
        DebugLog(0, "src/win/shell", __LINE__, "MWinApp::ExecApp", "found section [%s]\n", ShownInLog(section).c_str());
        ReadSectionString(call, "verb", &request.verb);
        ReadSectionString(call, "file", &request.file);
        ReadSectionString(call, "parameters", &request.parameters);
        ReadSectionString(call, "directory", &request.directory);
    }
    SubstituteShellParameters(request, param1 ? param1 : "", param2 ? param2 : "", param3 ? param3 : "");
    return LaunchShellRequest(request);
}

int ListFolderFiles(int kind, const MFileInfo& folder, std::vector<MFileInfo>& out)
{
    out.clear();
    MBeneathFolder base;
    std::string relative;
    MUniqueFd listed;
    if (!OpenKindFolder(kind, folder, base, relative) || base.Open(relative, O_RDONLY | O_DIRECTORY, listed) != 0)
        return -1;
    DIR* dir = fdopendir(listed.Get());
    if (dir == nullptr)
        return -1;
    listed.Release(); // the listing owns it now
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    const std::string prefix = relative.empty() ? relative : relative + "/";
    const std::string folderText = MFileInfo::TrimSlashes(folder.GetPath());
    while (const dirent* entry = readdir(dir)) {
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A link is followed as far as its folder allows: in the web data folder, only beneath it
        // (a link to a file outside tells nothing of it).
        if (S_ISLNK(info.st_mode) && base.Stat(prefix + entry->d_name, info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            continue; // "." and ".." are directories too
        MFileInfo record;
        record.folder = folderText;
        record.name = entry->d_name;
        FillFromStat(record, info);
        out.push_back(std::move(record));
    }
    closedir(dir);
    // Directory order is arbitrary here; scripts get a stable order.
    std::sort(out.begin(), out.end(), [](const MFileInfo& a, const MFileInfo& b) { return a.name < b.name; });
    return static_cast<int>(out.size());
}

MBeneathFolder OpenKindRoot(int kind)
{
    return kind == kBaseDirectoryWebData ? WebDataFolder(false) : MBeneathFolder(GetBaseDirectory(kind), false);
}

void NoteWebDataFolder()
{
    MUniqueFd root;
    OpenWebDataRootFd(root);
}

bool StatFile(int kind, const MFileInfo& path, MFileInfo& target) { return StatFile(OpenKindRoot(kind), path, target); }

bool StatFile(const MBeneathFolder& base, const MFileInfo& path, MFileInfo& target)
{
    target.exists = false;
    std::string relative;
    struct stat info {};
    if (!base.IsOpen() || !ConfinedRelativePath(path, &relative) || relative.empty() ||
        base.Stat(relative, info) != 0 || S_ISDIR(info.st_mode))
        return false;
    target.name = path.name;
    FillFromStat(target, info);
    return true;
}

void ComputeFileDigest(int kind, const MFileInfo& path, MFileInfo& target, const std::atomic<bool>* cancel)
{
    ComputeFileDigest(OpenKindRoot(kind), path, target, cancel);
}

void ComputeFileDigest(const MBeneathFolder& base, const MFileInfo& path, MFileInfo& target,
                       const std::atomic<bool>* cancel)
{
    target.exists = false;
    std::string relative;
    MUniqueFd file;
    // Opened without waiting, and only a regular file is read: a FIFO would hold the main thread
    // until some writer came.
    struct stat info {};
    if (!base.IsOpen() || !ConfinedRelativePath(path, &relative) || relative.empty() ||
        base.Open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, file) != 0 || KeepRegularFile(file.Get(), info) != 0)
        return;
    const int fd = file.Get();
    MD5Context context;
    MD5Init(context);
    std::vector<uint8_t> chunk(kDigestReadSize);
    bool readFailed = false;
    for (;;) {
        if (cancel != nullptr && cancel->load()) {
            readFailed = true;
            break;
        }
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            readFailed = true; // a directory or an I/O error: no digest of a partial read
            break;
        }
        if (got > 0)
            MD5Update(context, chunk.data(), static_cast<size_t>(got));
        if (static_cast<size_t>(got) < chunk.size())
            break;
    }
    if (readFailed)
        return;
    MD5Final(context, target.md5.data());
    target.exists = true;
}

bool DeleteWebDataFile(const MFileInfo& path) { return RemoveWebDataFile(path) == 0; }

int RemoveWebDataFile(const MFileInfo& path, bool linksRefused)
{
    return RemoveWebDataFile(WebDataFolder(linksRefused), path);
}

int RemoveWebDataFile(const MBeneathFolder& base, const MFileInfo& path)
{
    std::string relative;
    if (!ConfinedRelativePath(path, &relative) || relative.empty())
        return ENOENT;
    return AsMissingWhenRefused(base.Remove(relative));
}

int RenameWebDataFile(const MFileInfo& from, const MFileInfo& to, bool linksRefused)
{
    return RenameWebDataFile(WebDataFolder(linksRefused), from, to);
}

int RenameWebDataFile(const MBeneathFolder& base, const MFileInfo& from, const MFileInfo& to)
{
    std::string source;
    std::string target;
    if (!ConfinedRelativePath(from, &source) || !ConfinedRelativePath(to, &target) || source.empty() || target.empty())
        return ENOENT;
    return AsMissingWhenRefused(base.Rename(source, target));
}

MBeneathFolder OpenWebDataRoot(bool make)
{
    MBeneathFolder base = WebDataFolder(true);
    const std::string path = GetBaseDirectory(kBaseDirectoryWebData);
    if (make && !path.empty() && base.OpenError() == ENOENT) {
        // The folder itself is the engine's own setting, made by the first download or move.
        std::error_code error;
        std::filesystem::create_directories(path, error);
        base = WebDataFolder(true);
    }
    return base;
}

std::FILE* OpenWebDataFile(const std::string& relative, const char* mode, bool linksRefused)
{
    return OpenWebDataFile(WebDataFolder(linksRefused), relative, mode);
}

std::FILE* OpenWebDataFile(const MBeneathFolder& base, const std::string& relative, const char* mode)
{
    struct Mode {
        std::string_view text;
        int flags;
    };
    static constexpr Mode kModes[] = {{"rb", O_RDONLY},
                                      {"r+b", O_RDWR},
                                      {"wb", O_WRONLY | O_CREAT | O_TRUNC},
                                      {"w+b", O_RDWR | O_CREAT | O_TRUNC},
                                      {"ab", O_WRONLY | O_CREAT | O_APPEND}};
    const Mode* chosen = nullptr;
    for (const Mode& m : kModes)
        chosen = m.text == mode ? &m : chosen;
    std::string name;
    if (chosen == nullptr || !NormalizeConfinedPath(relative, name))
        return nullptr;
    MUniqueFd file;
    // Opened without waiting, and only a regular file is used: a FIFO would hold the worker until
    // some reader or writer came. Nothing is cut before the file is known to be one that may be
    // written (below).
    const bool truncate = (chosen->flags & O_TRUNC) != 0;
    const int flags = (chosen->flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY;
    const int error = (flags & O_CREAT) != 0 ? base.Create(name, flags, 0666, file) : base.Open(name, flags, file);
    struct stat info {};
    if (error != 0 || KeepRegularFile(file.Get(), info) != 0)
        return nullptr;
    if ((flags & O_ACCMODE) != O_RDONLY && info.st_nlink > 1) {
        // The file has other names too, maybe outside the folder (a hard link to a file elsewhere):
        // it is never written in place. Starting anew puts a new file at the name; a file to be
        // continued has nothing to continue.
        MBeneathReplacement fresh;
        if (!truncate || base.CreateReplacement(name, flags & (O_ACCMODE | O_APPEND), 0666, fresh) != 0 ||
            fresh.Commit() != 0)
            return nullptr;
        file = fresh.ReleaseFile();
    } else if (truncate && ftruncate(file.Get(), 0) != 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(file.Get(), mode);
    if (stream != nullptr)
        file.Release();
    return stream;
}

int ReplaceWebDataFile(const std::string& relative, std::string_view bytes, bool linksRefused)
{
    return ReplaceWebDataFile(WebDataFolder(linksRefused), relative, bytes);
}

int ReplaceWebDataFile(const MBeneathFolder& base, const std::string& relative, std::string_view bytes)
{
    std::string name;
    if (!NormalizeConfinedPath(relative, name))
        return ENOENT;
    MBeneathReplacement fresh;
    if (const int error = base.CreateReplacement(name, O_WRONLY, 0666, fresh))
        return error;
    while (!bytes.empty()) {
        const ssize_t written = write(fresh.Fd(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : ENOSPC; // the new file goes again; the name keeps what it had
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return fresh.Commit();
}

MWebDataNewFile::MWebDataNewFile() = default;

MWebDataNewFile::~MWebDataNewFile() = default;

int MWebDataNewFile::Create(const std::string& relative, bool linksRefused)
{
    return Create(WebDataFolder(linksRefused), relative);
}

int MWebDataNewFile::Create(const MBeneathFolder& base, const std::string& relative)
{
    m_replacement.reset();
    std::string name;
    if (!NormalizeConfinedPath(relative, name))
        return ENOENT;
    // Only a file (or a link to one) is ever replaced: a folder or a FIFO at the name stays, and
    // the download fails as it always has for a name it cannot write.
    struct stat info {};
    const int error = base.Stat(name, info);
    if (error != 0 && error != ENOENT)
        return error;
    if (error == 0 && !S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? EISDIR : kNoRegularFile;
    auto replacement = std::make_unique<MBeneathReplacement>();
    if (const int made = base.CreateReplacement(name, O_RDWR, 0666, *replacement))
        return made;
    m_replacement = std::move(replacement);
    return 0;
}

int MWebDataNewFile::Commit() { return m_replacement ? m_replacement->Commit() : ENOENT; }

std::FILE* MWebDataNewFile::TakeStream()
{
    if (!m_replacement)
        return nullptr;
    MUniqueFd file = m_replacement->ReleaseFile();
    m_replacement.reset();
    std::FILE* stream = file.IsOpen() ? fdopen(file.Get(), "w+b") : nullptr;
    if (stream != nullptr)
        file.Release();
    return stream;
}

std::FILE* MWebDataNewFile::OpenStream() const
{
    if (!m_replacement || m_replacement->Fd() < 0)
        return nullptr;
    MUniqueFd file(fcntl(m_replacement->Fd(), F_DUPFD_CLOEXEC, 0));
    std::FILE* stream = file.IsOpen() ? fdopen(file.Get(), "w+b") : nullptr;
    if (stream != nullptr)
        file.Release();
    return stream;
}

int TruncateWebDataFile(std::FILE* file, uint64_t size)
{
    return std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int MakeWebDataFolders(const std::string& relativeFolder, std::vector<std::string>* made, bool linksRefused)
{
    const MBeneathFolder root = OpenWebDataRoot(true);
    return MakeWebDataFolders(linksRefused ? MBeneathFolder(root, true) : MBeneathFolder(root, false), relativeFolder,
                              made);
}

int MakeWebDataFolders(const MBeneathFolder& base, const std::string& relativeFolder, std::vector<std::string>* made)
{
    std::string folder;
    if (!relativeFolder.empty() && !NormalizeConfinedPath(relativeFolder, folder))
        return ENOENT;
    return base.IsOpen() ? base.MakeFolders(folder, made) : base.OpenError();
}

void RemoveWebDataFolders(const std::vector<std::string>& made, bool linksRefused)
{
    if (!made.empty())
        RemoveWebDataFolders(WebDataFolder(linksRefused), made);
}

void RemoveWebDataFolders(const MBeneathFolder& base, const std::vector<std::string>& made)
{
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        base.RemoveFolder(*folder); // a folder something was put in meanwhile stays
}

bool ReachableInWebData(const std::string& relative)
{
    const std::string path = GetBaseDirectory(kBaseDirectoryWebData);
    std::string name;
    if (path.empty() || !NormalizeConfinedPath(relative, name))
        return false;
    const MBeneathFolder base = WebDataFolder(false);
    // A folder not made yet holds nothing that could lead out.
    return base.OpenError() == ENOENT || (base.IsOpen() && base.Probe(name) == 0);
}

int WebDataNameFault(const std::string& relative)
{
    if (GetBaseDirectory(kBaseDirectoryWebData).empty())
        return EXDEV;
    return WebDataNameFault(WebDataFolder(true), relative);
}

int WebDataNameFault(const MBeneathFolder& base, const std::string& relative)
{
    std::string name;
    if (!NormalizeConfinedPath(relative, name))
        return EXDEV;
    if (base.OpenError() == ENOENT)
        return 0; // a folder not made yet holds no link
    if (!base.IsOpen())
        return EXDEV;
    // Where the name leads when its links are followed first: out of the folder is said as such; a
    // link that leads nowhere, or anywhere beneath, is a link all the same.
    const int error = MBeneathFolder(base, false).Probe(name);
    if (error == EXDEV || error == ELOOP)
        return EXDEV;
    return MBeneathFolder(base, true).Probe(name) == kThroughLink ? kThroughLink : 0;
}

bool WebDataFileExists(const MBeneathFolder& base, const std::string& relative)
{
    std::string name;
    struct stat info {};
    return NormalizeConfinedPath(relative, name) && !name.empty() && base.Stat(name, info) == 0 &&
           !S_ISDIR(info.st_mode);
}

bool WebDataFolderExists(const MBeneathFolder& base, const std::string& relative)
{
    std::string name;
    struct stat info {};
    return NormalizeConfinedPath(relative, name) && !name.empty() && base.Stat(name, info) == 0 &&
           S_ISDIR(info.st_mode);
}

int FileInfoListFolder(const MFileInfo& record, int kind, std::vector<MFileInfo>& out)
{
    return ListFolderFiles(kind, MFileInfo(record.GetPath()), out);
}

int FileInfoFetchStat(MFileInfo& record, int kind)
{
    const MFileInfo path(record.GetPath());
    if (kind != kBaseDirectoryAll)
        return StatFile(kind, path, record) ? kind : -1;
    for (int k = kBaseDirectoryInternalData; k <= kBaseDirectoryWebData; ++k) {
        if (StatFile(k, path, record))
            return k;
    }
    return -1;
}

int FileInfoGetMD5(MFileInfo& record, int kind)
{
    // The information and the digest come from the one folder opened for them.
    const MFileInfo path(record.GetPath());
    // Counted apart from the kind, which a script may give as the largest integer.
    const int first = kind == kBaseDirectoryAll ? kBaseDirectoryInternalData : kind;
    const int count = kind == kBaseDirectoryAll ? kBaseDirectoryWebData - kBaseDirectoryInternalData + 1 : 1;
    for (int i = 0; i < count; ++i) {
        const int k = first + i;
        const MBeneathFolder base = OpenKindRoot(k);
        if (!StatFile(base, path, record))
            continue;
        ComputeFileDigest(base, path, record);
        return record.exists ? k : -1;
    }
    return -1;
}

bool FileInfoDelete(const MFileInfo& record, int kind)
{
    if (kind != kBaseDirectoryWebData)
        return false;
    const MBeneathFolder base = OpenWebDataRoot(false);
    return UnlessDownloaded(base, {record.GetPath()}, "FileInfo.deleteFile",
                            [&] { return RemoveWebDataFile(base, MFileInfo(record.GetPath())) == 0; });
}

namespace {

std::atomic<MDownloadGuard> g_downloadGuard{nullptr};

} // namespace

void SetDownloadGuard(MDownloadGuard guard) { g_downloadGuard.store(guard); }

bool UnlessDownloaded(const std::vector<std::string>& names, const char* what, const std::function<bool()>& operation)
{
    return UnlessDownloaded(OpenWebDataRoot(false), names, what, operation);
}

bool UnlessDownloaded(const MBeneathFolder& base, const std::vector<std::string>& names, const char* what,
                      const std::function<bool()>& operation)
{
    for (const std::string& path : names) {
        // A record's path starts with "/" when it names no folder: the same name all the same.
        std::string name;
        if (!ConfinedRelativePath(MFileInfo(path), &name))
            continue;
        const int fault = WebDataNameFault(base, name);
        if (fault == kThroughLink || fault == EXDEV) {
            DebugLog(0, "src/win/shell", __LINE__, "UnlessDownloaded", "WWW: %s: %s %s; it is left as it is\n", what,
                     ShownInLog(name).c_str(),
                     fault == EXDEV ? "leads out of the web data folder through a symbolic link"
                                    : "is or passes through a symbolic link, which is never followed here");
            return false;
        }
    }
    const MDownloadGuard guard = g_downloadGuard.load();
    return guard ? guard(names, what, operation) : operation();
}

#include "src/win/shell/MFileServices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "src/core/base/DebugLog.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "src/win/shell/MShellLaunch.h"
#include "src/core/base/MD5.h"

namespace {

constexpr size_t kDigestReadSize = 16384;

// The record path relative to the base folder (GetPath always starts with "/" when the folder is
// empty), or false when the name would leave the base folder.
bool ConfinedRelativePath(const MFileInfo& record, std::string* relative)
{
    std::string path = record.GetPath();
    const size_t first = path.find_first_not_of('/');
    path = first == std::string::npos ? std::string() : path.substr(first);
    if (!path.empty() && !IsConfinedRelativePath(path))
        return false;
    *relative = std::move(path);
    return true;
}

// base + relative path of a file, or false when the kind has no folder or the name is refused.
bool ResolveFilePath(int kind, const MFileInfo& record, std::string* full)
{
    const std::string base = GetBaseDirectory(kind);
    std::string relative;
    if (base.empty() || !ConfinedRelativePath(record, &relative) || relative.empty())
        return false;
    *full = base + (base.back() == '/' ? "" : "/") + relative;
    return kind != kBaseDirectoryWebData || ResolvesInsideWebData(*full);
}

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
        DebugLog(0, "src/win/shell", __LINE__, "MWinApp::ExecApp", "found section [%s]\n", section.c_str());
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
    const std::string base = GetBaseDirectory(kind);
    std::string relative;
    if (base.empty() || !ConfinedRelativePath(folder, &relative))
        return -1;
    std::string directory = base + (base.back() == '/' ? "" : "/") + relative;
    const bool webData = kind == kBaseDirectoryWebData;
    if (webData && !ResolvesInsideWebData(directory, true))
        return -1;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return -1;
    if (directory.back() != '/')
        directory.push_back('/');
    const std::string folderText = MFileInfo::TrimSlashes(folder.GetPath());
    while (const dirent* entry = readdir(dir)) {
        struct stat info {};
        const std::string entryPath = directory + entry->d_name;
        if (stat(entryPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            continue; // "." and ".." are directories too
        // The folder lies inside: only an entry that is a link can lead out, and a link to a file
        // outside tells nothing of it.
        const bool mayLeadOut = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (webData && mayLeadOut && !ResolvesInsideWebData(entryPath))
            continue;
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

bool StatFile(int kind, const MFileInfo& path, MFileInfo& target)
{
    target.exists = false;
    std::string full;
    if (!ResolveFilePath(kind, path, &full))
        return false;
    struct stat info {};
    if (stat(full.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    target.name = path.name;
    FillFromStat(target, info);
    return true;
}

void ComputeFileDigest(int kind, const MFileInfo& path, MFileInfo& target)
{
    target.exists = false;
    std::string full;
    if (!ResolveFilePath(kind, path, &full))
        return;
    // Opened without waiting, and only a regular file is read: a FIFO would hold the main thread
    // until some writer came.
    const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return;
    }
    MD5Context context;
    MD5Init(context);
    std::vector<uint8_t> chunk(kDigestReadSize);
    bool readFailed = false;
    for (;;) {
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
    close(fd);
    if (readFailed)
        return;
    MD5Final(context, target.md5.data());
    target.exists = true;
}

bool ResolvesInsideWebData(const std::string& path, bool folderItself)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string base = GetBaseDirectory(kBaseDirectoryWebData);
    if (base.empty())
        return false;
    const fs::path root = fs::weakly_canonical(base, error);
    if (error || root.empty())
        return false;
    if (fs::is_symlink(fs::symlink_status(path, error)) && !fs::exists(path, error))
        return false;
    const fs::path target = fs::weakly_canonical(path, error);
    if (error)
        return false;
    fs::path inside = target.lexically_relative(root);
    if (!inside.empty() && inside.filename().empty())
        inside = inside.parent_path(); // a trailing "/"
    if (inside == ".")
        return folderItself;
    return !inside.empty() && *inside.begin() != "..";
}

bool DeleteWebDataFile(const MFileInfo& path) { return RemoveWebDataFile(path) == 0; }

int RemoveWebDataFile(const MFileInfo& path)
{
    std::string full;
    if (!ResolveFilePath(kBaseDirectoryWebData, path, &full))
        return ENOENT;
    struct stat info {};
    if (lstat(full.c_str(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    return unlink(full.c_str()) == 0 ? 0 : errno;
}

int RenameWebDataFile(const MFileInfo& from, const MFileInfo& to)
{
    std::string source;
    std::string target;
    if (!ResolveFilePath(kBaseDirectoryWebData, from, &source) || !ResolveFilePath(kBaseDirectoryWebData, to, &target))
        return ENOENT;
    return rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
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
    const int found = FileInfoFetchStat(record, kind);
    if (found < 0)
        return -1;
    ComputeFileDigest(found, MFileInfo(record.GetPath()), record);
    return record.exists ? found : -1;
}

bool FileInfoDelete(const MFileInfo& record, int kind)
{
    if (kind != kBaseDirectoryWebData)
        return false;
    return DeleteWebDataFile(MFileInfo(record.GetPath()));
}

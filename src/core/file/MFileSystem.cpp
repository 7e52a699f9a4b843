/*
 * Holds the search list and the external and web folders in one function-local static that every
 * setter and getter shares, and normalises and vets request names. NormalizeConfinedPath runs the
 * normaliser before the confinement check, so the check reads the exact bytes later joined to a
 * base folder. GetBaseDirectory answers kind 1 from search directory 0.
 */
#include "src/core/file/MFileSystem.h"

#include <vector>

namespace {

struct DirectoryState {
    std::vector<std::string> search;
    std::string externalData;
    std::string webData;
};

DirectoryState& Directories()
{
    // Built on the first call, so no other static's initialisation order matters;
    // ResetSearchDirectories assigns over this same object.
    static DirectoryState state;
    return state;
}

} // namespace

std::string NormalizePath(std::string_view path)
{
    std::string out;
    NormalizePathInto(path, out);
    return out;
}

void NormalizePathInto(std::string_view path, std::string& out)
{
    // Most names are normal already (every request of the game passes here): copied at once.
    if (path.find('\\') == std::string_view::npos && path.find("//") == std::string_view::npos) {
        out.assign(path);
        return;
    }
    out.clear();
    out.reserve(path.size());
    // Example "a\\/b": the backslash becomes '/', then the real '/' is skipped because out already
    // ends with one, giving "a/b".
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
}

void SetFirstSearchDirectory(const std::string& directory)
{
    auto& dirs = Directories().search;
    if (dirs.empty())
        dirs.push_back(directory);
    else
        dirs[0] = directory;
}

void AddSearchDirectory(const std::string& directory) { Directories().search.push_back(directory); }

const std::string& GetSearchDirectory(size_t index)
{
    static const std::string kNone;
    const auto& dirs = Directories().search;
    // An out-of-range index gets a reference to a static empty string, so the caller never holds a
    // dangling reference.
    return index < dirs.size() ? dirs[index] : kNone;
}

size_t GetSearchDirectoryCount() { return Directories().search.size(); }

void SetExternalDataDirectory(const std::string& directory) { Directories().externalData = directory; }

void SetWebDataDirectory(const std::string& directory) { Directories().webData = directory; }

std::string GetBaseDirectory(int kind)
{
    switch (kind) {
    case kBaseDirectoryInternalData: return GetSearchDirectory(0);
    case kBaseDirectoryExternalData: return Directories().externalData;
    case kBaseDirectoryWebData: return Directories().webData;
    default: return std::string(); // kind 3 is never set; unknown kinds have no folder
    }
}

bool IsConfinedRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.front() == '\\' || path.find('\0') != std::string_view::npos)
        return false;
    // One pass over the characters: the reader checks every request's file name here.
    size_t start = 0;
    // Running to i == size treats the end as a separator, so a trailing component is checked:
    // "a/.." fails when i is 4 and start is 2. "..." passes, since its length is 3.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\')
            continue;
        if (i - start == 2 && path[start] == '.' && path[start + 1] == '.')
            return false;
        start = i + 1;
    }
    return true;
}

bool NormalizeConfinedPath(std::string_view path, std::string& out)
{
    NormalizePathInto(path, out);
    return IsConfinedRelativePath(out);
}

void ResetSearchDirectories() { Directories() = DirectoryState{}; }

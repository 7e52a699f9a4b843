/*
 * Builds and edits file records: the path constructor marks the file as existing and splits the
 * path, and folder text is always stored without leading or trailing slashes.
 */
#include "src/core/file/MFileInfo.h"

MFileInfo::MFileInfo() : modified(CurrentEpochSeconds(), true) {}

MFileInfo::MFileInfo(const std::string& path) : MFileInfo()
{
    exists = true;
    SetPath(path);
}

std::string MFileInfo::TrimSlashes(const std::string& text)
{
    // Empty or all-slash text gives an empty string; "/a/b/" gives "a/b".
    const size_t first = text.find_first_not_of('/');
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of('/');
    return text.substr(first, last - first + 1);
}

void MFileInfo::SetPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
        return;
    }
    name = path.substr(slash + 1);
    // For "/save/data/x.bin" the name is "x.bin" and the folder is "save/data".
    folder = TrimSlashes(path.substr(0, slash));
}

std::string MFileInfo::GetPath() const { return folder + "/" + name; }

MFileInfo MFileInfo::CopyTrimmed() const
{
    MFileInfo copy = *this;
    copy.folder = TrimSlashes(copy.folder);
    return copy;
}

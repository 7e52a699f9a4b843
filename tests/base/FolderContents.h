#pragma once
// What a folder holds, to compare before and after a test's operations: that nothing below it
// changed, appeared or went.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

// Every entry below `root` by its path relative to `root`: a file with its bytes, a folder as "/".
// Links to folders are listed, not entered.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& root)
{
    std::map<std::string, std::string> entries;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string bytes;
        if (entry.is_directory()) {
            bytes = "/";
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        entries[entry.path().lexically_relative(root).string()] = std::move(bytes);
    }
    return entries;
}

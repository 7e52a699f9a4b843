#pragma once
// The native file record: folder, name, size, modification time, MD5 digest and whether the file
// was found. The file services fill it; the FileInfo script class wraps it.

#include <array>
#include <cstdint>
#include <string>

#include "src/core/base/MDateTime.h"

struct MFileInfo {
    MFileInfo();
    // A record marked as existing, stamped with the current time, with its path set.
    explicit MFileInfo(const std::string& path);

    std::string folder; // without leading or trailing "/"
    std::string name;
    int64_t size = 0;
    MDateTime modified; // local time: seconds since 1970 and the local calendar fields
    std::array<uint8_t, 16> md5{};
    bool exists = false;

    // Splits at the last "/" into folder (trimmed of leading and trailing "/") and name.
    void SetPath(const std::string& path);
    // folder + "/" + name.
    std::string GetPath() const;
    void SetFolder(const std::string& text) { folder = TrimSlashes(text); }
    // Stores the time (seconds since 1970) and its local calendar fields.
    void SetTime(int64_t secondsSince1970) { modified = MDateTime(secondsSince1970, true); }
    // A copy whose folder is trimmed of leading and trailing "/".
    MFileInfo CopyTrimmed() const;

    static std::string TrimSlashes(const std::string& text);
};

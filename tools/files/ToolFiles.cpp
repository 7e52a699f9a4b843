#include "tools/files/ToolFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/psb/PSBWriter.h"

namespace fs = std::filesystem;

namespace {

template <class Bytes>
bool ReadWhole(const std::string& path, Bytes* bytes, std::string* error)
{
    const auto fail = [&](const std::string& reason) {
        *error = "cannot read " + ShownInLog(path) + ": " + reason;
        return false;
    };
    int openError = 0;
    struct stat info {};
    const int fd = OpenRegularFileForReading(path.c_str(), openError, info);
    if (fd < 0) {
        if (openError == kNoRegularFile)
            return fail(std::string("it is ") + NonRegularKind(info) + ", not a regular file");
        return fail(std::strerror(openError));
    }
    bytes->clear();
    if (info.st_size > 0)
        bytes->reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int readError = errno;
            close(fd);
            return fail(std::strerror(readError));
        }
        if (got == 0)
            break;
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    close(fd);
    return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

fs::path SameFileKey(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

} // namespace

bool ReadInputFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    return ReadWhole(path, bytes, error);
}

bool ReadInputFile(const std::string& path, std::string* text, std::string* error)
{
    return ReadWhole(path, text, error);
}

bool PrintedHelp(int argc, char** argv, const char* usage, const char* help)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            std::fputs(help, stdout);
            return true;
        }
    }
    return false;
}

bool PathExists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool SameOutputPath(const std::string& a, const std::string& b) { return SameFileKey(a) == SameFileKey(b); }

bool SameExistingFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool LiesBelow(const std::string& path, const std::string& folder)
{
    const fs::path inner = SameFileKey(path);
    const fs::path outer = SameFileKey(folder);
    auto at = inner.begin();
    for (auto part = outer.begin(); part != outer.end(); ++part, ++at) {
        // A trailing "/" of the folder is an empty last part.
        if (part->empty() && std::next(part) == outer.end())
            break;
        if (at == inner.end() || *at != *part)
            return false;
    }
    return at != inner.end();
}

bool WriteOutputs(const std::vector<ToolOutput>& outputs, std::string* error)
{
    std::vector<std::string> temporaries;
    size_t placed = 0;
    const auto fail = [&](const std::string& path, int reason) {
        *error = "cannot write " + ShownInLog(path) + ": " + std::strerror(reason);
        for (size_t i = 0; i < temporaries.size(); ++i)
            unlink(i < placed ? outputs[i].path.c_str() : temporaries[i].c_str());
        return false;
    };
    for (size_t i = 0; i < outputs.size(); ++i) {
        // A name of this run alone, beside the output so that putting it in place is one rename.
        const std::string temporary = outputs[i].path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(i);
        int fd;
        do
            fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return fail(outputs[i].path, errno);
        temporaries.push_back(temporary);
        const bool wrote = WriteAll(fd, outputs[i].bytes);
        const int writeError = errno;
        if (close(fd) != 0 || !wrote)
            return fail(outputs[i].path, wrote ? errno : writeError);
    }
    for (; placed < outputs.size(); ++placed) {
        if (rename(temporaries[placed].c_str(), outputs[placed].path.c_str()) != 0)
            return fail(outputs[placed].path, errno);
    }
    return true;
}

bool DocumentOutput(const PSBWriterValue& root, ToolOutput& output, std::string* error)
{
    PSBWriter writer;
    if (writer.WriteToBytes(&output.bytes, root))
        return true;
    *error = ShownInLog(output.path) + " would be too large for a document";
    return false;
}

#include "tools/files/ToolFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>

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

namespace {

// How one output is written: a regular file (or none yet) is made whole in a temporary file beside
// it and renamed over it; a FIFO or a character device that is there already, and standard output
// named as a device, are written into, as a shell's ">" does, and never replaced by a file of
// their own.
struct Placement {
    std::string place;     // the regular file replaced: the output's path, or the file its link names
    std::string temporary; // beside `place`, once made
    int stream = -1;       // the FIFO, device or descriptor written into
};

// The descriptor of this process that `path` names by one of the system's names for it
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1.
int DescriptorNamed(const std::string& path)
{
    const std::string name = fs::path(path).lexically_normal().string();
    if (name == "/dev/stdout")
        return STDOUT_FILENO;
    if (name == "/dev/stderr")
        return STDERR_FILENO;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(folder) || name.size() == folder.size() || name.size() - folder.size() > 9)
            continue;
        const std::string number = name.substr(folder.size());
        if (number.find_first_not_of("0123456789") == std::string::npos)
            return std::stoi(number);
    }
    return -1;
}

// Decides how `path` is written, opening it when it is a stream. False with `why` set to the end
// of the line that refuses it. A FIFO is opened without waiting: one that no program reads from
// is refused rather than waited on.
bool PlanOutput(const std::string& path, Placement& placement, std::string* why)
{
    // Standard output named by its device name is the descriptor the program was given, whatever
    // it is: a terminal, a pipe, or a file the shell opened (">>" appending to it, other commands
    // of the same redirection writing before and after). Opened again by its name, such a file
    // would be replaced.
    if (const int given = DescriptorNamed(path); given >= 0) {
        const int flags = fcntl(given, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            *why = flags < 0 ? std::strerror(errno) : "it is open for reading only";
            return false;
        }
        placement.stream = fcntl(given, F_DUPFD_CLOEXEC, 3);
        if (placement.stream < 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        const int missing = errno;
        struct stat own {};
        if (missing == ENOENT && lstat(path.c_str(), &own) == 0) {
            *why = "it is a link to nothing; give the file it should name, or remove the link";
            return false;
        }
        if (missing != ENOENT) {
            *why = std::strerror(missing);
            return false;
        }
        placement.place = path; // made new; a missing folder on the way is said when it is made
        return true;
    }
    if (S_ISREG(info.st_mode)) {
        struct stat own {};
        placement.place = path;
        // Through a link, the file it names is replaced and the link stays a link.
        if (lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
            char* named = realpath(path.c_str(), nullptr);
            if (!named) {
                *why = std::strerror(errno);
                return false;
            }
            placement.place = named;
            std::free(named);
        }
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        *why = std::strerror(EISDIR);
        return false;
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        *why = std::string("it is ") + (S_ISBLK(info.st_mode) ? "a block device" : NonRegularKind(info)) +
               "; an output is a regular file, which is replaced, or a FIFO or a character device such as "
               "/dev/null, which is written into";
        return false;
    }
    int fd;
    do
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why =
            errno == ENXIO && S_ISFIFO(info.st_mode) ? "it is a FIFO that no program reads from" : std::strerror(errno);
        return false;
    }
    // Its kind is read again from what was opened, which may have changed since the name was read.
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *why =
            S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) ? std::strerror(errno) : "it changed while it was opened";
        close(fd);
        return false;
    }
    placement.stream = fd;
    return true;
}

} // namespace

bool WriteOutputs(const std::vector<ToolOutput>& outputs, std::string* error)
{
    std::vector<Placement> placements(outputs.size());
    size_t placed = 0;
    const auto release = [&] {
        for (size_t i = 0; i < placements.size(); ++i) {
            if (placements[i].stream >= 0)
                close(placements[i].stream);
            if (!placements[i].temporary.empty())
                unlink(i < placed ? placements[i].place.c_str() : placements[i].temporary.c_str());
        }
    };
    const auto fail = [&](const std::string& path, const std::string& why) {
        *error = "cannot write " + ShownInLog(path) + ": " + why;
        release();
        return false;
    };
    // Every stream is opened before anything is written, so that one refused leaves nothing behind.
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string why;
        if (!PlanOutput(outputs[i].path, placements[i], &why))
            return fail(outputs[i].path, why);
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        Placement& placement = placements[i];
        if (placement.stream >= 0)
            continue;
        // A name of this run alone, beside the output so that putting it in place is one rename.
        const std::string temporary = placement.place + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(i);
        int fd;
        do
            fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return fail(outputs[i].path, std::strerror(errno));
        placement.temporary = temporary;
        const bool wrote = WriteAll(fd, outputs[i].bytes);
        const int writeError = errno;
        if (close(fd) != 0 || !wrote)
            return fail(outputs[i].path, std::strerror(wrote ? errno : writeError));
    }
    // The streams next, before any file is put in place: a reader that went away is a failed write
    // (EPIPE) like a full disk, not the end of the program with the temporary files left behind.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (placements[i].stream >= 0 && !WriteAll(placements[i].stream, outputs[i].bytes)) {
            const int writeError = errno;
            sigaction(SIGPIPE, &previous, nullptr);
            return fail(outputs[i].path, std::strerror(writeError));
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
    for (; placed < outputs.size(); ++placed) {
        const Placement& placement = placements[placed];
        if (placement.stream < 0 && rename(placement.temporary.c_str(), placement.place.c_str()) != 0)
            return fail(outputs[placed].path, std::strerror(errno));
    }
    for (const Placement& placement : placements) {
        if (placement.stream >= 0)
            close(placement.stream);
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

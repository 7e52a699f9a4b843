/*
 * Opens names that must be regular files without blocking on FIFOs or devices. A name is opened
 * with O_NONBLOCK, its kind is checked on the descriptor, and O_NONBLOCK is cleared only on a
 * regular file. OpenRegularFileForReading closes every descriptor it rejects. DescriptorNamed
 * separately recognises names that refer to the process's own descriptors.
 */
#include "src/core/base/MRegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

int KeepRegularFile(int fd, struct stat& info)
{
    // The kind comes from fstat on the open descriptor, so a name replaced after the open cannot
    // change the answer.
    if (fstat(fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return kNoRegularFile;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    return 0;
}

int OpenRegularFileForReading(const char* path, int& error, struct stat& info)
{
    int fd;
    // Retried while a signal interrupts the open, so EINTR never reaches the caller as a failure.
    do
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    error = KeepRegularFile(fd, info);
    if (error != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void CloseRegularFile(int fd)
{
    if (fd >= 0)
        close(fd);
}

const char* NonRegularKind(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISFIFO(info.st_mode))
        return "a FIFO";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "a device";
    return "a file of another kind";
}

int DescriptorNamed(const std::string& path)
{
    // lexically_normal folds "." and ".." parts, so "/dev/fd/../stdout" compares equal to
    // "/dev/stdout".
    const std::string name = std::filesystem::path(path).lexically_normal().string();
    if (name == "/dev/stdout")
        return STDOUT_FILENO;
    if (name == "/dev/stderr")
        return STDERR_FILENO;
    if (name == "/dev/stdin")
        return STDIN_FILENO;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        // The number must have 1 to 9 digits: "/proc/self/fd/12" gives 12, and 999999999 is the
        // largest accepted, which std::stoi can hold in an int.
        if (!name.starts_with(folder) || name.size() == folder.size() || name.size() - folder.size() > 9)
            continue;
        const std::string number = name.substr(folder.size());
        if (number.find_first_not_of("0123456789") == std::string::npos)
            return std::stoi(number);
    }
    return -1;
}

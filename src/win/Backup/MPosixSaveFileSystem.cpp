#include "src/win/Backup/MPosixSaveFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/core/base/MPlatform.h"
#include "src/win/Backup/MSaveFileSystem.h"

namespace {

using ReadStatus = MSaveFileSystem::ReadStatus;

// Why the last failed call of this thread failed (see FailureReason). Loads of the list screen's
// slots and saves may run on different threads. A plain buffer: a thread-local object with a
// destructor registers it at a thread's first use under the C library's loader lock, which a
// module's load elsewhere holds for the whole load. (Reasons are a line: longer ones are cut.)
thread_local char t_failure[256];

// The processor the caller runs on, as an affinity mask (0 when it cannot be told).
uint64_t CallerProcessor()
{
    const int processor = GetSystemInfo().GetCurrentProcessor();
    return processor >= 0 && processor < 64 ? uint64_t{1} << processor : 0;
}

// Notes why a call failed; false, for the caller to return. Never throws.
bool Refused(const char* why) noexcept
{
    std::snprintf(t_failure, sizeof t_failure, "%s", why);
    return false;
}
bool Failed(int error) noexcept { return Refused(std::strerror(error)); }
// A name that could not be removed or replaced: a folder there is said as such.
bool UnlinkFailed(int error) { return error == EISDIR ? Refused(kSaveFolderThere) : Failed(error); }

// An open for reading failed with `error`. No entry at the name is a missing file; a link
// there whose target is gone is not.
ReadStatus OpenFailure(const std::string& path, int error)
{
    if (SaveReadStatusOfError(error) != ReadStatus::kMissing) {
        Failed(error);
        return ReadStatus::kFailed;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        Refused("it is a symbolic link whose target is missing");
        return ReadStatus::kFailed;
    }
    if (SaveReadStatusOfError(errno) == ReadStatus::kMissing) {
        Failed(error);
        return ReadStatus::kMissing;
    }
    Failed(errno);
    return ReadStatus::kFailed;
}

void CloseAll(const std::vector<int>& files)
{
    for (const int file : files)
        ::close(file);
}

} // namespace

MPosixSaveFileSystem::~MPosixSaveFileSystem()
{
    // A save that threw between BeginSync and EndSync leaves its flush running; the last
    // folder flush may still be freeing the files it replaced.
    m_helper.Wait();
    CloseAll(m_replaced);
}

MSaveFileSystem::Handle MPosixSaveFileSystem::Create(const std::string& path)
{
    // Nothing is opened that stands at the name already: a link planted there would take the
    // bytes to a file outside the folder (and the save would report success), and a FIFO
    // would hold the save, and the folder lock with it, until some reader came. Under the
    // folder lock no save of ours has a file of that name in use, so whatever is there goes.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            Refused(kSaveFolderThere);
            return -1;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            UnlinkFailed(errno);
            return -1;
        }
    } else if (errno != ENOENT) {
        Failed(errno);
        return -1;
    }
    BeforeCreateOpens(path);
    // A new file only: what was put at the name meanwhile (another program racing the save) fails
    // the call instead of being written through.
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Failed(errno);
        return -1;
    }
    struct stat made {};
    if (::fstat(fd, &made) != 0 || !S_ISREG(made.st_mode)) {
        ::close(fd);
        Refused("what was made is no regular file");
        return -1;
    }
    // Writes go on as to any regular file, waiting for the storage where it makes them.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        Failed(error);
        return -1;
    }
    return fd;
}

bool MPosixSaveFileSystem::Write(Handle file, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(file, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failed(errno);
        if (n == 0)
            return Failed(ENOSPC); // a regular file takes no bytes only when there is no room
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool MPosixSaveFileSystem::Sync(Handle file) { return ::fsync(file) == 0 || Failed(errno); }

void MPosixSaveFileSystem::BeginSync(Handle file)
{
    m_helper.Wait(); // an earlier flush left without its EndSync, or files being freed
    m_syncError = 0;
    // The flush runs on the caller's processor, which only waits while it runs (for the
    // digest, then for the meta file's own flush): left to itself, the thread often lands on
    // the processor the digest keeps busy, and each wake on the storage's answers waits for
    // the digest's turn to end. No thread to be had: EndSync flushes the file itself.
    m_syncing =
        m_helper.Start([this, file] { m_syncError = ::fsync(file) == 0 ? 0 : errno; }, CallerProcessor()) ? file : -1;
}

bool MPosixSaveFileSystem::EndSync(Handle file)
{
    if (file != m_syncing)
        return Sync(file);
    m_helper.Wait();
    m_syncing = -1;
    return m_syncError == 0 || Failed(m_syncError);
}

bool MPosixSaveFileSystem::Close(Handle file)
{
    // A close interrupted by a signal has still released the descriptor on Linux: never retry.
    return ::close(file) == 0 || Failed(errno);
}

bool MPosixSaveFileSystem::Rename(const std::string& from, const std::string& to)
{
    // A file replaced by a rename is freed when its last descriptor closes, and freeing a
    // large file takes a good part of a millisecond (more where freed blocks are discarded).
    // Holding it open over the rename moves that work off the save, to after the folder flush
    // that follows (see SyncFolder). The file is gone from the folder either way.
    int replaced = ::open(to.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // Room for it first: the rename may be a save's commit, after which nothing may fail.
    if (replaced >= 0) {
        try {
            m_replaced.reserve(m_replaced.size() + 1);
        } catch (const std::bad_alloc&) {
            ::close(replaced);
            replaced = -1;
        }
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        if (replaced >= 0)
            ::close(replaced);
        return UnlinkFailed(error);
    }
    if (replaced >= 0)
        m_replaced.push_back(replaced);
    return true;
}

bool MPosixSaveFileSystem::SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = (fd >= 0 && ::fsync(fd) == 0) || Failed(errno);
    if (fd >= 0)
        ::close(fd);
    // The replaced files are freed on the helper thread once the flush is done, so that the
    // freeing neither delays the flush (blocks freed before it commits are discarded as part
    // of it) nor the caller; the next operation on the folder waits for it (LockFolder).
    if (!m_replaced.empty()) {
        m_helper.Wait();
        m_freeing = std::exchange(m_replaced, {});
        if (!m_helper.Start([this] { CloseAll(std::exchange(m_freeing, {})); }))
            CloseAll(std::exchange(m_freeing, {})); // no thread to be had
    }
    return ok;
}

bool MPosixSaveFileSystem::Unlink(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 || UnlinkFailed(errno);
}

MSaveFileSystem::ReadStatus MPosixSaveFileSystem::Read(const std::string& path, size_t cap, std::vector<uint8_t>* out)
{
    out->clear();
    // Opened without waiting: a FIFO put where a slot file belongs would otherwise hold the
    // load, and the folder lock with it, until some writer came. Only a regular file is read.
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return OpenFailure(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        Failed(error);
        return ReadStatus::kFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        Refused(S_ISDIR(info.st_mode) ? kSaveFolderThere : "it is no regular file (a FIFO, a device or a socket)");
        return ReadStatus::kFailed;
    }
    // The size is a hint only: the file may change while it is read; the cap holds regardless.
    const size_t expected = static_cast<size_t>(info.st_size) < cap ? static_cast<size_t>(info.st_size) : cap;
    try {
        out->resize(expected);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        Failed(ENOMEM);
        return ReadStatus::kNoMemory;
    }
    size_t done = 0;
    int error = 0;
    while (done < expected) {
        const ssize_t n = ::read(fd, out->data() + done, expected - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    out->resize(done);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        out->clear();
        Failed(error);
        return ReadStatus::kFailed;
    }
    return ReadStatus::kOk;
}

MSaveFileSystem::PathStatus MPosixSaveFileSystem::Stat(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return S_ISREG(info.st_mode)   ? PathStatus::kPresent
               : S_ISDIR(info.st_mode) ? PathStatus::kFolder
                                       : PathStatus::kOther;
    if (errno == ENOENT)
        return PathStatus::kMissing;
    Failed(errno);
    return PathStatus::kFailed;
}

int MPosixSaveFileSystem::MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int MPosixSaveFileSystem::CheckFolder(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return ::access(path.c_str(), R_OK | X_OK) == 0 ? 0 : errno;
}

std::string MPosixSaveFileSystem::FailureReason() { return t_failure; }

std::vector<std::string> MPosixSaveFileSystem::ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

MSaveFileSystem::Handle MPosixSaveFileSystem::LockFolder(const std::string& folder) { return Lock(folder, m_lockWait); }

MSaveFileSystem::Handle MPosixSaveFileSystem::TryLockFolder(const std::string& folder)
{
    return Lock(folder, std::chrono::milliseconds(0));
}

MSaveFileSystem::Handle MPosixSaveFileSystem::Lock(const std::string& folder, std::chrono::milliseconds wait)
{
    // The lock is on the folder itself, so no lock file sits among the slots. flock locks
    // belong to the open descriptor: a second open of the folder, in this process or another,
    // waits for the first.
    // The files the last operation replaced are freed first: an operation starts with none
    // of them open.
    m_helper.Wait();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Failed(errno);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        // A file system that has no such locks (some network mounts) refuses them outright:
        // saves there go on unlocked, as they would without this lock, rather than all failing.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fd;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    ::close(fd);
    Refused("another process kept it locked");
    return -1;
}

void MPosixSaveFileSystem::UnlockFolder(Handle lock)
{
    // Files replaced by an operation that did not reach its folder flush.
    CloseAll(std::exchange(m_replaced, {}));
    if (lock < 0)
        return;
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

MSaveFileSystem::ReadStatus SaveReadStatusOfError(int error)
{
    return error == ENOENT || error == ENOTDIR ? MSaveFileSystem::ReadStatus::kMissing
                                               : MSaveFileSystem::ReadStatus::kFailed;
}

MSaveFileSystem& PosixSaveFileSystem()
{
    static MPosixSaveFileSystem fileSystem;
    return fileSystem;
}

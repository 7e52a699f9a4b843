#include "src/win/Disk/MDiskFileReadTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/file/MFileContainer.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/Disk/MContainerCodec.h"

namespace {

// The archive-handle cache: a handle is here only while no read uses it.
struct HandleCache {
    std::mutex mutex;
    MDiskFileReadTask::HandleMap handles;
};

HandleCache& Cache()
{
    static HandleCache cache;
    return cache;
}

std::atomic<uint64_t> g_openCount{0};

constexpr uint64_t kPrefetchThreshold = 64 * 1024;
// The part of a read asked of the kernel ahead (the rest follows the sequential read-ahead), and
// the pieces a read is made in: a large file is given up within one piece once nobody wants it.
constexpr uint64_t kPrefetchWindow = 32u << 20;
constexpr uint64_t kReadPiece = 8u << 20;

// Takes the cached handle of fullPath out of the cache with its map node, which goes back in when
// the read is done: a body read again and again costs no allocation.
int TakeCachedHandle(const std::string& fullPath, MDiskFileReadTask::HandleMap::node_type* node)
{
    std::lock_guard lock(Cache().mutex);
    auto it = Cache().handles.find(fullPath);
    if (it == Cache().handles.end())
        return -1;
    *node = Cache().handles.extract(it);
    return node->mapped();
}

// A regular file opened for reading, or -1; `info` holds the status of what stands at the name
// when it is there but is no regular file (a FIFO, a device, a socket, a folder), and `refused`
// is then true.
int OpenForReading(const std::string& fullPath, bool& refused, struct stat& info)
{
    int error = 0;
    const int fd = OpenRegularFileForReading(fullPath.c_str(), error, info);
    if (fd < 0) {
        // A socket, or a device without its driver, refuses the open itself: its status, read
        // only to name it, tells it from a missing file.
        refused =
            error == kNoRegularFile || (error == ENXIO && stat(fullPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode));
        return -1;
    }
    g_openCount.fetch_add(1);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

} // namespace

MDiskFileReadTask::~MDiskFileReadTask()
{
    StopBatch();
    ReleaseHeldHandle();
    if (m_handle >= 0) {
        close(m_handle);
        std::free(m_buffer);
    }
}

MFileReadTask* CreateDiskFileReadTask() { return new MDiskFileReadTask; }

uint64_t MDiskFileReadTask::GetOpenCount() { return g_openCount.load(); }

void MDiskFileReadTask::ResetHandleCache()
{
    std::lock_guard lock(Cache().mutex);
    for (const auto& [path, fd] : Cache().handles)
        close(fd);
    Cache().handles.clear();
}

// What runs once per request is marked hot, as the base reader's batch is: its code lies together.

// A handle for the request's file: an absolute path is tried once, as it is; a relative one in
// every search directory from the last added to the first. The candidate names are built in the
// task's own text, which keeps its room from one request to the next.
[[gnu::hot]] int MDiskFileReadTask::OpenRequestFile(const std::string& path)
{
    // Reads of many entries of one archive in a row name the same body: the handle held from the
    // last read is the one that name found then, so neither the name check nor the directory walk
    // is made again (the search directories do not change while readers run).
    if (m_heldHandle >= 0 && path == m_heldName) {
        const int fd = m_heldHandle;
        m_heldHandle = -1;
        m_readFromHeld = true;
        return fd;
    }
    m_readFromHeld = false;
    m_refusedKind = nullptr;
    m_refusedFolder = false;
    m_readName.assign(path);
    if (!path.empty() && path.front() == '/') {
        // The system would read the name only up to a zero byte: one holding it names no file.
        if (path.find('\0') != std::string::npos)
            return -1;
        m_fullPath = path;
        return TryCandidate();
    }
    // A relative name never climbs out of the search directories: with a ".." part it is not
    // looked up at all and fails as a missing file.
    if (!IsConfinedRelativePath(path))
        return -1;
    for (size_t i = GetSearchDirectoryCount(); i-- > 0;) {
        const std::string& directory = GetSearchDirectory(i);
        if (directory.empty())
            continue;
        m_fullPath.assign(directory).append(path);
        const int fd = TryCandidate();
        if (fd >= 0) {
            m_refusedKind = nullptr;
            return fd;
        }
        // A FIFO, a socket or a device at the name fails the read: the search does not go on to
        // an earlier directory, so one in the web data folder hides the data file as any file
        // there would. A folder holds no file by that name: the search goes on past it as past a
        // missing file, and the line names it only when no directory has the file.
        if (m_refusedKind != nullptr && !m_refusedFolder)
            return -1;
    }
    return -1;
}

int MDiskFileReadTask::TryCandidate()
{
    if (m_heldHandle >= 0 && m_fullPath == m_heldPath) {
        const int fd = m_heldHandle;
        m_heldHandle = -1;
        m_cachedNode = std::move(m_heldNode);
        return fd;
    }
    m_cachedNode = {};
    int fd = TakeCachedHandle(m_fullPath, &m_cachedNode);
    if (fd >= 0)
        return fd;
    bool refused = false;
    struct stat info {};
    fd = OpenForReading(m_fullPath, refused, info);
    // The first folder met is kept for the line; anything else refused is named instead.
    if (refused && !(S_ISDIR(info.st_mode) && m_refusedKind != nullptr)) {
        m_refusedKind = NonRegularKind(info);
        m_refusedFolder = S_ISDIR(info.st_mode);
        m_refusedPath = m_fullPath;
    }
    return fd;
}

namespace {

bool FileSize(int fd, uint64_t* size)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

// The body of a mounted archive is named with the archive's prefix and the entry asked for: the
// body's own name says nothing of which mount or which read it served.
std::string ArchiveNote(const MFileReadRequest& request)
{
    return request.bounded ? " (the body of the archive mounted as [" + ShownInLog(request.archivePrefix) +
                                 "], read for [" + ShownInLog(request.name) + "])"
                           : std::string();
}

// Every read that fails says why, in one line naming the file.
void SayWhyReadFailed(const MFileReadRequest& request, const std::string& why)
{
    DebugLog(0, "src/win/Disk", __LINE__, "MDiskFileReadTask::ReadRequest", "cannot read file [%s]%s: %s.\n",
             ShownInLog(request.path).c_str(), ArchiveNote(request).c_str(), why.c_str());
}

std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// A range that reaches past the end of its file: a short file, or one cut short since.
std::string AskedPast(uint64_t offset, uint64_t count, uint64_t fileSize)
{
    return Bytes(count) + " from byte " + std::to_string(offset) + " were asked, and it has " + Bytes(fileSize);
}

} // namespace

[[gnu::hot]] void MDiskFileReadTask::ReadRequest(MFileReadRequest& request)
{
    m_handle = -1;
    m_request = &request;
    const int fd = OpenRequestFile(request.path);
    ReleaseHeldHandle(); // this read uses another file, or the held one already
    if (fd < 0 && m_refusedKind != nullptr) {
        DebugLog(0, "src/win/Disk", __LINE__, "MDiskFileReadTask::ReadRequest",
                 "cannot read file [%s]%s: it is %s, not a regular file.\n", ShownInLog(m_refusedPath).c_str(),
                 ArchiveNote(request).c_str(), m_refusedKind);
        return;
    }
    if (fd < 0) {
        DebugLog(0, "src/win/Disk", 152, "MDiskFileReadTask::ReadRequest", "cannot find file [%s]%s.\n",
                 ShownInLog(request.path).c_str(), ArchiveNote(request).c_str());
        return;
    }
    const auto fail = [&](const std::string& why) {
        SayWhyReadFailed(request, why);
        close(fd);
    };
    const auto noSize = [&] { fail(std::string("its size cannot be read (") + std::strerror(errno) + ")"); };

    uint64_t count = 0;
    if (request.bounded) {
        // An archive entry: the resolver already limited the size to the entry.
        if (request.offset > request.boundEnd) {
            fail("it was asked from byte " + std::to_string(request.offset) + ", past the end of its entry at byte " +
                 std::to_string(request.boundEnd));
            return;
        }
        count = request.size;
    } else if (request.size != 0) {
        count = request.size;
    } else {
        // Archive entries know their size; only whole-file reads ask the file for it.
        uint64_t fileSize = 0;
        if (!FileSize(fd, &fileSize)) {
            noSize();
            return;
        }
        if (request.offset > fileSize) {
            fail("it was asked from byte " + std::to_string(request.offset) + ", and it has " + Bytes(fileSize));
            return;
        }
        count = fileSize - request.offset;
    }
    // A stated size is held to the file before its buffer is made: an archive's index states its
    // entries' ranges (up to 4 GiB each), and a damaged one claims more than its body holds. A
    // small read is not asked about (the call would cost as much again as the read): a short file
    // fails it when its bytes are read.
    if ((request.bounded || request.size != 0) && count >= kPrefetchThreshold) {
        uint64_t fileSize = 0;
        if (!FileSize(fd, &fileSize)) {
            noSize();
            return;
        }
        if (request.offset > fileSize || count > fileSize - request.offset) {
            if (request.bounded) {
                const std::string entry =
                    ShownInLog(std::string_view(request.name).substr(request.archivePrefix.size()));
                DebugLog(0, "src/win/Disk", __LINE__, "MDiskFileReadTask::ReadRequest",
                         "damaged archive entry [%s] in [%s]: it ends at byte %llu of its body [%s], which has %llu "
                         "bytes.\n",
                         entry.c_str(), ShownInLog(request.archivePrefix).c_str(),
                         static_cast<unsigned long long>(request.boundEnd), ShownInLog(request.path).c_str(),
                         static_cast<unsigned long long>(fileSize));
                close(fd);
            } else {
                fail(AskedPast(request.offset, count, fileSize));
            }
            return;
        }
    }
    // A read hands out one buffer of at most 4 GiB - 1 bytes (its size is 32-bit).
    if (count > std::numeric_limits<uint32_t>::max()) {
        DebugLog(0, "src/win/Disk", __LINE__, "MDiskFileReadTask::ReadRequest",
                 "cannot read file [%s]: its %llu bytes are more than one read takes (at most %u).\n",
                 ShownInLog(request.path).c_str(), static_cast<unsigned long long>(count),
                 std::numeric_limits<uint32_t>::max());
        close(fd);
        return;
    }
    uint8_t* buffer = MallocForFill(count);
    if (buffer == nullptr) {
        DebugLog(0, "src/win/Disk", __LINE__, "MDiskFileReadTask::ReadRequest",
                 "cannot read file [%s]: no memory for its %llu bytes.\n", ShownInLog(request.path).c_str(),
                 static_cast<unsigned long long>(count));
        close(fd);
        return;
    }
    // The bytes are read in WaitComplete, after the previous file has been handed on; asking the
    // kernel for them now lets the disk work while that file is unpacked and parsed. Small reads
    // skip the extra call: they come from the page cache or the kernel's own read-ahead.
    if (count >= kPrefetchThreshold)
        posix_fadvise(fd, static_cast<off_t>(request.offset), static_cast<off_t>(std::min(count, kPrefetchWindow)),
                      POSIX_FADV_WILLNEED);
    m_handle = fd;
    m_buffer = buffer;
    m_size = static_cast<uint32_t>(count);
    m_offset = request.offset;
    m_keepHandle = request.keepHandle;
}

[[gnu::hot]] bool MDiskFileReadTask::WaitComplete(uint8_t** buffer, uint32_t* size)
{
    *buffer = nullptr;
    *size = 0;
    if (m_handle < 0)
        return false;
    uint64_t done = 0;
    int error = 0;
    while (done < m_size && !ReadAbandoned()) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(m_size - done, kReadPiece));
        PopulateForFill(m_buffer + done, piece);
        const ssize_t got = pread(m_handle, m_buffer + done, piece, static_cast<off_t>(m_offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    if (done < m_size && !ReadAbandoned())
        SayWhyShort(done, error);
    HoldHandle();
    if (done < m_size) {
        // A truncated file or body, or a read given up: its missing bytes are never handed out.
        std::free(m_buffer);
        m_buffer = nullptr;
        return false;
    }
    *buffer = m_buffer;
    *size = m_size;
    m_buffer = nullptr;
    return true;
}

// A read given up says nothing: nobody takes its result.
void MDiskFileReadTask::SayWhyShort(uint64_t done, int error) const
{
    const MFileReadRequest& request = *m_request;
    if (error != 0) {
        SayWhyReadFailed(request, std::string("the system's read failed at byte ") + std::to_string(m_offset + done) +
                                      " (" + std::strerror(error) + ")");
        return;
    }
    uint64_t fileSize = 0;
    const bool sized = FileSize(m_handle, &fileSize);
    if (!request.bounded && request.size == 0) {
        // The whole file was asked: it had m_size bytes from m_offset when its read began.
        SayWhyReadFailed(request, "it was cut short while it was read: it ended at byte " +
                                      std::to_string(m_offset + done) + " of the " + std::to_string(m_offset + m_size) +
                                      " it had when its read began" +
                                      (sized ? " (it has " + Bytes(fileSize) + " now)" : std::string()));
        return;
    }
    SayWhyReadFailed(request, AskedPast(m_offset, m_size, sized ? fileSize : m_offset + done));
}

[[gnu::hot]] void MDiskFileReadTask::HoldHandle()
{
    const int fd = m_handle;
    m_handle = -1;
    if (m_readFromHeld) {
        // The held body itself: it stays held with its names and its cache node.
        if (m_keepHandle) {
            m_heldHandle = fd;
            return;
        }
        m_heldNode = {};
        close(fd);
        return;
    }
    if (!m_keepHandle) {
        m_cachedNode = {};
        close(fd);
        return;
    }
    m_heldHandle = fd;
    m_heldPath.swap(m_fullPath); // all keep their room
    m_heldName.swap(m_readName);
    m_heldNode = std::move(m_cachedNode);
}

[[gnu::hot]] void MDiskFileReadTask::ReleaseHeldHandle()
{
    if (m_heldHandle < 0)
        return;
    const int fd = m_heldHandle;
    m_heldHandle = -1;
    {
        std::lock_guard lock(Cache().mutex);
        // When another reader's handle for the same file arrived meanwhile, that one stays.
        if (m_heldNode) {
            m_heldNode.mapped() = fd;
            if (Cache().handles.insert(std::move(m_heldNode)).inserted)
                return;
        } else if (Cache().handles.emplace(m_heldPath, fd).second) {
            return;
        }
    }
    m_heldNode = {};
    close(fd);
}

void MDiskFileReadTask::EndBatch() { ReleaseHeldHandle(); }

bool MDiskFileReadTask::IsContainer(const uint8_t* bytes, uint32_t size) { return IsContainerBytes(bytes, size); }

int MDiskFileReadTask::Unpack(const uint8_t* bytes, uint32_t size, uint8_t** out, uint32_t* outSize, uint32_t requestId)
{
    (void)requestId;
    size_t produced = 0;
    const int rc = UnpackContainer(bytes, size, out, &produced, [this] { return ReadAbandoned(); });
    *outSize = static_cast<uint32_t>(produced);
    return rc;
}

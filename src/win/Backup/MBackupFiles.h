#pragma once
// The slot files on disk, written so that a save never loses the slot's previous record.
//
// A save writes "data….bin.new" (and "meta….bin.new"), flushes both, renames the data file into
// place, then the meta file, and flushes the folder once for both renames. The data rename is the
// commit point: before it the old pair is untouched; after it the new data is in place. A save that
// cannot replace a name (a folder stands there) fails before the commit, so that a save reporting
// failure has replaced nothing. Since two renames are not one atomic step, every load, save and
// delete of a slot (and the manager's init, for the whole folder) first settles what a crash may
// have left: a "meta….new" that is a valid meta document whose digest matches the current data file
// belonged to a committed save and is renamed into place (roll forward); one that is known not to
// match is removed with "data….new" (roll back). Until the folder flush, the storage may hold
// either rename without the other: a "data….new" waiting with no "meta….new" whose bytes the meta
// file in place describes belongs to the save whose meta rename landed first, and is renamed into
// place too. Both new files are flushed before either rename, so whichever renames a crash keeps,
// the slot loads as the old save or the new one. When a file call fails while settling (too many
// open files, an input/output error), whether the waiting files belong with the data cannot be
// told: every file is left as it is, the slot is not used this time, and the next access tries
// again. No save makes anything but regular files: a link, FIFO or the like at a ".new" name is
// removed, and a folder there is left alone and holds nothing of a save.
//
// All of this runs under the folder's advisory lock (MSaveFolderLock), so that two processes
// saving the same slot never write the same ".new" files at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/core/task/MBgTask.h"
#include "src/win/ArchDependCrypt/ArchDependCrypt.h"
#include "src/win/Backup/MSaveFileSystem.h"

// The members of a meta document, read with their kinds checked.
struct MSaveMeta {
    int32_t fileVersion = 0;
    int64_t timeStamp = 0;
    int32_t fileSize = 0;
    int32_t originalSize = 0; // 0 when the stored value is not an integer
    int32_t cryptMagic = 0;
    uint8_t digest[16] = {};
};

// The members of a meta document that do not follow from the data file image.
struct MSaveMetaFields {
    uint32_t originalSize = 0;
    int32_t cryptMagic = 0;
    int64_t timeStamp = 0;
};
// Builds the meta document of a data file image of `imageSize` bytes with the given digest.
std::vector<uint8_t> BuildSaveMeta(const uint8_t digest[16], uint32_t imageSize, const MSaveMetaFields& fields);
// Parses a meta document: nothing when it is empty or longer than kSaveMetaReadCap, is no valid
// document, lacks a member, holds one of the wrong kind, or its digest is shorter than 16 bytes.
// `why`, when given, then says what is wrong, as said of the file ("is empty", "has no \"Digest\"
// member"), for the line that names it.
std::optional<MSaveMeta> ParseSaveMeta(const std::vector<uint8_t>& bytes, std::string* why = nullptr);
// "1 byte", "N bytes": a size in a log line.
std::string SaveByteCount(int64_t count);

// The file call that failed a save or the settling of a slot: what it did, to which file, and
// why, for the log line that tells a player or a game's maker what to mend.
struct MSaveFileFailure {
    const char* action = "";
    std::string path;
    std::string reason; // the file system's reason (MSaveFileSystem::FailureReason)
    // "cannot <action> <path>: <reason>"
    std::string Text() const;
};

enum class MSlotWriteResult {
    kDone,
    kFailedOldKept,    // a step before the commit failed: the old files are as they were
    kFailedAfterCommit // the new data is in place; what is left is settled at the next access
};

// The digest of a data file image, taken on a thread of its own for a large image so that it
// runs while the image is made, written and flushed: the thread digests the bytes made so far and
// waits for more. The bytes made must stay unchanged until Wait returns or the object is gone (the
// destructor stops the digest).
class MSaveImageDigest {
public:
    // Below this the digest takes less time than handing it to a thread.
    static constexpr size_t kThreadFrom = 64 * 1024;

    // The first `made` bytes of the image are made.
    MSaveImageDigest(const uint8_t* image, size_t size, size_t made);
    ~MSaveImageDigest();
    MSaveImageDigest(const MSaveImageDigest&) = delete;
    MSaveImageDigest& operator=(const MSaveImageDigest&) = delete;

    // Whether this is the digest of the `size` bytes at `image`.
    bool Covers(const uint8_t* image, size_t size) const { return image == m_image && size == m_size; }
    // Whether the digest runs on its thread (else Wait takes it all at once).
    bool Threaded() const { return m_threaded; }
    // The image's bytes up to `made` are made.
    void Advance(size_t made);
    // Advance, and until the thread is up and takes the digest over, the caller digests the bytes
    // itself, so that the digest starts with the first bytes made. For a caller whose own next
    // step is not what the save waits for.
    void AdvanceAndDigest(size_t made);
    // The digest, once every byte of the image is made; once only.
    const uint8_t* Wait();

private:
    static constexpr size_t kStopped = SIZE_MAX;
    static constexpr uint32_t kIdleLooks = 2000;
    // The digest takes in at most this much at a time, so that it can tell the caller in time
    // that its end is near.
    static constexpr size_t kPiece = 32 * 1024;
    // About a fifth of a millisecond of digest: more than waking a sleeping thread takes.
    static constexpr size_t kNearEnd = 128 * 1024;
    // How long the caller looks for the end without sleeping before it waits on the thread.
    static constexpr auto kEndLooks = std::chrono::milliseconds(1);
    // The most the caller digests at a time before the thread is up: what the thread may have
    // to wait for when it takes the digest over.
    static constexpr size_t kCallerPiece = 16 * 1024;
    // Who takes the digest on: the caller until the thread takes it over.
    enum Owner : uint8_t { kNobody, kCaller, kThread };

    // Waits until the thread has run the digest, once every byte is made.
    void AwaitRun();
    void Run();

    const uint8_t* m_image;
    size_t m_size;
    std::atomic<size_t> m_made;
    std::atomic<uint8_t> m_owner{kNobody}; // kCaller while the caller digests a piece
    std::atomic<bool> m_takeOver{false};   // the thread is up: the caller digests no more
    MCrypt::MD5Stream m_stream;
    size_t m_digested = 0;               // by the caller, before the thread took over
    std::atomic<bool> m_nearEnd{false};  // the digest has at most kNearEnd bytes left
    std::atomic<bool> m_finished{false}; // the digest is in m_digest (or failed)
    uint8_t m_digest[16] = {};
    bool m_threadDigested = false;
    bool m_threaded = false; // Run was handed to the digest thread and has not been waited for
};

// Writes the slot's data file and, when `meta` is given, its meta file of those members (see
// above). The digest of a large data file is taken on a thread of its own while the data file is
// written and flushed; `data` must not change until the call returns. `running`, when given, is a
// digest already running over the image: it serves when it covers the image. `failure`, when
// given, says which call failed the save. `kept`, when given, is the write the game's end finishes:
// the commit runs through it (MKeptWrite::Commit), and an end that loses it keeps the old files.
MSlotWriteResult WriteSlotFiles(MSaveFileSystem& files, const std::string& folder, const std::string& dataPath,
                                const uint8_t* data, size_t dataSize, const std::string& metaPath,
                                const MSaveMetaFields* meta, MSaveImageDigest* running = nullptr,
                                MSaveFileFailure* failure = nullptr, MKeptWrite* kept = nullptr);
// Settles the ".new" files of one slot, under the folder lock; false when a file call failed (one
// line says which, and `failure`, when given, holds it): the slot must not be read or written now.
[[nodiscard]] bool RecoverSlotFiles(MSaveFileSystem& files, const std::string& folder, const std::string& dataPath,
                                    const std::string& metaPath, MSaveFileFailure* failure = nullptr);
// Settles every slot of the folder that has ".new" files, under the folder lock; a slot that
// cannot be settled now is left, without a line, for its next access, which tries again and says
// why it cannot.
void RecoverSaveFolder(MSaveFileSystem& files, const std::string& folder);

// The folder's advisory lock for the life of one operation on its slot files. The first lock of a
// process that cannot be had is said in one line; the next are not, until one is had again.
//
// The save worker's queue waits for the lock once: when another process has kept the folder past
// the wait (a second copy of the game that hangs, a backup tool), the operations that were asked for
// before that wait ran out do not wait again: each tries the lock once and, while it is still held,
// fails at once with the same reason. An operation asked for after it waits as the first did. So
// the game's end, which writes the saves waiting one after another, waits for a held folder once,
// not once for each save.
class MSaveFolderLock {
public:
    // `askedAt`: when the operation was asked for.
    MSaveFolderLock(MSaveFileSystem& files, const std::string& folder,
                    std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now());
    ~MSaveFolderLock();
    MSaveFolderLock(const MSaveFolderLock&) = delete;
    MSaveFolderLock& operator=(const MSaveFolderLock&) = delete;
    // False when the lock could not be had (another process kept it past the wait): the operation
    // must not touch the slot files.
    bool Held() const { return m_lock >= 0; }
    // Why it is not held.
    const MSaveFileFailure& Failure() const { return m_failure; }

private:
    MSaveFileSystem& m_files;
    MSaveFileSystem::Handle m_lock;
    MSaveFileFailure m_failure;
};

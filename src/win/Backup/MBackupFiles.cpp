#include "src/win/Backup/MBackupFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MPlatform.h"
#include "src/win/ArchDependCrypt/ArchDependCrypt.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/win/Backup/MBackupSegment.h"
#include "src/win/Backup/MStandbyThread.h"

namespace {

const char kNewSuffix[] = ".new";

// A 32-bit integer member of a meta document; empty, or what is wrong with it (absent, no
// integer, out of range), as said of the meta file.
std::string ReadInt32(const PSBValueRef& root, const char* key, int32_t* out)
{
    PSBValueRef value;
    if (!root.FindKey(key, &value))
        return std::string("has no \"") + key + "\" member";
    if (value.Kind() != kPSBKindInt)
        return std::string("has a \"") + key + "\" member that is no integer";
    const int64_t wide = value.ToInt64();
    if (wide < INT32_MIN || wide > INT32_MAX)
        return std::string("has a \"") + key + "\" member beyond 32 bits";
    *out = static_cast<int32_t>(wide);
    return {};
}

// What a meta file says about a data file.
enum class MetaMatch {
    kMatches, // it describes the data file
    kDiffers, // it does not (or there is no data file)
    kUnknown, // a read failed: it cannot be told
};

// Notes the file call that failed in `failure`; false.
bool Failed(MSaveFileSystem& files, MSaveFileFailure* failure, const char* action, const std::string& path)
{
    *failure = {action, path, files.FailureReason()};
    return false;
}

// What the meta file `metaPath` says about the data file `dataPath`. For a waiting meta file and
// the data file in place: whether the save it belongs to was committed. A read that failed is
// noted in `failure`.
MetaMatch MetaDescribesData(MSaveFileSystem& files, const std::string& metaPath, const std::string& dataPath,
                            MSaveFileFailure* failure)
{
    // The file was there a moment ago, under the lock: not reading it now is a failure.
    std::vector<uint8_t> bytes;
    if (files.Read(metaPath, kSaveMetaReadCap + 1, &bytes) != MSaveFileSystem::ReadStatus::kOk) {
        Failed(files, failure, "read", metaPath);
        return MetaMatch::kUnknown;
    }
    // A save writes and flushes its whole meta file before it commits, so a meta file that is
    // torn or no meta document at all was left by a save cut off before its commit.
    const std::optional<MSaveMeta> meta = ParseSaveMeta(bytes);
    if (!meta || meta->fileSize < 0)
        return MetaMatch::kDiffers;
    std::vector<uint8_t> data;
    const size_t expected = static_cast<size_t>(meta->fileSize);
    const MSaveFileSystem::ReadStatus status = files.Read(dataPath, expected + 1, &data);
    if (status == MSaveFileSystem::ReadStatus::kMissing)
        return MetaMatch::kDiffers;
    if (status != MSaveFileSystem::ReadStatus::kOk) {
        Failed(files, failure, "read", dataPath);
        return MetaMatch::kUnknown;
    }
    if (data.size() != expected)
        return MetaMatch::kDiffers;
    uint8_t digest[16];
    MCrypt::MD5Digest(data.data(), data.size(), digest);
    return std::memcmp(digest, meta->digest, sizeof digest) == 0 ? MetaMatch::kMatches : MetaMatch::kDiffers;
}

// The thread that digests large data file images, kept ready between saves.
MStandbyThread& DigestThread()
{
    static MStandbyThread thread;
    return thread;
}

// A ".new" file of a save being written. Unless kept, it is closed and removed when the save
// gives up on it.
class NewFile {
public:
    NewFile(MSaveFileSystem& files, std::string path)
        : m_files(files),
          m_path(std::move(path)),
          m_handle(files.Create(m_path)),
          m_created(m_handle >= 0)
    {}
    ~NewFile()
    {
        if (m_handle >= 0)
            m_files.Close(m_handle);
        if (m_created && !m_kept)
            m_files.Unlink(m_path);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool Created() const { return m_created; }
    MSaveFileSystem::Handle Handle() const { return m_handle; }
    const std::string& Path() const { return m_path; }
    // Closes the file (the handle is gone either way); false when closing reported an error.
    bool Close()
    {
        const bool closed = m_files.Close(m_handle);
        m_handle = -1;
        return closed;
    }
    // The file stays whatever happens next (it was renamed, or belongs to a committed save).
    void Keep() { m_kept = true; }

private:
    MSaveFileSystem& m_files;
    std::string m_path;
    MSaveFileSystem::Handle m_handle;
    bool m_created;
    bool m_kept = false;
};

// A name a save makes (".new") holding what no save makes. A link, a FIFO or the like is removed:
// read, it would give another file's bytes or none, and renamed into place it would become the
// slot's file. A folder cannot be removed without what it holds: it is left, and holds nothing of
// a save (a save fails at it, naming it). False when the removal failed.
bool SetAsideForeign(MSaveFileSystem& files, const std::string& path, MSaveFileSystem::PathStatus* status,
                     MSaveFileFailure* failure)
{
    using PathStatus = MSaveFileSystem::PathStatus;
    if (*status == PathStatus::kOther) {
        if (!files.Unlink(path))
            return Failed(files, failure, "remove", path);
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "backup: removed %s, which no save makes (a link, a FIFO or the like)\n", ShownInLog(path).c_str());
    }
    if (*status == PathStatus::kOther || *status == PathStatus::kFolder)
        *status = PathStatus::kMissing;
    return true;
}

// Whether a rename may replace what stands at `path`: false, with the reason in `failure`, for a
// folder (no rename replaces one) and for a name whose state cannot be told.
bool CanReplace(MSaveFileSystem& files, const std::string& path, MSaveFileFailure* failure)
{
    switch (files.Stat(path)) {
    case MSaveFileSystem::PathStatus::kFailed: return Failed(files, failure, "look at", path);
    case MSaveFileSystem::PathStatus::kFolder: *failure = {"replace", path, kSaveFolderThere}; return false;
    default: return true;
    }
}

// Settles the slot's waiting files (see RecoverSlotFiles); false, with the failed call in
// `failure`, when a file call failed.
bool SettleSlotFiles(MSaveFileSystem& files, const std::string& folder, const std::string& dataPath,
                     const std::string& metaPath, MSaveFileFailure* failure)
{
    using PathStatus = MSaveFileSystem::PathStatus;
    const std::string dataNew = dataPath + kNewSuffix;
    const std::string metaNew = metaPath + kNewSuffix;
    PathStatus metaNewStatus = files.Stat(metaNew);
    const std::string metaNewFailure = files.FailureReason();
    PathStatus dataNewStatus = files.Stat(dataNew);
    if (metaNewStatus == PathStatus::kFailed) {
        *failure = {"look at", metaNew, metaNewFailure};
        return false;
    }
    if (dataNewStatus == PathStatus::kFailed)
        return Failed(files, failure, "look at", dataNew);
    if (!SetAsideForeign(files, metaNew, &metaNewStatus, failure) ||
        !SetAsideForeign(files, dataNew, &dataNewStatus, failure))
        return false;
    if (metaNewStatus == PathStatus::kPresent) {
        const MetaMatch match = MetaDescribesData(files, metaNew, dataPath, failure);
        if (match == MetaMatch::kUnknown)
            return false;
        if (match == MetaMatch::kMatches) {
            if (!files.Rename(metaNew, metaPath))
                return Failed(files, failure, "replace", metaPath);
            DebugLog(0, __FILE__, __LINE__, __func__, "backup: completed an interrupted save of %s\n",
                     ShownInLog(metaPath).c_str());
            // A data file still waiting is no part of the committed save, whose data is in place.
            if (dataNewStatus == PathStatus::kPresent && !files.Unlink(dataNew))
                return Failed(files, failure, "remove", dataNew);
            return files.SyncFolder(folder) || Failed(files, failure, "flush the folder", folder);
        }
    }
    if (metaNewStatus == PathStatus::kMissing && dataNewStatus == PathStatus::kMissing)
        return true;
    if (metaNewStatus == PathStatus::kMissing) {
        // The meta rename may have reached the storage without the data rename before it (the
        // folder flush after both orders them): the meta file in place then describes the waiting
        // data file, and the save was committed in all but that rename. Any other meta file in
        // place describes the committed data, or data whose bytes the waiting file repeats.
        const PathStatus metaStatus = files.Stat(metaPath);
        if (metaStatus == PathStatus::kFailed)
            return Failed(files, failure, "look at", metaPath);
        if (metaStatus != PathStatus::kMissing) {
            const MetaMatch match = MetaDescribesData(files, metaPath, dataNew, failure);
            if (match == MetaMatch::kUnknown)
                return false;
            if (match == MetaMatch::kMatches) {
                if (!files.Rename(dataNew, dataPath))
                    return Failed(files, failure, "replace", dataPath);
                DebugLog(0, __FILE__, __LINE__, __func__, "backup: completed an interrupted save of %s\n",
                         ShownInLog(dataPath).c_str());
                return files.SyncFolder(folder) || Failed(files, failure, "flush the folder", folder);
            }
        }
    }
    // Roll back: nothing waiting belongs with the committed data.
    DebugLog(0, __FILE__, __LINE__, __func__, "backup: removed an unfinished save of %s\n",
             ShownInLog(dataPath).c_str());
    if (metaNewStatus == PathStatus::kPresent && !files.Unlink(metaNew))
        return Failed(files, failure, "remove", metaNew);
    if (dataNewStatus == PathStatus::kPresent && !files.Unlink(dataNew))
        return Failed(files, failure, "remove", dataNew);
    return files.SyncFolder(folder) || Failed(files, failure, "flush the folder", folder);
}

// Set while the folder lock cannot be had, once that was said (see MSaveFolderLock).
std::atomic<bool> g_lockMissSaid{false};

// The folder whose lock a wait did not get, and when that wait ran out (see MSaveFolderLock);
// none while every lock asked for was had.
struct HeldPastTheWait {
    std::mutex mutex;
    std::string folder;
    std::chrono::steady_clock::time_point since;
    bool known = false;
};

HeldPastTheWait& HeldFolder()
{
    static HeldPastTheWait held;
    return held;
}

// Whether an operation on `folder` asked for at `askedAt` was asked for before a wait for its lock
// ran out (it was waiting behind that one).
bool AskedBeforeAWaitRanOut(const std::string& folder, std::chrono::steady_clock::time_point askedAt)
{
    HeldPastTheWait& held = HeldFolder();
    std::lock_guard lock(held.mutex);
    return held.known && askedAt < held.since && held.folder == folder;
}

// A lock was had (`had`), or a wait for it ran out now: said for the operations asked for before.
void NoteTheFolderLock(const std::string& folder, bool had) noexcept
{
    HeldPastTheWait& held = HeldFolder();
    std::lock_guard lock(held.mutex);
    if (had) {
        held.known = false;
        return;
    }
    try {
        held.folder = folder;
        held.since = std::chrono::steady_clock::now();
        held.known = true;
    } catch (const std::bad_alloc&) {
        held.known = false; // the operations behind wait as this one did
    }
}

} // namespace

MSaveImageDigest::MSaveImageDigest(const uint8_t* image, size_t size, size_t made)
    : m_image(image),
      m_size(size),
      m_made(made)
{
    if (size < kThreadFrom)
        return;
    // A thread often waits on the processor of the thread that woke it, which is busy making the
    // image until the end: the digest then runs after it instead of beside it.
    uint64_t others = 0;
    MSystemInfo& system = GetSystemInfo();
    const int processor = system.GetCurrentProcessor();
    if (processor >= 0 && processor < 64)
        others = system.GetProcessAffinityMask() & ~(uint64_t{1} << processor);
    // When the thread is busy with another save's digest (or cannot be had), Wait digests the
    // whole image instead.
    m_threaded = DigestThread().Start([this] { Run(); }, others);
}

MSaveImageDigest::~MSaveImageDigest()
{
    if (!m_threaded)
        return;
    m_made.store(kStopped, std::memory_order_release);
    m_made.notify_one();
    DigestThread().Wait();
}

void MSaveImageDigest::Advance(size_t made)
{
    // Only the maker stores, and the bytes made only grow.
    if (made <= m_made.load(std::memory_order_relaxed))
        return;
    m_made.store(made, std::memory_order_release);
    m_made.notify_one();
}

void MSaveImageDigest::AdvanceAndDigest(size_t made)
{
    Advance(made);
    // Waking the thread takes about a tenth of a millisecond on a virtual machine: the digest of
    // the bytes made meanwhile would otherwise wait for it.
    while (m_threaded && m_digested < made && !m_takeOver.load(std::memory_order_relaxed)) {
        uint8_t nobody = kNobody;
        if (!m_owner.compare_exchange_strong(nobody, kCaller, std::memory_order_acquire))
            return; // the thread has taken over
        const size_t end = std::min(made, m_digested + kCallerPiece);
        m_stream.Update(m_image + m_digested, end - m_digested);
        m_digested = end;
        m_owner.store(kNobody, std::memory_order_release);
    }
}

const uint8_t* MSaveImageDigest::Wait()
{
    if (m_threaded) {
        m_threaded = false;
        AwaitRun();
        if (m_threadDigested)
            return m_digest;
    }
    MCrypt::MD5Digest(m_image, m_size, m_digest);
    return m_digest;
}

void MSaveImageDigest::AwaitRun()
{
    // The caller sleeps until the digest is near its end, then looks for the end without
    // sleeping: a thread woken from a sleep when the digest ends (an idle processor of a virtual
    // machine is slow to come back) would start the meta file a tenth of a millisecond late.
    m_nearEnd.wait(false, std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + kEndLooks;
    while (!m_finished.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            DigestThread().Wait();
            return;
        }
        std::this_thread::yield();
    }
    // Run touches nothing of this object after saying it has finished: the object may go.
}

void MSaveImageDigest::Run()
{
    // The caller may be digesting a piece: it is done within a few microseconds, and takes on no
    // other.
    m_takeOver.store(true, std::memory_order_relaxed);
    for (uint8_t nobody = kNobody; !m_owner.compare_exchange_weak(nobody, kThread, std::memory_order_acquire);
         nobody = kNobody)
        std::this_thread::yield();
    size_t done = m_digested;
    uint32_t idle = 0;
    bool near = false;
    const auto sayNearEnd = [this, &near] {
        near = true;
        m_nearEnd.store(true, std::memory_order_release);
        m_nearEnd.notify_one();
    };
    while (done < m_size) {
        if (!near && m_size - done <= kNearEnd)
            sayNearEnd();
        const size_t made = m_made.load(std::memory_order_acquire);
        if (made == kStopped)
            return;
        if (made == done) {
            // The next piece comes within a fraction of a millisecond: waking from a sleep can
            // take longer than that (an idle processor of a virtual machine is slow to come
            // back), so the thread looks again for a while before it sleeps.
            if (++idle < kIdleLooks)
                std::this_thread::yield();
            else
                m_made.wait(done, std::memory_order_acquire);
            continue;
        }
        idle = 0;
        const size_t end = std::min(made, done + kPiece);
        m_stream.Update(m_image + done, end - done);
        done = end;
    }
    if (!near)
        sayNearEnd(); // the caller digested it all
    m_threadDigested = m_stream.Final(m_digest);
    m_finished.store(true, std::memory_order_release);
}

std::vector<uint8_t> BuildSaveMeta(const uint8_t digest[16], uint32_t imageSize, const MSaveMetaFields& fields)
{
    PSBWriterValue root;
    root.Member("FileVersion").SetInt(kSaveMetaFileVersion);
    root.Member("TimeStamp").SetLong(fields.timeStamp);
    root.Member("FileSize").SetInt(static_cast<int32_t>(imageSize));
    root.Member("OriginalSize").SetInt(static_cast<int32_t>(fields.originalSize));
    root.Member("CryptMagic").SetInt(fields.cryptMagic);
    root.Member("Digest").SetBlob16(digest);
    std::vector<uint8_t> bytes;
    PSBWriter().WriteToBytes(&bytes, root);
    return bytes;
}

std::string SaveByteCount(int64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::optional<MSaveMeta> ParseSaveMeta(const std::vector<uint8_t>& bytes, std::string* why)
{
    std::string unused;
    if (!why)
        why = &unused;
    const auto refused = [why](std::string text) {
        *why = std::move(text);
        return std::nullopt;
    };
    if (bytes.empty())
        return refused("is empty");
    if (bytes.size() > kSaveMetaReadCap)
        return refused("is more than " + SaveByteCount(kSaveMetaReadCap) + ", longer than any meta file");
    // Meta files are written with the shorter header: a file shorter than that holds no meta file.
    if (bytes.size() < PSBWriter::kHeaderLength)
        return refused("is " + SaveByteCount(bytes.size()) + ", shorter than its header (" +
                       SaveByteCount(PSBWriter::kHeaderLength) + ")");
    // The document is checked whole before any member is read, so a damaged or edited meta file
    // can only be refused, never read past its end or abort the program through a lookup.
    std::string error;
    const std::unique_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
    if (!document)
        return refused("is no valid document (" + error + ")");
    const PSBValueRef root = document->Root();
    if (root.Kind() != kPSBKindObject)
        return refused("has no object at its root");
    MSaveMeta meta;
    PSBValueRef value;
    if (!root.FindKey("TimeStamp", &value))
        return refused("has no \"TimeStamp\" member");
    if (value.Kind() != kPSBKindInt)
        return refused("has a \"TimeStamp\" member that is no integer");
    meta.timeStamp = value.ToInt64();
    if (!root.FindKey("Digest", &value))
        return refused("has no \"Digest\" member");
    if (value.Kind() != kPSBKindResource)
        return refused("has a \"Digest\" member that is no resource");
    if (value.ResourceSize() < 16 || !value.ResourceData())
        return refused("has a \"Digest\" of " + SaveByteCount(value.ResourceSize()) +
                       ", shorter than an MD5 digest (16 bytes)");
    std::memcpy(meta.digest, value.ResourceData(), 16);
    for (const auto& [key, field] :
         {std::pair{"FileVersion", &meta.fileVersion}, std::pair{"CryptMagic", &meta.cryptMagic},
          std::pair{"FileSize", &meta.fileSize}}) {
        if (std::string wrong = ReadInt32(root, key, field); !wrong.empty())
            return refused(std::move(wrong));
    }
    if (!root.FindKey("OriginalSize", &value))
        return refused("has no \"OriginalSize\" member");
    if (!ReadInt32(root, "OriginalSize", &meta.originalSize).empty())
        meta.originalSize = value.Kind() == kPSBKindInt ? -1 : 0; // an integer out of range never matches
    return meta;
}

std::string MSaveFileFailure::Text() const { return std::string("cannot ") + action + " " + path + ": " + reason; }

MSlotWriteResult WriteSlotFiles(MSaveFileSystem& files, const std::string& folder, const std::string& dataPath,
                                const uint8_t* data, size_t dataSize, const std::string& metaPath,
                                const MSaveMetaFields* meta, MSaveImageDigest* running, MSaveFileFailure* failure,
                                MKeptWrite* kept)
{
    MSaveFileFailure unused;
    if (!failure)
        failure = &unused;
    // Without its digest library the meta file cannot be made: the save fails before it touches a
    // file (the engine started the library at its start; a tool or test starts it here).
    if (meta && !MCrypt::StartCryptoLibrary()) {
        failure->action = "digest";
        failure->path = dataPath;
        failure->reason = std::string("the MD5 digest cannot start: the crypto library could not start: ") +
                          MCrypt::CryptoLibraryFailure();
        return MSlotWriteResult::kFailedOldKept;
    }
    // A digest already running over this very image is used, not taken again.
    std::optional<MSaveImageDigest> own;
    MSaveImageDigest* digest = nullptr;
    if (meta && running && running->Covers(data, dataSize)) {
        digest = running;
    } else if (meta) {
        own.emplace(data, dataSize, dataSize);
        digest = &*own;
    }
    // Notes the call that failed the save.
    const auto failedAt = [&](const char* action, const std::string& path,
                              MSlotWriteResult result = MSlotWriteResult::kFailedOldKept) {
        Failed(files, failure, action, path);
        return result;
    };
    NewFile dataFile(files, dataPath + kNewSuffix);
    if (!dataFile.Created())
        return failedAt("create", dataFile.Path());
    // The meta file is made now, so that the folder entries of both new files reach the storage
    // with the data file's flush and the meta file's own flush has less to wait for.
    std::optional<NewFile> metaFile;
    if (meta) {
        metaFile.emplace(files, metaPath + kNewSuffix);
        if (!metaFile->Created())
            return failedAt("create", metaFile->Path());
    }
    if (!files.Write(dataFile.Handle(), data, dataSize))
        return failedAt("write", dataFile.Path());
    // The data file is flushed while the digest is finished and the meta file written and flushed,
    // so that the waits on the storage overlap the digest and each other.
    files.BeginSync(dataFile.Handle());
    bool synced = true;
    if (meta) {
        const std::vector<uint8_t> document = BuildSaveMeta(digest->Wait(), static_cast<uint32_t>(dataSize), *meta);
        if (!files.Write(metaFile->Handle(), document.data(), document.size()))
            synced = Failed(files, failure, "write", metaFile->Path());
        else if (!files.Sync(metaFile->Handle()))
            synced = Failed(files, failure, "flush", metaFile->Path());
    }
    if (!files.EndSync(dataFile.Handle()) && synced)
        synced = Failed(files, failure, "flush", dataFile.Path());
    if (!synced)
        return MSlotWriteResult::kFailedOldKept;
    if (!dataFile.Close())
        return failedAt("close", dataFile.Path());
    if (metaFile && !metaFile->Close())
        return failedAt("close", metaFile->Path());
    // A rename that fails after the commit leaves the new data in place under a save that
    // reports failure, so what stands at every name the commit replaces is looked at first: a
    // folder there fails the save while nothing is replaced yet. This is no lock against another
    // program that puts a folder there after the look; the meta rename then fails after the
    // commit, and the slot settles once the folder is gone.
    if (!CanReplace(files, dataPath, failure) || (metaFile && !CanReplace(files, metaPath, failure)))
        return MSlotWriteResult::kFailedOldKept;
    // The commit, unless the game's end has left this save unwritten (and said so).
    MKeptWrite::Commit commit(kept);
    if (!commit.Open()) {
        failure->action = "replace";
        failure->path = dataPath;
        failure->reason = "the game ended without waiting for this save";
        return MSlotWriteResult::kFailedOldKept;
    }
    const bool renamed = files.Rename(dataFile.Path(), dataPath);
    commit.Done(renamed);
    if (!renamed)
        return failedAt("replace", dataPath);
    // Committed. A failed meta rename leaves "meta….new" matching the new data: the next access
    // of the slot rolls it forward.
    dataFile.Keep();
    if (metaFile) {
        metaFile->Keep();
        if (!files.Rename(metaFile->Path(), metaPath))
            return failedAt("replace", metaPath, MSlotWriteResult::kFailedAfterCommit);
    }
    if (!files.SyncFolder(folder))
        return failedAt("flush the folder", folder, MSlotWriteResult::kFailedAfterCommit);
    return MSlotWriteResult::kDone;
}

bool RecoverSlotFiles(MSaveFileSystem& files, const std::string& folder, const std::string& dataPath,
                      const std::string& metaPath, MSaveFileFailure* failure)
{
    MSaveFileFailure failed;
    if (SettleSlotFiles(files, folder, dataPath, metaPath, &failed))
        return true;
    DebugLog(0, __FILE__, __LINE__, __func__,
             "backup: cannot settle an interrupted save of %s now (%s); left as it is\n", ShownInLog(dataPath).c_str(),
             ShownInLog(failed.Text()).c_str());
    if (failure)
        *failure = std::move(failed);
    return false;
}

void RecoverSaveFolder(MSaveFileSystem& files, const std::string& folder)
{
    // Slot names: "data_" or "meta_" + the rest, the same rest for both files of a slot.
    const size_t suffixLength = sizeof kNewSuffix - 1;
    for (const std::string& name : files.ListFolder(folder)) {
        if (name.size() <= 5 + suffixLength || name.compare(name.size() - suffixLength, suffixLength, kNewSuffix) != 0)
            continue;
        const std::string kind = name.substr(0, 5);
        if (kind != "data_" && kind != "meta_")
            continue;
        const std::string rest = name.substr(5, name.size() - 5 - suffixLength);
        // A slot that cannot be settled now is not said here: its next access tries again and
        // says so, which would make two lines of one failure at the first load after a start.
        MSaveFileFailure unsaid;
        (void)SettleSlotFiles(files, folder, folder + "/data_" + rest, folder + "/meta_" + rest, &unsaid);
    }
}

MSaveFolderLock::MSaveFolderLock(MSaveFileSystem& files, const std::string& folder,
                                 std::chrono::steady_clock::time_point askedAt)
    : m_files(files),
      m_lock(-1)
{
    // Behind a wait that ran out, an operation only looks whether the holder has let go.
    const bool behind = !folder.empty() && AskedBeforeAWaitRanOut(folder, askedAt);
    if (!folder.empty()) {
        m_lock = behind ? files.TryLockFolder(folder) : files.LockFolder(folder);
        if (m_lock >= 0 || !behind)
            NoteTheFolderLock(folder, m_lock >= 0);
    }
    // An empty folder text is a manager whose init did not prepare the folder: its slot names
    // would lie in the root folder.
    if (folder.empty()) {
        m_failure = {"find the save folder", folder, "the manager's init has not prepared one"};
        DebugLog(0, __FILE__, __LINE__, __func__, "backup: no save folder: the manager's init has not prepared one\n");
        return;
    }
    if (m_lock >= 0) {
        g_lockMissSaid.store(false, std::memory_order_relaxed);
        return;
    }
    m_failure = {"lock the save folder", folder, files.FailureReason()};
    // Said once while the lock cannot be had: the start, each load and each save of a game that
    // waits on another copy would repeat it. Each failed save still names its cause.
    if (!g_lockMissSaid.exchange(true, std::memory_order_relaxed))
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "backup: cannot lock the save folder %s: it cannot be opened, or another process kept it locked\n",
                 ShownInLog(folder).c_str());
}

MSaveFolderLock::~MSaveFolderLock() { m_files.UnlockFolder(m_lock); }

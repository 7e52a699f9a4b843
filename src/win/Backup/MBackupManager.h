#pragma once
// The owner of one script object's save segments and of what they share: the secure file id
// (the key text of the save cipher; empty means no encryption), the EnableMetaData option and a
// title. Its init prepares the backup folder and lays out the list-mode segments; every segment
// operation is queued as a background call task on worker 2 (Queue* below), which the caller
// appends to its operations set. The game's end runs the operations asked for to their end
// before the process goes (MBgTask::FinishKeptTasks); a manager released while the game runs
// drops those still queued.
//
// Threads: built, configured and queued on the main thread; InitTask and the segment operations
// run on worker 2, one at a time. Each operation takes what it reads of the settings and of its
// segment when it is queued, so scripts may change them at any time: a change reaches only the
// operations queued after it. Each is handed to the worker when it is asked for (MBgTask::StartNow),
// not at the frame's next update: a script that never lets the frame come back still has its saves
// written.
//
// Segment ids name the slot files ("data_SSS_..."), and every manager of the process saves into
// the one backup folder: a segment id belongs to the first live manager that added a segment with
// it. Another manager's segment of that id is refused (one line when it is added): its saves,
// loads and deletes fail without touching a file, until the holder is released. The file names
// stay as they are, since stored saves are found by them.
//
// The library orvek_win_backup also holds: the segment MBackupSegment (MBackupSegment.h: one
// record saved to "data_SSS_FFFF.bin" with its meta document "meta_SSS_FFFF.bin", optional
// encryption, MD5 digest, the load checks); the slot record prefix of the list screens
// (MSaveSlotRecord.h); the save thumbnail (MSaveThumbnail.h); crash-safe slot writes under the
// folder's advisory lock MSaveFolderLock (MBackupFiles.h); the file seam MSaveFileSystem with
// PosixSaveFileSystem(), the real folder's MPosixSaveFileSystem, and the step-failing
// MFakeSaveFileSystem (MSaveFileSystem.h, MPosixSaveFileSystem.h, MFakeSaveFileSystem.h). The
// library orvek_win_backup_list is the list screen (MBackupList.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/win/Backup/MBackupListLayout.h"
#include "src/win/Backup/MBackupSegment.h"

class MBgTask;
class MSaveFileSystem;
class MStruct;
class MTask;

// Marks `task` as work the game's end finishes (MBgTask::KeepToTheEnd), hands it to its worker now
// (MBgTask::StartNow) and returns it: every operation of the save managers is. Allocates nothing.
MBgTask* StartKeptTask(MBgTask* task) noexcept;
// The label of a save or delete of `segment`'s file id now, for the line of an end that loses it:
// "save of data_SSS_FFFF.bin".
void OperationLabel(char (&label)[48], const char* operation, const MBackupSegment& segment) noexcept;

// A segment as the init asked for takes it: the segment (segments are never removed while their
// manager lives) and its list documents.
struct MBackupInitSegment {
    MBackupSegment* segment = nullptr;
    MBackupListDocuments documents;
};

// The backup folder text of one variant: prepared once per process (again after a failure).
struct MBackupFolderText {
    std::mutex mutex;
    std::string text;
    // Why the last preparation failed ("cannot prepare the save folder PATH: WHY"), empty once one
    // worked: a save without a folder names this rather than a file it could not create.
    std::string failure;
};
MBackupFolderText& EngineBackupFolder();

// Longest folder text accepted, in bytes.
inline constexpr size_t kBackupFolderMaxLength = 259;

// Why the last init of a manager that ran failed; kNone when it worked or none has run.
enum class MBackupInitFailure : uint8_t { kNone, kNoMemory, kNoFolder };

class MBackupManager {
public:
    MBackupManager();
    virtual ~MBackupManager();
    MBackupManager(const MBackupManager&) = delete;
    MBackupManager& operator=(const MBackupManager&) = delete;

    MBackupVariant Variant() const { return m_variant; }

    // Main thread. The new segment's id is the number of segments before it. A segment whose id
    // another live manager holds is added all the same, refused (one line; see above).
    MBackupSegment* AddSegment(MStruct* record, int32_t maxFileNumber);
    // Main thread: whether this manager holds segment id `segmentId` (taking it when no live
    // manager does).
    bool HoldsSegment(int32_t segmentId) noexcept;
    // Null outside 0 .. count - 1.
    MBackupSegment* SegmentAt(int32_t index) const;
    size_t SegmentCount() const { return m_segments.size(); }

    // Worker 2: prepares the folder when its text is empty, settles unfinished saves in it and
    // lays out the segments that were in list mode when the init was asked for (a segment added
    // later is not laid out). Without arguments: the segments as they are now, on the calling
    // thread. `askedAt`: when the init was asked for (see MSaveFolderLock).
    void InitTask(std::vector<MBackupInitSegment> segments,
                  std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now());
    void InitTask() { InitTask(InitSegmentsNow()); }
    bool InitSuccess() const { return m_initSuccess; }
    // Why the last init that ran failed. Until an init works, the manager refuses every save,
    // load and delete run after that one (MBackupSegment): segments it was to lay out are not, and
    // it may have no folder. Read on the worker, after the inits asked for before.
    MBackupInitFailure InitFailure() const { return m_initFailure.load(std::memory_order_acquire); }
    // The reason of the line of an operation refused so: "the save manager's init failed: ...".
    std::string InitFailureText() const;
    // True once an init has laid the segments out.
    bool InitDone() const { return m_initDone; }
    // Main thread: true once an init has been asked for (or has run).
    bool InitAsked() const { return m_initAsked || m_initDone; }

    // Derives the folder from the application settings (save-data folder + "/" + folder name),
    // makes every missing folder on the way (mode 0700) and checks that it is a folder this
    // process may list and enter (a read-only one serves loads). The folder must be absolute: a
    // relative one would be made wherever the game runs. On failure the text is cleared, one line
    // names the folder and the reason, and false is returned.
    static bool PrepareBackupFolder(MSaveFileSystem& files, MBackupFolderText& folder);
    // The folder text of this manager's variant (empty before a successful init).
    std::string BackupFolder() const;
    // Why the folder text is empty: the last failed preparation's line without "backup: ", or
    // empty when no init has tried yet.
    std::string BackupFolderFailure() const;

    // The tasks of the segment operations, handed to the worker already; the caller appends them
    // to its operations set. What an operation takes along that cannot be had (memory for its
    // copy, the save queue's budget) makes it a refused operation, which fails on the worker with
    // its flag and one line. Only the task itself (some hundred bytes) may fail to be made: the
    // call then throws std::bad_alloc and nothing is asked for. `outcome`, when given, gets what
    // the operation did when its task is deleted (a list screen's own operations); a save with
    // one gives way to no newer save of its slot.
    MTask* QueueSave(MBackupSegment* segment, const std::shared_ptr<MBackupOutcome>& outcome = nullptr);
    MTask* QueueLoad(MBackupSegment* segment, const std::shared_ptr<MBackupOutcome>& outcome = nullptr);
    MTask* QueueDelete(MBackupSegment* segment, const std::shared_ptr<MBackupOutcome>& outcome = nullptr);
    MTask* QueueHost(MBackupSegment* segment, std::string text);
    MTask* QueueInit();
    // As QueueSave, QueueLoad or QueueDelete, for callers within a frame (the list screens), where
    // a throw would end the game: when the task cannot be made the operation fails at once as a
    // refused one does (MBackupSegment::FailUnasked, which tells `outcome` too) and nullptr is
    // returned, nothing queued.
    MTask* QueueOrFail(MBackupOperation operation, MBackupSegment* segment,
                       const std::shared_ptr<MBackupOutcome>& outcome = nullptr) noexcept;

    const std::string& Title() const { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }
    const std::string& SecureFileId() const { return m_secureFileId.Text(); }
    void SetSecureFileId(std::string key);
    // Counts the calls of SetSecureFileId: a save may take the place of one asked for under the
    // same count only (whose key is thus the same).
    uint64_t KeyGeneration() const { return m_keyGeneration; }
    bool EnableMetaData() const { return m_enableMetaData; }
    void SetEnableMetaData(bool enable) { m_enableMetaData = enable; }

    // Where the files are (the real folder unless a test installs a fake).
    MSaveFileSystem& FileSystem() const { return *m_files; }
    void SetFileSystem(MSaveFileSystem* files);
    // How list-mode segments learn their slot record layout; none gives no thumbnail.
    void SetListLayoutSource(MBackupListLayoutSource* source) { m_layoutSource = source; }

protected:
    MBackupManager(MBackupVariant variant, MBackupFolderText& folder);
    // Main thread: every segment with its list documents as they are now.
    std::vector<MBackupInitSegment> InitSegmentsNow() const;
    virtual std::unique_ptr<MBackupSegment> NewSegment(MStruct* record, int32_t maxFileNumber, int32_t segmentId);
    MBackupSegment* Segment(size_t index) const { return m_segments[index].get(); }

private:
    MBackupVariant m_variant;
    MBackupFolderText& m_folder;
    std::vector<std::unique_ptr<MBackupSegment>> m_segments;
    // Written by the worker's init, read by the main thread.
    std::atomic<bool> m_initSuccess{false};
    std::atomic<bool> m_initDone{false};
    std::atomic<MBackupInitFailure> m_initFailure{MBackupInitFailure::kNone};
    // Why, as the init said it (the folder's line): the folder's own reason goes once another
    // manager prepares it. Guarded by its mutex.
    mutable std::mutex m_initMutex;
    std::string m_initFailureWhy;
    bool m_initAsked = false; // main thread
    std::string m_title;
    MSaveKeyText m_secureFileId;
    uint64_t m_keyGeneration = 0;
    bool m_enableMetaData = false;
    MSaveFileSystem* m_files;
    MBackupListLayoutSource* m_layoutSource = nullptr;
};

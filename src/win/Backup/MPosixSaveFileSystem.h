#pragma once
// The real save folder through POSIX calls (the seam is MSaveFileSystem.h). The engine uses one
// object for the process, PosixSaveFileSystem(); tests may make their own.
//
// Used by one worker thread at a time, as the seam says. A helper thread of the object's own
// flushes a data file beside the caller's other work (BeginSync, EndSync) and frees the files that
// renames replaced once the folder flush is done; the next operation on the folder waits for it.
#include <chrono>
#include <string>
#include <vector>

#include "src/win/Backup/MSaveFileSystem.h"
#include "src/win/Backup/MStandbyThread.h"

class MPosixSaveFileSystem : public MSaveFileSystem {
public:
    // How long LockFolder waits for another process to finish with the folder. One operation
    // holds the lock for one slot's few small files; a holder that keeps it far longer is stuck,
    // and the operation fails cleanly instead of hanging the save worker.
    static constexpr std::chrono::milliseconds kLockWait{10000};

    // `lockWait`: another wait for the lock (a test's).
    explicit MPosixSaveFileSystem(std::chrono::milliseconds lockWait = kLockWait) : m_lockWait(lockWait) {}
    ~MPosixSaveFileSystem() override;
    MPosixSaveFileSystem(const MPosixSaveFileSystem&) = delete;
    MPosixSaveFileSystem& operator=(const MPosixSaveFileSystem&) = delete;

    Handle Create(const std::string& path) override;
    bool Write(Handle file, const uint8_t* bytes, size_t length) override;
    bool Sync(Handle file) override;
    void BeginSync(Handle file) override;
    bool EndSync(Handle file) override;
    bool Close(Handle file) override;
    bool Rename(const std::string& from, const std::string& to) override;
    bool SyncFolder(const std::string& folder) override;
    bool Unlink(const std::string& path) override;
    ReadStatus Read(const std::string& path, size_t cap, std::vector<uint8_t>* out) override;
    PathStatus Stat(const std::string& path) override;
    int MakeFolder(const std::string& path) override;
    int CheckFolder(const std::string& path) override;
    std::vector<std::string> ListFolder(const std::string& folder) override;
    Handle LockFolder(const std::string& folder) override;
    Handle TryLockFolder(const std::string& folder) override;
    void UnlockFolder(Handle lock) override;
    std::string FailureReason() override;

protected:
    // Create calls this once the name is clear and before it opens the new file: the moment in
    // which another program racing the save could put something at the name, which the open must
    // then refuse rather than write through. Nothing happens here; a test puts things there.
    virtual void BeforeCreateOpens(const std::string& path) { (void)path; }

private:
    // The folder's lock, waiting at most `wait` for another holder.
    Handle Lock(const std::string& folder, std::chrono::milliseconds wait);

    std::chrono::milliseconds m_lockWait;
    // Descriptors of files replaced by renames since the last folder flush (see Rename), and
    // those the helper thread frees after a flush.
    std::vector<int> m_replaced;
    std::vector<int> m_freeing;
    // The file BeginSync flushes on the helper thread, and whether that flush succeeded.
    Handle m_syncing = -1;
    int m_syncError = 0;
    // Flushes data files beside the caller's work and frees the files folder flushes replaced.
    MStandbyThread m_helper;
};

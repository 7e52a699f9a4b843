#pragma once
// An in-memory MSaveFileSystem for tests and the fuzz target. Every call on a file or the folder's
// lock (create, write, sync, close, rename, folder sync, unlink, make folder, stat, read, lock) is
// one numbered step, recorded with its kind; listing a folder and giving the lock back are not. A
// test can make any single step fail (a write short, full or with an input/output error; a read
// that cannot open the file, fails with a given error number or cannot buffer its bytes) or "crash" the program after a step: from then
// on no call changes anything, as if the process had died there, until Revive. Files written but
// not synced are kept: only the order of the steps is modelled, not the storage's cache. The
// folder lock is one lock: taking it while it is held fails, as when another process kept it
// past the wait.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/win/Backup/MSaveFileSystem.h"

class MFakeSaveFileSystem final : public MSaveFileSystem {
public:
    enum class Step { kCreate, kWrite, kSync, kClose, kRename, kSyncFolder, kUnlink, kMakeFolder, kStat, kRead, kLock };
    enum class Fault {
        kFail,       // the call reports failure and changes nothing
        kShortWrite, // a write stores half of its bytes, then fails
        kCannotOpen, // a read cannot open the file (too many open files): a failed read
        kNoMemory,   // a read gets no buffer for the file's bytes
    };

    // Step `number` (1 = the first step after the last ResetSteps) fails.
    void FailStep(uint32_t number, Fault fault = Fault::kFail);
    // Every step of this kind fails (a full disk refusing every create, say).
    void FailEvery(Step kind) { m_failingKinds.insert(kind); }
    // Every step after step `number` does nothing and fails, as after the process died.
    void CrashAfterStep(uint32_t number) { m_crashAfter = number; }
    // Forgets faults, the crash, the recorded steps and the changes made without the lock.
    void ResetSteps();
    void Revive() { ResetSteps(); }
    const std::vector<Step>& Steps() const { return m_steps; }
    // Reads of this path fail (kFailed, or as `fault` says for a read) until cleared.
    void FailReads(const std::string& path, Fault fault = Fault::kFail) { m_failingReads[path] = fault; }
    // Reads of this path fail as an open or read failing with the error number `error` does
    // (SaveReadStatusOfError), whether or not the file is there, until cleared.
    void FailReadsWithError(const std::string& path, int error) { m_readErrors[path] = error; }
    void ClearReadFaults()
    {
        m_failingReads.clear();
        m_readErrors.clear();
    }
    // Paths of folders that exist as files (folder preparation must fail under them).
    void AddPlainFile(const std::string& path, std::vector<uint8_t> bytes = {}) { m_files[path] = std::move(bytes); }
    void AddFolder(const std::string& path) { m_folders.insert(path); }

    const std::map<std::string, std::vector<uint8_t>>& Files() const { return m_files; }
    std::map<std::string, std::vector<uint8_t>>& MutableFiles() { return m_files; }
    bool HasFile(const std::string& path) const { return m_files.count(path) != 0; }
    const std::vector<uint8_t>& File(const std::string& path) const { return m_files.at(path); }
    bool HasFolder(const std::string& path) const { return m_folders.count(path) != 0; }
    size_t OpenCount() const { return m_open.size(); }
    bool LockHeld() const { return m_lockHeld; }
    // Steps that changed or flushed files while the folder lock was not held (since ResetSteps).
    size_t ChangesWithoutLock() const { return m_changesWithoutLock; }
    // Paths synced (files by the path they were created under) in step order.
    const std::vector<std::string>& SyncedPaths() const { return m_synced; }

    Handle Create(const std::string& path) override;
    bool Write(Handle file, const uint8_t* bytes, size_t length) override;
    bool Sync(Handle file) override;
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
    void UnlockFolder(Handle lock) override;
    // The system's text of the error a failed step stands for: an input/output error for a step
    // that fails or comes after the crash, no room for a short write.
    std::string FailureReason() override { return m_failure; }

private:
    // Records a step; false when it must fail (its fault is in `fault`).
    bool BeginStep(Step kind, Fault* fault = nullptr);
    static int ErrorOfFault(Fault fault);
    // Notes the reason of a failure; false.
    bool Failed(int error);
    static std::string Parent(const std::string& path);

    std::map<std::string, std::vector<uint8_t>> m_files;
    std::set<std::string> m_folders;
    std::map<Handle, std::string> m_open;
    Handle m_nextHandle = 3;
    std::vector<Step> m_steps;
    std::map<uint32_t, Fault> m_faults;
    uint32_t m_crashAfter = UINT32_MAX;
    std::set<Step> m_failingKinds;
    std::map<std::string, Fault> m_failingReads;
    std::map<std::string, int> m_readErrors;
    bool m_lockHeld = false;
    size_t m_changesWithoutLock = 0;
    std::vector<std::string> m_synced;
    std::string m_failure;
};

#pragma once
// An in-memory MSaveFileSystem for tests and the fuzz target. Every call that changes something
// (create, write, sync, close, rename, folder sync, unlink, make folder) is one numbered step,
// recorded with its kind. A test can make any single step fail (a write short, full or with an
// input/output error) or "crash" the program after a step: from then on no call changes
// anything, as if the process had died there, until Revive. Files written but not synced are
// kept: only the order of the steps is modelled, not the storage's cache.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/win/Backup/MSaveFileSystem.h"

class MFakeSaveFileSystem final : public MSaveFileSystem {
public:
    enum class Step { kCreate, kWrite, kSync, kClose, kRename, kSyncFolder, kUnlink, kMakeFolder };
    enum class Fault {
        kFail,       // the call reports failure and changes nothing
        kShortWrite, // a write stores half of its bytes, then fails
    };

    // Step `number` (1 = the first step after the last ResetSteps) fails.
    void FailStep(uint32_t number, Fault fault = Fault::kFail);
    // Every step after step `number` does nothing and fails, as after the process died.
    void CrashAfterStep(uint32_t number) { m_crashAfter = number; }
    // Forgets faults, the crash and the recorded steps.
    void ResetSteps();
    void Revive() { ResetSteps(); }
    const std::vector<Step>& Steps() const { return m_steps; }
    // Reads of this path fail (kFailed) until cleared.
    void FailReads(const std::string& path) { m_failingReads.insert(path); }
    void ClearReadFaults() { m_failingReads.clear(); }
    // Paths of folders that exist as files (folder preparation must fail under them).
    void AddPlainFile(const std::string& path, std::vector<uint8_t> bytes = {}) { m_files[path] = std::move(bytes); }
    void AddFolder(const std::string& path) { m_folders.insert(path); }

    const std::map<std::string, std::vector<uint8_t>>& Files() const { return m_files; }
    std::map<std::string, std::vector<uint8_t>>& MutableFiles() { return m_files; }
    bool HasFile(const std::string& path) const { return m_files.count(path) != 0; }
    const std::vector<uint8_t>& File(const std::string& path) const { return m_files.at(path); }
    bool HasFolder(const std::string& path) const { return m_folders.count(path) != 0; }
    size_t OpenCount() const { return m_open.size(); }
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
    bool Exists(const std::string& path) override;
    bool MakeFolder(const std::string& path) override;
    bool IsUsableFolder(const std::string& path) override;
    std::vector<std::string> ListFolder(const std::string& folder) override;

private:
    // Records a step; false when it must fail (its fault is in `fault`).
    bool BeginStep(Step kind, Fault* fault = nullptr);
    static std::string Parent(const std::string& path);

    std::map<std::string, std::vector<uint8_t>> m_files;
    std::set<std::string> m_folders;
    std::map<Handle, std::string> m_open;
    Handle m_nextHandle = 3;
    std::vector<Step> m_steps;
    std::map<uint32_t, Fault> m_faults;
    uint32_t m_crashAfter = UINT32_MAX;
    std::set<std::string> m_failingReads;
    std::vector<std::string> m_synced;
};

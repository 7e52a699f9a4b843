/*
 * Keeps an in-memory save folder: file bytes in a map by path, folders in a set, and open handles
 * mapped to the path they were created under. Most operations first call BeginStep, which records
 * the step's kind, counts changes made without the folder lock, and decides from per-number
 * faults, failing kinds and the crash point whether the call fails. A failing call stores the
 * error text in m_failure for FailureReason. After the crash point, steps are still recorded but
 * leave files, handles and the lock as they were.
 */
#include "src/win/Backup/MFakeSaveFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

// Keyed by step number, so a second call for the same number replaces the earlier fault.
void MFakeSaveFileSystem::FailStep(uint32_t number, Fault fault) { m_faults[number] = fault; }

void MFakeSaveFileSystem::ResetSteps()
{
    m_steps.clear();
    m_faults.clear();
    m_failingKinds.clear();
    // The step count would have to pass UINT32_MAX to count as past the crash, so this means no
    // crash.
    m_crashAfter = UINT32_MAX;
    m_synced.clear();
    m_changesWithoutLock = 0;
}

bool MFakeSaveFileSystem::BeginStep(Step kind, Fault* fault)
{
    m_steps.push_back(kind);
    // Make folder, stat, read and lock steps are not changes; any other step taken without the
    // lock counts, even one that then fails.
    if (!m_lockHeld && kind != Step::kMakeFolder && kind != Step::kStat && kind != Step::kRead && kind != Step::kLock)
        ++m_changesWithoutLock;
    // Numbers start at 1: the first step after ResetSteps is step 1.
    const uint32_t number = static_cast<uint32_t>(m_steps.size());
    // The crash and failing kinds win over a per-number fault: with CrashAfterStep(3) and
    // FailStep(4, kShortWrite), step 4 fails with EIO and leaves `fault` as the caller set it.
    if (number > m_crashAfter || m_failingKinds.count(kind))
        return Failed(EIO);
    const auto found = m_faults.find(number);
    if (found == m_faults.end())
        return true;
    if (fault)
        *fault = found->second;
    return Failed(ErrorOfFault(found->second));
}

int MFakeSaveFileSystem::ErrorOfFault(Fault fault)
{
    switch (fault) {
    case Fault::kShortWrite: return ENOSPC;
    case Fault::kCannotOpen: return EMFILE;
    case Fault::kNoMemory: return ENOMEM;
    case Fault::kFail: break;
    }
    return EIO;
}

bool MFakeSaveFileSystem::Failed(int error)
{
    m_failure = std::strerror(error);
    return false;
}

std::string MFakeSaveFileSystem::Parent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

MSaveFileSystem::Handle MFakeSaveFileSystem::Create(const std::string& path)
{
    if (!BeginStep(Step::kCreate))
        return -1;
    // A name without a slash has the empty parent, so it needs the empty path among the folders.
    if (!m_folders.count(Parent(path)) || m_folders.count(path)) {
        m_failure = m_folders.count(path) ? kSaveFolderThere : std::strerror(ENOENT);
        return -1;
    }
    // As the system call, all or nothing: an allocation of the fake that fails (a test failing
    // allocations in turn) leaves no file behind.
    const auto [file, made] = m_files.try_emplace(path);
    // The counter advances only once the handle is stored, so a throw leaves it unchanged.
    const Handle handle = m_nextHandle;
    try {
        m_open.emplace(handle, path);
    } catch (...) {
        if (made)
            m_files.erase(file);
        throw;
    }
    ++m_nextHandle;
    // Creating over an existing file empties it.
    file->second.clear();
    return handle;
}

bool MFakeSaveFileSystem::Write(Handle file, const uint8_t* bytes, size_t length)
{
    Fault fault = Fault::kFail;
    // The step is recorded before the handle is checked, so a write on an unknown handle still
    // takes a step number.
    const bool ok = BeginStep(Step::kWrite, &fault);
    const auto open = m_open.find(file);
    if (open == m_open.end())
        return Failed(EBADF);
    std::vector<uint8_t>& content = m_files[open->second];
    if (!ok) {
        // A short write keeps the first half rounded down: 7 bytes store 3.
        if (fault == Fault::kShortWrite && m_steps.size() <= m_crashAfter)
            content.insert(content.end(), bytes, bytes + length / 2);
        return false;
    }
    content.insert(content.end(), bytes, bytes + length);
    return true;
}

bool MFakeSaveFileSystem::Sync(Handle file)
{
    if (!BeginStep(Step::kSync))
        return false;
    if (!m_open.count(file))
        return Failed(EBADF);
    // Records the path the handle was created under, even if the file was renamed since.
    m_synced.push_back(m_open[file]);
    return true;
}

bool MFakeSaveFileSystem::Close(Handle file)
{
    const bool ok = BeginStep(Step::kClose);
    // After the crash the handle stays open, since nothing changes then.
    if (m_steps.size() <= m_crashAfter)
        m_open.erase(file); // the handle is gone even when closing reports an error
    return ok;
}

bool MFakeSaveFileSystem::Rename(const std::string& from, const std::string& to)
{
    if (!BeginStep(Step::kRename))
        return false;
    if (!m_files.count(from))
        return Failed(ENOENT);
    if (m_folders.count(to)) {
        m_failure = kSaveFolderThere; // no rename replaces a folder
        return false;
    }
    // Renaming a file to its own name succeeds with its bytes kept; a missing source still fails
    // first.
    if (from == to)
        return true;
    // The entry of the new name first: a failed allocation leaves both names as they were.
    std::vector<uint8_t>& target = m_files[to];
    target = std::move(m_files.at(from));
    m_files.erase(from);
    return true;
}

bool MFakeSaveFileSystem::SyncFolder(const std::string& folder)
{
    if (!BeginStep(Step::kSyncFolder))
        return false;
    if (!m_folders.count(folder))
        return Failed(ENOENT);
    m_synced.push_back(folder);
    return true;
}

bool MFakeSaveFileSystem::Unlink(const std::string& path)
{
    if (!BeginStep(Step::kUnlink))
        return false;
    // A folder at the path gives EISDIR, anything else absent ENOENT.
    return m_files.erase(path) != 0 || Failed(m_folders.count(path) ? EISDIR : ENOENT);
}

MSaveFileSystem::ReadStatus MFakeSaveFileSystem::Read(const std::string& path, size_t cap, std::vector<uint8_t>* out)
{
    out->clear();
    Fault fault = Fault::kFail;
    const bool ok = BeginStep(Step::kRead, &fault);
    // Per-path error numbers come first, so ENOENT makes a present file read as missing.
    if (const auto error = m_readErrors.find(path); ok && error != m_readErrors.end()) {
        Failed(error->second);
        return SaveReadStatusOfError(error->second);
    }
    const auto found = m_files.find(path);
    if (ok && found == m_files.end()) {
        Failed(ENOENT);
        return ReadStatus::kMissing;
    }
    const auto failing = m_failingReads.find(path);
    if (ok && failing == m_failingReads.end()) {
        // As the real file system: a file whose bytes find no buffer is there, unread.
        try {
            // The cap cuts the copy: a 10-byte file read with cap 4 yields its first 4 bytes.
            out->assign(found->second.begin(), found->second.begin() + std::min(cap, found->second.size()));
        } catch (const std::bad_alloc&) {
            Failed(ENOMEM);
            return ReadStatus::kNoMemory;
        }
        return ReadStatus::kOk;
    }
    // When the step itself failed, `fault` holds that step's fault, or kFail for a crash or
    // failing kind.
    if (ok) {
        fault = failing->second;
        Failed(ErrorOfFault(fault));
    }
    if (fault == Fault::kCannotOpen)
        return SaveReadStatusOfError(EMFILE);
    return fault == Fault::kNoMemory ? ReadStatus::kNoMemory : ReadStatus::kFailed;
}

MSaveFileSystem::PathStatus MFakeSaveFileSystem::Stat(const std::string& path)
{
    if (!BeginStep(Step::kStat))
        return PathStatus::kFailed;
    if (m_folders.count(path))
        return PathStatus::kFolder;
    return m_files.count(path) ? PathStatus::kPresent : PathStatus::kMissing;
}

int MFakeSaveFileSystem::MakeFolder(const std::string& path)
{
    // An existing folder returns before BeginStep, so it takes no step number and no fault or
    // crash applies.
    if (m_folders.count(path))
        return 0;
    if (!BeginStep(Step::kMakeFolder))
        return EIO;
    if (m_files.count(path))
        return ENOTDIR;
    const std::string parent = Parent(path);
    if (!parent.empty() && !m_folders.count(parent))
        return ENOENT;
    m_folders.insert(path);
    return 0;
}

int MFakeSaveFileSystem::CheckFolder(const std::string& path) { return m_folders.count(path) ? 0 : ENOENT; }

std::vector<std::string> MFakeSaveFileSystem::ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    // Lists files only, and only direct children: "a/b/c" is not listed under "a".
    for (const auto& [path, bytes] : m_files) {
        if (Parent(path) == folder)
            names.push_back(path.substr(folder.size() + 1));
    }
    return names;
}

MSaveFileSystem::Handle MFakeSaveFileSystem::LockFolder(const std::string& folder)
{
    if (!BeginStep(Step::kLock))
        return -1;
    // One flag for every folder: a lock on any folder blocks a lock on any other.
    if (m_lockHeld || !m_folders.count(folder)) {
        m_failure = m_lockHeld ? "another process kept it locked" : std::strerror(ENOENT);
        return -1;
    }
    m_lockHeld = true;
    // Lock handles come from the same counter as file handles.
    return m_nextHandle++;
}

void MFakeSaveFileSystem::UnlockFolder(Handle lock)
{
    // A process that died gives its locks back too, so this holds after a "crash" as well.
    if (lock >= 0)
        m_lockHeld = false;
}

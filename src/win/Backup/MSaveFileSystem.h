#pragma once
// The seam between the save segments and the files of the backup folder. Every file operation of
// a save, load or delete goes through one of these calls, so that tests can fail any single step
// (MFakeSaveFileSystem) and the real folder is reached only through MPosixSaveFileSystem.
//
// Paths use "/". One file system object may be used by one worker thread at a time (the save
// operations of all managers run on background worker 2, one after another). Other processes (a
// second copy of the game) may use the same folder: every operation on its slot files holds the
// folder's advisory lock, which they share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MSaveFileSystem {
public:
    // An open file being written; -1 is none.
    using Handle = int;

    // Only "no such entry" is a missing file. Any other failure to open or read says nothing of
    // whether the file is there (an input/output error, no permission, too many open files): a
    // load must then neither report the slot as empty nor let it be saved over as one.
    // A symbolic link whose target is gone is no missing file either: a save folder whose files
    // are linked to a drive that is not mounted still holds the player's saves.
    enum class ReadStatus {
        kOk,       // bytes read (at most the cap)
        kMissing,  // no entry of that name (or a folder on the way is no folder)
        kFailed,   // it could not be opened or read, or it is no regular file (a FIFO, a device)
        kNoMemory, // it exists but no buffer for its bytes could be had
    };
    // What stands at a name, the name itself looked at (a link is not followed).
    enum class PathStatus {
        kPresent, // a regular file
        kMissing, // no entry of that name
        kFailed,  // whether it exists cannot be told (input/output error, no permission)
        kFolder,  // a folder
        kOther,   // a symbolic link (whatever it points at), a FIFO, a device or a socket
    };

    virtual ~MSaveFileSystem() = default;

    // Creates a new regular file (mode 0600) for writing; -1 on failure. Whatever stands at the
    // name is removed first (a file, a link, a FIFO), so that the bytes never go through a link
    // to a file elsewhere nor wait on a reader of a FIFO; a folder there fails the call.
    virtual Handle Create(const std::string& path) = 0;
    // Writes every byte; false when the file system refused (full, input/output error) or wrote
    // fewer bytes, in which case part of the bytes may be in the file.
    virtual bool Write(Handle file, const uint8_t* bytes, size_t length) = 0;
    // Flushes the file's bytes to the storage.
    virtual bool Sync(Handle file) = 0;
    // Sync in two halves: BeginSync starts flushing the file (on a thread of the file system's
    // own, where it has one) and returns at once; EndSync waits for that flush and tells whether
    // it succeeded, as Sync would. The caller may use other files meanwhile, so that the waits on
    // the storage overlap. One file at a time; every BeginSync is followed by its EndSync before
    // the file is closed.
    virtual void BeginSync(Handle file) { (void)file; }
    virtual bool EndSync(Handle file) { return Sync(file); }
    // Closes the file; false when closing reported an error. The handle is gone either way.
    virtual bool Close(Handle file) = 0;
    // Replaces `to` by `from` in one step.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    // Flushes the folder's entries (names made, renamed or removed) to the storage.
    virtual bool SyncFolder(const std::string& folder) = 0;
    // Removes a file; false when it did not exist or could not be removed.
    virtual bool Unlink(const std::string& path) = 0;
    // Reads at most `cap` bytes from the start of the file into `out` (cleared first). Never waits
    // for a writer: a name that is no regular file is a failed read.
    virtual ReadStatus Read(const std::string& path, size_t cap, std::vector<uint8_t>* out) = 0;
    virtual PathStatus Stat(const std::string& path) = 0;
    // Makes one folder (mode 0700): 0 when it exists as a folder afterwards, else the error number
    // saying why not (ENOTDIR when something else has the name).
    virtual int MakeFolder(const std::string& path) = 0;
    // 0 when the path is a folder that this process may list and enter, else the error number
    // saying why not. Write access is not asked for: the saves of a read-only folder still load,
    // and a save there fails at its first file.
    virtual int CheckFolder(const std::string& path) = 0;
    // The names of the entries of a folder (no "." or ".."); empty when it cannot be listed.
    virtual std::vector<std::string> ListFolder(const std::string& folder) = 0;
    // Takes the folder's advisory lock, shared with every process that uses the folder, waiting a
    // bounded time while another holder has it; -1 when it cannot be had. Not re-entrant: one
    // holder takes it once.
    virtual Handle LockFolder(const std::string& folder) = 0;
    // LockFolder without the wait: -1 at once while another holder has the lock. For operations
    // that were waiting behind one whose wait for the lock ran out (MSaveFolderLock). A file system
    // whose locks never wait takes it as LockFolder does.
    virtual Handle TryLockFolder(const std::string& folder) { return LockFolder(folder); }
    // Gives back a lock that LockFolder or TryLockFolder returned.
    virtual void UnlockFolder(Handle lock) = 0;
    // Why the last call of this thread that failed did so (or why the last read that answered
    // kFailed could not read a file that is there): the system's reason, or what stood at the
    // name. For the log lines that tell a player or a game's maker what to mend.
    virtual std::string FailureReason() = 0;
};

// The reason given when a folder stands where a slot file is made, read or replaced.
inline constexpr char kSaveFolderThere[] = "a folder stands at that name";

// How a failed open or read with error number `error` reads: ENOENT and ENOTDIR are a missing
// file, every other error a failed read.
MSaveFileSystem::ReadStatus SaveReadStatusOfError(int error);

// The real folder through POSIX calls (MPosixSaveFileSystem.h); one object for the process.
MSaveFileSystem& PosixSaveFileSystem();

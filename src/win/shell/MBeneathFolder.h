#pragma once
// A base folder opened once as a descriptor, with every name beneath it reached from that
// descriptor rather than by its path text. Checking a path and then using the same text again can
// be raced: a folder swapped for a link between the two carries the use elsewhere. So each
// operation here reaches the folder that holds its name beneath the base folder and acts relative
// to that descriptor (openat, fstatat, renameat, unlinkat, mkdirat).
//
// A confined folder (the web data folder, which holds what downloads bring) never lets a name lead
// out of it. Links in it are followed while they stay beneath it (an absolute one counts when it
// names the folder or a place below it); a name that leads out fails with EXDEV or ELOOP, one whose
// link leads nowhere with ENOENT. Names are looked up by the kernel (openat2 with RESOLVE_BENEATH
// and RESOLVE_NO_MAGICLINKS) where it has that call, and otherwise, or where it refuses a name (it
// refuses every absolute link), by a walk of one component at a time from the folder's descriptor
// (O_NOFOLLOW | O_DIRECTORY), which reads and follows links itself and steps back up only along
// the folders it came down through.
//
// A folder that is not confined (the game's data folders) is reached the same way, but its names
// are opened with the system's usual following of links.
//
// Whatever the folder and the lookup, a name holding a zero byte fails with EXDEV, as one that
// leads out: the system calls read only its part before the zero, so "..\0/x" would be the parent
// and "x\0/../y" would be x.
//
// A confined folder may moreover refuse links altogether (the web data files a download writes,
// deletes and moves of them): then every name is looked up by the walk, and a link anywhere on its
// way, its last part included, fails with kThroughLink. Two names that reach one file through no
// link are then one text (hard links aside, which name one file but are separate entries), so
// what a name's text is and what it reaches are the same, whatever is swapped meanwhile: the
// lookup that acts refuses the link itself, not a check before it.
//
// Errors are error numbers (0 for success). An object is used by one thread; the lookup setting is
// process-wide.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// An owned file descriptor.
class MUniqueFd {
public:
    MUniqueFd() = default;
    explicit MUniqueFd(int fd) : m_fd(fd) {}
    ~MUniqueFd() { Reset(); }
    MUniqueFd(MUniqueFd&& other) noexcept : m_fd(other.Release()) {}
    MUniqueFd& operator=(MUniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    MUniqueFd(const MUniqueFd&) = delete;
    MUniqueFd& operator=(const MUniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

class MBeneathFolder;

// The error of a name that is, or passes through, a symbolic link where links are refused (no
// error number of the system's).
inline constexpr int kThroughLink = -2;

// A new file made to take the place of a name beneath a folder (MBeneathFolder::CreateReplacement):
// empty, under a temporary name beside that name, until Commit renames it over the name. What stood
// at the name is never opened, so a file that also has other names (a hard link to a file
// elsewhere) keeps its bytes, and a reader of the name finds the old file or the whole new one,
// never a part. A replacement not committed is removed again when it goes.
class MBeneathReplacement {
public:
    MBeneathReplacement() = default;
    ~MBeneathReplacement();
    MBeneathReplacement(const MBeneathReplacement&) = delete;
    MBeneathReplacement& operator=(const MBeneathReplacement&) = delete;

    // The new file, open with the flags it was made with.
    int Fd() const { return m_file.Get(); }
    // Renames the new file over the name, replacing a file or link there (a folder refuses with
    // EISDIR): 0 or the error number. The descriptor stays open.
    int Commit();
    // Hands the descriptor to the caller.
    MUniqueFd ReleaseFile() { return std::move(m_file); }

private:
    friend class MBeneathFolder;
    void Discard();

    MUniqueFd m_parent; // the folder that holds the name
    MUniqueFd m_file;
    std::string m_name;
    std::string m_temporary; // empty once committed or removed
};

// Tests only: called with the descriptor of the folder and the temporary name just before a
// replacement's new file is made there, so that a test can put something first at a name another
// program could guess. An empty function (as at first) removes it; set it while no request runs.
void SetReplacementCreateHook(std::function<void(int folder, const std::string& temporary)> hook);

// How names beneath a confined folder are looked up.
enum class MBeneathLookup {
    Kernel,        // openat2 where the kernel has it, the component walk for what it refuses
    ComponentWalk, // the walk alone, as on kernels without openat2 (tests choose it)
};
void SetBeneathLookup(MBeneathLookup lookup);
// The system calls the lookups of this thread have made so far (tests: what a name's depth costs).
uint64_t BeneathSystemCalls();
// Whether this system's kernel has openat2 (false where it is missing or blocked).
bool BeneathKernelLookupAvailable();

class MBeneathFolder {
public:
    MBeneathFolder() = default;
    // Opens the folder `path` (the engine's own setting, reached as it is written); an empty path
    // or a missing folder leaves the object closed, and every operation then fails with ENOENT.
    MBeneathFolder(const std::string& path, bool confined);
    // A confined folder whose names may hold no link at all (kThroughLink).
    enum LinksRefused { kLinksRefused };
    MBeneathFolder(const std::string& path, LinksRefused);
    // The confined folder `same` (opened once: its descriptor is shared through a copy of its own),
    // its names reached with links refused or followed beneath it: one folder, read two ways.
    MBeneathFolder(const MBeneathFolder& same, bool linksRefused);
    // The confined folder `path` through `root`, a descriptor of it its caller opened (a closed one:
    // `openError` says why the folder could not be).
    MBeneathFolder(const std::string& path, MUniqueFd root, int openError, bool linksRefused);
    MBeneathFolder(MBeneathFolder&&) = default;
    MBeneathFolder& operator=(MBeneathFolder&&) = default;

    bool IsOpen() const { return m_root.IsOpen(); }
    // Why the folder could not be opened (ENOENT for an empty path), or 0.
    int OpenError() const { return m_openError; }

    // Opens the file or folder `relative` (empty: the folder itself) with the open flags `flags`
    // (no O_CREAT: see Create), following links as the folder allows.
    int Open(std::string_view relative, int flags, MUniqueFd& out) const;
    // As Open, but a missing file is created (O_CREAT in `flags`) in the folder that holds the
    // name, never through a link: a link that leads nowhere fails with ENOENT.
    int Create(std::string_view relative, int flags, mode_t mode, MUniqueFd& out) const;
    // A new empty file to replace `relative` (see MBeneathReplacement), made in the folder that holds
    // the name (O_CREAT | O_EXCL, never through a link) and opened with `flags` (O_WRONLY or O_RDWR,
    // maybe O_APPEND).
    int CreateReplacement(std::string_view relative, int flags, mode_t mode, MBeneathReplacement& out) const;
    // The status of what `relative` names, links followed as the folder allows.
    int Stat(std::string_view relative, struct stat& info) const;
    // Removes the file or link `relative` (a folder fails with EISDIR; a link, where links are
    // refused, with kThroughLink).
    int Remove(std::string_view relative) const;
    // Renames `from` to `to`, replacing what `to` names (renameat: a folder moves too). Where links
    // are refused, a link at either end fails with kThroughLink.
    int Rename(std::string_view from, std::string_view to) const;
    // Makes every missing folder of `relativeFolder`, outermost first; each one made is added to
    // `made` (when given) by its name relative to the folder, so that a caller whose work then fails
    // can take them away again (RemoveFolder, innermost first).
    int MakeFolders(std::string_view relativeFolder, std::vector<std::string>* made = nullptr) const;
    // Removes the empty folder `relative` (a link or a file there fails with ENOTDIR, a folder that
    // holds anything with ENOTEMPTY).
    int RemoveFolder(std::string_view relative) const;
    // Whether `relative` can be used: 0 when it is reached, or when the first missing part of it is
    // a plain missing name that an operation may create; otherwise why not (EXDEV or ELOOP: it leads
    // out; ENOENT: a link that leads nowhere; kThroughLink: a link where links are refused). Failures that say nothing of where the name leads
    // (a file where a folder should be, say) are left to the operation and answer 0. Only an early
    // answer: every operation keeps to the folder on its own.
    int Probe(std::string_view relative) const;

private:
    int OpenByKernel(std::string_view relative, int flags, MUniqueFd& out) const;
    int OpenByWalk(std::string_view relative, int flags, MUniqueFd& out) const;
    int OpenParent(std::string_view relative, MUniqueFd& parent, std::string& name) const;
    // For a name that is a link: 0 when it leads to something beneath the folder, else ENOENT.
    int LinkLeadsBeneath(int parent, const std::string& name, std::string_view relative) const;
    // An absolute link target turned into a name relative to the folder; false when it lies outside.
    bool RelativeToRoot(std::string& target) const;

    std::string m_path;
    MUniqueFd m_root;
    int m_openError = ENOENT;
    bool m_confined = false;
    bool m_linksRefused = false;
    mutable std::string m_realPath; // the folder's path with its links resolved, once needed
};

#include "src/win/shell/MBeneathFolder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// A replacement's temporary name: the name it replaces (cut short enough for the suffix to fit in
// a file name), the process and a count. Names taken meanwhile (left by a process that ended
// early, or put there by someone else) are passed over.
constexpr size_t kTemporaryStemMax = 200;
constexpr int kTemporaryAttempts = 16;
std::atomic<unsigned> g_temporaryCount{0};
std::function<void(int, const std::string&)> g_replacementCreateHook;

std::atomic<MBeneathLookup> g_lookup{MBeneathLookup::Kernel};

// -1 not yet known, 0 missing or blocked, 1 present.
std::atomic<int> g_kernelLookup{-1};

// The system calls this thread's lookups made (BeneathSystemCalls).
thread_local uint64_t t_systemCalls = 0;

// One step down from `folder` to the folder `name` in it, never through a link: 0, or the error
// (ELOOP or ENOTDIR for a link or a file there, EXDEV for ".." or a zero byte, which a step never
// takes).
int StepDown(int folder, const std::string& name, MUniqueFd& next)
{
    if (name == ".." || name.find('\0') != std::string::npos)
        return EXDEV;
    ++t_systemCalls;
    next.Reset(openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return next.IsOpen() ? 0 : errno;
}

// The names of a path, without empty ones and ".".
std::vector<std::string> Components(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// The system calls end a name at its first zero byte: a name holding one is never handed to them.
bool HoldsZeroByte(std::string_view name) { return name.find('\0') != std::string_view::npos; }

bool IsLink(int fd)
{
    struct stat info {};
    ++t_systemCalls;
    return fstat(fd, &info) == 0 && S_ISLNK(info.st_mode);
}

bool ReadLink(int folder, const std::string& name, std::string& target)
{
    char buffer[PATH_MAX];
    ++t_systemCalls;
    const ssize_t length = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return false;
    target.assign(buffer, static_cast<size_t>(length));
    return true;
}

long OpenAt2(int folder, const char* path, int flags)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    ++t_systemCalls;
    return syscall(SYS_openat2, folder, path, &how, sizeof how);
}

} // namespace

void MUniqueFd::Reset(int fd)
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
}

void SetBeneathLookup(MBeneathLookup lookup) { g_lookup.store(lookup); }

uint64_t BeneathSystemCalls() { return t_systemCalls; }

bool BeneathKernelLookupAvailable()
{
    if (g_kernelLookup.load() < 0) {
        const long fd = OpenAt2(AT_FDCWD, ".", O_PATH | O_DIRECTORY);
        const bool present = fd >= 0 || (errno != ENOSYS && errno != EPERM);
        if (fd >= 0)
            close(static_cast<int>(fd));
        g_kernelLookup.store(present ? 1 : 0);
    }
    return g_kernelLookup.load() == 1;
}

MBeneathFolder::MBeneathFolder(const std::string& path, bool confined) : m_path(path), m_confined(confined)
{
    if (path.empty())
        return;
    m_root.Reset(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    m_openError = m_root.IsOpen() ? 0 : errno;
}

MBeneathFolder::MBeneathFolder(const std::string& path, LinksRefused) : MBeneathFolder(path, true)
{
    m_linksRefused = true;
}

MBeneathFolder::MBeneathFolder(const MBeneathFolder& same, bool linksRefused)
    : m_path(same.m_path),
      m_openError(same.m_openError),
      m_confined(true),
      m_linksRefused(linksRefused),
      m_realPath(same.m_realPath)
{
    if (!same.IsOpen())
        return;
    m_root.Reset(fcntl(same.m_root.Get(), F_DUPFD_CLOEXEC, 0));
    m_openError = m_root.IsOpen() ? 0 : errno;
}

MBeneathFolder::MBeneathFolder(const std::string& path, MUniqueFd root, int openError, bool linksRefused)
    : m_path(path),
      m_root(std::move(root)),
      m_openError(m_root.IsOpen() ? 0 : openError),
      m_confined(true),
      m_linksRefused(linksRefused)
{}

int MBeneathFolder::Open(std::string_view relative, int flags, MUniqueFd& out) const
{
    out.Reset();
    if (!IsOpen())
        return ENOENT;
    if ((!relative.empty() && relative.front() == '/') || HoldsZeroByte(relative))
        return EXDEV; // a name beneath the folder is never absolute, nor cut short by the system
    if (!m_confined) {
        const std::string path = relative.empty() ? std::string(".") : std::string(relative);
        out.Reset(openat(m_root.Get(), path.c_str(), flags | O_CLOEXEC));
        return out.IsOpen() ? 0 : errno;
    }
    // The walk sees each link itself; the kernel's lookup would only say ELOOP, which a name that
    // leads nowhere in a loop says too.
    if (!m_linksRefused && g_lookup.load() == MBeneathLookup::Kernel && BeneathKernelLookupAvailable())
        return OpenByKernel(relative, flags, out);
    return OpenByWalk(relative, flags, out);
}

int MBeneathFolder::OpenByKernel(std::string_view relative, int flags, MUniqueFd& out) const
{
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    const long fd = OpenAt2(m_root.Get(), path.c_str(), flags);
    if (fd >= 0) {
        out.Reset(static_cast<int>(fd));
        return 0;
    }
    const int error = errno;
    if (error == ENOSYS)
        g_kernelLookup.store(0); // a kernel without openat2: the walk from now on
    switch (error) {
    // What the walk decides again by itself: a missing call (ENOSYS) or a blocked one (EPERM),
    // absolute links and ".." beyond the folder (EXDEV), magic links and long chains (ELOOP), a
    // rename racing a ".." (EAGAIN) and flags the kernel's lookup does not take (EINVAL, E2BIG).
    case ENOSYS:
    case EPERM:
    case EXDEV:
    case ELOOP:
    case EAGAIN:
    case EINVAL:
    case E2BIG: return OpenByWalk(relative, flags, out);
    default: return error;
    }
}

int MBeneathFolder::OpenByWalk(std::string_view relative, int flags, MUniqueFd& out) const
{
    // The folders entered below the root, innermost last; ".." steps back along them and never
    // above the root. Every descriptor is opened from the one before it, one name at a time and
    // without following a link, so none can lie outside.
    std::vector<MUniqueFd> entered;
    auto current = [&] { return entered.empty() ? m_root.Get() : entered.back().Get(); };
    if (!relative.empty() && relative.back() == '/')
        flags |= O_DIRECTORY;
    const std::vector<std::string> parts = Components(relative);
    std::deque<std::string> pending(parts.begin(), parts.end());
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        // A second guard behind Open's: compared whole, "..\0" is no "..", yet openat would open
        // the folder above.
        if (HoldsZeroByte(name))
            return EXDEV;
        if (name == "..") {
            if (entered.empty())
                return EXDEV;
            entered.pop_back();
            continue;
        }
        const bool last = pending.empty();
        const int stepFlags = last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW;
        ++t_systemCalls;
        MUniqueFd next(openat(current(), name.c_str(), stepFlags | O_CLOEXEC));
        int error = next.IsOpen() ? 0 : errno;
        if (next.IsOpen() && last && (flags & O_PATH) != 0 && IsLink(next.Get())) {
            next.Reset(); // O_PATH | O_NOFOLLOW opens the link itself
            error = ELOOP;
        }
        if (error == 0) {
            if (last) {
                out = std::move(next);
                return 0;
            }
            entered.push_back(std::move(next));
            continue;
        }
        // A link refuses O_NOFOLLOW (ELOOP) or O_DIRECTORY (ENOTDIR): read it and walk its target.
        std::string target;
        if ((error != ELOOP && error != ENOTDIR) || !ReadLink(current(), name, target))
            return error;
        if (m_linksRefused)
            return kThroughLink;
        if (++links > kMaxLinks)
            return ELOOP;
        if (target.empty())
            return ENOENT;
        if (target.front() == '/') {
            if (!RelativeToRoot(target))
                return EXDEV;
            entered.clear();
        }
        const std::vector<std::string> targetParts = Components(target);
        pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
    }
    // The name was the folder itself or ended in "..": open the folder the walk stands in.
    out.Reset(openat(current(), ".", flags | O_CLOEXEC));
    return out.IsOpen() ? 0 : errno;
}

bool MBeneathFolder::RelativeToRoot(std::string& target) const
{
    if (m_realPath.empty()) {
        if (char* real = realpath(m_path.c_str(), nullptr)) {
            m_realPath = real;
            std::free(real);
        }
    }
    // The folder as written in the settings and as it really is: a link may name it either way.
    for (std::string root : {m_path, m_realPath}) {
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        if (root.empty())
            continue;
        if (root == "/") {
            target.erase(0, 1);
            return true;
        }
        if (target.compare(0, root.size(), root) == 0 && (target.size() == root.size() || target[root.size()] == '/')) {
            target.erase(0, root.size());
            return true;
        }
    }
    return false;
}

int MBeneathFolder::Create(std::string_view relative, int flags, mode_t mode, MUniqueFd& out) const
{
    if ((flags & O_EXCL) == 0) {
        const int error = Open(relative, flags & ~O_CREAT, out);
        if (error != ENOENT || (flags & O_CREAT) == 0)
            return error;
    }
    MUniqueFd parent;
    std::string name;
    if (const int error = OpenParent(relative, parent, name))
        return error;
    out.Reset(openat(parent.Get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.IsOpen())
        return 0;
    return errno == ELOOP ? ENOENT : errno; // a link that leads nowhere is never written through
}

MBeneathReplacement::~MBeneathReplacement() { Discard(); }

void MBeneathReplacement::Discard()
{
    if (!m_temporary.empty())
        unlinkat(m_parent.Get(), m_temporary.c_str(), 0);
    m_temporary.clear();
}

int MBeneathReplacement::Commit()
{
    if (m_temporary.empty())
        return ENOENT;
    if (renameat(m_parent.Get(), m_temporary.c_str(), m_parent.Get(), m_name.c_str()) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    m_temporary.clear();
    return 0;
}

int MBeneathFolder::CreateReplacement(std::string_view relative, int flags, mode_t mode, MBeneathReplacement& out) const
{
    out.Discard();
    out.m_file.Reset();
    if (const int error = OpenParent(relative, out.m_parent, out.m_name))
        return error;
    const std::string stem = out.m_name.substr(0, kTemporaryStemMax) + ".new-" + std::to_string(getpid()) + "-";
    // O_EXCL: only a file made here and now is ever opened, never one that stands at the name.
    int error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST; ++attempt) {
        const std::string temporary = stem + std::to_string(g_temporaryCount.fetch_add(1));
        if (g_replacementCreateHook)
            g_replacementCreateHook(out.m_parent.Get(), temporary);
        out.m_file.Reset(
            openat(out.m_parent.Get(), temporary.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        error = out.m_file.IsOpen() ? 0 : errno;
        if (error == 0)
            out.m_temporary = temporary;
    }
    return error;
}

void SetReplacementCreateHook(std::function<void(int folder, const std::string& temporary)> hook)
{
    g_replacementCreateHook = std::move(hook);
}

int MBeneathFolder::Stat(std::string_view relative, struct stat& info) const
{
    MUniqueFd fd;
    if (const int error = Open(relative, O_PATH, fd))
        return error;
    return fstat(fd.Get(), &info) == 0 ? 0 : errno;
}

int MBeneathFolder::OpenParent(std::string_view relative, MUniqueFd& parent, std::string& name) const
{
    if (HoldsZeroByte(relative))
        return EXDEV;
    const size_t slash = relative.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return EISDIR; // the name is a folder's, not one inside it
    name.assign(last);
    return Open(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash), O_PATH | O_DIRECTORY,
                parent);
}

int MBeneathFolder::LinkLeadsBeneath(int parent, const std::string& name, std::string_view relative) const
{
    struct stat info {};
    if (!m_confined || fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
        return 0;
    MUniqueFd target;
    return Open(relative, O_PATH, target) == 0 ? 0 : ENOENT;
}

int MBeneathFolder::Remove(std::string_view relative) const
{
    MUniqueFd parent;
    std::string name;
    if (const int error = OpenParent(relative, parent, name))
        return error;
    struct stat info {};
    if (fstatat(parent.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (m_linksRefused && S_ISLNK(info.st_mode))
        return kThroughLink;
    // Removing a link never touches its target; one that leads out is refused all the same, as a
    // name that leaves the folder is everywhere else.
    if (const int error = LinkLeadsBeneath(parent.Get(), name, relative))
        return error;
    return unlinkat(parent.Get(), name.c_str(), 0) == 0 ? 0 : errno;
}

int MBeneathFolder::Rename(std::string_view from, std::string_view to) const
{
    MUniqueFd fromParent;
    MUniqueFd toParent;
    std::string fromName;
    std::string toName;
    if (const int error = OpenParent(from, fromParent, fromName))
        return error;
    if (const int error = OpenParent(to, toParent, toName))
        return error;
    struct stat info {};
    if (fstatat(fromParent.Get(), fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (m_linksRefused) {
        struct stat target {};
        if (S_ISLNK(info.st_mode) ||
            (fstatat(toParent.Get(), toName.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(target.st_mode)))
            return kThroughLink;
    }
    if (const int error = LinkLeadsBeneath(fromParent.Get(), fromName, from))
        return error;
    if (const int error = LinkLeadsBeneath(toParent.Get(), toName, to))
        return error;
    return renameat(fromParent.Get(), fromName.c_str(), toParent.Get(), toName.c_str()) == 0 ? 0 : errno;
}

int MBeneathFolder::RemoveFolder(std::string_view relative) const
{
    MUniqueFd parent;
    std::string name;
    if (const int error = OpenParent(relative, parent, name))
        return error;
    return unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int MBeneathFolder::MakeFolders(std::string_view relativeFolder, std::vector<std::string>* made) const
{
    // One walk down from the folder: each part is reached from the one before it, so a name of n
    // parts costs a few system calls a part, never a lookup of every prefix from the top.
    MUniqueFd current;
    if (const int error = Open(std::string_view(), O_PATH | O_DIRECTORY, current))
        return error;
    std::string prefix;
    for (const std::string& part : Components(relativeFolder)) {
        prefix += (prefix.empty() ? "" : "/") + part;
        MUniqueFd next;
        int error = StepDown(current.Get(), part, next);
        if (error == ENOENT) {
            // Made in the folder just reached, never through a link: where a link that leads
            // nowhere has the name, mkdirat fails (EEXIST) and so does the lookup after it.
            ++t_systemCalls;
            if (mkdirat(current.Get(), part.c_str(), 0777) == 0) {
                if (made)
                    made->push_back(prefix);
            } else if (errno != EEXIST) {
                return errno;
            }
            error = StepDown(current.Get(), part, next);
        }
        // A link, a file or a step up: the whole name is looked up as the folder allows (a link
        // refused, or followed while it stays beneath).
        if (error == ELOOP || error == ENOTDIR || error == EXDEV)
            error = Open(prefix, O_PATH | O_DIRECTORY, next);
        if (error != 0)
            return error;
        current = std::move(next);
    }
    return 0;
}

int MBeneathFolder::Probe(std::string_view relative) const
{
    auto leadsOut = [](int error) { return error == EXDEV || error == ELOOP || error == kThroughLink ? error : 0; };
    MUniqueFd fd;
    int error = Open(relative, O_PATH, fd);
    if (error != ENOENT)
        return leadsOut(error);
    // The first missing part, found in one walk down as MakeFolders walks.
    MUniqueFd parent;
    if (Open(std::string_view(), O_PATH | O_DIRECTORY, parent) != 0)
        return ENOENT;
    std::string prefix;
    for (const std::string& part : Components(relative)) {
        prefix += (prefix.empty() ? "" : "/") + part;
        MUniqueFd next;
        error = EXDEV;
        if (part != ".." && !HoldsZeroByte(part)) {
            ++t_systemCalls;
            next.Reset(openat(parent.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            error = next.IsOpen() ? (IsLink(next.Get()) ? EXDEV : 0) : errno;
        }
        if (error == EXDEV)
            error = Open(prefix, O_PATH, next); // a link or a step up: as the folder allows
        if (error == 0) {
            parent = std::move(next);
            continue;
        }
        if (error != ENOENT)
            return leadsOut(error);
        // The first missing part: a plain name may be created, a link that leads nowhere may not.
        struct stat info {};
        ++t_systemCalls;
        return fstatat(parent.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? ENOENT : 0;
    }
    return 0;
}

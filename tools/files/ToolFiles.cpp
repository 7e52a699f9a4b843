#include "tools/files/ToolFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <algorithm>
#include <exception>
#include <string_view>

#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/psb/PSBWriter.h"

namespace fs = std::filesystem;

namespace {

template <class Bytes>
bool ReadWhole(const std::string& path, Bytes* bytes, std::string* error, const InputBound& bound)
{
    return ReadInputPieces(path, bound, error, [&](int fd, uint64_t size) -> std::string {
        bytes->clear();
        bytes->reserve(static_cast<size_t>(size));
        char buffer[65536];
        while (true) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::strerror(errno);
            if (got == 0)
                return {};
            // A file that grows past the bound while it is read.
            if (bytes->size() + static_cast<size_t>(got) > bound.bytes) {
                struct stat now {};
                const uint64_t held = bytes->size() + static_cast<uint64_t>(got);
                const uint64_t stated = fstat(fd, &now) == 0 ? static_cast<uint64_t>(now.st_size) : 0;
                return "it holds " + std::to_string(std::max(held, stated)) + " bytes, " + bound.why;
            }
            bytes->insert(bytes->end(), buffer, buffer + got);
        }
    });
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

fs::path SameFileKey(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

} // namespace

bool ReadInputPieces(const std::string& path, const InputBound& bound, std::string* error,
                     const std::function<std::string(int fd, uint64_t size)>& use)
{
    const auto fail = [&](const std::string& reason) {
        *error = "cannot read " + ShownShortInLog(path) + ": " + reason;
        return false;
    };
    int openError = 0;
    struct stat info {};
    const int fd = OpenRegularFileForReading(path.c_str(), openError, info);
    if (fd < 0) {
        if (openError == kNoRegularFile)
            return fail(std::string("it is ") + NonRegularKind(info) + ", not a regular file");
        return fail(std::strerror(openError));
    }
    const auto size = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
    // Refused from the size the open file has, before any of it is held.
    std::string why = size > bound.bytes ? "it holds " + std::to_string(size) + " bytes, " + bound.why : use(fd, size);
    close(fd);
    return why.empty() || fail(why);
}

bool ReadInputFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error, const InputBound& bound)
{
    return ReadWhole(path, bytes, error, bound);
}

bool ReadInputFile(const std::string& path, std::string* text, std::string* error, const InputBound& bound)
{
    return ReadWhole(path, text, error, bound);
}

int RunGuarded(const char* tool, int (*run)(int argc, char** argv), int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Written without allocating: what failed was an allocation.
        const char* const parts[] = {tool,
                                     ": out of memory: the system gave no more memory for the run; nothing was "
                                     "written\n"};
        for (const char* part : parts)
            (void)!write(STDERR_FILENO, part, std::strlen(part));
        return 1;
    }
}

bool PrintedHelp(int argc, char** argv, const char* usage, const char* help)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            std::fputs(help, stdout);
            return true;
        }
    }
    return false;
}

bool PathExists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool SameOutputPath(const std::string& a, const std::string& b) { return SameFileKey(a) == SameFileKey(b); }

bool SameExistingFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool LiesBelow(const std::string& path, const std::string& folder)
{
    const fs::path inner = SameFileKey(path);
    const fs::path outer = SameFileKey(folder);
    auto at = inner.begin();
    for (auto part = outer.begin(); part != outer.end(); ++part, ++at) {
        // A trailing "/" of the folder is an empty last part.
        if (part->empty() && std::next(part) == outer.end())
            break;
        if (at == inner.end() || *at != *part)
            return false;
    }
    return at != inner.end();
}

namespace {

// How one output is written: a regular file (or none yet) is made whole in a temporary file beside
// it and renamed over it; a FIFO or a character device that is there already, and standard output
// named as a device, are written into, as a shell's ">" does, and never replaced by a file of
// their own.
struct Placement {
    std::string place;     // the regular file replaced: the output's path, or the file its link names
    std::string temporary; // beside `place`: the new file until it is put in place
    std::string backup;    // beside `place`: a second name of the file it replaces, to give it back
    int stream = -1;       // the FIFO, device or descriptor written into
};

// Decides how `path` is written, opening it when it is a stream. False with `why` set to the end
// of the line that refuses it. A FIFO is opened without waiting: one that no program reads from
// is refused rather than waited on.
bool PlanOutput(const std::string& path, Placement& placement, std::string* why)
{
    // Standard output named by its device name is the descriptor the program was given, whatever
    // it is: a terminal, a pipe, or a file the shell opened (">>" appending to it, other commands
    // of the same redirection writing before and after). Opened again by its name, such a file
    // would be replaced.
    if (const int given = DescriptorNamed(path); given >= 0) {
        const int flags = fcntl(given, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            *why = flags < 0 ? std::strerror(errno) : "it is open for reading only";
            return false;
        }
        placement.stream = fcntl(given, F_DUPFD_CLOEXEC, 3);
        if (placement.stream < 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        const int missing = errno;
        struct stat own {};
        if (missing == ENOENT && lstat(path.c_str(), &own) == 0) {
            *why = "it is a link to nothing; give the file it should name, or remove the link";
            return false;
        }
        if (missing != ENOENT) {
            *why = std::strerror(missing);
            return false;
        }
        placement.place = path; // made new; a missing folder on the way is said when it is made
        return true;
    }
    if (S_ISREG(info.st_mode)) {
        struct stat own {};
        placement.place = path;
        // Through a link, the file it names is replaced and the link stays a link.
        if (lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
            char* named = realpath(path.c_str(), nullptr);
            if (!named) {
                *why = std::strerror(errno);
                return false;
            }
            placement.place = named;
            std::free(named);
        }
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        *why = std::strerror(EISDIR);
        return false;
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        *why = std::string("it is ") + (S_ISBLK(info.st_mode) ? "a block device" : NonRegularKind(info)) +
               "; an output is a regular file, which is replaced, or a FIFO or a character device such as "
               "/dev/null, which is written into";
        return false;
    }
    int fd;
    do
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why =
            errno == ENXIO && S_ISFIFO(info.st_mode) ? "it is a FIFO that no program reads from" : std::strerror(errno);
        return false;
    }
    // Its kind is read again from what was opened, which may have changed since the name was read.
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *why =
            S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) ? std::strerror(errno) : "it changed while it was opened";
        close(fd);
        return false;
    }
    placement.stream = fd;
    return true;
}

} // namespace

namespace {

// What an interrupted run has to undo, readable by a signal handler: the names are made before the
// handler can see them, and each flag is set before the call it stands for (undoing a call that
// did not happen is a failed rename or unlink of a name that is not there).
struct Undo {
    const char* place = nullptr;
    const char* temporary = nullptr;
    const char* backup = nullptr;
    volatile sig_atomic_t temporaryMade = 0;
    volatile sig_atomic_t backupMade = 0;
    volatile sig_atomic_t hadFile = 0; // `place` was a file before this run
    volatile sig_atomic_t placed = 0;  // the temporary file was (or is being) renamed to `place`
};

Undo* volatile g_undo = nullptr;
volatile sig_atomic_t g_undoCount = 0;
volatile sig_atomic_t g_committed = 0; // every output is in place: only the backups are left to remove

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Gives back what the run changed: each output put in place is the file it replaced again (or
// gone, when there was none), and no temporary file or backup is left. Only calls a signal handler
// may make.
void UndoWrites()
{
    Undo* const undo = g_undo;
    for (sig_atomic_t i = 0; undo && i < g_undoCount; ++i) {
        Undo& u = undo[i];
        if (g_committed) {
            if (u.backupMade)
                unlink(u.backup);
            continue;
        }
        if (u.temporaryMade)
            unlink(u.temporary);
        if (u.placed && u.backupMade)
            rename(u.backup, u.place);
        else if (u.placed && !u.hadFile)
            unlink(u.place);
        else if (u.backupMade)
            unlink(u.backup);
    }
}

void EndSignalled(int signal)
{
    UndoWrites();
    // Ended by the signal as it would have been without the handler, so that the status says so.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

// While it lives, an end signal (or a failure that unwinds the writer, such as a failed
// allocation) undoes the writes recorded in `undo` before the program ends. A signal the program
// was started ignoring (nohup) stays ignored.
class UndoOnEnd {
public:
    explicit UndoOnEnd(std::vector<Undo>& undo)
    {
        g_committed = 0;
        g_undo = undo.data();
        g_undoCount = static_cast<sig_atomic_t>(undo.size());
        for (size_t i = 0; i < std::size(kEndSignals); ++i) {
            sigaction(kEndSignals[i], nullptr, &m_previous[i]);
            if (m_previous[i].sa_handler == SIG_IGN)
                continue;
            struct sigaction handler {};
            handler.sa_handler = EndSignalled;
            sigfillset(&handler.sa_mask);
            m_installed[i] = sigaction(kEndSignals[i], &handler, nullptr) == 0;
        }
    }
    ~UndoOnEnd()
    {
        if (std::uncaught_exceptions() > 0)
            UndoWrites();
        for (size_t i = 0; i < std::size(kEndSignals); ++i) {
            if (m_installed[i])
                sigaction(kEndSignals[i], &m_previous[i], nullptr);
        }
        g_undoCount = 0;
        g_undo = nullptr;
    }
    UndoOnEnd(const UndoOnEnd&) = delete;
    UndoOnEnd& operator=(const UndoOnEnd&) = delete;

private:
    struct sigaction m_previous[std::size(kEndSignals)]{};
    bool m_installed[std::size(kEndSignals)] = {};
};

// A name of this run in the folder of `place`, short enough for any folder whatever the output's
// own name is (a name beside it built from it would pass the 255 bytes a name may have).
std::string NameBeside(const std::string& place, const char* kind)
{
    static unsigned made = 0;
    const size_t slash = place.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : place.substr(0, slash + 1);
    return folder + ".orvek-" + kind + std::to_string(getpid()) + "-" + std::to_string(made++);
}

std::string FolderOf(const std::string& place)
{
    const size_t slash = place.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : place.substr(0, slash);
}

// Makes the temporary file of `placement`, with the permissions and owner of the file it is to
// replace. The descriptor, or -1 with `why` set.
// Why a new file cannot be made in `folder`, which is not there: the folder nearest the root that
// is missing is named, so that a maker who mistyped a part of the path sees which, and no folder
// is made for them (a mistyped one would then hold the game's files unseen).
std::string MissingFolderReason(const std::string& folder)
{
    fs::path missing = folder;
    for (fs::path up = fs::path(folder).parent_path(); !up.empty() && !PathExists(up.string()); up = up.parent_path())
        missing = up;
    const std::string shown = ShownShortInLog(missing.string());
    if (missing == fs::path(folder))
        return "the folder " + shown + " does not exist; make it first";
    return "the folder " + shown + " does not exist (nor " + ShownShortInLog(folder) + " in it); make them first";
}

int MakeTemporary(Placement& placement, Undo& undo, const struct stat* replaced, std::string* why)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        placement.temporary = NameBeside(placement.place, "new");
        undo.temporary = placement.temporary.c_str();
        undo.temporaryMade = 1;
        int fd;
        do
            fd = open(placement.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            if (replaced) {
                // The owner first: a change of owner clears the set-user and set-group bits.
                if (replaced->st_uid != geteuid() || replaced->st_gid != getegid())
                    (void)!fchown(fd, replaced->st_uid, replaced->st_gid);
                fchmod(fd, replaced->st_mode & 07777);
            }
            return fd;
        }
        const int openError = errno;
        undo.temporaryMade = 0;
        if (openError == EEXIST)
            continue; // a name an earlier run of the same process number left
        // The file itself is not what cannot be written: a new file is made in its folder.
        if (openError == EACCES || openError == EPERM || openError == EROFS)
            *why = "its folder " + ShownShortInLog(FolderOf(placement.place)) + " cannot be written to (" +
                   std::strerror(openError) + ")";
        else if (openError == ENOENT)
            *why = MissingFolderReason(FolderOf(placement.place));
        else
            *why = std::strerror(openError);
        return -1;
    }
    *why = std::strerror(EEXIST);
    return -1;
}

} // namespace

bool NamesStandardOutput(const std::string& path)
{
    struct stat given {};
    struct stat named {};
    if (fstat(STDOUT_FILENO, &given) != 0)
        return false;
    if (const int descriptor = DescriptorNamed(path); descriptor >= 0)
        return fstat(descriptor, &named) == 0 && named.st_dev == given.st_dev && named.st_ino == given.st_ino;
    return stat(path.c_str(), &named) == 0 && named.st_dev == given.st_dev && named.st_ino == given.st_ino;
}

bool AnyNamesStandardOutput(const std::vector<std::string>& paths)
{
    return std::any_of(paths.begin(), paths.end(), NamesStandardOutput);
}

bool WriteOutputs(const std::vector<ToolOutput>& outputs, std::string* error)
{
    std::vector<Placement> placements(outputs.size());
    std::vector<Undo> undo(outputs.size());
    size_t placed = 0;
    const auto release = [&] {
        for (Placement& placement : placements) {
            if (placement.stream >= 0)
                close(placement.stream);
            placement.stream = -1;
        }
    };
    const auto fail = [&](const std::string& path, const std::string& why) {
        *error = "cannot write " + ShownShortInLog(path) + ": " + why;
        UndoWrites();
        release();
        return false;
    };
    UndoOnEnd undoOnEnd(undo);
    // Every stream is opened before anything is written, so that one refused leaves nothing behind.
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string why;
        if (!PlanOutput(outputs[i].path, placements[i], &why))
            return fail(outputs[i].path, why);
        undo[i].place = placements[i].place.c_str();
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        Placement& placement = placements[i];
        if (placement.stream >= 0)
            continue;
        struct stat replaced {};
        const bool hadFile = stat(placement.place.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
        undo[i].hadFile = hadFile;
        std::string why;
        const int fd = MakeTemporary(placement, undo[i], hadFile ? &replaced : nullptr, &why);
        if (fd < 0)
            return fail(outputs[i].path, why);
        const bool wrote = WriteAll(fd, outputs[i].bytes);
        const int writeError = errno;
        if (close(fd) != 0 || !wrote)
            return fail(outputs[i].path, std::strerror(wrote ? errno : writeError));
    }
    // The streams next, before any file is put in place: a reader that went away is a failed write
    // (EPIPE) like a full disk, not the end of the program with the temporary files left behind.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (placements[i].stream >= 0 && !WriteAll(placements[i].stream, outputs[i].bytes)) {
            const int writeError = errno;
            sigaction(SIGPIPE, &previous, nullptr);
            return fail(outputs[i].path, std::strerror(writeError));
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
    // A second name of each file about to be replaced, so that a later output that cannot be put in
    // place (or an end signal) gives every earlier one back as it was. Where the system makes no
    // second name (a file system without them), that file cannot be given back.
    for (size_t i = 0; i < outputs.size(); ++i) {
        Placement& placement = placements[i];
        if (placement.stream >= 0 || !undo[i].hadFile)
            continue;
        for (int attempt = 0; attempt < 100; ++attempt) {
            placement.backup = NameBeside(placement.place, "old");
            undo[i].backup = placement.backup.c_str();
            undo[i].backupMade = 1;
            if (link(placement.place.c_str(), placement.backup.c_str()) == 0)
                break;
            const int linkError = errno;
            undo[i].backupMade = 0;
            if (linkError != EEXIST)
                break;
        }
    }
    for (; placed < outputs.size(); ++placed) {
        const Placement& placement = placements[placed];
        if (placement.stream >= 0)
            continue;
        undo[placed].placed = 1;
        if (rename(placement.temporary.c_str(), placement.place.c_str()) != 0) {
            const int renameError = errno;
            undo[placed].placed = 0;
            return fail(outputs[placed].path, std::strerror(renameError));
        }
        undo[placed].temporaryMade = 0;
    }
    g_committed = 1;
    UndoWrites(); // now only removes the second names
    release();
    return true;
}

bool DocumentOutput(const PSBWriterValue& root, ToolOutput& output, std::string* error)
{
    PSBWriter writer;
    if (writer.WriteToBytes(&output.bytes, root))
        return true;
    *error = ShownShortInLog(output.path) + " would be too large for a document";
    return false;
}

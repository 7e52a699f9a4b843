#include "src/win/platform/MEndSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "src/core/base/MEndRequest.h"

namespace {

constexpr int kSignalCount = NSIG; // signal numbers 1 .. NSIG - 1

// The signals whose default would end the process, and that come from outside it.
constexpr int kEndSignals[] = {SIGTERM,   SIGINT,  SIGHUP, SIGUSR1, SIGUSR2,   SIGALRM,
                               SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT, SIGXCPU};
constexpr int kFailedWriteSignals[] = {SIGPIPE, SIGXFSZ};

struct Named {
    int signal;
    const char* name;
};
constexpr Named kNames[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"},
    {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},     {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},
    {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"},   {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
    {SIGSTKFLT, "SIGSTKFLT"}, {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"},   {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"}, {SIGURG, "SIGURG"},     {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"}, {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},
    {SIGSYS, "SIGSYS"},
};

// Every signal's name, made once.
struct SignalNames {
    char text[kSignalCount][24] = {};
    SignalNames()
    {
        for (int signal = 1; signal < kSignalCount; ++signal) {
            const int low = SIGRTMIN, high = SIGRTMAX;
            if (signal >= low && signal <= high) {
                // As kill -l names them: the lower half from SIGRTMIN up, the upper from SIGRTMAX down.
                if (signal == low)
                    std::snprintf(text[signal], sizeof text[signal], "SIGRTMIN");
                else if (signal == high)
                    std::snprintf(text[signal], sizeof text[signal], "SIGRTMAX");
                else if (signal - low <= (high - low) / 2)
                    std::snprintf(text[signal], sizeof text[signal], "SIGRTMIN+%d", signal - low);
                else
                    std::snprintf(text[signal], sizeof text[signal], "SIGRTMAX-%d", high - signal);
                continue;
            }
            std::snprintf(text[signal], sizeof text[signal], "signal %d", signal);
            for (const Named& named : kNames)
                if (named.signal == signal)
                    std::snprintf(text[signal], sizeof text[signal], "%s", named.name);
        }
    }
};

const SignalNames& Names()
{
    static const SignalNames names;
    return names;
}

sem_t g_wake;
// The first end signal, claimed by its handler before the request is recorded: the handler writes
// its line in between, so nothing that acts on the request comes before the line.
std::atomic<int> g_claimed{0};
// The second end signal, claimed by its handler, which wakes the watch to end the process: the watch
// says first which of the saves asked for that end loses. A third ends the process at once.
std::atomic<int> g_second{0};
// When it came, in nanoseconds of the monotonic clock: the grace counts from here, however late
// the watch wakes.
std::atomic<int64_t> g_signalledAt{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

// Each end signal's line, made before any handler is in place: the handler writes it as it is.
struct EndLine {
    char text[96];
    size_t size;
};
EndLine g_lines[kSignalCount];

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SetDefaultAction(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// One line on standard error with one write that never waits and raises no SIGPIPE: the main
// thread may be stuck holding the stream's lock (a write to a pipe nobody reads), and the pipe may
// be full or its reader gone. The end must come all the same, so a line that cannot be written at
// once is left out. Only calls a signal handler may make.
void WriteNow(const char* line, size_t size)
{
    struct stat info {};
    if (size == 0 || fstat(STDERR_FILENO, &info) != 0)
        return;
    ssize_t written = 0;
    if (S_ISSOCK(info.st_mode)) {
        written = send(STDERR_FILENO, line, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (S_ISFIFO(info.st_mode)) {
        // A description of the pipe's own that does not wait (the flag is the description's: the
        // one the program writes through keeps waiting); with the reader gone it does not open.
        const int pipe = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipe < 0)
            return;
        written = write(pipe, line, size);
        close(pipe);
    } else {
        pollfd ready{STDERR_FILENO, POLLOUT, 0};
        if (poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT))
            written = write(STDERR_FILENO, line, size);
    }
    (void)written; // nothing else to tell it with
}

template <class... Values>
void Say(const char* format, Values... values)
{
    char line[512];
    const int length = std::snprintf(line, sizeof line, format, values...);
    if (length > 0)
        WriteNow(line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

// Only what a signal handler may do: atomics, the clock, the line's write, a semaphore, sigaction
// and raise.
void OnEndSignal(int signal, siginfo_t* info, void*)
{
    const int saved = errno;
    int none = 0;
    int noSecond = 0;
    if (g_claimed.compare_exchange_strong(none, signal)) {
        g_signalledAt.store(MonotonicNanoseconds());
        WriteNow(g_lines[signal].text, g_lines[signal].size);
        RecordEndRequest(signal);
        sem_post(&g_wake);
    } else if (signal == SIGXCPU && info != nullptr && info->si_code == SI_KERNEL) {
        // The kernel's reminder of the processor time limit, once a second until the hard limit:
        // the end asked by the first one goes on.
    } else if (g_second.compare_exchange_strong(noSecond, signal)) {
        // A second request: the watch names the saves this end loses and ends the process as this
        // signal ends a program.
        sem_post(&g_wake);
    } else {
        // A third: the signal's own action, once this handler has returned (the signal is held
        // back while its handler runs).
        SetDefaultAction(signal);
        raise(signal);
    }
    errno = saved;
}

// The write that raised it fails with EPIPE or EFBIG once this has returned.
void OnFailedWrite(int) {}

} // namespace

const char* MainThreadDoing(MMainActivity activity)
{
    switch (activity) {
    case MMainActivity::kStarting: return "its main thread is still starting the engine (no frame has run yet)";
    case MMainActivity::kReadingMain:
        return "its main thread is still reading the main script (compiling it, before any of it runs)";
    case MMainActivity::kReadingScript:
        return "its main thread is reading a script file a thread runs (compiling it, before any of it runs)";
    case MMainActivity::kScript:
        return "its main thread does not come back to the frame loop from a script (a script that runs on without "
               "wait, or a call it made that does not return)";
    case MMainActivity::kFrame: break;
    }
    return "its main thread does not come back to the frame loop from the frame's work outside the scripts (a call "
           "that does not return)";
}

namespace {

// The line naming the saves asked for that an end which does not wait for them loses (from now
// on none of them is written), then the end of the process as `signal` ends a program.
[[noreturn]] void EndLosingTheSavesLeft(int signal)
{
    // Whole names, as many as fit in the line with how many more there are ("..., and 18 more"); a
    // commit under way is waited for first, and named only when it did not commit.
    char lost[400];
    const size_t count = DescribeUnfinishedWork(lost, sizeof lost, MUnfinishedWork::kLost);
    if (count == SIZE_MAX)
        Say("orvek: saves asked for may be lost: which could not be told\n");
    else if (count > 0)
        Say("orvek: %zu save operation%s asked for %s lost (their slots keep what they held): %s\n", count,
            count == 1 ? "" : "s", count == 1 ? "is" : "are", lost);
    EndAsSignal(signal);
}

void Watch()
{
    // A write to a pipe whose reader has gone gives this thread a SIGPIPE, which would end the
    // process with the wrong status: held back here, it never comes (the thread ends first, or the
    // process as the signal that asked).
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (sem_wait(&g_wake) != 0 && errno == EINTR) {}
    const int signal = EndRequestSignal();
    const char* name = EndSignalName(signal);
    const int64_t deadline = g_signalledAt.load() + int64_t(kEndGraceSeconds) * 1000000000;
    while (MonotonicNanoseconds() < deadline) {
        if (const int second = g_second.load())
            EndLosingTheSavesLeft(second);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!IsEndUnderWay()) {
        Say("orvek: the game has not ended within %d s of %s: %s; it ends now as %s ends a program\n", kEndGraceSeconds,
            name, MainThreadDoing(MainActivity()), name);
        // The saves asked for that this end loses, named, so that a player knows which slot keeps
        // its older save.
        EndLosingTheSavesLeft(signal);
    }
    // The end is under way, and may still be writing the saves asked for (a slow disk, a loaded
    // machine): said once, so that whoever waits for the game tells a slow end from a hung one.
    if (g_second.load() == 0) {
        const size_t left = DescribeUnfinishedWork(nullptr, 0, MUnfinishedWork::kLeft);
        if (left == SIZE_MAX)
            Say("orvek: the game is still writing the saves it asked for, %d s after %s; a second signal ends it at "
                "once and loses those not yet written\n",
                kEndGraceSeconds, name);
        else if (left > 0)
            Say("orvek: the game is still writing %zu save%s it asked for, %d s after %s; a second signal ends it at "
                "once and loses %s\n",
                left, left == 1 ? "" : "s", kEndGraceSeconds, name, left == 1 ? "it" : "them");
    }
    // Until the process ends by itself: a second signal ends it at once.
    while (g_second.load() == 0) {
        while (sem_wait(&g_wake) != 0 && errno == EINTR) {}
    }
    EndLosingTheSavesLeft(g_second.load());
}

} // namespace

MSignalAction EndSignalAction(int signal)
{
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return MSignalAction::kEndRequest;
    if (std::find(std::begin(kEndSignals), std::end(kEndSignals), signal) != std::end(kEndSignals))
        return MSignalAction::kEndRequest;
    if (std::find(std::begin(kFailedWriteSignals), std::end(kFailedWriteSignals), signal) !=
        std::end(kFailedWriteSignals))
        return MSignalAction::kFailedWrite;
    return MSignalAction::kDefault;
}

const char* EndSignalName(int signal)
{
    if (signal > 0 && signal < kSignalCount)
        return Names().text[signal];
    static thread_local char text[32];
    std::snprintf(text, sizeof text, "signal %d", signal);
    return text;
}

void InstallEndSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sem_init(&g_wake, 0, 0);
        for (int signal = 1; signal < kSignalCount; ++signal) {
            const int length =
                std::snprintf(g_lines[signal].text, sizeof g_lines[signal].text,
                              "orvek: %s: the game ends (a second signal ends it at once)\n", EndSignalName(signal));
            g_lines[signal].size =
                length > 0 ? std::min(static_cast<size_t>(length), sizeof g_lines[signal].text - 1) : 0;
        }
        std::thread(Watch).detach();
        struct sigaction end {};
        end.sa_sigaction = &OnEndSignal;
        sigemptyset(&end.sa_mask);
        end.sa_flags = SA_RESTART | SA_SIGINFO;
        struct sigaction failedWrite {};
        failedWrite.sa_handler = &OnFailedWrite;
        sigemptyset(&failedWrite.sa_mask);
        failedWrite.sa_flags = SA_RESTART;
        for (int signal = 1; signal < kSignalCount; ++signal) {
            // A signal the game was started to ignore (SIGHUP under nohup, SIGINT in a shell's
            // background job, any one a launcher set aside) stays ignored: whoever started the
            // game asked that it not end on it.
            struct sigaction inherited {};
            if (EndSignalAction(signal) != MSignalAction::kDefault && sigaction(signal, nullptr, &inherited) == 0 &&
                !(inherited.sa_flags & SA_SIGINFO) && inherited.sa_handler == SIG_IGN)
                continue;
            switch (EndSignalAction(signal)) {
            case MSignalAction::kEndRequest: sigaction(signal, &end, nullptr); break;
            case MSignalAction::kFailedWrite: sigaction(signal, &failedWrite, nullptr); break;
            case MSignalAction::kDefault: break;
            }
        }
    });
}

void EndAsSignal(int signal)
{
    if (const int second = g_second.load())
        signal = second;
    SetDefaultAction(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Not reached: the default action of each end signal ends the process.
    std::_Exit(128 + signal);
}

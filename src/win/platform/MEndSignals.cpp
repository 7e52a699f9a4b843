#include "src/win/platform/MEndSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "src/core/base/MEndRequest.h"

namespace {

sem_t g_wake;

void SetDefaultAction(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Only what a signal handler may do: an atomic, a semaphore, sigaction and raise.
void OnEndSignal(int signal)
{
    const int saved = errno;
    if (RecordEndRequest(signal)) {
        sem_post(&g_wake);
    } else {
        // A second request: the signal's own action, once this handler has returned (the signal
        // is held back while its handler runs).
        SetDefaultAction(signal);
        raise(signal);
    }
    errno = saved;
}

// The write that raised it fails with EPIPE or EFBIG once this has returned.
void OnFailedWrite(int) {}

// One line on standard error with one write that never waits and raises no SIGPIPE: the main
// thread may be stuck holding the stream's lock (a write to a pipe nobody reads), and the pipe may
// be full or its reader gone. The watch must end the process all the same, so a line that cannot
// be written at once is left out.
template <class... Values>
void Say(const char* format, Values... values)
{
    char line[512];
    const int length = std::snprintf(line, sizeof line, format, values...);
    if (length <= 0)
        return;
    const size_t size = std::min(static_cast<size_t>(length), sizeof line - 1);
    struct stat info {};
    if (fstat(STDERR_FILENO, &info) != 0)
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
    Say("orvek: %s: the game ends (a second signal ends it at once)\n", name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kEndGraceSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (IsEndUnderWay())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (IsEndUnderWay())
        return;
    Say("orvek: the game has not ended within %d s of %s: its main thread does not come back to the frame loop (a "
        "script that runs on without wait, or a call that does not return); it ends now as %s ends a program\n",
        kEndGraceSeconds, name, name);
    EndAsSignal(signal);
}

} // namespace

const char* EndSignalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: {
        static char text[32];
        std::snprintf(text, sizeof text, "signal %d", signal);
        return text;
    }
    }
}

void InstallEndSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sem_init(&g_wake, 0, 0);
        std::thread(Watch).detach();
        struct sigaction action {};
        action.sa_handler = &OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &action, nullptr);
        action.sa_handler = &OnFailedWrite;
        for (const int signal : {SIGPIPE, SIGXFSZ})
            sigaction(signal, &action, nullptr);
    });
}

void EndAsSignal(int signal)
{
    SetDefaultAction(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Not reached: the default action of each end signal ends the process.
    std::_Exit(128 + signal);
}

#pragma once
// The end of the game on a signal from outside it. Every signal that would end a program that does
// not handle it, other than a fault of the process itself, asks the game to end as closing its
// window does, without the close question (src/core/base/MEndRequest.h): SIGTERM (a desktop's
// logout, a service manager, a CI runner), SIGINT (Ctrl+C), SIGHUP (a closed terminal), SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU (a processor time limit)
// and the real-time signals. The first of them says so at once in one line on standard error
// ("orvek: SIGTERM: the game ends ..."), written by the handler itself so that no end of the
// process can come before it; the main thread takes the request where it takes the window's events,
// or after each frame in a test run, and the saves asked for are finished before the process goes.
// When the game's end is not under way kEndGraceSeconds after the signal because the main thread
// does not come back to the frame loop (a script that runs on without waiting, a call that does not
// return, or an engine still starting), the process ends by itself as that signal ends a program,
// saying so first with what the main thread was doing (MMainActivity, MEndRequest.h). When the end
// is under way then but still writing the saves asked for (a slow disk, a loaded machine), one line
// says how many are left and that a second signal loses them. A second signal ends the process at
// once, as that signal does; the kernel's SIGXCPU, which comes again each second of processor time
// past the soft limit, is no second signal. An end that does not wait for the saves left (by the
// watch or by a second signal) first names them in one line, and from then on none of them is
// written (DescribeUnfinishedWork, kLost): the slots it names keep what they held, every other
// holds its newest save. Saves are never half-written either way: a slot is replaced only by a save
// that is whole (MBackupFiles.h). A third signal ends the process without a line.
//
// A write that cannot be done never ends the game either: SIGPIPE (standard error's reader, or a
// log file's, gone) and SIGXFSZ (a file grown past the size limit) are caught and do nothing, so
// the write fails with its error (a log line is then dropped, a save fails and its slot stays as it
// was). They are caught rather than ignored so that programs the game starts get them back as
// they were.
//
// A signal the process was started with ignored (nohup's SIGHUP, a background job's SIGINT, a
// launcher's SIGTERM) stays ignored: it neither ends the game nor is caught.
//
// Every other signal keeps its default action: the faults of the process itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS, and SIGABRT, which abort() raises) end it as what they are;
// SIGQUIT (Ctrl+\) keeps its meaning of an end at once with a core; the signals that stop, continue
// or are ignored by default stay so; SIGKILL and SIGSTOP cannot be caught.
//
// Threads: the handler writes the line, records the signal and wakes the watch thread, which
// writes the lines of the end and ends the process when the grace has run out or a second signal
// came.

#include "src/core/base/MEndRequest.h"

inline constexpr int kEndGraceSeconds = 3;

// What the engine does when `signal` comes.
enum class MSignalAction {
    kDefault,     // the signal's own action
    kEndRequest,  // the game ends, its saves written
    kFailedWrite, // nothing: the write that raised it fails with its error
};
MSignalAction EndSignalAction(int signal);

// Installs the handlers of the end signals, SIGPIPE and SIGXFSZ and starts the watch thread, once
// per process. Call it before the video driver starts, which would otherwise put handlers of its
// own in place.
void InstallEndSignals();

// Ends the process as `signal` ends a program that does not handle it (its status then says the
// signal ended it), or as the second end signal does once one came: the game's end that finishes
// its saves while the watch waits for a commit under way ends as the player's last signal asked.
// Does not return, and flushes nothing: callers that can flush do so first.
[[noreturn]] void EndAsSignal(int signal);

// What the watch's line says of the main thread when the grace has run out while it was doing
// `activity` (a phrase: "its main thread is still starting the engine (...)").
const char* MainThreadDoing(MMainActivity activity);

// The signal's name as kill -l gives it with "SIG" before it ("SIGTERM", "SIGRTMIN+3"), else
// "signal N".
const char* EndSignalName(int signal);

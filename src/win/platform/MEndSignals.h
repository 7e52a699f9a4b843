#pragma once
// The end of the game on SIGTERM, SIGINT and SIGHUP, the way a desktop's logout, a service manager,
// a CI runner, Ctrl+C or a closed terminal asks a program to end. The first of them asks the game to end as closing its
// window does, without the close question (src/core/base/MEndRequest.h): the main thread takes the
// request where it takes the window's events, or after each frame in a test run, and the saves
// asked for are finished before the process goes. When the game's end is not under way within
// kEndGraceSeconds because the main thread does not come back to the frame loop (a script that runs
// on without waiting, a call that does not return), the process ends by itself as that signal ends
// a program. A second signal ends it at once, as the signal does. Saves are never half-written
// either way: a slot is replaced only by a save that is whole (MBackupFiles.h).
//
// A write that cannot be done never ends the game either: SIGPIPE (standard error's reader, or a
// log file's, gone) and SIGXFSZ (a file grown past the size limit) are caught and do nothing, so
// the write fails with its error (a log line is then dropped, a save fails and its slot stays as it
// was). They are caught rather than ignored so that programs the game starts get them back as
// they were.
//
// Threads: the handler only records the signal and wakes the watch thread, which writes the lines
// and ends the process once the grace has run out.

inline constexpr int kEndGraceSeconds = 3;

// Installs the handlers of SIGTERM, SIGINT, SIGHUP, SIGPIPE and SIGXFSZ and starts the watch thread, once per process. Call
// it before the video driver starts, which would otherwise put handlers of its own in place.
void InstallEndSignals();

// Ends the process as `signal` ends a program that does not handle it (its status then says the
// signal ended it). Does not return, and flushes nothing: callers that can flush do so first.
[[noreturn]] void EndAsSignal(int signal);

// "SIGTERM", "SIGINT", "SIGHUP", else "signal N".
const char* EndSignalName(int signal);

#pragma once
// The end of the game on SIGTERM and SIGINT, the way a desktop's logout, a service manager, a CI
// runner or Ctrl+C asks a program to end. The first of them asks the game to end as closing its
// window does, without the close question (src/core/base/MEndRequest.h): the main thread takes the
// request where it takes the window's events, or after each frame in a test run, and the saves
// asked for are finished before the process goes. When the game's end is not under way within
// kEndGraceSeconds because the main thread does not come back to the frame loop (a script that runs
// on without waiting, a call that does not return), the process ends by itself as that signal ends
// a program. A second signal ends it at once, as the signal does. Saves are never half-written
// either way: a slot is replaced only by a save that is whole (MBackupFiles.h).
//
// Threads: the handler only records the signal and wakes the watch thread, which writes the lines
// and ends the process once the grace has run out.

inline constexpr int kEndGraceSeconds = 3;

// Installs the handlers of SIGTERM and SIGINT and starts the watch thread, once per process. Call
// it before the video driver starts, which would otherwise put handlers of its own in place.
void InstallEndSignals();

// Ends the process as `signal` ends a program that does not handle it (its status then says the
// signal ended it). Does not return, and flushes nothing: callers that can flush do so first.
[[noreturn]] void EndAsSignal(int signal);

// "SIGTERM", "SIGINT", else "signal N".
const char* EndSignalName(int signal);

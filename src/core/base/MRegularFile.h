#pragma once
// Opening a name that must be a regular file without ever waiting on what else it may be. The open
// of a FIFO waits until a peer comes (forever, when none does) and the open of a device may wait
// or act, and a name from a script, a document or a download may be either: a worker held in such
// an open holds every read or request queued behind it, and the game's exit that waits for it.
// So every such name is opened with O_NONBLOCK (and O_NOCTTY), its kind is read from the
// descriptor it gave (never from the name again), and only a regular file is kept, its descriptor
// then waiting as usual. The disk reader, the web data file services, the settings file, the movie
// view and the tools open their files this way.

#include <sys/stat.h>

#include <string>

// What KeepRegularFile answers for a file that is there but is no regular file; no error number
// of the system is negative.
inline constexpr int kNoRegularFile = -1;

// Keeps `fd`, opened with O_NONBLOCK, when it is a regular file: clears O_NONBLOCK and returns 0,
// with its status in `info`. Otherwise returns why not: kNoRegularFile when it is something else
// (its kind is in `info`: NonRegularKind names it), or the error number of a failed call. The
// descriptor is never closed here.
int KeepRegularFile(int fd, struct stat& info);

// Opens `path` for reading in that way: the descriptor (close-on-exec), or -1 with the answer of
// the open or of KeepRegularFile in `error` (kNoRegularFile: the file's status is in `info`).
int OpenRegularFileForReading(const char* path, int& error, struct stat& info);

// Closes a descriptor those functions gave (nothing for a negative one).
void CloseRegularFile(int fd);

// What a file that is no regular file is, for a log line: "a folder", "a FIFO", "a socket", "a
// device" or "a file of another kind".
const char* NonRegularKind(const struct stat& info);

// The descriptor of this process that `path` names by one of the system's names for it
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, "." and ".." parts read as a path reads
// them), or -1. Such a name is the descriptor the program was given, whatever it is: opened again
// by its name, a file a shell opened with ">>" would be replaced, and one opened for reading only
// would be written.
int DescriptorNamed(const std::string& path);

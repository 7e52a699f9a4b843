#pragma once
// The files of the maker's tools (sq, orvek-pack, orvek-convert, psbjson, and the demo's
// generators), and their --help. An input a tool cannot read is one line naming it with the
// reason, never an abort or a wait: a folder, a FIFO (opened without waiting for a writer), a
// socket or a device is refused as what it is, a missing or unreadable file with the system's
// reason. A run's outputs are made whole in temporary files beside them and only then put in
// place, so that a run that fails leaves none of them behind, half-made or whole; two outputs of
// one run that name the same file, and an output that names one of the run's inputs, are refused
// before anything is written. An output that is there already as a FIFO or a character device
// (/dev/null, /dev/stdout, a FIFO a reader holds) is written into, never replaced by a file; one
// that is a link is written through it, the link left as it is.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PSBWriterValue;

// The most a tool reads of one input, and why, for the line that refuses a larger one.
struct InputBound {
    uint64_t bytes = UINT64_MAX;
    std::string why; // the end of the refusing line, after "it holds N bytes, "
};

// Reads the whole regular file at `path`. False with `error` set to "cannot read PATH: REASON"
// (the reason is the system's, or "it is a folder, not a regular file" and the like). A file of
// more than `bound.bytes` is refused before any of it is held ("it holds N bytes, WHY"), and so is
// one that grows past it while it is read.
bool ReadInputFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                   const InputBound& bound = {});
bool ReadInputFile(const std::string& path, std::string* text, std::string* error, const InputBound& bound = {});

// Opens the regular file at `path` as ReadInputFile does (its lines, its bound on the size the
// opened file has) and hands its descriptor and that size to `use`, which reads it and answers
// why it could not (the end of the line after "cannot read PATH: "), or nothing. The file is
// closed after. False with `error` set when the open, the bound or `use` failed.
bool ReadInputPieces(const std::string& path, const InputBound& bound, std::string* error,
                     const std::function<std::string(int fd, uint64_t size)>& use);

// True when something (a file, a folder, a link) stands at `path`.
bool PathExists(const std::string& path);

// True when an argument is "--help", once the usage and the help after it are written to standard
// output: the tool then ends with status 0, whatever else it was given.
bool PrintedHelp(int argc, char** argv, const char* usage, const char* help);

struct ToolOutput {
    std::string path;
    std::vector<uint8_t> bytes;
};

// True when two outputs' paths name the same file: the same path once "." and ".." parts and the
// links of the folders that exist are resolved.
bool SameOutputPath(const std::string& a, const std::string& b);

// True when `a` and `b` both name one file that exists, by whatever path, link or hard link: an
// output that would replace the run's own input.
bool SameExistingFile(const std::string& a, const std::string& b);

// True when `path` lies below the folder `folder` (both resolved as SameOutputPath resolves them).
bool LiesBelow(const std::string& path, const std::string& folder);

// The document `root` written as the output's bytes. False with `error` set to "PATH would be too
// large for a document" when the writer cannot hold it.
bool DocumentOutput(const PSBWriterValue& root, ToolOutput& output, std::string* error);

// True when `path` names the file that standard output is (/dev/stdout, /dev/fd/1, or the file,
// FIFO or device it was opened on): a tool's own lines then go to standard error, never into the
// output. AnyNamesStandardOutput asks it of each path.
bool NamesStandardOutput(const std::string& path);
bool AnyNamesStandardOutput(const std::vector<std::string>& paths);

// Runs a tool's main part: a failed allocation is one line ("TOOL: out of memory ...") and status
// 1, with what the run had written given back (WriteOutputs undoes its own writes as it unwinds).
int RunGuarded(const char* tool, int (*run)(int argc, char** argv), int argc, char** argv);

// Writes every output. A regular file, or a name where nothing is yet, is written to a new temporary
// file in its folder (a short name of its own, whatever the output's name is) and put in place
// under its name once every output is written, with the permissions and owner of the file it
// replaces; through a link, the file the link names is replaced. A folder that cannot be written
// to is named as what cannot be written. A FIFO or a character device that is there is
// written into (a FIFO that no program reads from is refused, never waited on), and so is the
// descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N names, whatever it is (a
// file a shell opened with ">>" is appended to); a folder, a block device, a socket and a link to
// nothing are refused. Every stream is opened before anything is
// written and written before any file is put in place. False with `error` set to "cannot write
// PATH: REASON" for the first that failed; what this run wrote to files is then removed again, and
// an output already put in place is the file it replaced again (what a stream took cannot be taken
// back). SIGINT, SIGTERM or SIGHUP while it writes does the same, and then ends the program by
// that signal. Callers refuse outputs with the same name first (SameOutputPath).
bool WriteOutputs(const std::vector<ToolOutput>& outputs, std::string* error);

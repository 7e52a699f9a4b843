#pragma once
// Building archives and packed files: the counterpart of the engine's file reader. An archive is
// an index document ("id" "archive", "version" 1.0, "file_info" name -> [offset, size],
// "expire_suffix_list" [".m"]) plus a body file holding the entries one after another.
//
// Packed form: each entry is wrapped in an "mdf" container (zlib) and, with a key and a non-zero
// block length, scrambled with the name the game will request it by: the entry name plus ".m"
// (the reader hashes the requested name's last path part, letter case aside), so that
// Resource.load, which asks for "name.m", reads it. Stored form (--store) keeps the bytes as they
// are: for entries packed one by one with `orvek-pack file` under the name they are read by
// without ".m" (Sound.load, Resource.loadRaw), which a packed entry cannot be read by. The index
// itself is always packed, scrambled under its own file name, because the mount reads it unpacked.
//
// The command line refuses what the engine could never read (RunPackCommand).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The packer's own functions scramble only with what they are given; the command line gives them
// the engine's built-in archive key settings for what it leaves out.
struct MPackOptions {
    std::string key;          // archive key; empty or blockLength 0: no scrambling
    uint32_t blockLength = 0; // key-block length in bytes
    bool store = false;       // entries stored without container
};

struct MPackEntry {
    std::string name; // relative path inside the archive, "/" separated
    std::vector<uint8_t> data;
};

// Wraps data in a container and scrambles it for requestName (only its last path part counts).
std::vector<uint8_t> PackFileBytes(const std::vector<uint8_t>& data, std::string_view requestName,
                                   const MPackOptions& options);

// Builds the index document (packed and scrambled under indexFileName) and the body.
bool PackArchive(std::vector<MPackEntry> entries, const std::string& indexFileName, const MPackOptions& options,
                 std::vector<uint8_t>* index, std::vector<uint8_t>* body, std::string* error);

// Every regular file below sourceDir (recursively) becomes an entry named by its relative path; a
// link to a regular file, inside the folder or outside it, is packed as the file it names under
// the link's own path. Anything else there but a folder (a FIFO, a socket, a device, a link to a
// folder or to nothing) and a file that cannot be read are refused with a line naming them and why.
bool CollectFolderEntries(const std::string& sourceDir, std::vector<MPackEntry>* entries, std::string* error);

// Writes a whole file, whole or not at all.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Why the engine can never read a file packed for `name` (orvek-pack file --name), as the end of a
// line ("it is empty", "it has a \"..\" part", ...), or empty when it can: the name must be a
// path below the data folder in the engine's own form (relative, folders separated by one "/", no
// ".." part, not ending with "/").
std::string UnreadableNameReason(const std::string& name);

// The command line of orvek-pack; returns the process exit code and writes messages to err.
// "--help" anywhere writes the usage to out and gives 0. --key and --block left out are the
// engine's built-in ARCHIVE_KEY and ARCHIVE_KEY_LENGTH; a --key the engine would refuse, and
// --key, --block or --name given twice, are refused (exit 2) with one line naming them. Every archive or file it writes is one the engine reads with
// the same settings; what it cannot write so is refused with a line saying what to give instead
// (exit 2 for the command line, 1 for the inputs), before anything is written. A failed run
// leaves no output behind.
int RunPackCommand(const std::vector<std::string>& args, std::string* out, std::string* err);

#pragma once
// Building archives and packed files: the counterpart of the engine's file reader. An archive is
// an index document ("id" "archive", "version" 1.0, "file_info" name -> [offset, size],
// "expire_suffix_list" [".m"]) plus a body file holding the entries one after another.
//
// Packed form: each entry is wrapped in an "mdf" container (zlib) and, with a key and a non-zero
// block length, scrambled with the name the game will request it by: the entry name plus ".m"
// (the reader hashes the requested name's last path part). Stored form (--store) keeps the bytes
// as they are, for entries read without unpacking. The index itself is always packed, scrambled
// under its own file name, because the mount reads it unpacked.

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

// Every regular file below sourceDir (recursively) becomes an entry named by its relative path.
bool CollectFolderEntries(const std::string& sourceDir, std::vector<MPackEntry>* entries, std::string* error);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The command line of orvek-pack; returns the process exit code and writes messages to err.
// "--help" anywhere writes the usage to out and gives 0. --key and --block left out are the
// engine's built-in ARCHIVE_KEY and ARCHIVE_KEY_LENGTH; a --key the engine would refuse is refused
// (exit 2) with one line naming it.
int RunPackCommand(const std::vector<std::string>& args, std::string* out, std::string* err);

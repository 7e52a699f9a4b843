#pragma once
// Process-wide file-system state of the engine: request path normalisation, the ordered search
// directories a relative file name is looked up in, and the base directories that the scripts
// and the file services address by kind.
//
// The directory lists are written during start-up, before any reader runs, and read without a lock
// afterwards (readers run on background workers).

#include <cstddef>
#include <string>
#include <string_view>

// Every backslash becomes a slash, then every run of slashes collapses to one. Nothing else changes:
// no case folding, no "." or ".." handling.
std::string NormalizePath(std::string_view path);
// The same into out, which keeps its room (a reader's recycled request).
void NormalizePathInto(std::string_view path, std::string& out);

// Directory 0 is the data directory; it is replaced here, or appended when the list is empty.
void SetFirstSearchDirectory(const std::string& directory);
void AddSearchDirectory(const std::string& directory);
// The directory at index, or the empty text when the index is out of range. The reference stays
// valid until the list is changed (start-up and tests only).
const std::string& GetSearchDirectory(size_t index);
size_t GetSearchDirectoryCount();

void SetExternalDataDirectory(const std::string& directory);
void SetWebDataDirectory(const std::string& directory);

// Folder kinds as scripts number them.
enum MBaseDirectoryKind : int {
    kBaseDirectoryAll = 0,
    kBaseDirectoryInternalData = 1,
    kBaseDirectoryExternalData = 2,
    kBaseDirectoryExternalData2 = 3,
    kBaseDirectoryWebData = 4,
};

// 1 the first search directory, 2 the external data directory, 3 a second external directory that
// nothing sets (always empty), 4 the web data directory; any other kind gives the empty text.
std::string GetBaseDirectory(int kind);

// True when a name that came from a script, a document or the network may be joined to a base folder:
// it is not empty, not absolute, has no ".." component (either separator counts) and holds no zero
// byte (the system would read only the part before it: "..\0/x" as "..", "x\0/../y" as "x").
bool IsConfinedRelativePath(std::string_view path);

// A name from a script for a file of a base folder (the web data folder, a FileInfo record) in the
// form every read of a file uses (NormalizePath: each backslash a slash), so that a name a script
// wrote reads back by the same text; true when that very text may be joined to its base folder
// (IsConfinedRelativePath): the check reads the bytes that are then used.
bool NormalizeConfinedPath(std::string_view path, std::string& out);

// Forgets every search and base directory. Start-up sets them once; tests reset between cases.
void ResetSearchDirectories();

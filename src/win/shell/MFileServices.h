#pragma once
// Shell and file services offered to the scripts: starting a program or opening an address
// described by a section of a document, and listing, looking up, hashing and deleting files in one
// of the engine's base folders (by location kind: 1 internal data, 2 external data, 3 second
// external data, 4 web data).
//
// Names that reach these services come from scripts: a backslash in them is a slash, as in every
// read of a file (NormalizeConfinedPath), and they are confined to their base folder (no ".."
// component, no zero byte); a name that is not fails exactly as a missing file does. In the web data folder,
// which holds what downloads bring, a name must moreover stay inside the folder once its symbolic
// links are followed: a link planted there to an outside folder must not let a script list, read,
// digest, delete, move or download files outside, not even by swapping a folder for such a link
// while an operation runs. So no operation checks a path and then uses its text again: each
// reaches its names beneath the folder's descriptor (MBeneathFolder.h) and acts there. The
// services run on the main thread inside script calls or on the request worker, hold no lock and
// keep no state between calls.
//
// The module (orvek_shell_services) also holds MShellLaunch (MShellLaunch.h): addresses opened
// with xdg-open through posix_spawn by argument vector, behind the MProcessSpawner seam.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/file/MFileInfo.h"

class MBeneathFolder;
class MBeneathReplacement;
class PSBObject;

// Starts what the section of the document describes (its first item: an object with the string
// values "verb", "file", "parameters", "directory"), after putting the three parameters (null
// counts as empty) in place of "%param1%".."%param3%" and, percent-encoded, "%PARAM1%".."%PARAM3%".
// Returns 0 when a process was started, -1 otherwise (also when the section is missing or is not a
// list whose first item is an object).
int ExecApp(const PSBObject& document, const std::string& section, const char* param1, const char* param2,
            const char* param3);

// One record per file (directories skipped) of the folder that folder's path names, sorted by
// name. Returns the number of records, or -1 when the kind has no base folder, the name is not
// confined or the folder cannot be listed.
int ListFolderFiles(int kind, const MFileInfo& folder, std::vector<MFileInfo>& out);
// Fills target (name, existence, size, time) and returns true when the file exists in that kind's
// folder; a directory counts as missing.
bool StatFile(int kind, const MFileInfo& path, MFileInfo& target);
// A kind's base folder opened once (the web data folder confined, links followed beneath it), so
// that the steps of one operation (a file's information and then its digest) reach one folder
// however its name is swapped meanwhile; closed when the kind has none.
MBeneathFolder OpenKindRoot(int kind);
// Looks at the web data folder's own name (the start-up does, once the folder is set): a link a
// player made there is followed to its folder, which every later operation reaches for the game's
// run; a name that is no link now is never followed as one later, when it has become one (a folder
// swapped for a link to another place is refused with kThroughLink). A new setting is looked at
// anew at its first use.
void NoteWebDataFolder();
// StatFile and ComputeFileDigest beneath a folder opened by OpenKindRoot.
bool StatFile(const MBeneathFolder& base, const MFileInfo& path, MFileInfo& target);
// Fills target's MD5 digest and sets its existence flag when the whole file could be read; any read
// error leaves the flag clear, and so does `cancel` (when given) once it is set: a hash of a file of
// gigabytes on a background worker stops at the next piece read.
void ComputeFileDigest(int kind, const MFileInfo& path, MFileInfo& target, const std::atomic<bool>* cancel = nullptr);
void ComputeFileDigest(const MBeneathFolder& base, const MFileInfo& path, MFileInfo& target,
                       const std::atomic<bool>* cancel = nullptr);
// Deletes the file in the web data folder; true on success.
bool DeleteWebDataFile(const MFileInfo& path);
// The same, answering 0 or the error number of the failure (ENOENT for a refused name, EISDIR for a
// folder), so that callers can tell a missing file from a busy one.
int RemoveWebDataFile(const MFileInfo& path, bool linksRefused = false);
// The same beneath the web data folder `base` opened once already (OpenWebDataRoot).
int RemoveWebDataFile(const MBeneathFolder& base, const MFileInfo& path);
// Renames a file inside the web data folder, replacing the destination (renameat(2) beneath the
// folder): 0 or the error number. A refused name answers ENOENT, and so does a move onto another
// file system mounted beneath the folder, whose EXDEV cannot be told from a name that leads out.
int RenameWebDataFile(const MFileInfo& from, const MFileInfo& to, bool linksRefused = false);
int RenameWebDataFile(const MBeneathFolder& base, const MFileInfo& from, const MFileInfo& to);

// The web data folder opened once, for every step of one request or of one file operation of the
// HTTP client (links refused, as for its files): the folder's own name is read once, so that a
// folder swapped for a link meanwhile (the web data folder itself, not a name beneath it) carries no
// step elsewhere. `make`: the folder is made first when it is missing. Closed (its OpenError) when
// no folder is set, or when it is missing and not made. Each function below that takes `base`
// works beneath it and never opens the folder by its name again.
MBeneathFolder OpenWebDataRoot(bool make);

// Files of the web data folder for the HTTP client, by names relative to the folder; every name is
// reached beneath it.
//
// Opens the file as std::fopen would with `mode` ("rb", "r+b", "wb", "w+b" or "ab"); only a regular
// file is opened, and a missing one is created in its folder, never through a link. A file that
// also has other names (a hard link to a file elsewhere) is never written in place: "wb" and "w+b"
// put a new file at the name instead, "r+b" and "ab" fail. Null on failure.
//
// The HTTP client's own files (a download's file, its side file and their folders, and the files
// its scripts delete and move) are reached with `linksRefused`: a name that is, or passes through,
// a symbolic link then fails with kThroughLink (MBeneathFolder.h), so that the name a download
// claims is the file it writes.
std::FILE* OpenWebDataFile(const std::string& relative, const char* mode, bool linksRefused = false);
std::FILE* OpenWebDataFile(const MBeneathFolder& base, const std::string& relative, const char* mode);
// Puts a new file holding `bytes` at the name: written whole under a temporary name beside it,
// then renamed over the name (a file or a link there is replaced, never written; a folder fails).
// The name holds the old file or the new one, never a part. 0 when the new one is in place, else
// the error number of the failure (ENOENT for a refused name).
int ReplaceWebDataFile(const std::string& relative, std::string_view bytes, bool linksRefused = false);
int ReplaceWebDataFile(const MBeneathFolder& base, const std::string& relative, std::string_view bytes);
// A new file for a name, made empty beside it, that takes the name only at Commit: until then the
// name keeps what it held, so a download that fails before its file is put in place leaves the name
// as it was. What stood there is never opened or written (a file that also has other names keeps
// its bytes). A new file not committed goes again with the object.
class MWebDataNewFile {
public:
    MWebDataNewFile();
    ~MWebDataNewFile();
    MWebDataNewFile(const MWebDataNewFile&) = delete;
    MWebDataNewFile& operator=(const MWebDataNewFile&) = delete;

    // Makes the new file: 0, or why not: ENOENT when the name is refused or its folder is missing,
    // EISDIR for a folder at the name, kNoRegularFile (MRegularFile.h) for anything else that is no
    // file (a FIFO), or the error number of the failure.
    int Create(const std::string& relative, bool linksRefused = false);
    int Create(const MBeneathFolder& base, const std::string& relative);
    // Puts it at the name, replacing a file or a link there: 0 when it is in place, else the error
    // number.
    int Commit();
    // After Commit, the file as a stream open for reading and writing (null when that fails); the
    // caller closes it.
    std::FILE* TakeStream();
    // Before or after Commit, the file as a stream open for reading and writing on a descriptor of
    // its own (null when that fails); the caller closes it. The new file stays this object's until
    // Commit puts it in place, or goes with it.
    std::FILE* OpenStream() const;

private:
    std::unique_ptr<MBeneathReplacement> m_replacement;
};
// Cuts a file opened by OpenWebDataFile back to `size` bytes: 0 or the error number.
int TruncateWebDataFile(std::FILE* file, uint64_t size);
// Makes every missing folder of `relativeFolder`, outermost first, and the web data folder itself
// when it is missing: 0 when they all exist, else the error number of the failure (ENOENT for a
// refused name or no web data folder set). The folders made below the web data folder are added to
// `made` (when given), outermost first, for RemoveWebDataFolders.
int MakeWebDataFolders(const std::string& relativeFolder, std::vector<std::string>* made = nullptr,
                       bool linksRefused = false);
int MakeWebDataFolders(const MBeneathFolder& base, const std::string& relativeFolder,
                       std::vector<std::string>* made = nullptr);
// Removes the folders MakeWebDataFolders made, innermost first, each only while it is empty: an
// operation that failed leaves nothing new behind.
void RemoveWebDataFolders(const std::vector<std::string>& made, bool linksRefused = false);
void RemoveWebDataFolders(const MBeneathFolder& base, const std::vector<std::string>& made);
// Whether an operation may use the name: it does not lead out of the folder, and it is no link that
// leads nowhere (missing parts are fine: they are made, the folder itself too). An early answer, so that a refused
// download sends no request and a refused move makes no folder; the operations keep to the folder
// on their own.
bool ReachableInWebData(const std::string& relative);
// Why the HTTP client may not use the name: 0 when it may; EXDEV when it leads out of the folder (or
// is refused: absolute, "..", a zero byte); kThroughLink when it is, or passes through, a symbolic
// link (one that leads nowhere included) and leads out of nothing.
int WebDataNameFault(const std::string& relative);
// The same beneath `base` (OpenWebDataRoot): 0 when the folder is closed (a folder not made yet
// holds no link).
int WebDataNameFault(const MBeneathFolder& base, const std::string& relative);
// Whether a file (no folder) stands at the name beneath `base`, its links refused.
bool WebDataFileExists(const MBeneathFolder& base, const std::string& relative);
// Whether a folder stands at the name beneath `base`, its links refused.
bool WebDataFolderExists(const MBeneathFolder& base, const std::string& relative);

// Wrappers on a record whose folder and name name the file or folder.
int FileInfoListFolder(const MFileInfo& record, int kind, std::vector<MFileInfo>& out);
// The kind where the file was found (kind 0 tries 1, 2, 3, 4 in this order), or -1.
int FileInfoFetchStat(MFileInfo& record, int kind);
// The kind where the file was found and digested, or -1.
int FileInfoGetMD5(MFileInfo& record, int kind);
// Deletes only in the web data folder (kind 4); every other kind returns false untouched, and so
// does a file a download writes now, or a name that is or passes through a link (UnlessDownloaded).
bool FileInfoDelete(const MFileInfo& record, int kind);

// The web data files a download writes now are its alone. A guard runs `operation` (a delete or a
// move of the files `names`, which `what` names for the log) and answers what it answers, unless a
// download writes one of them now (or its side file, or a file inside it when it is a folder):
// then false, with one log line, and nothing runs. So for a name that is, or passes through, a
// symbolic link, or that leads out of the folder: the client's files are known by their names
// only where no link stands on the way, so the operation (which refuses links itself too) is
// refused with one line. The HTTP client installs its guard with its
// first request object; until then no download runs and every operation goes ahead.
using MDownloadGuard = bool (*)(const std::vector<std::string>& names, const char* what,
                                const std::function<bool()>& operation);
void SetDownloadGuard(MDownloadGuard guard);
bool UnlessDownloaded(const std::vector<std::string>& names, const char* what, const std::function<bool()>& operation);
// The same, its names looked at beneath `base` (OpenWebDataRoot), the folder the operation uses.
bool UnlessDownloaded(const MBeneathFolder& base, const std::vector<std::string>& names, const char* what,
                      const std::function<bool()>& operation);

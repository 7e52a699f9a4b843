#pragma once
// One HTTP request of the client, start to end: HEAD, GET or POST with extra header lines and an
// optional body, the answer read into memory or into a file under the web data folder, where an
// interrupted download is resumed with a byte range and the entity tag kept in a ".etag" side file
// beside it. Only one version is ever continued: what is asked for and what each answer does to the
// part and its side file are WWWAnswer.h's rules (its table), which this class carries out. A
// refused partial answer is refused before a byte is written, and the whole file is asked for once
// more in the same request (a GET; a POST, never sent twice, fails instead, the part and its side
// file as they were). The request operations block (the request tasks run them on the request
// workers, never beside the game's reads and saves); the network is reached through MHttpTransport
// only. A download never writes into a file that also has other names (a hard link to a file
// elsewhere): such a part is not continued but replaced by a new file, and the side file is always
// put in place whole under its name. A whole (200) answer over an earlier file (whole or a part)
// goes to a new file beside it, which takes the name only once the answer came whole: an answer
// that fails leaves the earlier file and its side file as they were. Where no file stands, the new
// file takes the name at once, after its side file, so that a download cut in its body leaves a
// part that a later request resumes.
//
// Threads: the worker runs the request and writes the counters under the object's mutex; the main
// thread reads them through GetProgress at any time, sets the cancel request at any time and reads
// the body, the raw headers and the status once the request operation has returned.
//
// The same class holds the client's file operations on names relative to the web data folder
// (deleting and moving with retries, file information and MD5) and opening an address in the
// browser. Names from scripts that are absolute or hold ".." fail as a missing file would; a
// backslash in them is a slash, as in every read of a file.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/WWWTask/MHttpTransport.h"
#include "src/core/WWWTask/MWWWResult.h"
#include "src/core/file/MFileInfo.h"
#include "src/win/shell/MBeneathFolder.h"

class MWebDataNewFile;

class WWWObject {
public:
    // The counters the main thread follows while a request runs.
    struct Progress {
        int64_t totalSize = -1; // expected size of the whole resource; -1 until the response arrived
        uint64_t downloaded = 0;
        uint64_t saved = 0;        // bytes in the download file, an earlier part included
        uint64_t lastModified = 0; // seconds since 1970 of Last-Modified, 0 when absent
    };

    // A body kept in memory larger than this fails the request.
    static constexpr size_t kMaxMemoryBody = size_t{256} << 20;
    // What every body kept in memory at once may take together (MWWWBodyShare): as much as one may
    // be, so that one such body still comes while a second one fails rather than doubling it.
    static constexpr size_t kMemoryBodyBudget = kMaxMemoryBody;
    // A stated length up to this is set aside at a body's first piece; past it the share grows
    // with what has come (twice what it holds), so a claim no bytes back holds no budget.
    static constexpr size_t kWholeAtOnce = size_t{1} << 20;
    static constexpr int kDefaultTimeoutSec = 10;
    // The longest name of the web data folder the client takes (a download's, a move's, a delete's,
    // a file information's), in bytes, and the most folders it may lie in: past either it is
    // refused with one line.
    static constexpr size_t kMaxNameBytes = 1024;
    static constexpr size_t kMaxNameDepth = 64;

    WWWObject();
    virtual ~WWWObject();
    WWWObject(const WWWObject&) = delete;
    WWWObject& operator=(const WWWObject&) = delete;

    // Each returns the HTTP status of the answer (206 reported as 200) or -1 on any failure or cancel.
    int Head(const std::string& url);
    // An empty savePath reads the body into memory.
    int Get(const std::string& url, const std::string& savePath);
    // `body` is sent exactly as given. `headers` are lines of "Name: value" separated by CR, LF or
    // runs of them, up to a zero byte; other lines, and Content-Length and Transfer-Encoding (the
    // body's own length frames it), are not sent.
    int Post(const std::string& url, const std::string& headers, std::string_view body, const std::string& savePath);

    // Settings, before the request. The agent is sent as one header value: up to a zero byte, with
    // its CR and LF left out.
    void SetUserAgent(const std::string& agent) { m_userAgent = agent; }
    void SetTimeoutSec(int seconds) { m_timeoutSec = seconds; }
    // On: a download asks for the whole file rather than resume an earlier one; the earlier file and
    // its side file stay as they are until a whole (200) answer replaces them.
    void SetStartOver(bool on) { m_startOver = on; }
    void SetDebug(int value) { m_debug = value; }
    int GetDebug() const { return m_debug; }

    // Any thread, any time: the transfer stops at its next check; a request not started yet fails
    // at once when it starts, touching no file.
    void RequestCancel() { m_cancelRequested.store(true); }
    bool IsCancelRequested() const { return m_cancelRequested.load(); }
    bool WasCanceled() const { return m_canceled.load(); }
    // Asks every request object alive now to stop, as RequestCancel does: the requests running or
    // queued, and the file hashes run through ComputeMD5; objects made later are not touched. The
    // game's end calls it first, so that it never waits on a slow server or a long hash. One log
    // line says how many it stopped that had not ended yet; a request it stops writes no line of its
    // own (WasCanceledByTheEnd). Any thread.
    static void CancelAll();
    // True when CancelAll (not RequestCancel alone) stopped this object.
    bool WasCanceledByTheEnd() const { return m_canceled.load() && m_canceledByTheEnd.load(); }

    // After the request operation returned.
    const std::string& GetBody() const { return m_body.bytes; }
    // The body, handed over whole with its share of the memory budget; the object keeps none.
    MWWWBody TakeBody() { return std::exchange(m_body, MWWWBody()); }
    // Every response header after the status line as name, zero byte, value, zero byte; it holds a
    // share of the memory budget of the bodies kept in memory, as a body does (a block past what is
    // left fails the request).
    const std::string& GetRawHeaders() const { return m_headerBlock.bytes; }
    // The header block, handed over whole with its share; the object keeps none.
    MWWWBody TakeHeaders() { return std::exchange(m_headerBlock, MWWWBody()); }
    const std::string& GetEntityTag() const { return m_entityTag; }
    // Why the request failed, for the log: the rule that refused it (an address, a save path, an
    // answer that does not fit the file, with the system's reason for a file that cannot be written)
    // or the transport's reason, the passwords of the addresses it quotes hidden
    // (TextWithoutPasswords); empty after a success. Not yet escaped for a line (ShownInLog).
    const std::string& GetFailure() const { return m_failure; }
    Progress GetProgress() const;
    int GetStatus() const;

    // Makes sure every folder above the last "/" of a name relative to the web data folder exists,
    // outermost first; those made are added to `made` when given (RemoveWebDataFolders). 0, or the
    // error number of the failure.
    static int CreateDirectories(const std::string& path, std::vector<std::string>* made = nullptr);
    // Up to 10 attempts 100 ms apart (RetryFileOperation). True when deleted. The file's side file
    // (its name and ".etag") goes with it: a tag left behind would name a later file at that name.
    // A file (or side file, or a folder holding one) that a download writes now is left as it is:
    // false, and one log line says why. So for MoveFile's either end.
    static bool DeleteFile(const std::string& path);
    // Creates the destination's folders, then renames, replacing an existing destination, with the
    // retries of DeleteFile. A move to another file system fails; a failed move takes the folders it
    // made away again. The side files follow: the destination's goes first (a tag there names the
    // file being replaced, and a move that then fails leaves a part that is started over rather than
    // one that names another version), then the source's takes its place.
    static bool MoveFile(const std::string& from, const std::string& to);
    // Runs a file operation (answering 0 or an error number) up to 10 times, waiting 100 ms on the
    // platform's sleeper after each failure that waiting may clear (a file held open elsewhere).
    // An error no wait can clear ends it at once as a missing file does: ENOENT, ENOTDIR,
    // ENAMETOOLONG, ELOOP, EINVAL, ENOTEMPTY, EEXIST, EISDIR, EXDEV, EROFS. True on success.
    static bool RetryFileOperation(const std::function<int()>& operation);
    // Replaces `record` with a fresh one for path and fills existence, size and time; returns exists.
    static bool GetFileInfo(const std::string& path, MFileInfo& record);
    // The same beneath the web data folder opened once for a request (OpenKindRoot), so that the
    // information and the digest of one request come from one folder.
    static bool GetFileInfo(const MBeneathFolder& webData, const std::string& path, MFileInfo& record);
    // Stores the MD5 digest of the record's file; returns the record's exists flag, which is cleared
    // when no digest can be made (as FileInfo.calcMD5 answers -1 then: a FIFO, a read error) and when
    // `cancel` is set before the whole file was read.
    static bool ComputeFileMD5(MFileInfo& record, const std::atomic<bool>* cancel = nullptr);
    static bool ComputeFileMD5(const MBeneathFolder& webData, MFileInfo& record,
                               const std::atomic<bool>* cancel = nullptr);
    // ComputeFileMD5 that stops when this object is asked to cancel (RequestCancel, CancelAll).
    bool ComputeMD5(MFileInfo& record);
    bool ComputeMD5(const MBeneathFolder& webData, MFileInfo& record);
    // Opens an http or https address in the user's browser: 0 when it was handed over, -1 otherwise.
    static int OpenBrowser(const std::string& url);

    // Null for an address whose scheme is http or https (any case), that names a host and that holds
    // no control byte (the transport and the browser would read only the part before a zero byte,
    // and a line break would start a line of the request); otherwise why it is refused.
    static const char* WebAddressFault(std::string_view url);
    // The address as a log line shows it: without the user name and password before its host, the
    // values of its query and its fragment shown as "..." (names kept: "?token=...&page=";
    // AddressWithoutSecrets), control bytes escaped (ShownInLog).
    static std::string AddressShownInLog(std::string_view url);

private:
    class Handler;
    friend class Handler;

    int Run(const char* method, const std::string& url, const std::string& savePath);
    // MoveFile's move of two names checked already, once no download writes either.
    static bool MoveUnguarded(const MBeneathFolder& webData, const std::string& source, const std::string& target);
    // Makes the download file and its side file this request's alone (ReleaseTheFile ends it);
    // false, failed, when another request writes either.
    bool ClaimTheFile();
    void ReleaseTheFile();
    int SendAndReceive(MHttpRequest& request);
    void ReadResumeState(std::vector<std::string>& headerLines);
    bool OnResponse(int status, const std::vector<MHttpHeader>& headers, int64_t framedLength);
    // A partial answer to a resumed download: appended to the part, or refused (false).
    bool ContinueThePart(const std::vector<MHttpHeader>& headers, int64_t& total);
    // Whether a 416 answer to a resumed download says the part is its version whole: it names the
    // part's tag and, as the version's length, the part's.
    bool PartIsWhole(const std::vector<MHttpHeader>& headers) const;
    // The download file and its side file for a whole (200) answer; false when they cannot be.
    bool ReplaceForWholeAnswer();
    // A whole answer's new file, once the answer has come whole, at the name of the earlier file
    // it replaces, with its side file; false when they cannot be put there.
    bool PutTheNewFileInPlace();
    bool OnBody(const uint8_t* data, size_t size);
    void CloseFile();
    // Keep the first reason a request failed for; return false.
    bool Fail(std::string reason);
    bool FailWriting(int error); // the download file took fewer bytes than given

    std::string m_userAgent;
    std::string m_address;
    MWWWBody m_body;        // a body kept in memory, with its share of the budget
    MWWWBody m_headerBlock; // the answer's header lines, with their share of the budget
    int m_timeoutSec = kDefaultTimeoutSec;
    std::string m_extraHeaders;
    std::string m_requestBody;
    std::string m_savePath; // relative to the web data folder; empty when the body goes to memory
    std::string m_entityTag;
    std::string m_resumeTag;                    // the strong tag a range was asked for with; empty: no range
    bool m_retryWhole = false;                  // a partial answer refused before a byte was written
    bool m_wholeOnly = false;                   // this attempt asks for the whole file, after such a refusal
    bool m_partWasWhole = false;                // a 416 said the part is its version whole: its body is no file's
    bool m_rangeEndsShort = false;              // the range appended ends before the file's stated end
    std::FILE* m_file = nullptr;                // the download file while the body is written
    std::FILE* m_partFile = nullptr;            // an earlier part to continue, from the resume check to the answer
    std::unique_ptr<MWebDataNewFile> m_newFile; // a whole answer's file, beside the earlier one it replaces
    int64_t m_declaredLength = -1;              // the answer's Content-Length; -1 absent or unusable
    uint64_t m_bodyLimit = UINT64_MAX;          // body bytes a resumed range may still bring
    uint64_t m_received = 0;                    // body bytes of this answer so far
    uint64_t m_resumedFrom = 0;                 // size of the file a resumed range is appended to
    uint64_t m_earlierSize = 0;                 // size of the part held at the name when the request began
    std::vector<std::string> m_madeFolders;     // made for a download file not put in place yet
    MBeneathFolder m_webData;                   // the web data folder, opened once for the download's steps
    int m_debug = 0;
    bool m_startOver = false;
    bool m_claimed = false; // the download file and its side file are this request's
    bool m_responded = false;
    bool m_headOnly = false; // a HEAD request: its answer has no body
    std::string m_failure;

    mutable std::mutex m_mutex; // guards m_progress and m_status
    Progress m_progress;
    int m_status = 0;

    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_canceledByTheEnd{false};
    std::atomic<bool> m_ended{false}; // the request or the hash returned: CancelAll stops nothing here
};

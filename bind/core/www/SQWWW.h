#pragma once
// The script class "WWW": the scripts' HTTP client, a task wrapper whose native process is the
// HTTP service (MWWWWin). Every start method makes a task through the service and appends it to
// the service's serial chain, so the requests of one object run one after another; scripts poll
// "getRunning" and then read the outcome from the object's result record. The class also offers
// URL and Base64 codecs and moving and deleting files under the web data folder, and registers the
// constant table "WWW_ENCODETYPE". Main thread only.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/taskwrapper/SQTaskWrapper.h"
#include "src/core/WWWTask/MWWW.h"
#include "src/core/WWWTask/MWWWResult.h"

/// The scripts' HTTP client. Each start method queues one request (those of one object run one
/// after another, those of different objects at the same time, up to 64 at once); poll `getRunning`
/// until it is false, then read the outcome: `isCanceled` false and `getResultStatus` 200 on
/// success, the body through `getData` or `getDataString`. Requests run beside the game's reads and
/// saves, so a slow server holds up neither; nor are they ordered with them: read a file a download
/// writes (`Resource`, `FileInfo`) only once `getRunning` is false. Requests still running when the
/// game ends are cancelled, as are those of an object that is released (without holding up the
/// frame; a download then keeps its part for a later resume). Files named here (`setSavePath`, `moveFile`, `deleteFile`) lie in the
/// web data folder (ROOT_DIR_ID.WEB_DATA), where a backslash in a name is a slash as in every read
/// (a file saved as `"a\\b.bin"` reads back as `"a\\b.bin"` or `"a/b.bin"`); a name that would
/// leave the folder fails, as does a name or an address that holds a zero byte. Encode types are
/// WWW_ENCODETYPE values; a method given none uses `getDefaultEncodeType`.
class SQWWW : public SQTaskWrapper {
public:
    SQWWW();
    ~SQWWW() override;

    // Once per machine; the game host's late registration.
    static void Register(HSQUIRRELVM v);

    MWWW& Service() { return *m_service; }
    const std::shared_ptr<MWWWResult>& Result() const { return m_result; }
    // No task queued and the last request succeeded.
    bool IsDataAvailable();

    /// Always true.
    bool IsAvailable() { return m_service->IsAvailable(); }
    /// Always true: nothing needs setting up.
    bool Init() { return m_service->Init(); }
    /// Does nothing.
    void Exit() { m_service->Exit(); }
    /// Asks the last request started by `startHead`, `startGet` or a post to stop; it then ends as
    /// cancelled: one still waiting for its turn (64 requests of all objects run at once) ends at
    /// once, so `getRunning` is false within a frame or two; one queued behind an earlier request of
    /// this object is never sent and ends as cancelled when that one has ended, whose outcome it
    /// then replaces. Nothing once it has ended.
    void Cancel();
    /// Keeps a debug level for later requests; it changes nothing on this platform.
    void SetDebug(int32_t value) { m_service->SetDebug(value); }
    /// The debug level set with `setDebug`; 0 at first.
    int32_t GetDebug() { return m_service->GetDebug(); }
    /// Always true.
    bool GetInitialized() { return m_service->IsInitialized(); }
    /// True while a request of this object is queued or running.
    bool GetRunning();
    /// Sets the time-out in seconds of the requests started later; a negative value (as at first) means
    /// 10 seconds. It bounds the connection (finding the host, connecting, the secure handshake) and
    /// every stretch of the transfer, the wait for the answer included, in which less than one byte
    /// a second arrives: such a request fails. It does not bound the whole transfer: a server that
    /// keeps sending, however slowly, keeps the request running until `cancel` or the game's end.
    void SetTimeoutSec(int32_t seconds) { m_service->SetTimeoutSec(seconds); }
    /// The time-out set with `setTimeoutSec`; -1 (10 seconds) at first.
    int32_t GetTimeoutSec() { return m_service->GetTimeoutSec(); }
    /// Queues a HEAD request for `url` (http or https): the headers and sizes come back, no body.
    void StartHead(sqobject::ScriptPath url);
    /// Queues a GET request for `url` (http or https); the body goes to the file `setSavePath` named,
    /// or else into memory for `getData`: at most 256 MiB, and 256 MiB for every body kept in memory at
    /// once (those arriving and those that objects keep for `getData`, and the header lines objects
    /// keep for `getHeader`), past which a request fails. An answer in a transfer coding other than
    /// chunked (gzip, say) is refused: only what the server sent is ever written or kept.
    /// A file one request downloads is its alone: a download of the same name meanwhile (from any
    /// object) fails at once, or waits for one that was cancelled or released to end. A save path
    /// that is, or passes through, a symbolic link (one that leads nowhere too) fails with a log line:
    /// a download never writes through a link, so its name is the file it writes.
    void StartGet(sqobject::ScriptPath url);
    /// Opens `url` in the player's web browser, only for an http or https address; `getRunning` stays
    /// true until the frame after.
    void StartBrowser(sqobject::ScriptPath url);
    /// The HTTP status of the last request: 200 on success (also for a resumed download), 0 before an
    /// answer, -1 when none came.
    int32_t GetResultStatus() { return m_result->status.load(); }
    /// True unless the last request succeeded with status 200: also while it is queued or running,
    /// after a failure or `cancel`, and for a new object.
    bool IsCanceled() { return m_result->state.load() != MWWWResult::kSucceeded; }
    /// Sets the User-Agent header of the requests started later (empty, as at first, sends none). It
    /// is sent as one header value: up to a zero byte, with its control bytes but a tab left out
    /// ("a\r\nb" sends "ab").
    void SetUserAgent(std::string agent) { m_service->SetUserAgent(agent); }
    /// Sets the encode type (WWW_ENCODETYPE) that methods given none use; URL at first.
    void SetDefaultEncodeType(int32_t type) { m_defaultEncodeType = type; }
    /// The encode type methods given none use; URL (1) at first.
    int32_t GetDefaultEncodeType() { return m_defaultEncodeType; }
    int64_t GetTotalSize() const { return m_result->totalSize; }
    int64_t GetDownloadSize() const
    {
        return static_cast<int64_t>(std::min<uint64_t>(m_result->downloaded, INT64_MAX));
    }
    int64_t GetSaveSize() const { return static_cast<int64_t>(std::min<uint64_t>(m_result->saved, INT64_MAX)); }
    /// The file set with `setSavePath`, in the web data folder; empty when bodies go to memory.
    std::string GetSavePath() { return m_savePath; }
    /// Sets whether the size getters follow a running request every frame (on) or change only when it
    /// ends (off, as at first).
    void SetBGThread(bool on) { m_service->SetBGThread(on); }
    /// True when the size getters follow a running request every frame (`setBGThread`).
    bool GetBGThread() { return m_service->GetBGThread(); }
    /// Sets whether a download to a file continues the part an earlier download left (on) or starts
    /// again (off, as at first): the whole file is asked for, and the earlier file stays as it was
    /// until the whole answer comes and replaces it. Only the rest of the same version is ever appended: the
    /// rest is asked for with the part's entity tag (kept in the side file, the file's name and
    /// ".etag"; for a name of 251 to 255 bytes, its first 233 bytes, "~", 16 hexadecimal digits of a
    /// hash of the whole name and ".etag", so that it is still a legal name), and taken only when the answer carries that very tag and comes as the file's bytes.
    /// A part whose answer carried no tag, or only a weak one, is started again; so is a part whose
    /// server answers with another version, which then comes whole in the same request (a post is
    /// never sent twice: it fails instead, the part as it was). A download
    /// that fails leaves what it received for the next one to continue, and nothing else new. One
    /// asked for again once complete succeeds without a transfer when its server says the part is
    /// the version whole (a 416 with the part's tag and its length); otherwise it gets that status.
    void SetResumeMode(bool on) { m_service->SetResumeMode(on); }
    /// True when downloads to a file resume (`setResumeMode`).
    bool GetResumeMode() { return m_service->GetResumeMode(); }
    /// Moves the file `from` to `to` in the web data folder, replacing `to` and making its folders;
    /// true on success. A download's side file (the name and ".etag") moves with it, and one `to`
    /// had goes. A file being downloaded (or its side file, or a folder holding one) at either end is
    /// left as it is: false, and a log line says why; so is a name at either end that is, or passes
    /// through, a symbolic link.
    bool MoveFile(sqobject::ScriptPath from, sqobject::ScriptPath to);
    /// Deletes the file `path` in the web data folder, and its download's side file (the name and
    /// ".etag"); true when the file was deleted. A file being downloaded, or a name that is or passes
    /// through a symbolic link, is left as it is: false, and a log line says why.
    bool DeleteFile(sqobject::ScriptPath path);

    // Raw methods (they check their own arguments).
    /// encode(text: string) -> string or null
    /// encode(text: string, type: integer) -> string or null
    /// The URL or Base64 form of `text` (up to its first zero byte) by `type`; null for another type;
    /// no argument raises "invalid number of argument.", other kinds "invalid argument.".
    static SQInteger Encode(HSQUIRRELVM v);
    /// decode(text: string) -> string or null
    /// decode(text: string, type: integer) -> string or null
    /// What the URL or Base64 `text` decodes to by `type`, as a string ending at its first zero byte;
    /// null when that is empty or for another type; no argument raises "invalid number of argument.",
    /// other kinds "invalid argument.".
    static SQInteger Decode(HSQUIRRELVM v);
    static SQInteger Transcode(HSQUIRRELVM v, bool encode);
    /// encodeBinary(data: Binary) -> string or null
    /// encodeBinary(data: Binary, type: integer) -> string or null
    /// The URL or Base64 form of every byte of `data` by `type`; null for another type; no argument
    /// raises "invalid number of argument.", other kinds "invalid argument.".
    static SQInteger EncodeBinary(HSQUIRRELVM v);
    /// decodeBinary(text: string or Binary, type: integer) -> Binary or null
    /// The bytes the URL or Base64 `text` decodes to by `type`, which must be given; null for another
    /// type; no argument raises "invalid number of argument.", other kinds or no type "invalid
    /// argument.".
    static SQInteger DecodeBinary(HSQUIRRELVM v);
    // Reads url, headers, body and encode type, then queues the post; shared by both body kinds.
    static SQInteger StartPost(HSQUIRRELVM v, bool binaryBody);
    /// startPostBinary(url: string, headers: string, data: Binary)
    /// startPostBinary(url: string, headers: string, data: Binary, type: integer)
    /// Queues a POST to `url` of every byte of `data`, encoded by `type` (RAW sends them as they are),
    /// with the extra header lines `headers`; the answer comes back as for `startGet`. The header text
    /// holds "Name: value" lines separated by CR, LF or runs of them, up to a zero byte; other lines
    /// (an empty name, a value holding a control byte other than a tab), and Content-Length and
    /// Transfer-Encoding (the body's own length sets them), are not sent.
    /// Fewer than three arguments raise "invalid number of argument.", other kinds "invalid
    /// argument.".
    static SQInteger StartPostBinary(HSQUIRRELVM v);
    /// startPostString(url: string, headers: string, data: string)
    /// startPostString(url: string, headers: string, data: string, type: integer)
    /// As `startPostBinary`, sending `data` up to its first zero byte.
    static SQInteger StartPostString(HSQUIRRELVM v);
    /// startPostEncodedString(url: string, headers: string, data: string)
    /// As `startPostString`, sending `data` as it is, for a body the script has encoded itself.
    static SQInteger StartPostEncodedString(HSQUIRRELVM v);
    /// getHeader(name: string) -> string or null
    /// The value of the answer's header `name`, in any letter case, from the last successful request
    /// (the last line of that name); null when it had none.
    static SQInteger GetHeader(HSQUIRRELVM v);
    // A byte count as an integer while it fits in one, beyond that as a float: a size of
    // several gigabytes is never cut to its low 32 bits.
    template <int64_t (SQWWW::*Count)() const>
    static SQInteger GetByteCount(HSQUIRRELVM v);
    /// getData() -> Binary or null
    /// A copy of the body of the last request (empty when it went to a file); null while a request
    /// is queued or running and when the last one failed.
    static SQInteger GetData(HSQUIRRELVM v);
    /// getDataEncoded() -> Binary or null
    /// getDataEncoded(type: integer) -> Binary or null
    /// As `getData`, the body decoded from URL or Base64 by `type` (RAW: as it is); a type of another
    /// kind raises "invalid argument.". The decoding counts in the 256 MiB of the bodies kept in
    /// memory while it is made: null, and a log line, when they have not as much left as the body.
    static SQInteger GetDataEncoded(HSQUIRRELVM v);
    /// getDataString() -> string or null
    /// The body of the last request as a string ending at its first zero byte; null while a request is
    /// queued or running and when the last one failed.
    static SQInteger GetDataString(HSQUIRRELVM v);
    /// getDataStringEncoded() -> string or null
    /// getDataStringEncoded(type: integer) -> string or null
    /// As `getDataString`, the body decoded from URL or Base64 by `type` first (RAW: as it is); a type
    /// of another kind raises "invalid argument."; null as for `getDataEncoded` when the decoding
    /// does not fit in what the bodies kept in memory have left.
    static SQInteger GetDataStringEncoded(HSQUIRRELVM v);
    /// setSavePath(path: string or null)
    /// Makes the bodies of later GET and POST requests go to the file `path` in the web data folder
    /// (its folders are made); null or no argument sends them to memory again.
    static SQInteger SetSavePath(HSQUIRRELVM v);
    /// startGetFileInfo(info: FileInfo, md5: bool)
    /// Queues filling `info` with the existence, size, modification time and, when `md5` is true, MD5
    /// digest of the file `getSavePath` names; with `md5`, a file that cannot be read whole (a FIFO)
    /// is reported as not there, as `FileInfo.calcMD5` reports it. Anything but these two arguments
    /// raises "invalid argument.".
    static SQInteger StartGetFileInfo(HSQUIRRELVM v);
    /// getLastModified() -> Time
    /// The modification time the last request's answer gave, as a new local Time; 1970-01-01 00:00:00
    /// UTC when it gave none.
    static SQInteger GetLastModified(HSQUIRRELVM v);

    // Appends a task made by the service to its chain; HEAD, GET and POST become the target of cancel.
    void Queue(MTask* task, bool request);

    std::string m_lastAddress;
    std::string m_savePath;

private:
    MWWW* m_service; // owned by the task-wrapper part
    std::shared_ptr<MWWWResult> m_result;
    int32_t m_defaultEncodeType = 1;
    MTask* m_lastRequest = nullptr; // not owned: checked against the chain before use
};

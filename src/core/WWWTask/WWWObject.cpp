#include "src/core/WWWTask/WWWObject.h"

#include "src/core/WWWTask/WWWAnswer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "src/core/base/AddressSecrets.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MPlatform.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/shell/MBeneathFolder.h"
#include "src/win/shell/MFileServices.h"
#include "src/win/shell/MShellLaunch.h"

namespace {

constexpr int kFileAttempts = 10;
constexpr uint32_t kFileRetryDelayMs = 100;

// A byte that no header value may hold: a control byte other than a tab, or DEL. CR and LF would
// start a line of their own; the others reach the server as they are and may end or change what
// it reads there.
bool IsValueControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

bool IsTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The caller's header text as the lines sent. The text ends at a zero byte, as one handed on as a
// zero-terminated text does. Runs of CR and LF separate lines, so no empty line can end the header
// block early; only "Name: value" lines with a name of token characters and a value without control
// bytes (a tab aside) are kept, so no line can read as a request line or as the continuation of
// another, and nothing but text reaches the server. Content-Length and Transfer-Encoding are left to
// the transport, which frames the body by its own length: a stated one that differs would make the
// rest of the body read as a second request.
void AppendHeaderLines(std::string_view text, std::vector<std::string>& lines)
{
    text = text.substr(0, text.find('\0'));
    size_t start = text.find_first_not_of("\r\n");
    while (start != std::string_view::npos) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const std::string_view name = line.substr(0, line.find(':'));
        const bool header = name.size() < line.size() && !name.empty() &&
                            std::all_of(name.begin(), name.end(), IsTokenChar) &&
                            std::none_of(line.begin() + name.size(), line.end(), IsValueControl);
        if (header && !EqualsNoCase(name, "Content-Length") && !EqualsNoCase(name, "Transfer-Encoding"))
            lines.emplace_back(line);
        start = text.find_first_not_of("\r\n", end);
    }
}

// The user agent is one header value: it ends at a zero byte, and its control bytes (a tab aside)
// are left out, so that it can neither end the header block nor start a line of its own.
std::string AgentToSend(std::string_view agent)
{
    std::string sent(agent.substr(0, agent.find('\0')));
    std::erase_if(sent, IsValueControl);
    return sent;
}

// The name of a download's side file: the file's name and ".etag". A file name so long (251 to 255
// bytes) that the suffix would make it longer than a file name may be keeps the start of its name,
// a hash of the whole (FNV-1a, the same on every machine and build) and ".etag" instead, 255 bytes
// at most; only such names, which could never have a side file before, take that form.
std::string SideFileName(std::string_view name)
{
    constexpr std::string_view kSuffix = ".etag";
    constexpr size_t kNameMax = 255;
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view last = name.substr(base);
    if (last.size() + kSuffix.size() <= kNameMax)
        return std::string(name).append(kSuffix);
    uint64_t hash = 14695981039346656037ull;
    for (const char c : last) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char digits[18];
    std::snprintf(digits, sizeof digits, "~%016llx", static_cast<unsigned long long>(hash));
    const size_t keep = kNameMax - kSuffix.size() - (sizeof digits - 1);
    return std::string(name.substr(0, base + keep)).append(digits).append(kSuffix);
}

// The tag a side file holds; none when there is no side file (or no file at its name). An empty tag
// is the mark of a part whose version nothing names (its whole answer had no tag that could be
// kept): such a part is not continued.
std::optional<std::string> ReadSideFile(const MBeneathFolder& webData, const std::string& path)
{
    std::FILE* f = OpenWebDataFile(webData, path, "rb");
    if (!f)
        return std::nullopt;
    char buffer[WWWAnswer::kEntityTagMax + 1] = {};
    const size_t got = std::fread(buffer, 1, WWWAnswer::kEntityTagMax, f);
    std::fclose(f);
    std::string tag(buffer, strnlen(buffer, got));
    // A tag is one header value: the line break an editor adds, or any other control byte, is not
    // sent. A tag changed so no longer matches, and the server answers with the whole resource.
    std::erase_if(tag, IsValueControl);
    return tag;
}

// The system's reason a file operation failed with, for the log line.
std::string SystemReason(int error)
{
    if (error == kThroughLink)
        return "it is or passes through a symbolic link, which a download never follows";
    return error == kNoRegularFile ? "something that is no file stands at that name" : std::strerror(error);
}

// Why the client takes no file by the name (deeper or longer than it takes one), or null. Every
// step on a name walks it once; the bound keeps a script's move or delete, which runs on the main
// thread, and a download's steps to a few system calls a folder.
const char* NameLimitFault(std::string_view name)
{
    if (name.size() > WWWObject::kMaxNameBytes)
        return "is longer than a name of the web data folder may be";
    // The parts the walk takes: an empty one ("a//b") and "." are no step of it.
    size_t parts = 0;
    for (size_t begin = 0; begin <= name.size();) {
        const size_t end = std::min(name.find('/', begin), name.size());
        const std::string_view part = name.substr(begin, end - begin);
        parts += !part.empty() && part != "." ? 1 : 0;
        begin = end + 1;
    }
    if (parts > WWWObject::kMaxNameDepth + 1)
        return "lies in more folders than a name of the web data folder may";
    return nullptr;
}

// For a script's file operation: whether the names are within the bounds; one line for the first
// that is not.
bool NamesWithinLimits(std::initializer_list<std::string_view> names, const char* what)
{
    for (const std::string_view name : names) {
        if (const char* fault = NameLimitFault(name)) {
            DebugLog(0, "src/core/WWWTask", __LINE__, "WWWObject::NamesWithinLimits", "WWW: %s: %s %s; it is refused\n",
                     what, ShownInLog(name.substr(0, 200)).c_str(), fault);
            return false;
        }
    }
    return true;
}

// The folder part of a name (before its last "/"; empty for none).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether waiting may clear the error of a failed file operation. A missing file or folder, a file
// where a folder should be, a name too long, a loop of links, a folder moved into itself, a folder
// that is not empty or one where a file should be, another file system, a read-only one: none of
// them goes away by waiting, and retrying them would only hold the caller (the main thread, for a
// script's move) for a second. Anything else (a file held open or locked by another program, say)
// may clear.
bool WaitMayClear(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case ENOTEMPTY:
    case EEXIST: // what some file systems answer for a folder that is not empty
    case EISDIR:
    case EXDEV:
    case EROFS:
    case kThroughLink: return false;
    default: return true;
    }
}

// The names a download writes now (its file and its side file), each with the request writing
// it: a file is written by one download alone. Never destroyed: a request released by its script
// may still be ending on a worker when the process ends.
struct DownloadClaims {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, const WWWObject*> names;
};

DownloadClaims& Claims()
{
    static DownloadClaims& claims = *new DownloadClaims;
    return claims;
}

// A name (each backslash a slash already) as the claims key it: the same file by one text, whatever
// slashes or "." parts a script or a record wrote ("a//b", "./a/b", "/a/b" and "a/b" are one file).
std::string ClaimKey(std::string_view name)
{
    std::string key;
    for (size_t begin = 0; begin <= name.size();) {
        const size_t end = std::min(name.find('/', begin), name.size());
        const std::string_view part = name.substr(begin, end - begin);
        if (!part.empty() && part != ".")
            key.append(key.empty() ? "" : "/").append(part);
        begin = end + 1;
    }
    return key;
}

// The request that writes `name` (its claims key), or a file or side file inside it when it is a
// folder; null when none does. The claims' mutex is held.
const WWWObject* WriterOf(const std::string& name)
{
    const std::map<std::string, const WWWObject*>& names = Claims().names;
    const std::string key = ClaimKey(NormalizePath(name));
    for (const std::string& claimed : {key, SideFileName(key)}) {
        if (const auto it = names.find(claimed); it != names.end())
            return it->second;
    }
    const auto inside = names.lower_bound(key + "/");
    if (inside != names.end() && inside->first.compare(0, key.size() + 1, key + "/") == 0)
        return inside->second;
    return nullptr;
}

// The guard of every delete and move of a web data file (MDownloadGuard): the operation runs under
// the claims' mutex, so that no download starts on its files meanwhile, unless a download writes
// one of them now; then one line says so.
bool GuardDownloadedFiles(const std::vector<std::string>& names, const char* what,
                          const std::function<bool()>& operation)
{
    std::lock_guard lock(Claims().mutex);
    for (const std::string& name : names) {
        if (WriterOf(name)) {
            DebugLog(0, "src/core/WWWTask", __LINE__, "WWWObject::GuardDownloadedFiles",
                     "WWW: %s: %s is being downloaded; it is left as it is\n", what, ShownInLog(name).c_str());
            return false;
        }
    }
    return operation();
}

// Every request object alive, for CancelAll. Never destroyed: a request released by its script
// may still be ending on a worker when the process ends.
std::mutex& LiveObjectsMutex()
{
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

std::set<WWWObject*>& LiveObjects()
{
    static std::set<WWWObject*>& objects = *new std::set<WWWObject*>;
    return objects;
}

} // namespace

namespace {

std::atomic<size_t> g_bodyBudget{WWWObject::kMemoryBodyBudget};
std::atomic<size_t> g_bodyBytesInUse{0};

} // namespace

bool MWWWBodyShare::GrowTo(size_t bytes)
{
    if (bytes <= m_bytes)
        return true;
    const size_t more = bytes - m_bytes;
    size_t used = g_bodyBytesInUse.load();
    do {
        if (used > g_bodyBudget.load() || g_bodyBudget.load() - used < more)
            return false;
    } while (!g_bodyBytesInUse.compare_exchange_weak(used, used + more));
    m_bytes = bytes;
    return true;
}

void MWWWBodyShare::ShrinkTo(size_t bytes)
{
    if (bytes < m_bytes)
        g_bodyBytesInUse.fetch_sub(std::exchange(m_bytes, bytes) - bytes);
}

void MWWWBodyShare::Release() { g_bodyBytesInUse.fetch_sub(std::exchange(m_bytes, 0)); }

size_t MWWWBodyShare::Budget() { return g_bodyBudget.load(); }

size_t MWWWBodyShare::InUse() { return g_bodyBytesInUse.load(); }

size_t MWWWBodyShare::SetBudget(size_t bytes) { return g_bodyBudget.exchange(bytes); }

// Forwards the transport's reports to the request that is running.
class WWWObject::Handler final : public MHttpResponseHandler {
public:
    explicit Handler(WWWObject& owner) : m_owner(owner) {}
    bool OnResponse(int status, const std::vector<MHttpHeader>& headers, int64_t framedLength) override
    {
        return m_owner.OnResponse(status, headers, framedLength);
    }
    bool OnBody(const uint8_t* data, size_t size) override { return m_owner.OnBody(data, size); }
    bool IsCancelRequested() const override { return m_owner.m_cancelRequested.load(); }
    // A library's reason may quote the request's address or a proxy setting, password and all.
    void OnFailure(const std::string& reason) override
    {
        m_owner.Fail(TextWithoutPasswords(reason, m_owner.m_address));
    }

private:
    WWWObject& m_owner;
};

WWWObject::WWWObject()
{
    // Before the first download can run, every delete and move of a web data file (FileInfo's too)
    // learns which files downloads write.
    static std::once_flag guardInstalled;
    std::call_once(guardInstalled, [] { SetDownloadGuard(&GuardDownloadedFiles); });
    std::lock_guard lock(LiveObjectsMutex());
    LiveObjects().insert(this);
}

WWWObject::~WWWObject()
{
    {
        std::lock_guard lock(LiveObjectsMutex());
        LiveObjects().erase(this);
    }
    CloseFile();
}

void WWWObject::CancelAll()
{
    size_t stopped = 0;
    {
        std::lock_guard lock(LiveObjectsMutex());
        for (WWWObject* object : LiveObjects()) {
            object->m_canceledByTheEnd.store(true);
            if (!object->m_cancelRequested.exchange(true) && !object->m_ended.load())
                ++stopped;
        }
    }
    // One line for them all: a game may leave thousands of requests queued, and each would say the
    // same thing.
    if (stopped > 0)
        DebugLog(0, "src/core/WWWTask", __LINE__, "WWWObject::CancelAll",
                 "WWW: the game's end cancels the requests and file hashes still queued or running: %zu\n", stopped);
}

int WWWObject::Head(const std::string& url)
{
    m_extraHeaders.clear();
    m_requestBody.clear();
    return Run("HEAD", url, std::string());
}

int WWWObject::Get(const std::string& url, const std::string& savePath)
{
    m_extraHeaders.clear();
    m_requestBody.clear();
    return Run("GET", url, savePath);
}

int WWWObject::Post(const std::string& url, const std::string& headers, std::string_view body,
                    const std::string& savePath)
{
    m_extraHeaders = headers;
    m_requestBody.assign(body);
    return Run("POST", url, savePath);
}

WWWObject::Progress WWWObject::GetProgress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

int WWWObject::GetStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

const char* WWWObject::WebAddressFault(std::string_view url)
{
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos)
        return "the address is not an http or https address";
    const std::string_view scheme = url.substr(0, colon);
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https"))
        return "the scheme is not http or https";
    // A zero byte would end the address early for the transport; a line break could start a line
    // of the request of its own.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "the address holds a control character";
    const std::string_view rest = url.substr(colon + 3);
    if (rest.empty() || rest.find_first_of("/?#") == 0)
        return "the address names no host";
    return nullptr;
}

std::string WWWObject::AddressShownInLog(std::string_view url) { return ShownInLog(AddressWithoutSecrets(url)); }

bool WWWObject::Fail(std::string reason)
{
    if (m_failure.empty())
        m_failure = std::move(reason);
    return false;
}

bool WWWObject::FailWriting(int error)
{
    return Fail("the download file " + m_savePath +
                " cannot be written: " + (error != 0 ? std::strerror(error) : "it took fewer bytes than given"));
}

int WWWObject::Run(const char* method, const std::string& url, const std::string& savePath)
{
    // Connect: the address; only web addresses go any further. A cancel asked for before the
    // request started is kept (the object serves one request), so it is never lost to a race.
    m_address = url;
    m_headOnly = std::string_view(method) == "HEAD";
    m_canceled.store(false);
    m_failure.clear();
    m_madeFolders.clear();
    if (m_cancelRequested.load()) {
        m_canceled.store(true);
        Fail("the request was canceled");
        m_ended.store(true);
        return -1;
    }
    if (const char* fault = WebAddressFault(url)) {
        Fail(fault);
        m_ended.store(true);
        return -1;
    }
    // A download may only land inside the web data folder, and lands where a read of the same
    // name looks (a backslash is a slash).
    // No name on the way is a symbolic link (one that leads nowhere included): the file a download
    // claims is then the file its name reaches, and every delete and move of it asks that name.
    m_savePath.clear();
    if (!savePath.empty()) {
        // The web data folder is opened once here (made later by the answer that needs it): every
        // step of the download goes from this descriptor, never from the folder's name again.
        m_webData = OpenWebDataRoot(false);
        const bool named =
            NormalizeConfinedPath(savePath, m_savePath) && !GetBaseDirectory(kBaseDirectoryWebData).empty();
        if (const char* limit = named ? NameLimitFault(m_savePath) : nullptr) {
            Fail("the save path " + savePath.substr(0, 200) + " " + limit);
            m_savePath.clear();
            m_ended.store(true);
            return -1;
        }
        int fault = named ? WebDataNameFault(m_webData, m_savePath) : EXDEV;
        if (fault == 0)
            fault = WebDataNameFault(m_webData, SideFileName(m_savePath));
        if (fault != 0) {
            Fail("the save path " + savePath +
                 (fault == kThroughLink ? " is or passes through a symbolic link, which a download never follows"
                                        : " leads out of the web data folder"));
            m_savePath.clear();
            m_ended.store(true);
            return -1;
        }
    }

    // The file and its side file are this request's alone until it ends: another download of the
    // same name (from any object) fails at once, unless its request was asked to stop and is
    // ending, which is waited for; a script's delete or move of them is refused meanwhile.
    if (!m_savePath.empty() && !ClaimTheFile()) {
        m_savePath.clear();
        m_ended.store(true);
        return -1;
    }

    MHttpRequest request;
    request.method = method;
    request.url = url;
    request.userAgent = AgentToSend(m_userAgent);
    request.timeoutSec = m_timeoutSec;
    request.body = std::move(m_requestBody); // the one copy the request keeps; the transport sends it in place
    m_requestBody.clear();
    // Resume off: the whole file is asked for, never a range. The earlier file and its side file
    // stay as they are until a whole answer replaces them (ReplaceForWholeAnswer): a request that
    // fails before that leaves an earlier whole file whole, where removing it first lost it.
    m_wholeOnly = m_startOver;
    int result = SendAndReceive(request);
    if (result != 0 && m_retryWhole && request.method == "GET" && !m_cancelRequested.load()) {
        // The partial answer was not the rest of the part (another version, another encoding,
        // another range): nothing was written, and the whole file is asked for once instead. A
        // server that ignores If-Range would otherwise refuse every later resume the same way. A
        // POST is never sent twice (its server may act on each one it gets): it fails, the part
        // and its side file as they were.
        m_wholeOnly = true;
        m_failure.clear();
        result = SendAndReceive(request);
    }
    CloseFile();
    // Folders made for a file that was never put in place go again: a failed request leaves
    // nothing new behind.
    RemoveWebDataFolders(m_webData, std::exchange(m_madeFolders, {}));
    ReleaseTheFile();
    m_ended.store(true);
    return result == 0 ? GetStatus() : -1;
}

bool WWWObject::ClaimTheFile()
{
    DownloadClaims& claims = Claims();
    std::unique_lock lock(claims.mutex);
    for (;;) {
        const WWWObject* writer = WriterOf(m_savePath);
        if (!writer)
            break;
        // A request asked to stop ends at its transport's next check: its file is free then.
        if (!writer->IsCancelRequested() || m_cancelRequested.load())
            return Fail("the download file " + m_savePath + " is being written by another request");
        claims.released.wait_for(lock, std::chrono::milliseconds(50));
    }
    const std::string key = ClaimKey(m_savePath);
    claims.names[key] = this;
    claims.names[SideFileName(key)] = this;
    m_claimed = true;
    return true;
}

void WWWObject::ReleaseTheFile()
{
    if (!std::exchange(m_claimed, false))
        return;
    DownloadClaims& claims = Claims();
    {
        std::lock_guard lock(claims.mutex);
        const std::string key = ClaimKey(m_savePath);
        claims.names.erase(key);
        claims.names.erase(SideFileName(key));
    }
    claims.released.notify_all();
}

void WWWObject::ReadResumeState(std::vector<std::string>& headerLines)
{
    // No folder is made yet: only an answer that gives a file needs one.
    const std::optional<std::string> sideTag = ReadSideFile(m_webData, SideFileName(m_savePath));
    m_entityTag = sideTag.value_or(std::string());
    // The earlier part is held open from here on, so that the file measured is the one continued
    // (or, when a whole answer comes, the one started again). A file that has other names too (a
    // hard link to a file elsewhere) is no part of ours: it does not open, and the download starts
    // over with a new file.
    m_partFile = OpenWebDataFile(m_webData, m_savePath, "r+b");
    const long size = m_partFile && std::fseek(m_partFile, 0, SEEK_END) == 0 ? std::ftell(m_partFile) : -1;
    const uint64_t saved = size < 0 ? 0 : static_cast<uint64_t>(size);
    m_earlierSize = saved;
    {
        std::lock_guard lock(m_mutex);
        m_progress.saved = saved;
    }
    // The whole resource is asked for unless the side file names the part's version with a strong tag.
    m_resumeTag = WWWAnswer::ResumeTag(saved, sideTag, m_wholeOnly);
    if (!m_resumeTag.empty())
        WWWAnswer::AskForTheRest(headerLines, saved, m_resumeTag);
}

int WWWObject::SendAndReceive(MHttpRequest& request)
{
    request.headers.clear(); // each attempt states its own lines
    AppendHeaderLines(m_extraHeaders, request.headers);
    m_resumeTag.clear();
    m_retryWhole = false;
    m_partWasWhole = false;
    m_rangeEndsShort = false;
    if (!m_savePath.empty())
        ReadResumeState(request.headers);
    m_responded = false;
    m_received = 0;
    m_body.bytes.clear();
    m_headerBlock = MWWWBody();
    Handler handler(*this);
    const bool complete = GetHttpTransport().Perform(request, handler);
    if (m_cancelRequested.load() && !complete) {
        m_canceled.store(true);
        m_failure = "the request was canceled";
    }
    // What stdio still holds is written now: a disk that is full shows here, not at the close.
    if (m_file && std::fflush(m_file) != 0)
        FailWriting(errno);
    // A partial answer whose connection ended before the range it stated did is no rest of the
    // file: what came is kept (it continues the part), and a later request resumes from there. So
    // for a range that came whole but ends before the file's stated end.
    if (complete && m_file && m_bodyLimit != UINT64_MAX && m_received < m_bodyLimit)
        Fail("the partial answer ended after " + std::to_string(m_received) + " of the " + std::to_string(m_bodyLimit) +
             " bytes of the range it states; the part is kept for a later request");
    if (complete && m_file && m_rangeEndsShort)
        Fail("the partial answer's range ends before the file's end, at byte " +
             std::to_string(m_resumedFrom + m_received) + " of " + std::to_string(GetProgress().totalSize) +
             "; the part is kept for a later request");
    CloseFile();
    // A whole answer over an earlier file takes its name only now that it came whole; otherwise it
    // goes, and the earlier file stays as it was.
    if (m_newFile && complete && m_responded && m_failure.empty())
        PutTheNewFileInPlace();
    if (std::exchange(m_newFile, nullptr)) {
        std::lock_guard lock(m_mutex);
        m_progress.saved = m_earlierSize; // the earlier file is the download file still
    }
    m_body.Fit();
    if (complete && m_responded && m_failure.empty())
        return 0;
    Fail(complete ? "no answer came" : "the transfer failed");
    return -1;
}

bool WWWObject::OnResponse(int status, const std::vector<MHttpHeader>& headers, int64_t framedLength)
{
    m_responded = true;
    // Before anything of the answer is kept: the status is the transport's, and an HTTP status has
    // three digits; anything else is no answer a script may take for one.
    if (status < 100 || status > 999)
        return Fail("the answer's status " + std::to_string(status) + " is no HTTP status");
    // A body in another transfer coding than chunked is refused (a HEAD answer has none to decode).
    if (const std::string coding = WWWAnswer::RefusedTransferCoding(headers); !coding.empty() && !m_headOnly)
        return Fail("the answer comes in the transfer coding " + coding +
                    ", which is never decoded (only chunked is taken)");
    // The length is the one the transport frames the body by; an answer whose Content-Length lines
    // are not plainly one count, or that the transport read otherwise, is refused: the size
    // reported, the memory set aside and the range appended would follow one reading, the bytes
    // that come another. An answer that has no body by its status (an interim one, 204, 304) is
    // framed by no length, whatever it states.
    int64_t stated = -1;
    if (!WWWAnswer::ReadStatedLength(headers, stated))
        return Fail("the answer's Content-Length is not one count");
    const bool bodiless = status < 200 || status == 204 || status == 304;
    if (!bodiless && stated != framedLength)
        return Fail("the answer's Content-Length reads as " + std::to_string(stated) + " here and as " +
                    std::to_string(framedLength) + " to the transport");
    m_entityTag = WWWAnswer::TagToKeep(headers);
    const int64_t contentLength = stated >= 0 ? stated : 0;
    m_declaredLength = stated;
    m_bodyLimit = UINT64_MAX;
    int64_t modified = 0;
    const MHttpHeader* lastModified = WWWAnswer::FindHeader(headers, "Last-Modified");
    if (!lastModified || !ParseHttpDate(lastModified->value, modified))
        modified = 0;
    {
        std::lock_guard lock(m_mutex);
        m_progress.lastModified = static_cast<uint64_t>(modified);
    }
    // The header lines are kept (for getHeader, once the request succeeded) within the budget the
    // bodies kept in memory share, as a body is: many objects each keeping a large block would
    // otherwise add up past it.
    size_t blockSize = 0;
    for (const MHttpHeader& h : headers)
        blockSize += h.name.size() + h.value.size() + 2;
    m_headerBlock = MWWWBody();
    if (!m_headerBlock.share.GrowTo(blockSize))
        return Fail("the answers kept in memory would take more than their budget of " +
                    std::to_string(MWWWBodyShare::Budget()) + " bytes together; the header lines of this one (" +
                    std::to_string(blockSize) + " bytes) are refused");
    try {
        m_headerBlock.bytes.reserve(blockSize);
    } catch (const std::bad_alloc&) {
        return Fail("no memory for header lines of " + std::to_string(blockSize) + " bytes");
    }
    for (const MHttpHeader& h : headers) {
        m_headerBlock.bytes += h.name;
        m_headerBlock.bytes.push_back('\0');
        m_headerBlock.bytes += h.value;
        m_headerBlock.bytes.push_back('\0');
    }

    int recorded = status;
    int64_t total = contentLength;
    if (!m_savePath.empty()) {
        if (status == 200) {
            if (!ReplaceForWholeAnswer())
                return false;
        } else if (status == 206) {
            if (!ContinueThePart(headers, total))
                return false;
            recorded = 200;
        } else if (status == 416 && PartIsWhole(headers)) {
            // A download asked for again once it was complete: nothing is left to come, and the
            // part is the file, as a 206 of no bytes would have made it. Part and side file stay.
            m_partWasWhole = true;
            std::lock_guard lock(m_mutex);
            total = static_cast<int64_t>(m_progress.saved);
            recorded = 200;
        }
    }
    std::lock_guard lock(m_mutex);
    m_progress.totalSize = total;
    m_status = recorded;
    return true;
}

bool WWWObject::ContinueThePart(const std::vector<MHttpHeader>& headers, int64_t& total)
{
    // A partial answer that is not the rest of this very part is refused before a byte is written,
    // and the whole file is asked for instead (Run).
    m_retryWhole = !m_resumeTag.empty();
    uint64_t saved = 0;
    {
        std::lock_guard lock(m_mutex);
        saved = m_progress.saved;
    }
    const WWWAnswer::PartialAnswer answer = WWWAnswer::JudgePartialAnswer(
        headers, m_partFile ? m_resumeTag : std::string(), saved, "the download file " + m_savePath);
    if (!answer.refusal.empty())
        return Fail(answer.refusal);
    // The part is written through the descriptor that was measured, never opened again by its
    // name: the name may have been swapped for a link meanwhile.
    m_file = std::exchange(m_partFile, nullptr); // standing at its end since the check
    m_retryWhole = false;
    m_resumedFrom = saved;
    m_bodyLimit = answer.rangeLength;
    m_rangeEndsShort = !answer.endsTheFile;
    total = answer.total;
    return true;
}

bool WWWObject::PartIsWhole(const std::vector<MHttpHeader>& headers) const
{
    std::lock_guard lock(m_mutex);
    return m_partFile && WWWAnswer::PartIsWhole(headers, m_resumeTag, m_progress.saved);
}

bool WWWObject::ReplaceForWholeAnswer()
{
    // A whole answer replaces the download file, never before it is whole where a file stands at
    // the name: the earlier file is a whole one or a part of a version a later request resumes,
    // and an answer that fails (cut in its body, its chunks or its trailers, refused on the way)
    // leaves it, and its side file, as they were. So the answer goes to a new file made beside the
    // name, which takes the name once the answer has come whole (PutTheNewFileInPlace). Where no
    // file stands at the name, the new file takes it before the first byte, after its side file
    // (the answer's tag, or, when it has none or one too long to keep, an empty one, which marks a
    // part that is not continued): an answer cut then leaves a part that a later request resumes.
    // A new file never writes into what stood at the name (it may be a hard link to a file
    // elsewhere), and a side file is always put in place whole. Each failure says the system's
    // reason: a full disk, a folder at the name, no permission.
    auto fail = [&](const std::string& what, int error) { return Fail(what + ": " + SystemReason(error)); };
    // The web data folder, made by the first download that needs it, is opened once then.
    if (!m_webData.IsOpen())
        m_webData = OpenWebDataRoot(true);
    const bool earlier = m_partFile != nullptr || WebDataFileExists(m_webData, m_savePath);
    CloseFile(); // a held part is only ever replaced, never written
    auto fresh = std::make_unique<MWebDataNewFile>();
    int error = MakeWebDataFolders(m_webData, FolderOf(m_savePath), &m_madeFolders);
    if (error == 0)
        error = fresh->Create(m_webData, m_savePath);
    if (error != 0)
        return fail("the download file " + m_savePath + " cannot be opened for writing", error);
    if (earlier) {
        // A folder at the side file's name would refuse the answer only once it came whole.
        const std::string sideFile = SideFileName(m_savePath);
        if (WebDataFolderExists(m_webData, sideFile))
            return fail("the side file " + sideFile + " cannot be put in place", EISDIR);
        m_file = fresh->OpenStream();
        if (!m_file)
            return fail("the download file " + m_savePath + " cannot be opened for writing", errno);
        m_newFile = std::move(fresh);
    } else {
        const std::string sideFile = SideFileName(m_savePath);
        if (const int placed = ReplaceWebDataFile(m_webData, sideFile, m_entityTag))
            return fail("the side file " + sideFile + " cannot be put in place", placed);
        if (const int placed = fresh->Commit())
            return fail("the download file " + m_savePath + " cannot be put in place", placed);
        m_madeFolders.clear(); // they hold the file now
        m_file = fresh->TakeStream();
        if (!m_file)
            return fail("the download file " + m_savePath + " cannot be opened for writing", errno);
    }
    std::lock_guard lock(m_mutex);
    m_progress.saved = 0;
    return true;
}

bool WWWObject::PutTheNewFileInPlace()
{
    // The side file goes empty first (a part nothing names is not continued), then the file takes
    // the name, then the side file names its version: whatever step fails, no tag ever names bytes
    // of another version.
    const std::unique_ptr<MWebDataNewFile> fresh = std::move(m_newFile);
    auto fail = [&](const std::string& what, int error) { return Fail(what + ": " + SystemReason(error)); };
    const std::string sideFile = SideFileName(m_savePath);
    if (const int error = ReplaceWebDataFile(m_webData, sideFile, std::string_view()))
        return fail("the side file " + sideFile + " cannot be put in place", error);
    if (const int error = fresh->Commit())
        return fail("the download file " + m_savePath + " cannot be put in place", error);
    if (const int error = ReplaceWebDataFile(m_webData, sideFile, m_entityTag))
        return fail("the side file " + sideFile + " cannot be put in place", error);
    return true;
}

bool WWWObject::OnBody(const uint8_t* data, size_t size)
{
    if (m_cancelRequested.load()) {
        m_canceled.store(true);
        return false;
    }
    if (m_partWasWhole)
        return true; // the 416's own page, no byte of the file
    if (m_file) {
        if (m_bodyLimit - m_received < size) {
            // More than the resumed range: the answer is not the rest of this file. What was
            // appended of it goes again, so that the file is as it was before the request.
            TruncateWebDataFile(m_file, m_resumedFrom);
            CloseFile();
            {
                std::lock_guard lock(m_mutex);
                m_progress.saved = m_resumedFrom;
            }
            return Fail("the partial answer runs past the range it states");
        }
        m_received += size;
        errno = 0;
        const size_t written = std::fwrite(data, 1, size, m_file);
        const int error = errno;
        {
            std::lock_guard lock(m_mutex);
            m_progress.saved += written;
            m_progress.downloaded += size;
        }
        return written == size || FailWriting(error);
    }
    // An answer over the limit is refused at its first byte when it says its size, else at the
    // piece that passes the limit; the buffer never grows beyond the limit on the way. Every byte
    // the buffer holds is first taken from the budget all bodies kept in memory share: past it, this
    // answer fails alone, the others go on. Memory the system will not give fails it as well.
    const size_t need = m_body.bytes.size() + size;
    if (m_declaredLength > static_cast<int64_t>(kMaxMemoryBody) || need > kMaxMemoryBody)
        return Fail("the answer is larger than a body kept in memory may be");
    if (need > m_body.share.Bytes()) {
        // The budget holds what has come and a step ahead, never what an answer only says will
        // come: a body takes twice what it had (so that it is copied a few times only), at most its
        // stated length, and a stated length up to kWholeAtOnce at its first piece. So an answer
        // that states a huge length and then crawls holds little more than it sent, and the other
        // answers kept in memory meanwhile get the rest. What a finished body did not use goes back
        // to the budget (SendAndReceive).
        const size_t stated = m_declaredLength > 0 ? static_cast<size_t>(m_declaredLength) : 0;
        const size_t doubled = std::min(std::max(need, m_body.share.Bytes() * 2), kMaxMemoryBody);
        const size_t upFront = stated <= kWholeAtOnce ? stated : 0;
        const size_t want = stated >= need ? std::min(stated, std::max(doubled, upFront)) : doubled;
        if (!m_body.share.GrowTo(want) && !m_body.share.GrowTo(need))
            return Fail("the answers kept in memory would take more than their budget of " +
                        std::to_string(MWWWBodyShare::Budget()) + " bytes together; this one is refused at " +
                        std::to_string(need) + " bytes");
        try {
            m_body.bytes.reserve(m_body.share.Bytes());
        } catch (const std::bad_alloc&) {
            return Fail("no memory for an answer of " + std::to_string(need) + " bytes");
        }
    }
    m_body.bytes.append(reinterpret_cast<const char*>(data), size);
    std::lock_guard lock(m_mutex);
    m_progress.downloaded += size;
    return true;
}

void WWWObject::CloseFile()
{
    for (std::FILE** file : {&m_file, &m_partFile}) {
        if (*file) {
            std::fclose(*file);
            *file = nullptr;
        }
    }
}

bool WWWObject::RetryFileOperation(const std::function<int()>& operation)
{
    for (int attempt = 0; attempt < kFileAttempts; ++attempt) {
        const int error = operation();
        if (error == 0)
            return true;
        if (!WaitMayClear(error))
            return false;
        if (attempt + 1 < kFileAttempts)
            GetSleeper().Sleep(kFileRetryDelayMs);
    }
    return false;
}

int WWWObject::CreateDirectories(const std::string& path, std::vector<std::string>* made)
{
    // Folders are only ever made inside the web data folder, never through a link leading out.
    return MakeWebDataFolders(OpenWebDataRoot(true), FolderOf(path), made);
}

bool WWWObject::DeleteFile(const std::string& path)
{
    std::string name;
    if (!NormalizeConfinedPath(path, name) || !NamesWithinLimits({name}, "deleteFile"))
        return false;
    // Every step of the delete goes from the folder opened here once.
    const MBeneathFolder webData = OpenWebDataRoot(false);
    return UnlessDownloaded(webData, {name}, "deleteFile", [&] {
        if (!RetryFileOperation([&] { return RemoveWebDataFile(webData, MFileInfo(name)); }))
            return false;
        RetryFileOperation([&] { return RemoveWebDataFile(webData, MFileInfo(SideFileName(name))); });
        return true;
    });
}

bool WWWObject::MoveFile(const std::string& from, const std::string& to)
{
    std::string source;
    std::string target;
    if (!NormalizeConfinedPath(from, source) || !NormalizeConfinedPath(to, target) ||
        !NamesWithinLimits({source, target}, "moveFile"))
        return false;
    // Every step of the move goes from the folder opened here once (made, as by a first download,
    // when it is missing). Both ends are checked before any folder is made for the destination: a
    // link on the way is refused by the guard, with its line. Neither end may be a file a download
    // writes (nor a folder holding one): the download would go on into a file moved away, or be
    // replaced under it, and read as a success.
    const MBeneathFolder webData = OpenWebDataRoot(true);
    return UnlessDownloaded(webData, {source, target}, "moveFile",
                            [&] { return MoveUnguarded(webData, source, target); });
}

bool WWWObject::MoveUnguarded(const MBeneathFolder& webData, const std::string& source, const std::string& target)
{
    std::vector<std::string> made;
    MakeWebDataFolders(webData, FolderOf(target), &made);
    // Only a file has a side file; a move of a missing one touches none.
    const bool withTags = source != target && WebDataFileExists(webData, source);
    // Nothing that could be a side file stands at the destination's side file name: gone, never
    // there, a name too long for one, or a folder, which is read as none.
    const bool noTargetTag = !withTags || RetryFileOperation([&] {
        const int error = RemoveWebDataFile(webData, MFileInfo(SideFileName(target)));
        return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EISDIR ? 0 : error;
    });
    if (!noTargetTag ||
        !RetryFileOperation([&] { return RenameWebDataFile(webData, MFileInfo(source), MFileInfo(target)); })) {
        RemoveWebDataFolders(webData, made); // a failed move leaves no new folder behind either
        return false;
    }
    if (withTags)
        RetryFileOperation([&] {
            return RenameWebDataFile(webData, MFileInfo(SideFileName(source)), MFileInfo(SideFileName(target)));
        });
    return true;
}

bool WWWObject::GetFileInfo(const std::string& path, MFileInfo& record)
{
    return GetFileInfo(OpenKindRoot(kBaseDirectoryWebData), path, record);
}

bool WWWObject::GetFileInfo(const MBeneathFolder& webData, const std::string& path, MFileInfo& record)
{
    // The record names the file that was looked at: a backslash is a slash there too.
    std::string name;
    const bool confined = NormalizeConfinedPath(path, name);
    record = MFileInfo();
    record.SetPath(name);
    record.exists = false;
    if (!confined || !NamesWithinLimits({name}, "getFileInfo"))
        return false;
    StatFile(webData, MFileInfo(name), record);
    return record.exists;
}

bool WWWObject::ComputeFileMD5(MFileInfo& record, const std::atomic<bool>* cancel)
{
    return ComputeFileMD5(OpenKindRoot(kBaseDirectoryWebData), record, cancel);
}

bool WWWObject::ComputeFileMD5(const MBeneathFolder& webData, MFileInfo& record, const std::atomic<bool>* cancel)
{
    if (!record.exists)
        return false;
    MFileInfo digest = record;
    ComputeFileDigest(webData, MFileInfo(record.GetPath()), digest, cancel);
    // A file with no digest (a FIFO, a read that failed, a hash stopped at the end) is answered as
    // FileInfo.calcMD5 answers it: not there, never there with a digest of zeros.
    if (digest.exists)
        record.md5 = digest.md5;
    else
        record.exists = false;
    return record.exists;
}

bool WWWObject::ComputeMD5(MFileInfo& record) { return ComputeMD5(OpenKindRoot(kBaseDirectoryWebData), record); }

bool WWWObject::ComputeMD5(const MBeneathFolder& webData, MFileInfo& record)
{
    const bool exists = ComputeFileMD5(webData, record, &m_cancelRequested);
    m_ended.store(true);
    return exists;
}

int WWWObject::OpenBrowser(const std::string& url)
{
    if (WebAddressFault(url) != nullptr)
        return -1; // only web addresses ever reach the browser
    MShellRequest request;
    request.verb = "open";
    request.file = url;
    return LaunchShellRequest(request);
}

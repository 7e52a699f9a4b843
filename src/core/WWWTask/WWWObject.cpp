#include "src/core/WWWTask/WWWObject.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MDateTime.h"
#include "src/core/base/MPlatform.h"
#include "src/core/base/MRegularFile.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/shell/MFileServices.h"
#include "src/win/shell/MShellLaunch.h"

namespace {

constexpr int kFileAttempts = 10;
constexpr uint32_t kFileRetryDelayMs = 100;
constexpr size_t kEntityTagMax = 255;

const MHttpHeader* FindHeader(const std::vector<MHttpHeader>& headers, std::string_view name)
{
    for (const MHttpHeader& h : headers) {
        if (EqualsNoCase(h.name, name))
            return &h;
    }
    return nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Decimal digits at `i` (at least one) as a count that fits in int64; false otherwise.
bool ParseCount(std::string_view text, size_t& i, int64_t& value)
{
    const size_t start = i;
    uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        if (v > static_cast<uint64_t>(INT64_MAX))
            return false;
    }
    value = static_cast<int64_t>(v);
    return i > start;
}

// A Content-Length value: digits between optional blanks. Anything else (a sign, a number that
// does not fit) says nothing usable about the size: -1, unknown.
int64_t ParseContentLength(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    int64_t value = 0;
    if (!ParseCount(text, i, value))
        return -1;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i == text.size() ? value : -1;
}

// "bytes FIRST-LAST/TOTAL" with TOTAL a count or "*" (-1): the range a 206 answer carries,
// consistent in itself.
struct ContentRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t total = -1;
};

bool ParseContentRange(std::string_view text, ContentRange& range)
{
    constexpr std::string_view kUnit = "bytes ";
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (text.substr(i, kUnit.size()) != kUnit)
        return false;
    i += kUnit.size();
    if (!ParseCount(text, i, range.first) || i >= text.size() || text[i++] != '-' || !ParseCount(text, i, range.last) ||
        i >= text.size() || text[i++] != '/')
        return false;
    if (i < text.size() && text[i] == '*') {
        ++i;
        range.total = -1;
    } else if (!ParseCount(text, i, range.total)) {
        return false;
    }
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i == text.size() && range.first <= range.last && (range.total < 0 || range.last < range.total);
}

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

// The tag a side file holds; none when there is no side file (or no file at its name). An empty tag
// is the mark of a part whose version nothing names (its whole answer had no tag that could be
// kept): such a part is not continued.
std::optional<std::string> ReadSideFile(const std::string& path)
{
    std::FILE* f = OpenWebDataFile(path, "rb");
    if (!f)
        return std::nullopt;
    char buffer[kEntityTagMax + 1] = {};
    const size_t got = std::fread(buffer, 1, kEntityTagMax, f);
    std::fclose(f);
    std::string tag(buffer, strnlen(buffer, got));
    // A tag is one header value: the line break an editor adds, or any other control byte, is not
    // sent. A tag changed so no longer matches, and the server answers with the whole resource.
    std::erase_if(tag, IsValueControl);
    return tag;
}

// A strong entity tag, the only kind that may be compared for a range: '"', the tag's characters
// (no '"', no space or control byte), '"'. A weak one (W/"...") says only that two versions are
// alike, not that their bytes are the same, and If-Range may not carry it.
bool IsStrongEntityTag(std::string_view tag)
{
    return tag.size() >= 2 && tag.front() == '"' && tag.back() == '"' &&
           std::all_of(tag.begin() + 1, tag.end() - 1, [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte > 0x20 && c != '"' && byte != 0x7F;
           });
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The first coding of the header `name` (every one of its lines, comma-separated lists) that is
// none of `allowed`; empty when there is none.
std::string OtherCoding(const std::vector<MHttpHeader>& headers, std::string_view name,
                        std::initializer_list<std::string_view> allowed)
{
    for (const MHttpHeader& h : headers) {
        if (!EqualsNoCase(h.name, name))
            continue;
        for (size_t begin = 0; begin <= h.value.size();) {
            const size_t comma = std::min(h.value.find(',', begin), h.value.size());
            const std::string_view coding = TrimBlanks(std::string_view(h.value).substr(begin, comma - begin));
            if (!coding.empty() && std::none_of(allowed.begin(), allowed.end(),
                                                [&](std::string_view a) { return EqualsNoCase(a, coding); }))
                return std::string(coding);
            begin = comma + 1;
        }
    }
    return std::string();
}

// The system's reason a file operation failed with, for the log line.
std::string SystemReason(int error)
{
    return error == kNoRegularFile ? "something that is no file stands at that name" : std::strerror(error);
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
    case EROFS: return false;
    default: return true;
    }
}

// Every request object alive, for CancelAll.
std::mutex& LiveObjectsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<WWWObject*>& LiveObjects()
{
    static std::set<WWWObject*> objects;
    return objects;
}

int MonthFromName(std::string_view name)
{
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (EqualsNoCase(kMonths[i], name))
            return i + 1;
    }
    return 0;
}

} // namespace

bool ParseHttpDate(std::string_view text, int64_t& seconds)
{
    // "Wed, 21 Oct 2015 07:28:00 GMT", and the two older forms "Wednesday, 21-Oct-15 07:28:00 GMT"
    // and "Wed Oct 21 07:28:00 2015". The weekday is not checked.
    const std::string s(text);
    char month[4] = {};
    MDateTimeFields f;
    int end = 0;
    auto matched = [&](int fields, int expected) { return fields == expected && end == static_cast<int>(s.size()); };
    const size_t comma = s.find(',');
    if (comma != std::string::npos) {
        const std::string rest = s.substr(comma + 1);
        auto restMatched = [&](int fields) { return fields == 6 && end == static_cast<int>(rest.size()); };
        if (restMatched(std::sscanf(rest.c_str(), " %2d %3s %4d %2d:%2d:%2d GMT%n", &f.day, month, &f.year, &f.hour,
                                    &f.minute, &f.second, &end))) {
        } else if (restMatched(std::sscanf(rest.c_str(), " %2d-%3s-%2d %2d:%2d:%2d GMT%n", &f.day, month, &f.year,
                                           &f.hour, &f.minute, &f.second, &end))) {
            f.year += f.year < 70 ? 2000 : 1900;
        } else {
            return false;
        }
    } else {
        char weekday[4] = {};
        if (!matched(std::sscanf(s.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", weekday, month, &f.day, &f.hour, &f.minute,
                                 &f.second, &f.year, &end),
                     7))
            return false;
    }
    // sscanf takes a sign before each number; the date forms have none ("Oct-15" is a separator).
    for (size_t i = 0; i < s.size(); ++i) {
        const bool digitNext = i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9';
        const bool afterLetter = i > 0 && std::isalpha(static_cast<unsigned char>(s[i - 1]));
        if (s[i] == '+' || (s[i] == '-' && digitNext && !afterLetter))
            return false;
    }
    f.month = MonthFromName(month);
    if (f.month == 0 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 60 || f.year < 1970)
        return false;
    seconds = DateTimeToEpochSeconds(f);
    return true;
}

// Forwards the transport's reports to the request that is running.
class WWWObject::Handler final : public MHttpResponseHandler {
public:
    explicit Handler(WWWObject& owner) : m_owner(owner) {}
    bool OnResponse(int status, const std::vector<MHttpHeader>& headers) override
    {
        return m_owner.OnResponse(status, headers);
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

std::string WWWObject::AddressWithoutSecrets(std::string_view url)
{
    // What may be a secret stays out of the log: the user name and password before the host
    // ("http://user:secret@host/"), and the values of the query and the fragment, which often
    // carry a token or a session ("?token=abc" is shown as "?token=..."). The scheme, host, port,
    // path and the query's names still tell which address failed.
    //
    // The user name and password are what stands before an "@" in the address's first part, whatever
    // form the address has, since a mistyped or refused one is shown too ("u:secret@host/",
    // "http:/u:secret@host/", "http:\\u:secret@host/", "mailto:u:secret@x", " http://u:secret@host/"):
    // the first part starts after a scheme that slashes follow (of either kind; the scheme is all
    // that stands before the first ":" when it holds no "/", "?", "#" or "@"), or after the slashes
    // the address starts with, and it runs up to the path, the query or the fragment. The last "@"
    // in it ends the password, which may hold one itself ("user:p@ss@host"). A password holding a
    // "/", "?" or "#" ends the first part early ("u:se/cret@host/"): when the first part has no "@"
    // and no port after its last ":", and an "@" comes later, nothing after the scheme is shown.
    constexpr size_t npos = std::string_view::npos;
    size_t start = 0;
    const size_t schemeEnd = url.find(':');
    if (schemeEnd != npos && schemeEnd + 1 < url.size() && (url[schemeEnd + 1] == '/' || url[schemeEnd + 1] == '\\') &&
        url.substr(0, schemeEnd).find_first_of("/\\?#@") == npos)
        start = schemeEnd + 1;
    start = std::min(url.find_first_not_of("/\\", start), url.size());
    std::string shown(url.substr(0, start));
    size_t host = start;
    const std::string_view first = url.substr(start, url.find_first_of("/?#", start) - start);
    const size_t at = first.rfind('@');
    const size_t portColon = first.rfind(':');
    if (at != npos) {
        host += at + 1;
    } else if (portColon != npos && first.find_first_not_of("0123456789", portColon + 1) != npos &&
               url.find('@', start + first.size()) != npos) {
        return shown.append("...");
    }
    const size_t query = url.find_first_of("?#", host);
    shown.append(url.substr(host, query - host));
    if (query == npos)
        return shown;
    const size_t fragment = url.find('#', query);
    if (url[query] == '?') {
        // Each "name=value" keeps its name; a part without "=" is all value.
        const std::string_view parameters = url.substr(query + 1, fragment == npos ? npos : fragment - query - 1);
        shown.push_back('?');
        for (size_t begin = 0;; shown.push_back('&')) {
            const size_t end = std::min(parameters.find('&', begin), parameters.size());
            const std::string_view parameter = parameters.substr(begin, end - begin);
            const size_t equals = parameter.find('=');
            const std::string_view name = parameter.substr(0, equals == npos ? 0 : equals + 1);
            shown.append(name).append(parameter.size() > name.size() ? "..." : "");
            if (end == parameters.size())
                break;
            begin = end + 1;
        }
    }
    if (fragment != npos)
        shown.append(fragment + 1 < url.size() ? "#..." : "#");
    return shown;
}

std::string WWWObject::TextWithoutPasswords(std::string_view text, std::string_view url)
{
    std::string shown(text);
    if (!url.empty()) {
        const std::string hidden = AddressWithoutSecrets(url);
        for (size_t at = shown.find(url); at != std::string::npos; at = shown.find(url, at + hidden.size()))
            shown.replace(at, url.size(), hidden);
    }
    // The part from `begin` to `end` as an address when it holds an "@"; where it ends now.
    auto hide = [&](size_t begin, size_t end) {
        const std::string part = shown.substr(begin, end - begin);
        if (part.find('@') == std::string::npos)
            return end;
        const std::string hidden = AddressWithoutSecrets(part);
        shown.replace(begin, part.size(), hidden);
        return begin + hidden.size();
    };
    // What a library quotes is taken whole, from its first quote to its last: a password may hold a
    // quote or a space. The rest, word by word.
    for (const char quote : {'\'', '"'}) {
        const size_t first = shown.find(quote);
        const size_t last = shown.rfind(quote);
        if (first != std::string::npos && last > first + 1)
            hide(first + 1, last);
    }
    for (size_t begin = shown.find_first_not_of(" \t"); begin != std::string::npos;
         begin = shown.find_first_not_of(" \t", begin)) {
        begin = hide(begin, std::min(shown.find_first_of(" \t", begin), shown.size()));
    }
    return shown;
}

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
    m_savePath.clear();
    if (!savePath.empty() && (!NormalizeConfinedPath(savePath, m_savePath) || !ReachableInWebData(m_savePath) ||
                              !ReachableInWebData(m_savePath + ".etag"))) {
        Fail("the save path " + savePath + " leads out of the web data folder");
        m_savePath.clear();
        m_ended.store(true);
        return -1;
    }

    MHttpRequest request;
    request.method = method;
    request.url = url;
    request.userAgent = AgentToSend(m_userAgent);
    request.timeoutSec = m_timeoutSec;
    request.body = m_requestBody;
    m_wholeOnly = false;
    int result = SendAndReceive(request);
    if (result != 0 && m_retryWhole && !m_cancelRequested.load()) {
        // The partial answer was not the rest of the part (another version, another encoding,
        // another range): nothing was written, and the whole file is asked for once instead. A
        // server that ignores If-Range would otherwise refuse every later resume the same way.
        m_wholeOnly = true;
        m_failure.clear();
        result = SendAndReceive(request);
    }
    CloseFile();
    // Folders made for a file that was never put in place go again: a failed request leaves
    // nothing new behind.
    RemoveWebDataFolders(std::exchange(m_madeFolders, {}));
    m_ended.store(true);
    return result == 0 ? GetStatus() : -1;
}

void WWWObject::ReadResumeState(std::vector<std::string>& headerLines)
{
    // No folder is made yet: only an answer that gives a file needs one.
    const std::optional<std::string> sideTag = ReadSideFile(m_savePath + ".etag");
    m_entityTag = sideTag.value_or(std::string());
    // The earlier part is held open from here on, so that the file measured is the one continued
    // (or, when a whole answer comes, the one started again). A file that has other names too (a
    // hard link to a file elsewhere) is no part of ours: it does not open, and the download starts
    // over with a new file.
    m_partFile = OpenWebDataFile(m_savePath, "r+b");
    const long size = m_partFile && std::fseek(m_partFile, 0, SEEK_END) == 0 ? std::ftell(m_partFile) : -1;
    const uint64_t saved = size < 0 ? 0 : static_cast<uint64_t>(size);
    {
        std::lock_guard lock(m_mutex);
        m_progress.saved = saved;
    }
    // Only a part whose version its side file names with a strong tag is continued. Without one (no
    // side file, an empty one, a weak tag) a range could not be asked for with If-Range, and a
    // server that has changed the resource since would send the new version's rest after the old
    // version's start. The whole resource is asked for instead.
    if (saved == 0 || m_wholeOnly || !sideTag || !IsStrongEntityTag(*sideTag))
        return;
    // The rest as the file's own bytes: a coded one would be appended as it came. The resume owns
    // these lines: a caller's would ask for another range or another version.
    std::erase_if(headerLines, [](const std::string& line) {
        const std::string_view name = std::string_view(line).substr(0, line.find(':'));
        return EqualsNoCase(name, "Range") || EqualsNoCase(name, "If-Range") || EqualsNoCase(name, "Accept-Encoding");
    });
    headerLines.push_back("Range: bytes=" + std::to_string(saved) + "-");
    headerLines.push_back("If-Range: " + *sideTag);
    headerLines.push_back("Accept-Encoding: identity");
    m_resumeTag = *sideTag;
}

int WWWObject::SendAndReceive(MHttpRequest request)
{
    AppendHeaderLines(m_extraHeaders, request.headers);
    m_resumeTag.clear();
    m_retryWhole = false;
    if (!m_savePath.empty())
        ReadResumeState(request.headers);
    m_responded = false;
    m_received = 0;
    m_body.clear();
    m_rawHeaders.clear();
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
    // file: what came is kept (it continues the part), and a later request resumes from there.
    if (complete && m_file && m_bodyLimit != UINT64_MAX && m_received < m_bodyLimit)
        Fail("the partial answer ended after " + std::to_string(m_received) + " of the " + std::to_string(m_bodyLimit) +
             " bytes of the range it states; the part is kept for a later request");
    CloseFile();
    if (complete && m_responded && m_failure.empty())
        return 0;
    Fail(complete ? "no answer came" : "the transfer failed");
    return -1;
}

bool WWWObject::OnResponse(int status, const std::vector<MHttpHeader>& headers)
{
    m_responded = true;
    const MHttpHeader* etag = FindHeader(headers, "ETag");
    m_entityTag = etag && etag->value.size() <= kEntityTagMax ? etag->value : std::string();
    const MHttpHeader* length = FindHeader(headers, "Content-Length");
    const int64_t contentLength = length ? ParseContentLength(length->value) : 0;
    m_declaredLength = length ? contentLength : -1;
    m_bodyLimit = UINT64_MAX;
    int64_t modified = 0;
    const MHttpHeader* lastModified = FindHeader(headers, "Last-Modified");
    if (!lastModified || !ParseHttpDate(lastModified->value, modified))
        modified = 0;
    {
        std::lock_guard lock(m_mutex);
        m_progress.lastModified = static_cast<uint64_t>(modified);
    }
    for (const MHttpHeader& h : headers) {
        m_rawHeaders += h.name;
        m_rawHeaders.push_back('\0');
        m_rawHeaders += h.value;
        m_rawHeaders.push_back('\0');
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
        }
    }
    std::lock_guard lock(m_mutex);
    m_progress.totalSize = total;
    m_status = recorded;
    return true;
}

bool WWWObject::ContinueThePart(const std::vector<MHttpHeader>& headers, int64_t& total)
{
    // Appending is only sound for the rest of this very part: the range asked for, starting where
    // the file ends, of the version the part is (the strong tag sent, compared strongly: no other
    // tag, no weak one, none missing), as the file's own bytes (no content or transfer coding,
    // chunked aside), and no longer than the range it states. Anything else is refused before a
    // byte is written, and the whole file is asked for instead (Run).
    m_retryWhole = !m_resumeTag.empty();
    const std::string part = "the download file " + m_savePath;
    if (m_resumeTag.empty() || !m_partFile)
        return Fail("a partial answer came for " + part + ", whose range was not asked for");
    bool sameVersion = false;
    for (const MHttpHeader& h : headers) {
        if (EqualsNoCase(h.name, "ETag")) {
            sameVersion = TrimBlanks(h.value) == m_resumeTag;
            if (!sameVersion)
                break;
        }
    }
    if (!sameVersion)
        return Fail("the partial answer is not of the version of " + part + " (its tag is not " + m_resumeTag + ")");
    std::string coding = OtherCoding(headers, "Content-Encoding", {"identity"});
    if (coding.empty())
        coding = OtherCoding(headers, "Transfer-Encoding", {"identity", "chunked"});
    if (!coding.empty())
        return Fail("the partial answer for " + part + " comes in the coding " + coding + ", not as its bytes");
    uint64_t saved = 0;
    {
        std::lock_guard lock(m_mutex);
        saved = m_progress.saved;
    }
    const MHttpHeader* header = FindHeader(headers, "Content-Range");
    ContentRange range;
    if (!header || !ParseContentRange(header->value, range) || static_cast<uint64_t>(range.first) != saved)
        return Fail("the partial answer does not continue " + part);
    // The part is written through the descriptor that was measured, never opened again by its
    // name: the name may have been swapped for a link meanwhile.
    m_file = std::exchange(m_partFile, nullptr); // standing at its end since the check
    m_retryWhole = false;
    const uint64_t rangeLength = static_cast<uint64_t>(range.last - range.first) + 1;
    m_resumedFrom = saved;
    m_bodyLimit = rangeLength;
    // The whole file once the range has come: the part and the range it states, never less than
    // what the file will hold. A length stated beside the range that does not match it (or is no
    // number) leaves the size unknown.
    const bool lengthFits = m_declaredLength < 0 ? FindHeader(headers, "Content-Length") == nullptr
                                                 : static_cast<uint64_t>(m_declaredLength) == rangeLength;
    total = lengthFits ? range.last + 1 : -1;
    return true;
}

bool WWWObject::ReplaceForWholeAnswer()
{
    // A whole answer replaces the download file. In this order, so that a failure at any step
    // leaves the name, the part and the side file as a later request can trust them:
    // 1. the file the answer goes to is made sure of, but nothing is cut yet: a held part (this
    //    name's alone) is started again in place; for anything else (no file, a file that also
    //    has other names, one that may not be read) a new file is made beside the name, and the
    //    folders it needs, which take the name only in step 3;
    // 2. the side file, put in place whole (never written into: its name may be a hard link to a
    //    file elsewhere): the answer's tag, or, when it has none (or one too long to keep), an empty
    //    one, which marks a part that is not continued. An older tag left in place would have a
    //    later request ask for the old version's rest after the new version's start;
    // 3. only then is the part cut back or the new file put at the name.
    // A side file that cannot be placed thus leaves the part whole for a later request to resume,
    // and the name as it was: the failed request leaves nothing new behind.
    // Each failure says the system's reason: a full disk, a folder at the name, no permission.
    auto fail = [&](const std::string& what, int error) { return Fail(what + ": " + SystemReason(error)); };
    MWebDataNewFile fresh;
    if (!m_partFile) {
        int error = CreateDirectories(m_savePath, &m_madeFolders);
        if (error == 0)
            error = fresh.Create(m_savePath);
        if (error != 0)
            return fail("the download file " + m_savePath + " cannot be opened for writing", error);
    }
    if (const int error = ReplaceWebDataFile(m_savePath + ".etag", m_entityTag))
        return fail("the side file " + m_savePath + ".etag cannot be put in place", error);
    if (m_partFile) {
        m_file = std::exchange(m_partFile, nullptr);
        if (const int error = TruncateWebDataFile(m_file, 0))
            return fail("the download file " + m_savePath + " cannot be cut back", error);
        std::rewind(m_file);
    } else {
        if (const int error = fresh.Commit())
            return fail("the download file " + m_savePath + " cannot be put in place", error);
        m_madeFolders.clear(); // they hold the file now
        m_file = fresh.TakeStream();
        if (!m_file)
            return fail("the download file " + m_savePath + " cannot be opened for writing", errno);
    }
    std::lock_guard lock(m_mutex);
    m_progress.saved = 0;
    return true;
}

bool WWWObject::OnBody(const uint8_t* data, size_t size)
{
    if (m_cancelRequested.load()) {
        m_canceled.store(true);
        return false;
    }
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
    // piece that passes the limit; the buffer never grows beyond the limit on the way.
    const size_t need = m_body.size() + size;
    if (m_declaredLength > static_cast<int64_t>(kMaxMemoryBody) || need > kMaxMemoryBody)
        return Fail("the answer is larger than a body kept in memory may be");
    if (need > m_body.capacity())
        m_body.reserve(std::min(std::max(need, m_body.capacity() * 2), kMaxMemoryBody));
    m_body.append(reinterpret_cast<const char*>(data), size);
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
    const size_t slash = path.rfind('/');
    return MakeWebDataFolders(slash == std::string::npos ? std::string() : path.substr(0, slash), made);
}

bool WWWObject::DeleteFile(const std::string& path)
{
    std::string name;
    if (!NormalizeConfinedPath(path, name))
        return false;
    if (!RetryFileOperation([&] { return RemoveWebDataFile(MFileInfo(name)); }))
        return false;
    RetryFileOperation([&] { return RemoveWebDataFile(MFileInfo(name + ".etag")); });
    return true;
}

bool WWWObject::MoveFile(const std::string& from, const std::string& to)
{
    std::string source;
    std::string target;
    if (!NormalizeConfinedPath(from, source) || !NormalizeConfinedPath(to, target))
        return false;
    // Both ends are checked before any folder is made for the destination.
    if (!ReachableInWebData(source) || !ReachableInWebData(target))
        return false;
    std::vector<std::string> made;
    CreateDirectories(target, &made);
    // Only a file has a side file; a move of a missing one touches none.
    MFileInfo found;
    const bool withTags = source != target && StatFile(kBaseDirectoryWebData, MFileInfo(source), found);
    // Nothing that could be a side file stands at the destination's side file name: gone, never
    // there, a name too long for one, or a folder, which is read as none.
    const bool noTargetTag = !withTags || RetryFileOperation([&] {
        const int error = RemoveWebDataFile(MFileInfo(target + ".etag"));
        return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EISDIR ? 0 : error;
    });
    if (!noTargetTag || !RetryFileOperation([&] { return RenameWebDataFile(MFileInfo(source), MFileInfo(target)); })) {
        RemoveWebDataFolders(made); // a failed move leaves no new folder behind either
        return false;
    }
    if (withTags)
        RetryFileOperation([&] { return RenameWebDataFile(MFileInfo(source + ".etag"), MFileInfo(target + ".etag")); });
    return true;
}

bool WWWObject::GetFileInfo(const std::string& path, MFileInfo& record)
{
    // The record names the file that was looked at: a backslash is a slash there too.
    std::string name;
    const bool confined = NormalizeConfinedPath(path, name);
    record = MFileInfo();
    record.SetPath(name);
    record.exists = false;
    if (!confined)
        return false;
    StatFile(kBaseDirectoryWebData, MFileInfo(name), record);
    return record.exists;
}

bool WWWObject::ComputeFileMD5(MFileInfo& record, const std::atomic<bool>* cancel)
{
    if (!record.exists)
        return false;
    MFileInfo digest = record;
    ComputeFileDigest(kBaseDirectoryWebData, MFileInfo(record.GetPath()), digest, cancel);
    // A file with no digest (a FIFO, a read that failed, a hash stopped at the end) is answered as
    // FileInfo.calcMD5 answers it: not there, never there with a digest of zeros.
    if (digest.exists)
        record.md5 = digest.md5;
    else
        record.exists = false;
    return record.exists;
}

bool WWWObject::ComputeMD5(MFileInfo& record)
{
    const bool exists = ComputeFileMD5(record, &m_cancelRequested);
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

// Fuzz target: an answer's raw bytes (status lines, 1xx answers, header blocks, redirects, chunked
// framing and trailers, bodies) as a server writes them, read by the libcurl transport and the
// client (WWWObject) exactly as a game's request reads them: a server of the target's own on
// 127.0.0.1 writes the input after the request and closes, so every line goes through libcurl's
// callbacks into the transport's reading of answers and the client's decisions.
//
// Input: a first line of flags (F: into a download file over an earlier whole file whose side file
// names it, so its rest is asked for; S with F: resume off, the whole file asked for; H: a HEAD
// request; "-" for none), then the answer's bytes. Every connection of the request (a redirect's
// too) is answered with them. Nothing leaves the machine: the environment's proxy is this server,
// so an address a Location names that is not a loopback one reaches it too.
//
// What must hold whatever the bytes: the request ends with -1 or an HTTP status of three digits (no
// exception, no crash); no header value the client keeps holds a CR or an LF; a body in memory
// stays within its limit. A success (200) means the body is the one the bytes framed: the target
// reads the bytes itself (Framing, a plain reading of well-formed answers that says "undecided"
// for anything odder) and compares. And no outcome touches the earlier file or its side file but
// a whole answer replacing it (or a partial answer continuing it with bytes of its range).

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/WWWTask/MHttpTransport.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/http/MCurlHttpTransport.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/www/TestHttpServer.h"

namespace {

// Every connection is answered with the bytes of the input being run, then closed (no bytes: one
// blank, which libcurl reads as no answer as well).
struct Setup {
    std::mutex mutex;
    std::string answer;
    TestHttpServer server{[this](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        std::lock_guard lock(mutex);
        reply.raw = answer.empty() ? std::string(" ") : answer;
        return reply;
    }};
    MCurlHttpTransport transport;
    std::string folder;

    void SetAnswer(std::string_view bytes)
    {
        std::lock_guard lock(mutex);
        answer.assign(bytes);
    }

    Setup()
    {
        server.keepRequests = false;
        const std::string proxy = "http://127.0.0.1:" + std::to_string(server.Port());
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            setenv(name, proxy.c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        std::string pattern = (std::filesystem::temp_directory_path() / "orvek-fuzz-answer-XXXXXX").string();
        FuzzRequire(mkdtemp(pattern.data()) != nullptr, "no temporary folder");
        folder = pattern;
        SetWebDataDirectory(folder + "/");
        SetHttpTransport(&transport);
    }
};

Setup& Once()
{
    static Setup& setup = *new Setup; // the server's thread outlives every input
    return setup;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether every name and value of a header block (name, zero, value, zero, ...) is one line.
bool BlockIsLines(const std::string& block)
{
    return block.find('\r') == std::string::npos && block.find('\n') == std::string::npos;
}

bool IsToken(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// What the bytes frame, read plainly: well-formed answers only (lines ending in CR LF, "HTTP/1.x"
// status lines of three digits, "Name: value" lines, chunk sizes of hexadecimal digits alone).
// Anything odder, that a lenient reader may take one way or another, is undecided; what no reader
// may take for a whole answer (a cut, a length that is no count) is none, with the status and what
// came of the body before the cut.
struct Framing {
    enum Kind { kUndecided, kNone, kWhole } kind = kUndecided;
    int status = 0;
    std::string body;
};

// One line from `at`, without its CR LF; false at the end of the bytes (a cut) or at a line that
// does not end in CR LF (`odd`).
bool NextLine(std::string_view bytes, size_t& at, std::string_view& line, bool& odd)
{
    const size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos)
        return false;
    if (lf == at || bytes[lf - 1] != '\r') {
        odd = true;
        return false;
    }
    line = bytes.substr(at, lf - 1 - at);
    odd = line.find('\r') != std::string_view::npos;
    at = lf + 1;
    return !odd;
}

Framing Frame(std::string_view bytes, bool head)
{
    Framing f;
    size_t at = 0;
    bool odd = false;
    std::string_view line;
    auto cut = [&] {
        f.kind = odd ? Framing::kUndecided : Framing::kNone;
        return f;
    };
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    for (;;) {
        // The status line.
        if (!NextLine(bytes, at, line, odd))
            return cut();
        if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || (line[7] != '0' && line[7] != '1') ||
            line[8] != ' ' || line[9] < '1' || line[9] > '9' || !std::isdigit(static_cast<unsigned char>(line[10])) ||
            !std::isdigit(static_cast<unsigned char>(line[11])) || (line.size() > 12 && line[12] != ' '))
            return f; // undecided
        f.status = std::stoi(std::string(line.substr(9, 3)));
        headers.clear();
        size_t headerBytes = 0;
        for (;;) {
            if (!NextLine(bytes, at, line, odd))
                return cut();
            if (line.empty())
                break;
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0)
                return f;
            for (size_t i = 0; i < line.size(); ++i) {
                const auto c = static_cast<unsigned char>(line[i]);
                if (i < colon ? !IsToken(line[i]) : (c < 0x20 && c != '\t') || c == 0x7F)
                    return f;
            }
            headerBytes += line.size() + 64;
            if (headerBytes > (size_t{64} << 10))
                return f;
            headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        if (f.status == 101)
            return f;
        if (f.status >= 200)
            break;
    }
    bool chunked = false;
    int64_t length = -1;
    bool lengthOdd = false;
    for (const auto& [name, value] : headers) {
        if (EqualsNoCase(name, "Location") && f.status >= 300 && f.status < 400)
            return f; // followed to these same bytes again, or not: left to the transport
        if (EqualsNoCase(name, "Transfer-Encoding")) {
            if (!EqualsNoCase(value, "chunked"))
                return f;
            chunked = true;
        }
        if (EqualsNoCase(name, "Content-Length")) {
            int64_t v = 0;
            bool digits = !value.empty() && value.size() < 16;
            for (const char c : value)
                digits = digits && std::isdigit(static_cast<unsigned char>(c));
            if (digits)
                v = std::stoll(std::string(value));
            if (!digits || (length >= 0 && v != length))
                lengthOdd = true;
            length = v;
        }
    }
    if (chunked) {
        length = -1;
        lengthOdd = false;
    }
    if (lengthOdd) {
        f.kind = Framing::kNone;
        return f;
    }
    f.kind = Framing::kWhole;
    if (head || f.status == 204 || f.status == 304)
        return f;
    if (chunked) {
        for (;;) {
            if (!NextLine(bytes, at, line, odd))
                return cut();
            if (line.empty() || line.size() > 8)
                return Framing{};
            size_t size = 0;
            for (const char c : line) {
                if (!std::isxdigit(static_cast<unsigned char>(c)))
                    return Framing{};
                size = size * 16 + static_cast<size_t>(
                                       std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
            }
            if (size == 0)
                break;
            if (bytes.size() - at < size + 2) {
                f.body.append(bytes.substr(at, size));
                return cut();
            }
            f.body.append(bytes.substr(at, size));
            at += size;
            if (bytes.substr(at, 2) != "\r\n")
                return Framing{};
            at += 2;
        }
        for (;;) { // the trailer
            if (!NextLine(bytes, at, line, odd))
                return cut();
            if (line.empty())
                return f;
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
                return Framing{};
        }
    }
    if (length >= 0) {
        if (bytes.size() - at < static_cast<size_t>(length)) {
            f.body.assign(bytes.substr(at)); // what came of it
            return cut();
        }
        f.body.assign(bytes.substr(at, static_cast<size_t>(length)));
        return f;
    }
    f.body.assign(bytes.substr(at));
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string_view::npos)
        return 0;
    const std::string_view flags = input.substr(0, newline);
    input.remove_prefix(newline + 1);
    const bool toFile = flags.find('F') != std::string_view::npos;
    const bool startOver = flags.find('S') != std::string_view::npos;
    const bool head = flags.find('H') != std::string_view::npos;

    Setup& setup = Once();
    setup.SetAnswer(input);
    const std::string file = setup.folder + "/d/f.bin";
    const std::string old = "the earlier whole file";
    const std::string oldTag = "\"v1\"";
    std::filesystem::remove_all(setup.folder + "/d");
    if (toFile) {
        std::filesystem::create_directories(setup.folder + "/d");
        std::ofstream(file, std::ios::binary) << old;
        std::ofstream(file + ".etag", std::ios::binary) << oldTag;
    }

    WWWObject request;
    request.SetTimeoutSec(1);
    request.SetStartOver(startOver);
    const std::string url = "http://127.0.0.1:" + std::to_string(setup.server.Port()) + "/a";
    const int result = head ? request.Head(url) : request.Get(url, toFile && !head ? "d/f.bin" : "");
    FuzzRequire(result == -1 || (result >= 100 && result <= 999), "a request ended with no HTTP status");
    FuzzRequire(BlockIsLines(request.GetRawHeaders()), "a header value holds a line break");
    FuzzRequire(request.GetBody().size() <= WWWObject::kMaxMemoryBody, "a body in memory over the limit");
    FuzzRequire(request.GetProgress().totalSize >= -1, "a size below -1");

    // A success is the body the bytes framed (where a plain reading decides).
    const Framing framed = Frame(input.empty() ? std::string_view(" ") : input, head);
    const bool inFile = toFile && !head;
    if (result == 200) {
        FuzzRequire(framed.kind != Framing::kNone, "a success where the bytes frame no whole answer");
        if (framed.kind == Framing::kWhole) {
            FuzzRequire(framed.status == 200 || (inFile && (framed.status == 206 || framed.status == 416)),
                        "a success of an answer whose status is not one");
            if (!inFile)
                FuzzRequire(request.GetBody() == framed.body, "a success whose body is not the one the bytes framed");
        }
    }
    if (!inFile)
        return 0;
    // The earlier file changes only by a whole answer that replaces it, or by a partial answer that
    // continues it with bytes of its range (kept, when it fails, for a later request).
    const std::string after = ReadAll(file);
    const std::string tagAfter = ReadAll(file + ".etag");
    if (result == 200 && framed.kind == Framing::kWhole) {
        if (framed.status == 200)
            FuzzRequire(after == framed.body, "a whole answer's file is not its body");
        else if (framed.status == 206)
            FuzzRequire(after == old + framed.body, "a continued file is not the part and the range's bytes");
        else
            FuzzRequire(after == old, "a file whole already changed");
        return 0;
    }
    if (result == 200)
        return 0; // undecided framing: the body is not known
    const bool continued = after.size() > old.size() && after.compare(0, old.size(), old) == 0 &&
                           (framed.kind == Framing::kUndecided ||
                            (framed.status == 206 && framed.body.compare(0, after.size() - old.size(), after,
                                                                         old.size(), std::string::npos) == 0));
    FuzzRequire(after == old || continued, "an answer that failed changed the earlier file");
    FuzzRequire(tagAfter == oldTag, "an answer that failed changed the earlier file's side file");
    return 0;
}

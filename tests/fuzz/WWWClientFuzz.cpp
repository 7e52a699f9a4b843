// Fuzz target: one HTTP request of the client (WWWObject) answered by the scripted transport from
// the input, into memory or into a download file under a web data folder of the target's own,
// resumed from an existing part and its ".etag" side file.
//
// Input: a first line "<flags> <status> <saved>", where flags are letters (F: into a file,
// E: a side file exists, H: a HEAD request, P: a POST request; "-" for none) and saved is the
// size of the part already downloaded; then the answer's header lines ("Name: value") up to an
// empty line; then the body, cut into the transport's pieces at every zero byte.
//
// What must hold whatever the answer says: the request ends with the status or -1; a resumed file
// only ever grows by the body of a 206 answer of the part's version (the side file's tag) in no
// coding, never past the range it states, and a refused answer leaves it as it was (one that ends
// short of its range keeps what came); a body in memory stays within the limit; sizes are -1 or
// more.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <strings.h>

#include "src/core/WWWTask/MHttpTransport.h"
#include "src/core/WWWTask/WWWAnswer.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/file/MFileSystem.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr uint64_t kMaxSaved = 1 << 16;

struct Scenario {
    bool toFile = false;
    bool sideFile = false;
    bool head = false;
    bool post = false;
    int status = 200;
    uint64_t saved = 0;
    std::vector<MHttpHeader> headers;
    std::vector<std::string> chunks;
};

std::string_view TakeLine(std::string_view& text)
{
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool ReadScenario(std::string_view text, Scenario& s)
{
    std::istringstream first{std::string(TakeLine(text))};
    std::string flags;
    long long status = 0;
    unsigned long long saved = 0;
    if (!(first >> flags >> status >> saved))
        return false;
    for (char c : flags) {
        s.toFile |= c == 'F';
        s.sideFile |= c == 'E';
        s.head |= c == 'H';
        s.post |= c == 'P';
    }
    if (status < 100 || status > 599)
        return false;
    s.status = static_cast<int>(status);
    s.saved = saved % kMaxSaved;
    while (!text.empty()) {
        const std::string_view line = TakeLine(text);
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        s.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t zero = text.find('\0', start);
        const size_t end = zero == std::string_view::npos ? text.size() : zero;
        s.chunks.emplace_back(text.substr(start, end - start));
        if (zero == std::string_view::npos)
            break;
        start = zero + 1;
    }
    return true;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string& WebFolder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvek-fuzz-www-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        FuzzRequire(made != nullptr, "no temporary folder");
        return pattern;
    }();
    return folder;
}

// The value of the answer's header `name`, or null.
const std::string* HeaderValue(const std::vector<MHttpHeader>& headers, const char* name)
{
    for (const MHttpHeader& h : headers) {
        if (strcasecmp(h.name.c_str(), name) == 0)
            return &h.value;
    }
    return nullptr;
}

// The range a 206 answer states, when it is one the client could append: its length.
bool StatedRange(const std::vector<MHttpHeader>& headers, uint64_t saved, uint64_t& length)
{
    for (const MHttpHeader& h : headers) {
        if (strcasecmp(h.name.c_str(), "Content-Range") != 0)
            continue;
        unsigned long long first = 0, last = 0;
        char tail = 0;
        if (std::sscanf(h.value.c_str(), "bytes %llu-%llu%c", &first, &last, &tail) != 3 || tail != '/' ||
            first != saved || last < first)
            return false;
        length = last - first + 1;
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scenario s;
    if (!ReadScenario(std::string_view(reinterpret_cast<const char*>(data), size), s))
        return 0;

    const std::string& folder = WebFolder();
    SetWebDataDirectory(folder + "/");
    const std::string file = folder + "/dl/part.bin";
    std::filesystem::remove_all(folder + "/dl");
    std::filesystem::create_directories(folder + "/dl");
    const std::string original(s.saved, 'a');
    if (s.toFile && s.saved > 0)
        std::ofstream(file, std::ios::binary) << original;
    if (s.sideFile)
        std::ofstream(file + ".etag", std::ios::binary) << "\"tag\"";

    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    fake.Push({true, s.status, s.headers, s.chunks});
    WWWObject request;
    const std::string savePath = s.toFile ? "dl/part.bin" : "";
    const int result = s.head   ? request.Head("http://127.0.0.1/x")
                       : s.post ? request.Post("http://127.0.0.1/x", "X-A: 1\n", "body", savePath)
                                : request.Get("http://127.0.0.1/x", savePath);
    SetHttpTransport(nullptr);

    const int recorded = s.status == 206 && s.toFile && !s.head ? 200 : s.status;
    FuzzRequire(result == -1 || result == recorded, "a request ends with another status");
    const WWWObject::Progress progress = request.GetProgress();
    FuzzRequire(progress.totalSize >= -1, "a size below -1");
    FuzzRequire(request.GetBody().size() <= WWWObject::kMaxMemoryBody, "a body in memory over the limit");

    std::string body;
    for (const std::string& c : s.chunks)
        body += c;
    if (s.toFile && s.saved > 0 && s.status == 206 && !s.head) {
        const std::string after = ReadAll(file);
        uint64_t length = 0;
        if (result == -1) {
            // A refused answer leaves the part as it was; one that continued it but ended short of
            // the range it states keeps what came, which the next request resumes after.
            const bool endedShort =
                StatedRange(s.headers, s.saved, length) && body.size() < length && after == original + body;
            FuzzRequire(after == original || endedShort, "a refused resume changed the file");
        } else {
            FuzzRequire(StatedRange(s.headers, s.saved, length), "a resume appended without a range to append");
            const std::string* tag = HeaderValue(s.headers, "ETag");
            FuzzRequire(s.sideFile && tag && *tag == "\"tag\"", "a resume appended another version");
            const std::string* coding = HeaderValue(s.headers, "Content-Encoding");
            FuzzRequire(!coding || coding->empty() || strcasecmp(coding->c_str(), "identity") == 0,
                        "a resume appended coded bytes");
            FuzzRequire(body.size() <= length, "a resume appended past its range");
            FuzzRequire(after == original + body, "a resume did not append its body");
        }
    }
    int64_t seconds = 0;
    for (const MHttpHeader& h : s.headers) {
        if (strcasecmp(h.name.c_str(), "Last-Modified") == 0 && ParseHttpDate(h.value, seconds))
            FuzzRequire(seconds >= 0, "a date before 1970");
    }
    return 0;
}

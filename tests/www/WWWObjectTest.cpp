// The request object over the libcurl transport, against a server of the test's own on
// 127.0.0.1: resumed downloads and their side file, the file decision by status, header lines,
// counters, redirects and their limits, certificates, cancel and time-outs, and the file
// operations under the web data folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "src/core/WWWTask/MWWWResult.h"
#include "src/core/WWWTask/WWWAnswer.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/base/AddressSecrets.h"
#include "src/core/base/MFakePlatform.h"
#include "src/win/http/MCurlHttpTransport.h"
#include "src/win/shell/MBeneathFolder.h"
#include "src/win/shell/MFileServices.h"
#include "src/win/shell/MShellLaunch.h"
#include "tests/base/FolderContents.h"
#include "tests/base/LogTextCapture.h"
#include "tests/www/TestHttpServer.h"
#include "tests/www/WWWTestSupport.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace std::string_literals;
using Reply = TestHttpServer::Reply;
using Request = TestHttpServer::Request;

// The bytes the process has allocated now: the sanitizer's count where one runs, else the C library's.
size_t HeldBytes()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

class WWWRequest : public ::testing::Test {
protected:
    void SetUp() override { SetHttpTransport(&m_transport); }
    void TearDown() override { SetHttpTransport(nullptr); }

    MCurlHttpTransport m_transport;
    WebDataFolder m_web;
};

std::string Header(const Request& r, const std::string& lowerName)
{
    const auto it = r.header.find(lowerName);
    return it == r.header.end() ? "<none>" : it->second;
}

// The second part of a 1500-byte resource tagged "v1" (1000 "a", then 500 "b"), and servers that
// misbehave: they answer a range with another version (1500 "B"), whatever If-Range says, or in
// gzip; a whole request gets the whole version they have.
Reply ResumeServer(const Request& r)
{
    const std::string v1 = std::string(1000, 'a') + std::string(500, 'b');
    const std::string v2(1500, 'B');
    const std::string range = r.header.count("range") ? r.header.at("range") : std::string();
    const size_t first = range.rfind("bytes=", 0) == 0 ? std::stoul(range.substr(6)) : 0;
    // A partial answer from `first` of `version`, with the headers given.
    auto partial = [&](const std::string& version, std::vector<std::pair<std::string, std::string>> headers) {
        Reply reply;
        reply.status = 206;
        reply.reason = "Partial Content";
        reply.headers = std::move(headers);
        reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-1499/1500"});
        reply.chunks = {version.substr(first)};
        return reply;
    };
    Reply reply;
    if (r.target == "/206") {
        reply = partial(v1, {{"ETag", "\"v1\""}});
    } else if (r.target.rfind("/v2/", 0) == 0) {
        // Another version, with a strong tag, none or a weak one, by the path; If-Range is ignored.
        const std::string tag = r.target == "/v2/strong" ? "\"v2\"" : r.target == "/v2/weak" ? "W/\"v2\"" : "";
        std::vector<std::pair<std::string, std::string>> headers;
        if (!tag.empty())
            headers.push_back({"ETag", tag});
        if (!range.empty())
            return partial(v2, headers);
        reply.headers = headers;
        reply.chunks = {v2};
    } else if (r.target == "/moved") {
        reply.status = 302;
        reply.reason = "Found";
        reply.headers = {{"Location", "/v2/strong"}};
    } else if (r.target == "/weak-compare") {
        // The version's weak tag W/"w1", compared weakly with If-Range, as HTTP forbids.
        const std::string ifRange = r.header.count("if-range") ? r.header.at("if-range") : std::string();
        if (!range.empty() && (ifRange == "W/\"w1\"" || ifRange == "\"w1\""))
            return partial(v2, {{"ETag", "W/\"w1\""}});
        reply.headers = {{"ETag", "W/\"w1\""}};
        reply.chunks = {v2};
    } else if (r.target == "/v1/gzip") {
        // The range of the same version, gzipped after it was cut: 29 bytes that are not the rest.
        if (!range.empty()) {
            reply = partial(v1, {{"ETag", "\"v1\""}, {"Content-Encoding", "gzip"}});
            reply.chunks = {std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + std::string(19, 'z')};
            return reply;
        }
        reply.headers = {{"ETag", "\"v1\""}};
        reply.chunks = {v1};
    } else if (r.target == "/206-wrong-start") {
        reply.status = 206;
        reply.headers = {{"Content-Range", "bytes 0-499/1500"}};
        reply.chunks = {std::string(500, 'b')};
    } else if (r.target == "/200-tagged") {
        reply.headers = {{"ETag", "\"v2\""}};
        reply.chunks = {std::string(300, 'c')};
    } else if (r.target == "/200-untagged") {
        reply.chunks = {std::string(200, 'd')};
    } else if (r.target == "/404") {
        reply.status = 404;
        reply.reason = "Not Found";
        reply.chunks = {"missing"};
    } else if (r.target == "/416") {
        reply.status = 416;
        reply.reason = "Range Not Satisfiable";
        reply.chunks = {"bad range"};
    } else if (r.target.rfind("/416/", 0) == 0) {
        // The range from the part's end refused with the version's length, as a server whose version
        // is as long as the part answers: with its tag, by the path, and that length or another.
        const std::string tag = r.target == "/416/other-tag" ? "\"v2\"" : "\"v1\"";
        if (r.target != "/416/untagged")
            reply.headers.push_back({"ETag", tag});
        const size_t length = r.target == "/416/longer" ? first + 1 : first;
        reply.headers.push_back({"Content-Range", "bytes */" + std::to_string(length)});
        reply.status = 416;
        reply.reason = "Range Not Satisfiable";
        reply.chunks = {"bad range"};
    }
    return reply;
}

// What a request's handler was told.
struct CollectedResponse final : MHttpResponseHandler {
    int status = 0;
    std::string body;
    bool OnResponse(int code, const std::vector<MHttpHeader>&, int64_t) override
    {
        status = code;
        return true;
    }
    bool OnBody(const uint8_t* data, size_t size) override
    {
        body.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool IsCancelRequested() const override { return false; }
};

// libcurl is in a module loaded by the first request, not at start. Without the module (missing,
// or not a library) every request fails as one to a closed port, the log says why once, and
// nothing crashes; with the module back, requests go through and the module stays loaded. (Alone
// in its process: it checks that nothing loaded the module before.)
TEST_F(WWWRequest, TheHttpModuleIsLoadedByTheFirstRequestAndItsAbsenceFailsRequests)
{
    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.chunks = {"served"};
        return reply;
    });
    MHttpRequest request;
    request.method = "GET";
    request.url = server.Url("/m");
    EXPECT_FALSE(IsHttpModuleLoaded());

    std::ofstream(m_web.Path("not-a-library.so")) << "not a library\n";
    const std::string missing = m_web.Path("missing.so");
    for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
             {missing, missing + " not found"}, {m_web.Path("not-a-library.so"), "not-a-library.so"}}) {
        SetHttpModulePath(path);
        LogTextCapture log;
        for (int i = 0; i < 3; ++i) {
            CollectedResponse response;
            EXPECT_FALSE(m_transport.Perform(request, response)) << path;
            EXPECT_EQ(response.status, 0);
        }
        EXPECT_FALSE(IsHttpModuleLoaded());
        const std::string logged = log.Text();
        const std::string line = "orvek: HTTP requests cannot be made: the HTTP module cannot be loaded (";
        EXPECT_EQ(logged.rfind(line), 0u) << logged;
        EXPECT_EQ(logged.find(line, 1), std::string::npos) << logged; // once
        EXPECT_NE(logged.find(reason), std::string::npos) << logged;
    }
    EXPECT_TRUE(server.Requests().empty());

    SetHttpModulePath("");
    CollectedResponse response;
    EXPECT_TRUE(m_transport.Perform(request, response));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "served");
    EXPECT_TRUE(IsHttpModuleLoaded());
}

// Every answer a resumed download (a part of 1000 bytes) can get, and what it leaves of the part
// and its side file. A part is continued only by the rest of its own version: a range is asked only
// with a strong tag (else the whole file is asked for), and a partial answer of another version
// (another tag, none, a weak one, also behind a redirect) or in a coding is refused before a byte is
// written, and the whole file is asked for in the same request.
TEST_F(WWWRequest, ResumeAndTheFileDecisionByStatus)
{
    TestHttpServer server(&ResumeServer);
    const std::string v1 = std::string(1000, 'a') + std::string(500, 'b');
    const std::string v2(1500, 'B');
    const std::string part(1000, 'a');
    const char* kFolder = "<a folder>";
    const char* kNone = "<none>";
    const struct Case {
        const char* name;
        const char* path;
        const char* sideFile; // before the request, or kNone, or kFolder
        int status;
        int64_t total;
        uint64_t saved;
        uint64_t downloaded;
        std::string fileAfter;
        std::string sideAfter; // or kFolder
        std::string bodyInMemory;
        std::string range;   // what the first request asks: a range with If-Range, or the whole file
        size_t requests = 1; // two for a redirect, twice when a partial answer is refused
    } kCases[] = {
        {"206 appends", "/206", "\"v1\"", 200, 1500, 1500, 500, v1, "\"v1\"", "", "bytes=1000-"},
        {"200 replaces and writes the new tag", "/200-tagged", "\"v1\"", 200, 300, 300, 300, std::string(300, 'c'),
         "\"v2\"", "", "bytes=1000-"},
        {"200 without a tag leaves an empty side file, not the older tag", "/200-untagged", "\"v1\"", 200, 200, 200,
         200, std::string(200, 'd'), "", "", "bytes=1000-"},
        {"404 keeps both files and the body in memory", "/404", "\"v1\"", 404, 7, 1000, 7, part, "\"v1\"", "missing",
         "bytes=1000-"},
        {"416 is another status", "/416", "\"v1\"", 416, 9, 1000, 9, part, "\"v1\"", "bad range", "bytes=1000-"},
        // A download asked for again once complete: the 416 that names the part's tag and length
        // says the part is the version whole. One that does not say both is another status.
        {"416 of the part's tag and length: complete", "/416/complete", "\"v1\"", 200, 1000, 1000, 0, part, "\"v1\"",
         "", "bytes=1000-"},
        {"416 without a tag", "/416/untagged", "\"v1\"", 416, 9, 1000, 9, part, "\"v1\"", "bad range", "bytes=1000-"},
        {"416 of another tag", "/416/other-tag", "\"v1\"", 416, 9, 1000, 9, part, "\"v1\"", "bad range", "bytes=1000-"},
        {"416 of a longer version", "/416/longer", "\"v1\"", 416, 9, 1000, 9, part, "\"v1\"", "bad range",
         "bytes=1000-"},
        {"side-file line breaks are not sent", "/206", "\"v1\"\r\n", 200, 1500, 1500, 500, v1, "\"v1\"\r\n", "",
         "bytes=1000-"},
        {"nor any other control byte of a side file", "/206",
         "\"v\x0b\x0c\x1b\x7f"
         "1\"",
         200, 1500, 1500, 500, v1,
         "\"v\x0b\x0c\x1b\x7f"
         "1\"",
         "", "bytes=1000-"},
        {"a 206 of another version: the whole file instead", "/v2/strong", "\"v1\"", 200, 1500, 1500, 1500, v2,
         "\"v2\"", "", "bytes=1000-", 2},
        {"a 206 without a tag", "/v2/none", "\"v1\"", 200, 1500, 1500, 1500, v2, "", "", "bytes=1000-", 2},
        {"a 206 with a weak tag", "/v2/weak", "\"v1\"", 200, 1500, 1500, 1500, v2, "W/\"v2\"", "", "bytes=1000-", 2},
        {"a redirect to another version's 206", "/moved", "\"v1\"", 200, 1500, 1500, 1500, v2, "\"v2\"", "",
         "bytes=1000-", 4},
        {"a 206 in gzip of the same version", "/v1/gzip", "\"v1\"", 200, 1500, 1500, 1500, v1, "\"v1\"", "",
         "bytes=1000-", 2},
        {"a weak side file asks for the whole file", "/weak-compare", "W/\"w1\"", 200, 1500, 1500, 1500, v2, "W/\"w1\"",
         "", kNone},
        {"an empty side file", "/v2/strong", "", 200, 1500, 1500, 1500, v2, "\"v2\"", "", kNone},
        {"no side file", "/v2/strong", kNone, 200, 1500, 1500, 1500, v2, "\"v2\"", "", kNone},
        {"a folder at the side file's name: the part stays", "/v2/strong", kFolder, -1, -1, 1000, 0, part, kFolder, "",
         kNone},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_web.Path("dl"));
        m_web.Write("dl/file.bin", part);
        if (c.sideFile == kFolder)
            std::filesystem::create_directories(m_web.Path("dl/file.bin.etag"));
        else if (c.sideFile != kNone)
            m_web.Write("dl/file.bin.etag", c.sideFile);
        const size_t before = server.Requests().size();
        WWWObject request;
        EXPECT_EQ(request.GetProgress().totalSize, -1);
        EXPECT_EQ(request.Get(server.Url(c.path), "dl/file.bin"), c.status);
        const WWWObject::Progress p = request.GetProgress();
        EXPECT_EQ(p.totalSize, c.total);
        EXPECT_EQ(p.saved, c.saved);
        EXPECT_EQ(p.downloaded, c.downloaded);
        EXPECT_EQ(m_web.Read("dl/file.bin"), c.fileAfter);
        if (c.sideAfter == kFolder) {
            EXPECT_TRUE(std::filesystem::is_directory(m_web.Path("dl/file.bin.etag")));
        } else {
            EXPECT_EQ(m_web.Read("dl/file.bin.etag"), c.sideAfter);
            EXPECT_TRUE(m_web.Exists("dl/file.bin.etag"));
        }
        EXPECT_EQ(request.GetBody(), c.bodyInMemory);
        const std::vector<Request> sent = server.Requests();
        ASSERT_EQ(sent.size() - before, c.requests);
        const Request& first = sent[before];
        EXPECT_EQ(Header(first, "range"), c.range);
        EXPECT_EQ(Header(first, "if-range"), c.range == kNone ? kNone : "\"v1\"");
        EXPECT_EQ(Header(first, "accept-encoding"), c.range == kNone ? kNone : "identity");
        EXPECT_EQ(Header(sent.back(), "range"), c.requests > 1 ? kNone : c.range) << "the whole file asked for";
    }
}

// A POST is never sent twice: a partial answer to one that is not the rest of its part fails it,
// the part and its side file as they were, where a GET asks for the whole file once more.
TEST_F(WWWRequest, ARefusedPartialAnswerToAPostFailsItWithoutSendingItAgain)
{
    TestHttpServer server(&ResumeServer);
    const std::string part(1000, 'a');
    for (const char* path : {"/v2/strong", "/v2/none", "/v1/gzip"}) {
        SCOPED_TRACE(path);
        m_web.Write("dl/post.bin", part);
        m_web.Write("dl/post.bin.etag", "\"v1\"");
        const size_t before = server.Requests().size();
        WWWObject request;
        EXPECT_EQ(request.Post(server.Url(path), "", "order=1", "dl/post.bin"), -1);
        EXPECT_EQ(server.Requests().size() - before, 1u);
        EXPECT_EQ(m_web.Read("dl/post.bin"), part);
        EXPECT_EQ(m_web.Read("dl/post.bin.etag"), "\"v1\"");
    }
}

// Files may grow only to `bytes` while it lives, as on a disk that is full: a write past that fails
// (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// A tagged 200 answer to a download whose side file cannot be put in place: the request fails,
// and a part keeps every byte. A whole answer over a part goes to a new file that takes the part's
// name, with its side file, only once it came whole, so a failure there (or before, its body on a
// full disk) leaves the part as it was; without a part, the side file is placed first, and the file
// made for the answer goes again, so the failed request leaves nothing new.
TEST_F(WWWRequest, APartIsKeptWhenItsSideFileCannotBePlaced)
{
    namespace fs = std::filesystem;
    TestHttpServer server(&ResumeServer);
    const std::string part = "the 25 bytes of a part...";
    const struct Case {
        const char* name;
        std::string file;
        bool folderAtSideFile;
        bool diskFull; // no file may grow past 2 bytes: the tag does not fit
        bool tagged;   // the part's side file holds "t": the part is resumed
        int reason;    // the system's, which the failure gives
    } kCases[] = {
        {"a folder at the side file's name", "part.bin", true, false, false, EISDIR},
        // (Names of 251 to 255 bytes, whose "<name>.etag" was too long a name, have a side file of
        // another name now: NamesOfUpTo255BytesDownloadWithTheirSideFile.)
        {"a full disk", "part.bin", false, true, false, EFBIG},
        {"a full disk, the part resumed", "part.bin", false, true, true, EFBIG},
    };
    for (const bool withPart : {true, false}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (withPart ? ", with a part" : ", without a part"));
            fs::remove_all(m_web.Path("dl"));
            fs::create_directories(m_web.Path("dl"));
            if (withPart)
                m_web.Write("dl/" + c.file, part);
            if (c.tagged)
                m_web.Write("dl/" + c.file + ".etag", "\"t\"");
            if (c.folderAtSideFile)
                fs::create_directories(m_web.Path("dl/" + c.file + ".etag"));
            WWWObject request;
            {
                std::optional<FileSizeLimit> limit;
                if (c.diskFull)
                    limit.emplace(2);
                EXPECT_EQ(request.Get(server.Url("/200-tagged"), "dl/" + c.file), -1);
            }
            EXPECT_EQ(request.GetFailure(),
                      withPart && c.diskFull
                          ? "the download file dl/" + c.file + " cannot be written: " + std::strerror(c.reason)
                          : "the side file dl/" + c.file + ".etag cannot be put in place: " + std::strerror(c.reason));
            EXPECT_EQ(Header(server.Requests().back(), "range"), withPart && c.tagged ? "bytes=25-" : "<none>");
            if (withPart) {
                EXPECT_EQ(m_web.Read("dl/" + c.file), part);
            }
            if (c.tagged) {
                EXPECT_EQ(m_web.Read("dl/" + c.file + ".etag"), "\"t\"");
            }
            // Nothing made on the way is left beside it.
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(m_web.Path("dl")))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            std::vector<std::string> expected;
            if (withPart)
                expected.push_back(c.file);
            if (c.folderAtSideFile || c.tagged)
                expected.push_back(c.file + ".etag");
            EXPECT_EQ(names, expected);
        }
    }
}

// A body that the disk cannot hold fails the request, also when the last bytes are still in the
// stream's buffer when the transfer ends: it never reports a file cut short as downloaded.
TEST_F(WWWRequest, ABodyTheDiskCannotHoldFailsTheRequest)
{
    TestHttpServer server(&ResumeServer);
    WWWObject request;
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(request.Get(server.Url("/200-untagged"), "f.bin"), -1);
    }
    EXPECT_EQ(request.GetFailure(), "the download file f.bin cannot be written: " + std::string(std::strerror(EFBIG)));
}

TEST_F(WWWRequest, A206ThatDoesNotContinueTheFileFailsWithoutAppending)
{
    TestHttpServer server(&ResumeServer);
    m_web.Write("f.bin", std::string(1000, 'a'));
    WWWObject request;
    EXPECT_EQ(request.Get(server.Url("/206-wrong-start"), "f.bin"), -1);
    EXPECT_EQ(m_web.Read("f.bin"), std::string(1000, 'a'));
}

// A whole answer with no tag to keep (none, or one too long) over a part tagged "old", cut short:
// it never takes the part's place, so the part and its tag stay as they were, and the next request,
// to a mirror that still holds the old version, asks for the old version's rest after the old
// version's start: one version, never two. (A whole answer that came whole leaves an empty side
// file, never the older tag: ResumeAndTheFileDecisionByStatus.)
TEST_F(WWWRequest, AWholeAnswerWithoutATagLeavesNoOlderTagToSpliceTwoVersions)
{
    const std::string oldVersion(1024, 'o');
    const std::string newVersion(1024, 'n');
    const std::string longTag = "\"" + std::string(300, 't') + "\"";
    enum Serves { kNewUntagged, kNewWithALongTag, kOld };
    std::atomic<int> serves{kNewUntagged};
    TestHttpServer server([&](const Request& r) {
        Reply reply;
        if (serves.load() != kOld) {
            // The new version, cut off after 100 of its 1024 bytes.
            if (serves.load() == kNewWithALongTag)
                reply.headers = {{"ETag", longTag}};
            reply.declaredLength = 1024;
            reply.chunks = {newVersion.substr(0, 100)};
            return reply;
        }
        // A mirror still holding the old version, which honours a range unless If-Range names
        // another version.
        reply.headers = {{"ETag", "\"old\""}};
        const std::string range = Header(r, "range");
        const std::string ifRange = Header(r, "if-range");
        if (range.rfind("bytes=", 0) == 0 && (ifRange == "<none>" || ifRange == "\"old\"")) {
            const size_t first = std::stoul(range.substr(6));
            reply.status = 206;
            reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-1023/1024"});
            reply.chunks = {oldVersion.substr(first)};
            return reply;
        }
        reply.chunks = {oldVersion};
        return reply;
    });
    for (const int newVersionServed : {kNewUntagged, kNewWithALongTag}) {
        SCOPED_TRACE(newVersionServed == kNewUntagged ? "no tag" : "a tag too long to keep");
        m_web.Write("v.bin", oldVersion.substr(0, 100));
        m_web.Write("v.bin.etag", "\"old\"");
        serves = newVersionServed;
        WWWObject cut;
        EXPECT_EQ(cut.Get(server.Url("/v"), "v.bin"), -1);
        EXPECT_EQ(m_web.Read("v.bin"), oldVersion.substr(0, 100)) << "the cut answer never took the part's place";
        EXPECT_EQ(m_web.Read("v.bin.etag"), "\"old\"");
        serves = kOld;
        WWWObject next;
        EXPECT_EQ(next.Get(server.Url("/v"), "v.bin"), 200);
        EXPECT_EQ(Header(server.Requests().back(), "range"), "bytes=100-");
        EXPECT_EQ(m_web.Read("v.bin"), oldVersion) << "one version, never two";
        EXPECT_EQ(m_web.Read("v.bin.etag"), "\"old\"");
    }
}

// A partial answer that ends before the range it states (the server closes early) fails: what came
// is kept, since it continues the part, the total is the whole file's by the range, never less
// than what the file holds, and the next request resumes from there. One that states a shorter
// length than its range is read two ways (the transport frames it by the length, the file would
// take the range): it is refused before a byte is written, and so is the whole file asked for
// instead, which the server answers with a range again.
TEST_F(WWWRequest, APartialAnswerThatEndsShortOfItsRangeFailsAndKeepsThePart)
{
    const struct Case {
        const char* name;
        bool statesLength;
        size_t sent;   // of the 924 bytes the range states
        int64_t total; // the range's end; unknown when the answer was refused
        size_t kept;   // the bytes appended to the part
    } kCases[] = {
        {"no length, the connection closed", false, 10, 1024, 10},
        {"a length shorter than the range", true, 10, -1, 0},
        {"one byte short: 1023 of 1024", false, 923, 1024, 923},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server([&](const Request& r) {
            Reply reply;
            reply.status = 206;
            reply.reason = "Partial Content";
            const std::string range = Header(r, "range");
            const size_t first = range.rfind("bytes=", 0) == 0 ? std::stoul(range.substr(6)) : 0;
            reply.headers = {{"Content-Range", "bytes " + std::to_string(first) + "-1023/1024"}, {"ETag", "\"t\""}};
            reply.contentLength = c.statesLength;
            reply.chunks = {std::string(c.sent, 'b')};
            return reply;
        });
        m_web.Write("p.bin", std::string(100, 'a'));
        m_web.Write("p.bin.etag", "\"t\"");
        WWWObject request;
        EXPECT_EQ(request.Get(server.Url("/p"), "p.bin"), -1);
        EXPECT_EQ(request.GetFailure(), c.kept > 0 ? "the partial answer ended after " + std::to_string(c.sent) +
                                                         " of the 924 bytes of the range it states; "
                                                         "the part is kept for a later request"
                                                   : "a partial answer came for the download file p.bin, whose range "
                                                     "was not asked for");
        EXPECT_FALSE(request.WasCanceled());
        EXPECT_EQ(m_web.Read("p.bin"), std::string(100, 'a') + std::string(c.kept, 'b'));
        const WWWObject::Progress p = request.GetProgress();
        EXPECT_EQ(p.saved, 100 + c.kept);
        EXPECT_EQ(p.totalSize, c.total);
        WWWObject next;
        EXPECT_EQ(next.Get(server.Url("/p"), "p.bin"), -1);
        // (A refused answer's request is followed by one for the whole file.)
        const std::vector<Request> sent = server.Requests();
        EXPECT_EQ(Header(sent.at(sent.size() - (c.kept > 0 ? 1 : 2)), "range"),
                  "bytes=" + std::to_string(100 + c.kept) + "-");
    }
}

// A failed request leaves nothing new: no folder made for its save path (the folders are made only
// for an answer that gives a file, and go again when that file is not put in place), and a name
// that held a file with a second name (a hard link to a file elsewhere) still holds that file.
TEST_F(WWWRequest, AFailedRequestLeavesNothingNew)
{
    namespace fs = std::filesystem;
    TestHttpServer server([](const Request& r) {
        Reply reply;
        if (r.target == "/404") {
            reply.status = 404;
            reply.chunks = {"missing"};
        } else {
            reply.headers = {{"ETag", "\"t\""}};
            reply.chunks = {"whole"};
        }
        return reply;
    });
    const std::string closed = "http://127.0.0.1:" + std::to_string(TestHttpServer::ClosedPort()) + "/x";
    const std::string longName = std::string(252, 'n') + ".bin"; // too long a name for the file itself
    m_web.Write("keep.txt", "kept");
    const struct Case {
        const char* name;
        std::string url;
        std::string savePath;
        int status;
    } kCases[] = {
        {"no connection", closed, "nd/sub/f.bin", -1},
        {"an answer that is not the file", server.Url("/404"), "s2dir/f.bin", 404},
        {"a file that cannot be placed", server.Url("/200"), "nd/sub/" + longName, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto before = FolderContents(m_web.Root());
        WWWObject request;
        EXPECT_EQ(request.Get(c.url, c.savePath), c.status);
        EXPECT_EQ(FolderContents(m_web.Root()), before);
    }

    // The name is a hard link to a file elsewhere, and the side file cannot be placed (a folder
    // has its name): the name keeps its file, which keeps its bytes.
    WebDataFolder outside;
    SetWebDataDirectory(m_web.Root() + "/");
    outside.Write("shared.bin", "shared bytes");
    fs::create_hard_link(outside.Path("shared.bin"), m_web.Path("linked.bin"));
    fs::create_directories(m_web.Path("linked.bin.etag"));
    struct stat linked {};
    ASSERT_EQ(stat(m_web.Path("linked.bin").c_str(), &linked), 0);
    WWWObject request;
    EXPECT_EQ(request.Get(server.Url("/200"), "linked.bin"), -1);
    EXPECT_EQ(request.GetFailure(), "the side file linked.bin.etag cannot be put in place: "s + std::strerror(EISDIR));
    struct stat after {};
    ASSERT_EQ(stat(m_web.Path("linked.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, linked.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(m_web.Read("linked.bin"), "shared bytes");
    EXPECT_EQ(outside.Read("shared.bin"), "shared bytes");
}

// A resource tagged "v2": a range from the byte asked for when the tag matches (or none is given),
// the whole resource in two pieces otherwise; "/missing" is not found.
constexpr char kWholeTag[] = "\"v2\"";
const std::string kWhole = "the first part, then the rest";

Reply WholeResourceServer(const Request& r)
{
    Reply reply;
    if (r.target == "/missing") {
        reply.status = 404;
        reply.reason = "Not Found";
        reply.chunks = {"missing"};
        return reply;
    }
    reply.headers = {{"ETag", kWholeTag}};
    const std::string range = Header(r, "range");
    const std::string ifRange = Header(r, "if-range");
    if (range.rfind("bytes=", 0) == 0 && (ifRange == "<none>" || ifRange == kWholeTag)) {
        const size_t first = std::stoul(range.substr(6));
        reply.status = 206;
        reply.reason = "Partial Content";
        reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                      std::to_string(kWhole.size() - 1) + "/" +
                                                      std::to_string(kWhole.size())});
        reply.chunks = {kWhole.substr(first)};
        return reply;
    }
    reply.chunks = {kWhole.substr(0, 9), kWhole.substr(9)};
    return reply;
}

// A download whose file or side file is a hard link to a file elsewhere never writes that file:
// the side file is replaced by a new one, and a data file that has another name is not resumed
// but started again as a new file. The download comes out whole either way, and a file that is
// this name's alone still resumes.
TEST_F(WWWRequest, HardLinksToFilesElsewhereAreNeverWrittenThrough)
{
    namespace fs = std::filesystem;
    WebDataFolder outside;
    SetWebDataDirectory(m_web.Root() + "/");
    const std::string outsideData = "outside bytes";
    const std::string outsideTag = "\"outside\"";
    TestHttpServer server(&WholeResourceServer);
    enum class At { Nothing, OwnFile, HardLink };
    const struct Case {
        const char* name;
        At data;
        At tag;
        const char* target;
        int status;
        const char* range; // what the server was asked for
        std::string fileAfter;
        std::string tagAfter;
    } kCases[] = {
        {"an own part and tag resume", At::OwnFile, At::OwnFile, "/r", 200, "bytes=15-", kWhole, kWholeTag},
        {"a linked side file is replaced", At::OwnFile, At::HardLink, "/r", 200, "bytes=15-", kWhole, kWholeTag},
        {"a new download's linked side file is replaced", At::Nothing, At::HardLink, "/r", 200, "<none>", kWhole,
         kWholeTag},
        {"a linked part starts over", At::HardLink, At::OwnFile, "/r", 200, "<none>", kWhole, kWholeTag},
        {"both linked", At::HardLink, At::HardLink, "/r", 200, "<none>", kWhole, kWholeTag},
        {"a 404 leaves the linked names", At::HardLink, At::HardLink, "/missing", 404, "<none>", outsideData,
         outsideTag},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_web.Path("dl"));
        fs::create_directories(m_web.Path("dl"));
        outside.Write("data.bin", outsideData);
        outside.Write("tag", outsideTag);
        if (c.data == At::OwnFile)
            m_web.Write("dl/file.bin", kWhole.substr(0, 15));
        if (c.data == At::HardLink)
            fs::create_hard_link(outside.Path("data.bin"), m_web.Path("dl/file.bin"));
        if (c.tag == At::OwnFile)
            m_web.Write("dl/file.bin.etag", kWholeTag);
        if (c.tag == At::HardLink)
            fs::create_hard_link(outside.Path("tag"), m_web.Path("dl/file.bin.etag"));
        const size_t asked = server.Requests().size();

        WWWObject request;
        EXPECT_EQ(request.Get(server.Url(c.target), "dl/file.bin"), c.status);
        EXPECT_EQ(outside.Read("data.bin"), outsideData);
        EXPECT_EQ(outside.Read("tag"), outsideTag);
        EXPECT_EQ(m_web.Read("dl/file.bin"), c.fileAfter);
        EXPECT_EQ(m_web.Read("dl/file.bin.etag"), c.tagAfter);
        const std::vector<Request> sent = server.Requests();
        ASSERT_EQ(sent.size(), asked + 1);
        EXPECT_EQ(Header(sent.back(), "range"), c.range);
        // No file made on the way is left beside them.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_web.Path("dl")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"file.bin", "file.bin.etag"}));
    }
}

// The side file is put in place under a temporary name beside it that another program can guess
// ("<name>.new-<pid>-<n>"). Whatever stands there before the new file is made (a hard link or a
// link to a file elsewhere) is never opened: another name is taken, the side file still comes out
// whole, and the file elsewhere keeps its bytes.
TEST_F(WWWRequest, WhatStandsAtTheSideFilesTemporaryNameIsNeverWritten)
{
    namespace fs = std::filesystem;
    WebDataFolder outside;
    SetWebDataDirectory(m_web.Root() + "/");
    const std::string outsideBytes = "a player's notes, not a tag";
    TestHttpServer server(&ResumeServer);
    enum class Thing { HardLink, Link };
    const struct Case {
        const char* name;
        Thing thing;
    } kCases[] = {{"a hard link to a file elsewhere", Thing::HardLink}, {"a link to a file elsewhere", Thing::Link}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_web.Path("dl"));
        outside.Write("notes.txt", outsideBytes);
        m_web.Write("dl/file.bin", "part");
        std::string planted;
        SetReplacementCreateHook([&](int folder, const std::string& temporary) {
            if (!planted.empty() || temporary.rfind("file.bin.etag.new-", 0) != 0)
                return;
            planted = temporary;
            const std::string target = outside.Path("notes.txt");
            if (c.thing == Thing::HardLink)
                ASSERT_EQ(linkat(AT_FDCWD, target.c_str(), folder, temporary.c_str(), 0), 0);
            else
                ASSERT_EQ(symlinkat(target.c_str(), folder, temporary.c_str()), 0);
        });
        WWWObject request;
        const int status = request.Get(server.Url("/200-tagged"), "dl/file.bin");
        SetReplacementCreateHook(nullptr);
        ASSERT_FALSE(planted.empty());
        EXPECT_EQ(status, 200);
        EXPECT_EQ(outside.Read("notes.txt"), outsideBytes);
        EXPECT_EQ(m_web.Read("dl/file.bin.etag"), "\"v2\"");
        EXPECT_EQ(m_web.Read("dl/file.bin"), std::string(300, 'c'));
        EXPECT_TRUE(fs::exists(fs::symlink_status(m_web.Path("dl/" + planted)))) << "what was planted is left alone";
    }
}

// A resumed part is continued through the descriptor that was measured, never opened again by its
// name: a server that has the part swapped for a link to another file between the resume check
// and its 206 answer gets nothing written into that file.
TEST_F(WWWRequest, A206ContinuesTheFileItMeasuredNotWhatTheNameLeadsToNow)
{
    namespace fs = std::filesystem;
    WebDataFolder outside;
    SetWebDataDirectory(m_web.Root() + "/");
    enum class Swap { LinkInside, LinkOutside, HardLinkOutside };
    const struct Case {
        const char* name;
        Swap swap;
    } kCases[] = {
        {"a link to another file of the folder", Swap::LinkInside},
        {"a link to a file outside the folder", Swap::LinkOutside},
        {"a hard link to a file outside the folder", Swap::HardLinkOutside},
    };
    const std::string otherBytes = "another download";
    const std::string outsideBytes = "a file outside";
    Swap swap = Swap::LinkInside;
    TestHttpServer server([&](const Request&) {
        // The part was measured and the range asked for: now the name leads elsewhere.
        const std::string swapped = m_web.Path("dl/swapped");
        if (swap == Swap::LinkInside)
            fs::create_symlink("other.bin", swapped);
        else if (swap == Swap::LinkOutside)
            fs::create_symlink(outside.Path("victim.txt"), swapped);
        else
            fs::create_hard_link(outside.Path("victim.txt"), swapped);
        fs::rename(swapped, m_web.Path("dl/part.bin"));
        Reply reply;
        reply.status = 206;
        reply.reason = "Partial Content";
        reply.headers = {{"Content-Range", "bytes 4-8/9"}, {"ETag", "\"p\""}};
        reply.chunks = {"-tail"};
        return reply;
    });
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        swap = c.swap;
        fs::remove_all(m_web.Path("dl"));
        m_web.Write("dl/part.bin", "part");
        m_web.Write("dl/part.bin.etag", "\"p\"");
        m_web.Write("dl/other.bin", otherBytes);
        outside.Write("victim.txt", outsideBytes);
        WWWObject request;
        request.Get(server.Url("/r"), "dl/part.bin");
        EXPECT_EQ(Header(server.Requests().back(), "range"), "bytes=4-");
        EXPECT_EQ(m_web.Read("dl/other.bin"), otherBytes);
        EXPECT_EQ(outside.Read("victim.txt"), outsideBytes);
    }
}

// Answers whose stated sizes do not fit what they carry or what was asked, on the scripted
// transport: a resumed file never takes bytes beyond the range the answer states, a length that is
// no count (negative, text after it, past int64) or that is not the range's is refused with the
// file as it was, a total past the range's end leaves the file short and fails, and a body too
// large for memory is refused without being read.
TEST(WWWAnswers, StatedSizesAndRangesAreHeldToTheirWord)
{
    const std::string kept(1000, 'a');
    const struct Case {
        const char* name;
        int status;
        std::vector<MHttpHeader> headers;
        std::vector<std::string> chunks;
        int result;
        int64_t total;
        std::string fileAfter;
        uint64_t saved;
        bool totalAfterFailure = false; // the total the answer reported is checked although it failed
    } kCases[] = {
        {"a resumed range",
         206,
         {{"Content-Range", "bytes 1000-1499/1500"}, {"Content-Length", "500"}},
         {std::string(200, 'b'), std::string(300, 'b')},
         200,
         1500,
         kept + std::string(500, 'b'),
         1500},
        {"more than the range",
         206,
         {{"Content-Range", "bytes 1000-1499/1500"}},
         {std::string(500, 'b'), std::string(4500, 'b')},
         -1,
         0,
         kept,
         1000},
        {"more than the range in one piece",
         206,
         {{"Content-Range", "bytes 1000-1499/1500"}},
         {std::string(5000, 'b')},
         -1,
         0,
         kept,
         1000},
        {"a range past the total",
         206,
         {{"Content-Range", "bytes 1000-1599/1500"}},
         {std::string(600, 'b')},
         -1,
         0,
         kept,
         1000},
        {"a range ending before it starts", 206, {{"Content-Range", "bytes 1000-999/1500"}}, {}, -1, 0, kept, 1000},
        {"an unknown total",
         206,
         {{"Content-Range", "bytes 1000-1001/*"}, {"Content-Length", "2"}},
         {"bb"},
         200,
         1002,
         kept + "bb",
         1002},
        {"a length other than the range's, whose sum overflows",
         206,
         {{"Content-Range", "bytes 1000-1001/1002"}, {"Content-Length", "9223372036854775807"}},
         {"bb"},
         -1,
         0,
         kept,
         1000},
        {"a negative length on a resume",
         206,
         {{"Content-Range", "bytes 1000-1001/1002"}, {"Content-Length", "-5"}},
         {"bb"},
         -1,
         0,
         kept,
         1000},
        {"a negative length", 200, {{"Content-Length", "-5"}}, {"ccc"}, -1, 0, kept, 1000},
        {"a length too large for a number",
         200,
         {{"Content-Length", "99999999999999999999"}},
         {"ccc"},
         -1,
         0,
         kept,
         1000},
        {"a length with text after it", 200, {{"Content-Length", "3x"}}, {"ccc"}, -1, 0, kept, 1000},
        {"two lengths that differ",
         200,
         {{"Content-Length", "3"}, {"Content-Length", "4"}},
         {"ccc"},
         -1,
         0,
         kept,
         1000},
        {"two lengths that agree",
         200,
         {{"Content-Length", "3"}, {"content-length", " 3 "}},
         {"ccc"},
         200,
         3,
         "ccc",
         3},
        {"a range that ends before the stated total",
         206,
         {{"Content-Range", "bytes 1000-1499/4096"}, {"Content-Length", "500"}},
         {std::string(500, 'b')},
         -1,
         4096,
         kept + std::string(500, 'b'),
         1500,
         true},
        // Counts at the edge of int64 and past 2^64: a number too large is no number, whatever it
        // would wrap to (2^64 + 1000 would read as the part's size, 2^64 + 1500 as its total).
        {"a length of exactly int64's largest on a whole answer",
         200,
         {{"Content-Length", "9223372036854775807"}},
         {"ccc"},
         200,
         9223372036854775807,
         "ccc",
         3},
        {"a length one past int64 on a whole answer",
         200,
         {{"Content-Length", "9223372036854775808"}},
         {"ccc"},
         -1,
         0,
         kept,
         1000},
        {"a length past 2^64 that would wrap to the range's",
         206,
         {{"Content-Range", "bytes 1000-1001/1002"}, {"Content-Length", "18446744073709551618"}},
         {"bb"},
         -1,
         0,
         kept,
         1000},
        {"a first byte past 2^64 that would wrap to the part's size",
         206,
         {{"Content-Range", "bytes 18446744073709552616-18446744073709552617/*"}},
         {"bb"},
         -1,
         0,
         kept,
         1000},
        {"a total past 2^64 that would wrap to the range's end",
         206,
         {{"Content-Range", "bytes 1000-1499/18446744073709553116"}},
         {std::string(500, 'b')},
         -1,
         0,
         kept,
         1000},
        {"a last byte of int64's largest: no total after it",
         206,
         {{"Content-Range", "bytes 1000-9223372036854775807/*"}},
         {"bb"},
         -1,
         -1,
         kept + "bb",
         1002,
         true},
        {"a last byte one below it: its total",
         206,
         {{"Content-Range", "bytes 1000-9223372036854775806/*"}},
         {"bb"},
         -1,
         9223372036854775807,
         kept + "bb",
         1002,
         true},
        // Partial answers the part's tag must be sent for, compared strongly, and ranges that
        // begin anywhere but the part's end or run to the total itself.
        {"a weak tag when the strong one was sent",
         206,
         {{"ETag", "W/\"tag\""}, {"Content-Range", "bytes 1000-1499/1500"}},
         {std::string(500, 'b')},
         -1,
         0,
         kept,
         1000},
        {"two tags, the part's and another",
         206,
         {{"ETag", "\"tag\""}, {"ETag", "\"v2\""}, {"Content-Range", "bytes 1000-1499/1500"}},
         {std::string(500, 'b')},
         -1,
         0,
         kept,
         1000},
        {"the part's tag on a range from the start",
         206,
         {{"ETag", "\"tag\""}, {"Content-Range", "bytes 0-499/1500"}},
         {std::string(500, 'b')},
         -1,
         0,
         kept,
         1000},
        {"a last byte equal to the total",
         206,
         {{"Content-Range", "bytes 1000-1500/1500"}},
         {std::string(501, 'b')},
         -1,
         0,
         kept,
         1000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WebDataFolder web;
        web.Write("f.bin", kept);
        web.Write("f.bin.etag", "\"tag\"");
        MFakeHttpTransport fake;
        SetHttpTransport(&fake);
        std::vector<MHttpHeader> headers = c.headers;
        if (c.status == 206 && !WWWAnswer::FindHeader(headers, "ETag"))
            headers.push_back({"ETag", "\"tag\""}); // the part's version
        fake.Push({true, c.status, headers, c.chunks});
        WWWObject request;
        EXPECT_EQ(request.Get("http://127.0.0.1/f", "f.bin"), c.result);
        if (c.result >= 0 || c.totalAfterFailure) {
            EXPECT_EQ(request.GetProgress().totalSize, c.total);
        }
        EXPECT_EQ(request.GetProgress().saved, c.saved);
        EXPECT_EQ(web.Read("f.bin"), c.fileAfter);
        SetHttpTransport(nullptr);
    }
}

// Holds the fake transport's transfer before a body piece until the test lets it go (within the
// test's own time).
class PieceGate {
public:
    explicit PieceGate(MFakeHttpTransport& fake, size_t piece)
    {
        fake.beforeChunk = [this, piece](size_t chunk) {
            if (chunk != piece)
                return;
            m_held.set_value();
            m_go.wait_for(std::chrono::seconds(10));
        };
    }
    bool Held() { return m_heldFuture.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
    void Open() { m_open.set_value(); }

private:
    std::promise<void> m_held;
    std::future<void> m_heldFuture = m_held.get_future();
    std::promise<void> m_open;
    std::shared_future<void> m_go = m_open.get_future().share();
};

// A download owns its file and side file until it ends. A second download of the same name from
// another object fails at once without sending a request (whatever its server would answer, and
// one that starts over too), where before it cut the part in place under the first, which then
// appended its rest to the second's bytes and read as a success; a script's delete or move of the
// file, its side file or its folder is refused. The first completes its part, and the name is free
// again once it has ended.
TEST(WWWAnswers, ADownloadOwnsItsFileUntilItEnds)
{
    const std::string v1 = std::string(100, 'a') + std::string(924, 'b');
    const struct Case {
        const char* name;
        MFakeHttpTransport::Response second;
        bool startOver;
    } kCases[] = {
        {"another version's whole answer", {true, 200, {{"ETag", "\"v2\""}}, {std::string(1024, 'Y')}}, false},
        {"a connection that fails", {false, 0, {}, {}}, false},
        {"a download that starts over", {true, 200, {{"ETag", "\"v2\""}}, {std::string(1024, 'Y')}}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WebDataFolder web;
        web.Write("dl/f.bin", v1.substr(0, 100));
        web.Write("dl/f.bin.etag", "\"v1\"");
        web.Write("other.bin", "other");
        MFakeHttpTransport fake;
        SetHttpTransport(&fake);
        PieceGate gate(fake, 1);
        fake.Push({true,
                   206,
                   {{"ETag", "\"v1\""}, {"Content-Range", "bytes 100-1023/1024"}},
                   {v1.substr(100, 300), v1.substr(400)}});
        WWWObject first;
        auto running = std::async(std::launch::async, [&] { return first.Get("http://127.0.0.1/x", "dl/f.bin"); });
        ASSERT_TRUE(gate.Held());
        fake.Push(c.second);
        WWWObject second;
        second.SetStartOver(c.startOver);
        EXPECT_EQ(second.Get("http://127.0.0.1/y", "dl/./f.bin"), -1);
        EXPECT_EQ(second.GetFailure(), "the download file dl/./f.bin is being written by another request");
        EXPECT_EQ(fake.Requests().size(), 1u) << "the second sent no request";
        {
            LogTextCapture log;
            for (const char* name : {"dl/f.bin", "dl/f.bin.etag", "dl", "./dl/f.bin"})
                EXPECT_FALSE(WWWObject::DeleteFile(name)) << name;
            EXPECT_FALSE(WWWObject::MoveFile("dl/f.bin", "g.bin"));
            EXPECT_FALSE(WWWObject::MoveFile("other.bin", "dl/f.bin"));
            EXPECT_FALSE(WWWObject::MoveFile("other.bin", "dl/f.bin.etag"));
            EXPECT_FALSE(WWWObject::MoveFile("dl", "dl2"));
            EXPECT_FALSE(FileInfoDelete(MFileInfo("dl\\f.bin"), kBaseDirectoryWebData)) << "FileInfo.deleteFile";
            EXPECT_NE(log.Text().find("WWW: deleteFile: dl/f.bin is being downloaded; it is left as it is\n"),
                      std::string::npos)
                << log.Text();
            EXPECT_NE(log.Text().find("WWW: moveFile: dl is being downloaded; it is left as it is\n"),
                      std::string::npos)
                << log.Text();
        }
        EXPECT_EQ(web.Read("other.bin"), "other");
        gate.Open();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(running.get(), 200);
        EXPECT_EQ(web.Read("dl/f.bin"), v1);
        EXPECT_EQ(web.Read("dl/f.bin.etag"), "\"v1\"");
        EXPECT_TRUE(WWWObject::MoveFile("dl/f.bin", "g.bin")) << "the name is free once the download ended";
        SetHttpTransport(nullptr);
    }
}

// A name reaches a file through links as well as by its text: a link to the file, to a folder on its
// way, to ".", one that leads nowhere, and a second (hard) name of the file. While a download
// continues "d/f.bin", no spelling of it lets another download, a delete, a move at either end or
// FileInfo.deleteFile reach that file: every symbolic link on the way is refused with one line (the
// download never follows one either), and a hard link is only a name of its own (a download to it
// puts a new file there, a delete or move takes that name alone). The download's file and side file
// are compared byte by byte once it has ended.
TEST(WWWAnswers, NoSpellingOfADownloadsFileThroughALinkReachesIt)
{
    namespace fs = std::filesystem;
    const std::string v1 = std::string(100, 'a') + std::string(924, 'b');
    const std::string v2(1024, 'Z');
    const struct Spelling {
        const char* kind;
        const char* name;
        bool link; // a symbolic link on the way: refused
    } kSpellings[] = {
        {"a link to the file", "lnk.bin", true},
        {"a link to its folder", "dl/f.bin", true},
        {"a link to the folder itself", "up/d/f.bin", true},
        {"a link that leads nowhere", "dang.bin", true},
        {"a hard link", "hard.bin", false},
    };
    enum class Op { Download, Delete, MoveFrom, MoveTo, FileInfoDelete };
    const struct Operation {
        const char* name;
        Op op;
        const char* logged; // the operation's name in the log line
    } kOperations[] = {
        {"download", Op::Download, nullptr},
        {"deleteFile", Op::Delete, "deleteFile"},
        {"moveFile from", Op::MoveFrom, "moveFile"},
        {"moveFile to", Op::MoveTo, "moveFile"},
        {"FileInfo.deleteFile", Op::FileInfoDelete, "FileInfo.deleteFile"},
    };
    for (const Spelling& spelling : kSpellings) {
        for (const Operation& operation : kOperations) {
            SCOPED_TRACE(std::string(spelling.kind) + ", " + operation.name);
            WebDataFolder web;
            web.Write("d/f.bin", v1.substr(0, 100));
            web.Write("d/f.bin.etag", "\"v1\"");
            web.Write("other.bin", "other");
            fs::create_symlink("d/f.bin", web.Path("lnk.bin"));
            fs::create_directory_symlink("d", web.Path("dl"));
            fs::create_directory_symlink(".", web.Path("up"));
            fs::create_symlink("d/none.bin", web.Path("dang.bin"));
            MFakeHttpTransport fake;
            SetHttpTransport(&fake);
            PieceGate gate(fake, 1);
            fake.Push({true,
                       206,
                       {{"ETag", "\"v1\""}, {"Content-Range", "bytes 100-1023/1024"}},
                       {v1.substr(100, 300), v1.substr(400)}});
            WWWObject first;
            auto running = std::async(std::launch::async, [&] { return first.Get("http://127.0.0.1/x", "d/f.bin"); });
            ASSERT_TRUE(gate.Held());
            fs::create_hard_link(web.Path("d/f.bin"), web.Path("hard.bin"));
            const std::string name = spelling.name;
            LogTextCapture log;
            bool done = false;
            switch (operation.op) {
            case Op::Download: {
                fake.Push({true, 200, {{"ETag", "\"v2\""}}, {v2}});
                WWWObject second;
                done = second.Get("http://127.0.0.1/y", name) == 200;
                if (spelling.link) {
                    EXPECT_EQ(second.GetFailure(), "the save path " + name +
                                                       " is or passes through a symbolic link, which a download "
                                                       "never follows");
                    EXPECT_EQ(fake.Requests().size(), 1u) << "the second sent no request";
                } else {
                    EXPECT_EQ(web.Read(name), v2) << "a new file of its own at the name";
                }
                break;
            }
            case Op::Delete: done = WWWObject::DeleteFile(name); break;
            case Op::MoveFrom: done = WWWObject::MoveFile(name, "moved.bin"); break;
            case Op::MoveTo: done = WWWObject::MoveFile("other.bin", name); break;
            case Op::FileInfoDelete: done = FileInfoDelete(MFileInfo(name), kBaseDirectoryWebData); break;
            }
            EXPECT_EQ(done, !spelling.link);
            if (spelling.link && operation.logged) {
                const std::string line = "WWW: " + std::string(operation.logged) + ": " + name +
                                         " is or passes through a symbolic link, which is never followed here; "
                                         "it is left as it is\n";
                const std::string text = log.Text();
                EXPECT_NE(text.find(line), std::string::npos) << text;
                EXPECT_EQ(text.find("WWW: ", text.find("WWW: ") + 1), std::string::npos) << "one line: " << text;
            }
            if (spelling.link) {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(web.Path(name == "dl/f.bin"     ? "dl"
                                                                       : name == "up/d/f.bin" ? "up"
                                                                                              : name))))
                    << "the link is left as it is";
                EXPECT_EQ(web.Read("other.bin"), "other");
            }
            gate.Open();
            ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(running.get(), 200) << first.GetFailure();
            EXPECT_EQ(web.Read("d/f.bin"), v1);
            EXPECT_EQ(web.Read("d/f.bin.etag"), "\"v1\"");
            SetHttpTransport(nullptr);
        }
    }
    // The folder that holds a running download, moved by a link to it or through a link to ".".
    WebDataFolder web;
    web.Write("d/f.bin", v1.substr(0, 100));
    web.Write("d/f.bin.etag", "\"v1\"");
    fs::create_directory_symlink("d", web.Path("dl"));
    fs::create_directory_symlink(".", web.Path("up"));
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    PieceGate gate(fake, 1);
    fake.Push({true,
               206,
               {{"ETag", "\"v1\""}, {"Content-Range", "bytes 100-1023/1024"}},
               {v1.substr(100, 300), v1.substr(400)}});
    WWWObject first;
    auto running = std::async(std::launch::async, [&] { return first.Get("http://127.0.0.1/x", "d/f.bin"); });
    ASSERT_TRUE(gate.Held());
    for (const char* folder : {"up/d", "dl", "d", "up/./d/"})
        EXPECT_FALSE(WWWObject::MoveFile(folder, "e")) << folder;
    gate.Open();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get(), 200);
    EXPECT_EQ(web.Read("d/f.bin"), v1);
    EXPECT_FALSE(web.Exists("e"));
    SetHttpTransport(nullptr);
}

// A file name may be 255 bytes long; the side file's name then cannot be the name and ".etag". Up
// to 250 bytes it is; from 251 on it is the name's first 233 bytes, "~", a hash of the whole name
// and ".etag" (255 bytes), so that such a file still downloads, resumes, moves and deletes with its
// side file.
TEST(WWWAnswers, NamesOfUpTo255BytesDownloadWithTheirSideFile)
{
    for (const size_t length : {size_t{250}, size_t{251}, size_t{255}}) {
        SCOPED_TRACE(length);
        WebDataFolder web;
        MFakeHttpTransport fake;
        SetHttpTransport(&fake);
        const std::string name = "d/" + std::string(length - 1, 'n') + "x";
        fake.Push({true, 200, {{"ETag", "\"v1\""}}, {"abc"}});
        WWWObject first;
        ASSERT_EQ(first.Get("http://127.0.0.1/x", name), 200) << first.GetFailure();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(web.Path("d")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 2u);
        const std::string side = names[0] == name.substr(2) ? names[1] : names[0];
        EXPECT_LE(side.size(), 255u);
        if (length <= 250)
            EXPECT_EQ(side, name.substr(2) + ".etag");
        else
            EXPECT_EQ(side.substr(0, 234), std::string(233, 'n') + "~") << side;
        EXPECT_EQ(web.Read("d/" + side), "\"v1\"");
        // Resumed from the tag its side file holds.
        fake.Push({true, 206, {{"ETag", "\"v1\""}, {"Content-Range", "bytes 3-5/6"}}, {"def"}});
        WWWObject second;
        second.SetStartOver(false);
        ASSERT_EQ(second.Get("http://127.0.0.1/x", name), 200) << second.GetFailure();
        const std::vector<std::string> sent = fake.Requests().at(1).headers;
        EXPECT_NE(std::find(sent.begin(), sent.end(), "If-Range: \"v1\""), sent.end());
        EXPECT_EQ(web.Read(name), "abcdef");
        // Moved and deleted with it.
        const std::string moved = "e/" + std::string(length, 'm');
        ASSERT_TRUE(WWWObject::MoveFile(name, moved));
        EXPECT_TRUE(std::filesystem::is_empty(web.Path("d")));
        ASSERT_TRUE(WWWObject::DeleteFile(moved));
        EXPECT_TRUE(std::filesystem::is_empty(web.Path("e")));
        SetHttpTransport(nullptr);
    }
}

// A download that was asked to stop is ending: a second download of its file waits for it (on its
// own worker) rather than fail, and then goes on from the part the first left.
TEST(WWWAnswers, ADownloadOfAFileWhoseWriterWasToldToStopWaitsForIt)
{
    WebDataFolder web;
    web.Write("f.bin", std::string(100, 'a'));
    web.Write("f.bin.etag", "\"v1\"");
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    PieceGate gate(fake, 1);
    fake.Push({true,
               206,
               {{"ETag", "\"v1\""}, {"Content-Range", "bytes 100-1023/1024"}},
               {std::string(300, 'b'), std::string(624, 'b')}});
    WWWObject first;
    auto running = std::async(std::launch::async, [&] { return first.Get("http://127.0.0.1/x", "f.bin"); });
    ASSERT_TRUE(gate.Held());
    first.RequestCancel();
    fake.Push({true, 206, {{"ETag", "\"v1\""}, {"Content-Range", "bytes 400-1023/1024"}}, {std::string(624, 'b')}});
    WWWObject second;
    auto waiting = std::async(std::launch::async, [&] { return second.Get("http://127.0.0.1/x", "f.bin"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "it waits";
    // One that waits and is told to stop itself ends without the file, the first still running.
    WWWObject third;
    auto given = std::async(std::launch::async, [&] { return third.Get("http://127.0.0.1/x", "f.bin"); });
    EXPECT_EQ(given.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "it waits too";
    third.RequestCancel();
    ASSERT_EQ(given.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(given.get(), -1);
    EXPECT_EQ(third.GetFailure(), "the download file f.bin is being written by another request");
    gate.Open();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get(), -1);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 200);
    EXPECT_EQ(web.Read("f.bin"), std::string(100, 'a') + std::string(924, 'b'));
    ASSERT_EQ(fake.Requests().size(), 2u);
    const std::vector<std::string> sent = fake.Requests()[1].headers;
    EXPECT_NE(std::find(sent.begin(), sent.end(), "Range: bytes=400-"), sent.end()) << "the first's part resumed";
    SetHttpTransport(nullptr);
}

// Every body kept in memory, arriving or kept by a result record, takes its bytes from one budget
// (the test's own here: 1,000 bytes). Bodies together up to it exactly come; the one that would pass
// it fails alone with its line, whether it comes whole or in pieces, while the others go on; a body
// given back (its object or its record gone, a record reset) makes room again.
TEST(WWWAnswers, BodiesKeptInMemoryShareOneBudget)
{
    struct BudgetOfTheTest {
        size_t before = MWWWBodyShare::SetBudget(1000);
        ~BudgetOfTheTest() { MWWWBodyShare::SetBudget(before); }
    } budget;
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    const auto get = [&](WWWObject& request, std::vector<std::string> pieces) {
        fake.Push({true, 200, {}, std::move(pieces)});
        return request.Get("http://127.0.0.1/b", "");
    };
    const std::string refused =
        "the answers kept in memory would take more than their budget of 1000 bytes "
        "together; this one is refused at ";
    const struct Case {
        const char* name;
        std::vector<std::string> pieces;
        int status;
    } kAlone[] = {
        {"the budget whole", {std::string(1000, 'x')}, 200},
        {"one byte past it", {std::string(1001, 'x')}, -1},
        {"the budget in pieces", {std::string(600, 'x'), std::string(400, 'x')}, 200},
        {"one byte past it in pieces", {std::string(600, 'x'), std::string(401, 'x')}, -1},
    };
    for (const Case& c : kAlone) {
        SCOPED_TRACE(c.name);
        WWWObject request;
        EXPECT_EQ(get(request, c.pieces), c.status);
        EXPECT_EQ(request.GetFailure().empty(), c.status == 200) << request.GetFailure();
        EXPECT_EQ(request.GetFailure(), c.status == 200 ? "" : refused + "1001 bytes");
    }
    EXPECT_EQ(MWWWBodyShare::InUse(), 0u) << "every body given back with its object";
    {
        WWWObject a;
        WWWObject b;
        WWWObject c;
        EXPECT_EQ(get(a, {std::string(600, 'a')}), 200);
        EXPECT_EQ(get(b, {std::string(400, 'b')}), 200);
        EXPECT_EQ(MWWWBodyShare::InUse(), 1000u);
        EXPECT_EQ(get(c, {"c"}), -1);
        EXPECT_EQ(c.GetFailure(), refused + "1 bytes");
        MWWWResult record;
        record.SetBody(b.TakeBody());
        EXPECT_EQ(record.GetBody(), std::string(400, 'b'));
        EXPECT_EQ(get(c, {"c"}), -1) << "a body a record keeps still counts";
        record.Reset();
        EXPECT_EQ(get(c, {std::string(400, 'c')}), 200);
    }
    EXPECT_EQ(MWWWBodyShare::InUse(), 0u);
    // Two at once: the one whose piece passes the budget fails, the other comes whole.
    PieceGate gate(fake, 1);
    fake.Push({true, 200, {}, {std::string(300, 'a'), std::string(300, 'a')}});
    WWWObject first;
    auto running = std::async(std::launch::async, [&] { return first.Get("http://127.0.0.1/a", ""); });
    ASSERT_TRUE(gate.Held());
    WWWObject second;
    EXPECT_EQ(get(second, {std::string(500, 'b')}), 200);
    gate.Open();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get(), -1);
    EXPECT_EQ(first.GetFailure(), refused + "600 bytes");
    EXPECT_EQ(second.GetBody(), std::string(500, 'b'));
    SetHttpTransport(nullptr);
}

// Only chunked is taken as a transfer coding, in any letter case; a list that holds any other, or
// another alone, is refused before the file is touched. A HEAD answer has no body to decode.
TEST(WWWAnswers, OnlyTheChunkedTransferCodingIsTaken)
{
    WebDataFolder web;
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    const struct Case {
        const char* coding;
        int status;
    } kCases[] = {
        {"chunked", 200}, {"Chunked", 200}, {"gzip", -1},     {"gzip, chunked", -1},
        {"deflate", -1},  {"br", -1},       {"identity", -1}, {"x-gzip ,chunked", -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.coding);
        web.Write("f.bin", "old");
        fake.Push({true, 200, {{"Transfer-Encoding", c.coding}}, {"new"}});
        WWWObject request;
        request.SetStartOver(true);
        EXPECT_EQ(request.Get("http://127.0.0.1/t", "f.bin"), c.status) << request.GetFailure();
        EXPECT_EQ(web.Read("f.bin"), c.status == 200 ? "new" : "old") << "a refused answer leaves the earlier file";
        if (c.status != 200)
            EXPECT_NE(request.GetFailure().find("transfer coding"), std::string::npos) << request.GetFailure();
    }
    fake.Push({true, 200, {{"Transfer-Encoding", "gzip"}}, {}});
    WWWObject head;
    EXPECT_EQ(head.Head("http://127.0.0.1/t"), 200);
    SetHttpTransport(nullptr);
}

// The header lines a result record keeps for getHeader take their bytes from the budget the bodies
// kept in memory share (the test's own: 4 MiB). 1,000 records, each from an answer of 40 lines of
// about a kilobyte (40,440 bytes a block): the records keep as many blocks as the budget holds and
// the requests past it fail with their line; the memory the process holds grows by no more than
// the budget and a little for each record (3 KiB here), where the blocks kept outside it took ten
// times the budget. Everything goes back with the records.
TEST(WWWAnswers, HeaderLinesKeptByResultRecordsShareTheBodiesBudget)
{
    constexpr size_t kBudget = size_t{4} << 20;
    constexpr size_t kRecords = 1000;
    struct BudgetOfTheTest {
        size_t before = MWWWBodyShare::SetBudget(kBudget);
        ~BudgetOfTheTest() { MWWWBodyShare::SetBudget(before); }
    } budget;
    std::vector<MHttpHeader> lines;
    size_t block = 0;
    for (int i = 0; i < 40; ++i) {
        lines.push_back({"X-Line-" + std::to_string(i + 10), std::string(1000, 'h')});
        block += lines.back().name.size() + lines.back().value.size() + 2;
    }
    ASSERT_EQ(block, 40440u);
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    std::vector<std::unique_ptr<MWWWResult>> records;
    records.reserve(kRecords);
    const size_t before = HeldBytes();
    size_t kept = 0;
    for (size_t i = 0; i < kRecords; ++i) {
        fake.Push({true, 200, lines, {"body"}});
        WWWObject request;
        auto record = std::make_unique<MWWWResult>();
        if (request.Get("http://127.0.0.1/h", "") == 200) {
            record->SetBody(request.TakeBody());
            record->SetHeaders(request.TakeHeaders());
            ++kept;
        } else {
            EXPECT_NE(request.GetFailure().find("budget of 4194304 bytes"), std::string::npos) << request.GetFailure();
        }
        records.push_back(std::move(record));
        ASSERT_LE(MWWWBodyShare::InUse(), kBudget);
    }
    EXPECT_EQ(kept, kBudget / (block + 4)) << "as many as the budget holds, each block with its 4-byte body";
    const size_t held = HeldBytes();
    EXPECT_LE(held - std::min(held, before), kBudget + kRecords * 3072);
    std::string value;
    EXPECT_TRUE(records.front()->FindHeader("x-line-49", value));
    EXPECT_EQ(value, std::string(1000, 'h'));
    EXPECT_FALSE(records.back()->FindHeader("x-line-49", value)) << "a request past the budget keeps none";
    records.clear();
    EXPECT_EQ(MWWWBodyShare::InUse(), 0u);
    SetHttpTransport(nullptr);
}

TEST(WWWAnswers, ABodyTooLargeForMemoryIsRefusedAtItsFirstPiece)
{
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    size_t pieces = 0;
    fake.beforeChunk = [&](size_t) { ++pieces; };
    fake.Push({true, 200, {{"Content-Length", std::to_string(WWWObject::kMaxMemoryBody + 1)}}, {"x", "y", "z"}});
    WWWObject request;
    EXPECT_EQ(request.Get("http://127.0.0.1/big", ""), -1);
    EXPECT_EQ(pieces, 1u);
    EXPECT_EQ(request.GetBody(), "");
    // The same size asked with HEAD is only a report.
    fake.Push({true, 200, {{"Content-Length", std::to_string(WWWObject::kMaxMemoryBody + 1)}}, {}});
    WWWObject head;
    EXPECT_EQ(head.Head("http://127.0.0.1/big"), 200);
    EXPECT_EQ(head.GetProgress().totalSize, static_cast<int64_t>(WWWObject::kMaxMemoryBody + 1));
    SetHttpTransport(nullptr);
}

TEST_F(WWWRequest, DownloadCreatesMissingFoldersAndSendsNoRangeForANewFile)
{
    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.headers = {{"ETag", "\"new\""}, {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}};
        reply.chunks = {"hello ", "world"};
        return reply;
    });
    WWWObject request;
    EXPECT_EQ(request.Get(server.Url("/x"), "a/b/c/file.txt"), 200);
    EXPECT_EQ(m_web.Read("a/b/c/file.txt"), "hello world");
    EXPECT_EQ(m_web.Read("a/b/c/file.txt.etag"), "\"new\"");
    EXPECT_EQ(request.GetProgress().lastModified, 1445412480u);
    EXPECT_EQ(Header(server.Requests()[0], "range"), "<none>");
    EXPECT_EQ(Header(server.Requests()[0], "if-range"), "<none>");
}

TEST_F(WWWRequest, HeaderLinesAndWhatTheTransportAddsOrLeavesOut)
{
    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.contentLength = false;
        reply.headers = {{"X-Thing", "  spaced value"}};
        reply.chunks = {"body"};
        return reply;
    });
    WWWObject request;
    EXPECT_EQ(request.Post(server.Url("/p"), "A: 1\n\nB: 2\n", "a\0b"s, ""), 200);
    const Request sent = server.Requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "a\0b"s); // sent whole, zero byte included
    std::string lines;
    for (const std::string& line : sent.headerLines)
        lines += line + "|";
    EXPECT_NE(lines.find("A: 1|B: 2|"), std::string::npos) << lines;
    EXPECT_EQ(Header(sent, "pragma"), "no-cache");
    EXPECT_EQ(Header(sent, "cache-control"), "no-cache");
    for (const char* absent : {"accept", "expect", "user-agent", "content-type"})
        EXPECT_EQ(Header(sent, absent), "<none>") << absent;
    // No Content-Length: total 0; the raw block keeps the value as sent after the colon's blanks.
    EXPECT_EQ(request.GetProgress().totalSize, 0);
    EXPECT_EQ(request.GetBody(), "body");
    EXPECT_NE(request.GetRawHeaders().find("X-Thing\0spaced value\0"s), std::string::npos);

    WWWObject agent;
    agent.SetUserAgent("orvek-test");
    EXPECT_EQ(agent.Get(server.Url("/ua"), ""), 200);
    EXPECT_EQ(Header(server.Requests()[1], "user-agent"), "orvek-test");
}

// No text a script gives reaches the wire as more than it was given as: the user agent is one
// header value (its line breaks left out, ending at a zero byte); the header text of a POST is
// "Name: value" lines whose line ends, of any kind and any number, become one CR LF, so no empty
// line ends the header block and nothing reads as a request line; and the body is framed by its
// own length. The server sees one request, with nothing after it on the connection.
TEST_F(WWWRequest, ScriptTextsNeverEndTheHeaderBlockOrStartALine)
{
    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.chunks = {"ok"};
        return reply;
    });
    server.lingerMs = 50;
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: other.invalid\r\nX-Second: 1";
    const struct Case {
        const char* name;
        std::string agent;
        std::string headers; // a POST's when not empty, else a GET
        std::string body;
        std::vector<std::string> lines; // what the script's texts became
    } kCases[] = {
        {"an agent carrying a second request",
         "a\r\n\r\n" + smuggled,
         "",
         "",
         {"User-Agent: aGET /smuggled HTTP/1.1Host: other.invalidX-Second: 1"}},
        {"an agent with a line feed", "a\nX-Injected: 1", "", "", {"User-Agent: aX-Injected: 1"}},
        {"an agent with a carriage return", "a\rX-Injected: 1", "", "", {"User-Agent: aX-Injected: 1"}},
        {"an agent with a zero byte", "a\0\r\nX-Injected: 1"s, "", "", {"User-Agent: a"}},
        {"an agent with other control bytes", "a\x0b\x0c\x1b[2J\x1f\x7f b\tc", "", "", {"User-Agent: a[2J b\tc"}},
        // A field value holds no control byte but a tab: a line with one is not sent at all.
        {"control bytes in header values",
         "",
         "V: a\x0b"
         "b\nF: a\x0c"
         "b\nE: \x1b[31mred\nU: a\x1f\nD: a\x7f\nT: a\tb\nS: a b",
         "b",
         {"T: a\tb", "S: a b"}},
        {"an empty header name", "", ": x\nA: 1\n :y", "b", {"A: 1"}},
        {"header lines carrying a second request",
         "",
         "X-A: 1\r\n\r\nGET /smuggled HTTP/1.1\r\nX-Second: 1\r\n\r\n",
         "b",
         {"X-A: 1", "X-Second: 1"}},
        {"every kind of line end", "", "A: 1\n\n\r\r\n\r\nB: 2\rC: 3\r\n", "b", {"A: 1", "B: 2", "C: 3"}},
        {"a continuation line", "", "A: 1\n B: 2\n\tC: 3", "b", {"A: 1"}},
        {"a zero byte in the header text", "", "A: 1\0\r\nB: 2"s, "b", {"A: 1"}},
        {"a stated length that would end the body early",
         "",
         "Content-Length: 0\nX-A: 1",
         smuggled + "\r\n\r\n",
         {"X-A: 1"}},
        {"a stated transfer coding", "", "Transfer-Encoding: chunked\nX-A: 1", "body", {"X-A: 1"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.Requests().size();
        WWWObject request;
        request.SetUserAgent(c.agent);
        const int status = c.headers.empty() ? request.Get(server.Url("/t"), "")
                                             : request.Post(server.Url("/t"), c.headers, c.body, "");
        EXPECT_EQ(status, 200);
        const std::vector<Request> sent = server.Requests();
        ASSERT_EQ(sent.size(), before + 1);
        const Request& r = sent.back();
        EXPECT_EQ(r.target, "/t");
        EXPECT_EQ(r.following, "") << "nothing after the request";
        EXPECT_EQ(r.body, c.body);
        std::vector<std::string> lines;
        for (const std::string& line : r.headerLines) {
            const std::string name = line.substr(0, line.find(':'));
            if (name != "Host" && name != "Pragma" && name != "Cache-Control" && name != "Content-Length")
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(Header(r, "content-length"), c.headers.empty() ? "<none>" : std::to_string(c.body.size()));
    }
}

// The header lines the engine itself hands the transport (libcurl drops some of what it is given
// on its own, so this is checked on the scripted transport): a line with an empty name, or a value
// holding a control byte other than a tab, is none of them; the agent keeps its text only.
TEST(WWWAnswers, TheEngineHandsTheTransportOnlyWellFormedHeaderLines)
{
    WebDataFolder web;
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    fake.Push({true, 200, {}, {}});
    WWWObject request;
    request.SetUserAgent("agent\x01\x1b[0m\x7f\t1");
    EXPECT_EQ(request.Post("http://127.0.0.1/p",
                           ": empty\nA: 1\n:\nV: a\x0b"
                           "b\nD: \x7f\nT: a\tb\nE: \x1b",
                           "b", ""),
              200);
    SetHttpTransport(nullptr);
    ASSERT_EQ(fake.Requests().size(), 1u);
    EXPECT_EQ(fake.Requests()[0].headers, (std::vector<std::string>{"A: 1", "T: a\tb"}));
    EXPECT_EQ(fake.Requests()[0].userAgent, "agent[0m\t1");
}

TEST_F(WWWRequest, HeadGivesStatusAndNoBody)
{
    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.chunks = {"not sent"};
        return reply;
    });
    WWWObject request;
    EXPECT_EQ(request.Head(server.Url("/h")), 200);
    EXPECT_EQ(request.GetBody(), "");
    EXPECT_EQ(server.Requests()[0].method, "HEAD");
    EXPECT_EQ(request.GetProgress().totalSize, 8);
}

TEST_F(WWWRequest, AddressesThatFailBeforeOrWithoutAConnection)
{
    TestHttpServer server([](const Request&) { return Reply{}; });
    const int closed = TestHttpServer::ClosedPort();
    const std::string kAddresses[] = {
        "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x",
        "file:///etc/hostname",
        "http://",
        "not an address",
        "http://127.0.0.1:" + std::to_string(closed) + "/",
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/a\r\nX-Injected: 1",
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/a b\x7f",
    };
    for (const std::string& url : kAddresses) {
        WWWObject request;
        EXPECT_EQ(request.Get(url, ""), -1) << url;
        EXPECT_EQ(request.Head(url), -1) << url;
        EXPECT_EQ(request.Post(url, "", "x", ""), -1) << url;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WWWRequest, SavePathsOutsideTheWebDataFolderFail)
{
    TestHttpServer server([](const Request&) { return Reply{}; });
    for (const char* path : {"../escape.bin", "/tmp/orvek-abs.bin", "a/../../b"}) {
        WWWObject request;
        EXPECT_EQ(request.Get(server.Url("/x"), path), -1) << path;
    }
    EXPECT_TRUE(server.Requests().empty());
}

// A symbolic link in the web data folder never carries a download outside it.
TEST(WWWAnswers, SymbolicLinksOutOfTheWebDataFolderAreRefused)
{
    namespace fs = std::filesystem;
    WebDataFolder web;
    WebDataFolder outside; // a second folder; the web data folder is set again below
    outside.Write("victim.txt", "precious");
    SetWebDataDirectory(web.Root() + "/");
    fs::create_directory_symlink(outside.Root(), web.Path("out"));
    fs::create_symlink(outside.Path("victim.txt"), web.Path("file.bin"));
    fs::create_symlink(outside.Path("new.txt"), web.Path("dangling.bin"));
    web.Write("tagged.bin", "x");
    fs::create_symlink(outside.Path("victim.txt"), web.Path("tagged.bin.etag"));
    web.Write("real.bin", "r");
    fs::create_symlink(web.Path("real.bin"), web.Path("inside.bin"));

    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    for (const char* path : {"out/victim.txt", "out/sub/new.bin", "file.bin", "dangling.bin", "tagged.bin"}) {
        WWWObject request;
        EXPECT_EQ(request.Get("http://127.0.0.1/f", path), -1) << path;
    }
    EXPECT_TRUE(fake.Requests().empty());
    EXPECT_EQ(outside.Read("victim.txt"), "precious");
    EXPECT_FALSE(outside.Exists("new.txt"));
    EXPECT_FALSE(outside.Exists("sub"));

    // A link that stays inside the folder is refused as well: a download never writes through a link,
    // so that the name it claims is the file it writes.
    WWWObject request;
    EXPECT_EQ(request.Get("http://127.0.0.1/f", "inside.bin"), -1);
    EXPECT_EQ(request.GetFailure(),
              "the save path inside.bin is or passes through a symbolic link, which a download never follows");
    EXPECT_EQ(web.Read("real.bin"), "r");
    EXPECT_TRUE(fake.Requests().empty());
    SetHttpTransport(nullptr);
}

// A body in a transfer coding other than chunked is never decoded: a gzip answer of 1,051 bytes
// that decodes to a mebibyte of zeros is refused before a byte of it is kept, in memory or on disk,
// and no file or side file is left; a content coding is kept as it was sent.
TEST_F(WWWRequest, ATransferCodingOtherThanChunkedIsRefused)
{
    const std::string gzip =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\xf5\x4f\x6d\x08\x5f\xa0"s +
        std::string(1016, '\0') + "\x3e\x03\x1c\xea\x38\xa7\x00\x00\x10\x00"s;
    ASSERT_EQ(gzip.size(), 1051u);
    TestHttpServer server([&](const Request& r) {
        Reply reply;
        reply.chunks = {gzip};
        if (r.target == "/transfer") {
            reply.headers = {{"Transfer-Encoding", "gzip"}};
            reply.contentLength = false;
        } else {
            reply.headers = {{"Content-Encoding", "gzip"}};
        }
        return reply;
    });
    for (const char* path : {"", "te.bin"}) {
        SCOPED_TRACE(path);
        WWWObject request;
        EXPECT_EQ(request.Get(server.Url("/transfer"), path), -1);
        EXPECT_EQ(request.GetFailure(),
                  "the answer comes in the transfer coding gzip, which is never decoded (only chunked is taken)");
        EXPECT_EQ(request.GetBody(), "");
        EXPECT_EQ(request.GetProgress().downloaded, 0u);
    }
    EXPECT_FALSE(m_web.Exists("te.bin"));
    EXPECT_FALSE(m_web.Exists("te.bin.etag"));
    WWWObject content;
    EXPECT_EQ(content.Get(server.Url("/content"), "ce.bin"), 200);
    EXPECT_EQ(m_web.Read("ce.bin"), gzip) << "kept as sent";
}

TEST_F(WWWRequest, RedirectsAreFollowedWithinTheRules)
{
    TestHttpServer other([](const Request&) {
        Reply reply;
        reply.chunks = {"other host"};
        return reply;
    });
    const std::string otherUrl = other.Url("/landed");
    TestHttpServer server([&](const Request& r) {
        Reply reply;
        if (r.target.rfind("/hop/", 0) == 0) {
            const int left = std::stoi(r.target.substr(5));
            if (left > 0) {
                reply.status = 302;
                reply.reason = "Found";
                reply.headers = {{"Location", "/hop/" + std::to_string(left - 1)}};
                reply.chunks = {"redirect body"};
                return reply;
            }
            reply.chunks = {"arrived"};
        } else if (r.target == "/to-file") {
            reply.status = 302;
            reply.headers = {{"Location", "file:///etc/hostname"}};
        } else if (r.target == "/to-other") {
            reply.status = 307;
            reply.headers = {{"Location", otherUrl}};
        }
        return reply;
    });
    WWWObject ten;
    EXPECT_EQ(ten.Get(server.Url("/hop/10"), ""), 200);
    EXPECT_EQ(ten.GetBody(), "arrived");
    WWWObject eleven;
    EXPECT_EQ(eleven.Get(server.Url("/hop/11"), ""), -1);
    WWWObject toFile;
    EXPECT_EQ(toFile.Get(server.Url("/to-file"), ""), -1);

    WWWObject toOther;
    EXPECT_EQ(
        toOther.Post(server.Url("/to-other"), "X-Custom: kept\nAuthorization: Bearer secret\nCookie: c=1", "b", ""),
        200);
    EXPECT_EQ(toOther.GetBody(), "other host");
    const Request landed = other.Requests().at(0);
    EXPECT_EQ(Header(landed, "x-custom"), "kept");
    EXPECT_EQ(Header(landed, "authorization"), "<none>");
    EXPECT_EQ(Header(landed, "cookie"), "<none>");
}

TEST_F(WWWRequest, CancelStopsAStalledTransferAndMarksIt)
{
    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.headers = {{"Content-Length", "100"}};
        reply.contentLength = false;
        reply.stall = true;
        return reply;
    });
    m_web.Write("part.bin", "");
    WWWObject request;
    // Left alone, the stalled transfer would end only by its minute of time-out: ending well before
    // that is the cancel's doing, however slow the machine.
    request.SetTimeoutSec(60);
    auto done = std::async(std::launch::async, [&] { return request.Get(server.Url("/stall"), "part.bin"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    request.RequestCancel();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(done.get(), -1);
    EXPECT_TRUE(request.WasCanceled());
}

TEST_F(WWWRequest, ReceiveTimeOutEndsASilentTransfer)
{
    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.stall = true;
        reply.contentLength = false;
        return reply;
    });
    WWWObject request;
    request.SetTimeoutSec(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request.Get(server.Url("/stall"), ""), -1);
    EXPECT_FALSE(request.WasCanceled());
    // The server never answers: the transfer ends by the time-out asked for, well before the
    // default's ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// What the time-out bounds: the wait for an answer that never comes, as every stretch of silence;
// not the whole transfer: a server that keeps sending, however slowly (a byte every 0.1 s of a body
// said to be 100 MB long), keeps the request running past it until it is cancelled. (The transfer's
// speed is measured once a second, so the trickle's time-out is two seconds: one would be ended by
// a measurement taken before its first byte.)
TEST_F(WWWRequest, TheTimeOutBoundsSilenceButNotASteadyTrickle)
{
    TestHttpServer silent([](const Request&) {
        Reply reply;
        reply.silent = true;
        return reply;
    });
    WWWObject unanswered;
    unanswered.SetTimeoutSec(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(unanswered.Get(silent.Url("/silent"), ""), -1);
    EXPECT_FALSE(unanswered.WasCanceled());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

    TestHttpServer trickle([](const Request&) {
        Reply reply;
        reply.declaredLength = 100000000;
        reply.trickleMs = 100;
        return reply;
    });
    WWWObject slow;
    slow.SetTimeoutSec(2);
    auto done = std::async(std::launch::async, [&] { return slow.Get(trickle.Url("/trickle"), ""); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(7)), std::future_status::timeout) << "three time-outs later";
    EXPECT_GT(slow.GetProgress().downloaded, 0u);
    slow.RequestCancel();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(done.get(), -1);
    EXPECT_TRUE(slow.WasCanceled());
}

// libcurl opens no file and reaches no address of its own beyond the request's: no credentials
// from a .netrc in the home folder, no cookies kept from one answer for the next request (here
// the redirect it asks for), no proxy of the environment for a loopback address.
TEST_F(WWWRequest, LibcurlAddsNothingOfItsOwn)
{
    namespace fs = std::filesystem;
    TestHttpServer server([](const Request& r) {
        Reply reply;
        if (r.target == "/set") {
            reply.status = 302;
            reply.headers = {{"Set-Cookie", "session=1"}, {"Location", "/check"}};
        }
        reply.chunks = {"ok"};
        return reply;
    });
    const fs::path home = m_web.Path("home");
    fs::create_directories(home);
    std::ofstream(home / ".netrc") << "machine 127.0.0.1 login user password secret\n";
    fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(TestHttpServer::ClosedPort());
    Environment homeVariable("HOME", home.string());
    Environment proxyVariable("http_proxy", proxy);
    Environment allProxyVariable("ALL_PROXY", proxy);
    WWWObject request;
    EXPECT_EQ(request.Get(server.Url("/set"), ""), 200);
    const std::vector<Request> sent = server.Requests();
    ASSERT_EQ(sent.size(), 2u);
    for (const Request& r : sent) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(Header(r, "authorization"), "<none>");
        EXPECT_EQ(Header(r, "cookie"), "<none>");
    }
}

// The proxy the environment names is the player's system setting, and the engine keeps to it: a
// request goes through it, except to a loopback address and to the hosts the environment's
// no_proxy names (which the engine's own exceptions do not replace).
TEST_F(WWWRequest, TheEnvironmentsProxyIsKeptWithItsExceptions)
{
    TestHttpServer proxy([](const Request& r) {
        Reply reply;
        reply.chunks = {"through the proxy for " + r.target};
        return reply;
    });
    TestHttpServer direct(
        [](const Request&) {
            Reply reply;
            reply.chunks = {"direct"};
            return reply;
        },
        "127.0.0.2");
    Environment proxyVariable("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
    Environment allProxyVariable("ALL_PROXY", std::nullopt);
    const struct Case {
        const char* name;
        std::optional<std::string> noProxy;
        std::string body;
    } kCases[] = {
        {"no exceptions", std::nullopt, "through the proxy for " + direct.Url("/x")},
        {"the host an exception", "example.invalid,127.0.0.2", "direct"},
        {"every host an exception", "*", "direct"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Environment lower("no_proxy", c.noProxy);
        Environment upper("NO_PROXY", std::nullopt);
        WWWObject request;
        EXPECT_EQ(request.Get(direct.Url("/x"), ""), 200) << request.GetFailure();
        EXPECT_EQ(request.GetBody(), c.body);
    }
    // A loopback address at 127.0.0.1 never goes through it.
    TestHttpServer local([](const Request&) {
        Reply reply;
        reply.chunks = {"local"};
        return reply;
    });
    WWWObject request;
    EXPECT_EQ(request.Get(local.Url("/x"), ""), 200);
    EXPECT_EQ(request.GetBody(), "local");
}

// A library's reason keeps no password of an address it quotes: the request's own address wherever
// it stands, what a library quotes (whole, quotes and spaces in the password included) and any word
// with an "@".
TEST(WWWAnswers, ALibrarysTextKeepsNoPassword)
{
    const std::string url = "http://user:SECRET@example.invalid/x?token=SECRET";
    const struct Case {
        const char* name;
        std::string text;
        std::string shown;
    } kCases[] = {
        {"no address", "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
         "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"},
        {"the request's address", "Could not reach " + url + " at all",
         "Could not reach http://example.invalid/x?token=... at all"},
        {"a quoted proxy", "Unsupported proxy scheme for 'foo://u:SECRET@127.0.0.1:9'",
         "Unsupported proxy scheme for 'foo://127.0.0.1:9'"},
        {"a quote and a space in the password", "Unsupported proxy syntax in 'http://u:SE'C RET@[::1'",
         "Unsupported proxy syntax in 'http://[::1'"},
        {"double quotes", "Failed to resolve \"u:SECRET@proxy.invalid\" for SOCKS5 connect.",
         "Failed to resolve \"proxy.invalid\" for SOCKS5 connect."},
        {"a word", "proxy u:SECRET@127.0.0.1:9 refused", "proxy 127.0.0.1:9 refused"},
        // Another address than the request's, its password holding blanks, unquoted.
        {"a blank in another address's password", "Could not resolve proxy: http://u:98 7654@host/ at all",
         "Could not resolve proxy: http://host/ at all"},
        {"two blanks in it", "proxy http://u:9 8\t7@host:1 refused", "proxy http://host:1 refused"},
        // FFmpeg's messages: the prefix that names the context stays as it is.
        {"FFmpeg's prefix", "[mov,mp4 @ 0x55d0c0de] cannot open 'http://u:SECRET@example.invalid/x.mov'",
         "[mov,mp4 @ 0x55d0c0de] cannot open 'http://example.invalid/x.mov'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextWithoutPasswords(c.text, url), c.shown);
    }
}

// Nothing that stands between an address's "//" and the last "@" is shown, whatever byte the
// password holds and wherever the address stands in a text: glued to a word, after a quote, or
// inside another address's path. A blank splits a library's text into words, so it is left to the
// quoted forms above.
TEST(WWWAnswers, NoCharacterOfAPasswordIsShownWhereverItsAddressStands)
{
    const struct Case {
        const char* name;
        std::string before;
        std::string after;
    } kCases[] = {
        {"alone", "", ""},
        {"after a word", "failed: ", " refused"},
        {"after a folder", "dir/", ""},
        {"after a quoted word", "proxy 'a/b'", ""},
        {"after a colon", "failed:", ""},
        {"in brackets", "(", ")"},
        {"in another's path", "http://127.0.0.1/from/", ""},
    };
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (c == ' ' || c == '\t')
            continue;
        const std::string address = "http://u:SE"s + c + "CRET@127.0.0.1/x";
        SCOPED_TRACE(byte);
        const std::string alone = AddressWithoutSecrets(address);
        EXPECT_EQ(alone.find("SE"), std::string::npos) << alone;
        EXPECT_EQ(alone.find("CRET"), std::string::npos) << alone;
        for (const Case& k : kCases) {
            SCOPED_TRACE(k.name);
            const std::string shown = TextWithoutPasswords(k.before + address + k.after, "");
            EXPECT_EQ(shown.find("SE"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("CRET"), std::string::npos) << shown;
        }
    }
    // The forms that were shown whole or in part: a ":" that reads as an empty port, an address as
    // the password, a "?" after a ":", a password of digits holding a "/" or a "?" (read as a port
    // and a path), one with no user name, and a second address glued on by ";".
    const struct Form {
        std::string address;
        std::string shown;
    } kForms[] = {
        {"http://user:pa:/ss@host/", "http://host/"},
        {"http://user:https://x@host/", "http://host/"},
        {"http://user:pa:?ss@host/x", "http://host/x"},
        {"http://user:p@ss@host/", "http://host/"},
        {"http://user:se/cret@host/", "http://host/"},
        {"http://user:2024/1234@host/", "http://host/"},
        {"http://user:/SECRET@host/", "http://host/"},
        {"http://SE/CRET@host/", "http://host/"},
        {"http://user:55?66@host/", "http://host/"},
        {"http://u:p1@h1/;u2:2/34@h2/", "http://h2/"},
        {"u:1/2@h1;u:3/4@h2/x", "h2/x"},
        // What is no password stays: an empty port, a port, a path.
        {"http://host:/x", "http://host:/x"},
        {"http://host/a//b", "http://host/a//b"},
        {"dir/http://u:secret@host/", "dir/http://host/"},
        // An "@" in a path or a query costs what stands before it: it may end a password.
        {"http://[::1]:80/@x", "http://x"},
        {"http://host/x?mail=a@b", "http://b"},
    };
    for (const Form& f : kForms)
        EXPECT_EQ(AddressWithoutSecrets(f.address), f.shown) << f.address;
    // The family those came from: a password of digits holding a "/", "?", "#", ":", "@" or ";", with
    // and without a user name, alone, glued to a second address, and in a library's text.
    for (const char separator : std::string("/?#:@;")) {
        for (const std::string& shape : {"http://user:12_34@host/"s, "http://12_34@host/"s, "user:12_34@host/"s,
                                         "http://a:b@h/;u:12_34@host/"s, "u:9@h;u:12_34@host/"s}) {
            std::string address = shape;
            address[address.find('_')] = separator;
            SCOPED_TRACE(address);
            for (const std::string& shown :
                 {AddressWithoutSecrets(address), TextWithoutPasswords("failed: " + address + " refused", "")}) {
                EXPECT_EQ(shown.find("12"), std::string::npos) << shown;
                EXPECT_EQ(shown.find("34"), std::string::npos) << shown;
            }
        }
    }
    EXPECT_EQ(TextWithoutPasswords("failed: dir/http://u:secret@host/", ""), "failed: dir/http://host/");
    EXPECT_EQ(TextWithoutPasswords("proxy 'a/b'http://u:secret@host/", ""), "proxy 'a/b'http://host/");
}

TEST(WWWHttpDate, Forms)
{
    const struct Case {
        const char* text;
        bool ok;
        int64_t seconds;
    } kCases[] = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", true, 1445412480},
        {"Wednesday, 21-Oct-15 07:28:00 GMT", true, 1445412480},
        {"Wed Oct 21 07:28:00 2015", true, 1445412480},
        {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
        {"Wed, 21 Foo 2015 07:28:00 GMT", false, 0},
        {"Wed, 21 Oct 2015 07:28:00 GMT trailing", false, 0},
        {"Wed, 21 Oct 2015 -1:-5:-9 GMT", false, 0},
        {"Wed, -1 Oct 2015 07:28:00 GMT", false, 0},
        {"Wednesday, 21-Oct--5 07:28:00 GMT", false, 0},
        {"Wed, 21 Oct 2015 +7:28:00 GMT", false, 0},
        {"Wed Oct 21 07:-2:00 2015", false, 0},
        {"yesterday", false, 0},
        {"", false, 0},
    };
    for (const Case& c : kCases) {
        int64_t seconds = -1;
        EXPECT_EQ(ParseHttpDate(c.text, seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

class WWWFiles : public ::testing::Test {
protected:
    WebDataFolder m_web;
};

// The waits of the file retries, on a clock of the test's own: each advances it instead of
// sleeping.
class RetryWaits {
public:
    RetryWaits() { SetSleeper(&m_clock); }
    ~RetryWaits() { SetSleeper(nullptr); }
    uint64_t Milliseconds() const { return m_clock.GetMicros() / 1000; }

private:
    MFakeClock m_clock;
};

// A move or delete refused for a reason no wait can clear returns at once (retried, each would
// hold the main thread nine times 100 ms): a name too long, a folder moved into itself or onto a
// folder that is not empty, a file where a folder should be or a folder where a file should be, a
// missing file. A file held by another program is still waited for, up to ten attempts.
TEST_F(WWWFiles, RefusedMovesEndAtOnceWhileABusyFileIsWaitedFor)
{
    m_web.Write("file.bin", "x");
    m_web.Write("folder/inner.bin", "y");
    m_web.Write("full/kept.bin", "z");
    const std::string tooLong(300, 'n');
    const struct {
        const char* name;
        std::function<bool()> call;
    } kRefused[] = {
        {"a name too long", [&] { return WWWObject::MoveFile("file.bin", "sub/" + tooLong); }},
        {"a folder moved into itself", [] { return WWWObject::MoveFile("folder", "folder/sub/moved"); }},
        {"a folder moved onto a folder that is not empty", [] { return WWWObject::MoveFile("folder", "full"); }},
        {"a file where a folder should be", [] { return WWWObject::MoveFile("folder/inner.bin", "file.bin/x.bin"); }},
        {"a file moved onto a folder", [] { return WWWObject::MoveFile("file.bin", "full"); }},
        {"a missing source", [] { return WWWObject::MoveFile("gone.bin", "d.bin"); }},
        {"a missing folder", [] { return WWWObject::DeleteFile("no/such/folder.bin"); }},
        {"a folder deleted", [] { return WWWObject::DeleteFile("full"); }},
        {"a name too long deleted", [&] { return WWWObject::DeleteFile(tooLong); }},
    };
    for (const auto& c : kRefused) {
        const RetryWaits waits;
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(waits.Milliseconds(), 0u) << c.name;
    }
    EXPECT_EQ(m_web.Read("file.bin"), "x");
    EXPECT_EQ(m_web.Read("folder/inner.bin"), "y");
    EXPECT_EQ(m_web.Read("full/kept.bin"), "z");

    // What an operation answers, one error number per attempt (the last one repeats).
    const struct {
        const char* name;
        std::vector<int> errors;
        bool done;
        int attempts;
        uint64_t waited;
    } kAnswers[] = {
        {"busy, then free", {EBUSY, EBUSY, 0}, true, 3, 200},
        {"held open throughout", {EACCES}, false, 10, 900},
        {"busy, then gone", {EBUSY, ENOENT}, false, 2, 100},
        {"a read-only file system", {EROFS}, false, 1, 0},
        {"another file system", {EXDEV}, false, 1, 0},
        {"a loop of links", {ELOOP}, false, 1, 0},
        {"a folder that is not empty, as some file systems say it", {EEXIST}, false, 1, 0},
    };
    for (const auto& c : kAnswers) {
        const RetryWaits waits;
        int attempts = 0;
        const bool done = WWWObject::RetryFileOperation(
            [&] { return c.errors[std::min<size_t>(static_cast<size_t>(attempts++), c.errors.size() - 1)]; });
        EXPECT_EQ(done, c.done) << c.name;
        EXPECT_EQ(attempts, c.attempts) << c.name;
        EXPECT_EQ(waits.Milliseconds(), c.waited) << c.name;
    }
}

TEST_F(WWWFiles, DeleteMoveAndFileInformation)
{
    // A missing file or folder is not waited for: retried, each call would sleep nine times 100 ms.
    {
        const RetryWaits waits;
        EXPECT_FALSE(WWWObject::DeleteFile("missing.bin"));
        EXPECT_FALSE(WWWObject::DeleteFile("no/such/folder.bin"));
        EXPECT_EQ(waits.Milliseconds(), 0u);
    }

    m_web.Write("a.bin", "abc");
    m_web.Write("b.bin", "old");
    EXPECT_TRUE(WWWObject::MoveFile("a.bin", "b.bin")); // replaces
    EXPECT_EQ(m_web.Read("b.bin"), "abc");
    EXPECT_FALSE(m_web.Exists("a.bin"));
    EXPECT_TRUE(WWWObject::MoveFile("b.bin", "deep/er/c.bin")); // folders made
    EXPECT_EQ(m_web.Read("deep/er/c.bin"), "abc");
    EXPECT_FALSE(WWWObject::MoveFile("gone.bin", "d.bin"));
    // A failed move leaves no folder it made for its destination.
    EXPECT_FALSE(WWWObject::MoveFile("gone.bin", "nm/sub/d.bin"));
    EXPECT_FALSE(m_web.Exists("nm"));
    EXPECT_FALSE(WWWObject::MoveFile("gone.bin", "deep/new/d.bin"));
    EXPECT_FALSE(m_web.Exists("deep/new"));
    EXPECT_TRUE(m_web.Exists("deep/er/c.bin"));

    MFileInfo info;
    EXPECT_TRUE(WWWObject::GetFileInfo("deep/er/c.bin", info));
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(info.name, "c.bin");
    EXPECT_EQ(info.folder, "deep/er");
    EXPECT_TRUE(WWWObject::ComputeFileMD5(info));
    EXPECT_EQ(MD5ToHex(info.md5.data()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(WWWObject::GetFileInfo("nothing.bin", info));
    EXPECT_FALSE(info.exists);

    EXPECT_TRUE(WWWObject::DeleteFile("deep/er/c.bin"));
    EXPECT_FALSE(m_web.Exists("deep/er/c.bin"));

    // Names from scripts that would leave the web data folder fail as a missing file.
    m_web.Write("keep.bin", "x");
    for (const char* bad : {"../keep.bin", "/etc/hostname", "deep/../keep.bin"}) {
        EXPECT_FALSE(WWWObject::DeleteFile(bad)) << bad;
        EXPECT_FALSE(WWWObject::MoveFile("keep.bin", bad)) << bad;
        EXPECT_FALSE(WWWObject::MoveFile(bad, "x.bin")) << bad;
        EXPECT_FALSE(WWWObject::GetFileInfo(bad, info)) << bad;
    }
    EXPECT_TRUE(m_web.Exists("keep.bin"));
}

// A file's side file goes with it: deleted with it, moved with it (the destination's own side file
// goes first, also when the source has none), never left to name a later file at that name.
TEST_F(WWWFiles, TheSideFileGoesWithItsFile)
{
    const char* kNone = "<none>";
    const struct Case {
        const char* name;
        std::function<bool()> call;
        const char* fromTag; // before, or kNone
        const char* toTag;
        bool done;
        const char* fromTagAfter;
        const char* toTagAfter;
    } kCases[] = {
        {"a move takes the tag along", [] { return WWWObject::MoveFile("a.bin", "b.bin"); }, "\"a\"", "\"b\"", true,
         kNone, "\"a\""},
        {"a move without a tag takes the destination's away", [] { return WWWObject::MoveFile("a.bin", "b.bin"); },
         kNone, "\"b\"", true, kNone, kNone},
        {"a move into new folders", [] { return WWWObject::MoveFile("a.bin", "new/sub/b.bin"); }, "\"a\"", kNone, true,
         kNone, kNone},
        {"a move onto itself keeps it", [] { return WWWObject::MoveFile("a.bin", "a.bin"); }, "\"a\"", kNone, true,
         "\"a\"", kNone},
        {"a move that fails leaves the tags", [] { return WWWObject::MoveFile("gone.bin", "b.bin"); }, kNone, "\"b\"",
         false, kNone, "\"b\""},
        {"a delete takes the tag away", [] { return WWWObject::DeleteFile("a.bin"); }, "\"a\"", "\"b\"", true, kNone,
         "\"b\""},
        {"a delete that fails leaves it", [] { return WWWObject::DeleteFile("gone.bin"); }, "\"a\"", "\"b\"", false,
         "\"a\"", "\"b\""},
    };
    auto tag = [&](const std::string& name) { return m_web.Exists(name) ? m_web.Read(name) : std::string(kNone); };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(m_web.Root()))
            std::filesystem::remove_all(entry.path());
        m_web.Write("a.bin", "a");
        m_web.Write("b.bin", "b");
        if (c.fromTag != kNone)
            m_web.Write("a.bin.etag", c.fromTag);
        if (c.toTag != kNone)
            m_web.Write("b.bin.etag", c.toTag);
        EXPECT_EQ(c.call(), c.done);
        EXPECT_EQ(tag("a.bin.etag"), c.fromTagAfter);
        EXPECT_EQ(tag("b.bin.etag"), c.toTagAfter);
        if (std::string(c.name).find("new folders") != std::string::npos) {
            EXPECT_EQ(tag("new/sub/b.bin.etag"), "\"a\"");
        }
    }
}

// A symbolic link planted in the web data folder to a folder outside it (and one to a file outside
// it): no move (either way), delete, folder creation or query of the web data folder reaches through
// it, and nothing outside changes.
TEST_F(WWWFiles, ALinkToAnOutsideFolderLeadsNowhere)
{
    namespace fs = std::filesystem;
    WebDataFolder outside;
    SetWebDataDirectory(m_web.Root() + "/");
    outside.Write("victim.txt", "precious");
    outside.Write("sub/inner.txt", "inner");
    fs::create_directory_symlink(outside.Root(), m_web.Path("link"));
    fs::create_symlink(outside.Path("victim.txt"), m_web.Path("filelink.bin"));
    m_web.Write("mine.bin", "mine");
    const auto before = FolderContents(outside.Root());

    EXPECT_FALSE(WWWObject::MoveFile("link/victim.txt", "got.bin")) << "out of the folder";
    EXPECT_FALSE(WWWObject::MoveFile("mine.bin", "link/mine.bin")) << "into the outside folder";
    EXPECT_FALSE(WWWObject::MoveFile("mine.bin", "link/newdir/mine.bin")) << "folders made outside";
    EXPECT_FALSE(WWWObject::MoveFile("link/sub/inner.txt", "link/moved.txt")) << "within the outside folder";
    EXPECT_FALSE(WWWObject::DeleteFile("link/victim.txt"));
    EXPECT_FALSE(WWWObject::DeleteFile("link/sub/inner.txt"));
    EXPECT_FALSE(FileInfoDelete(MFileInfo("link/victim.txt"), kBaseDirectoryWebData));
    MFileInfo info;
    EXPECT_FALSE(WWWObject::GetFileInfo("link/victim.txt", info));
    EXPECT_FALSE(WWWObject::GetFileInfo("filelink.bin", info));
    for (const int kind : {kBaseDirectoryAll, kBaseDirectoryWebData}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        for (const char* path : {"link/victim.txt", "link/sub/inner.txt", "filelink.bin"}) {
            MFileInfo record(path);
            EXPECT_EQ(FileInfoFetchStat(record, kind), -1) << path;
            EXPECT_FALSE(record.exists) << path;
            MFileInfo digest(path);
            EXPECT_EQ(FileInfoGetMD5(digest, kind), -1) << path;
            EXPECT_EQ(digest.md5, MFileInfo(path).md5) << path;
        }
        for (const char* folder : {"link", "link/sub"}) {
            MFileInfo record;
            record.SetFolder(folder);
            std::vector<MFileInfo> listed;
            EXPECT_EQ(FileInfoListFolder(record, kind, listed), -1) << folder;
            EXPECT_TRUE(listed.empty()) << folder;
        }
    }
    // The folder's own files are listed; the link to the outside file is not.
    std::vector<MFileInfo> listed;
    ASSERT_EQ(FileInfoListFolder(MFileInfo(), kBaseDirectoryWebData, listed), 1);
    EXPECT_EQ(listed[0].name, "mine.bin");

    EXPECT_EQ(FolderContents(outside.Root()), before);
    EXPECT_EQ(m_web.Read("mine.bin"), "mine");
    EXPECT_FALSE(m_web.Exists("got.bin"));
}

// A download whose path turns out not to be writable (a folder has its name) fails before it
// leaves a side file for it.
TEST_F(WWWFiles, ARefusedDownloadPathLeavesNoSideFile)
{
    std::filesystem::create_directories(m_web.Path("taken"));
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    fake.Push({true, 200, {{"ETag", "\"t\""}}, {"body"}});
    WWWObject request;
    EXPECT_EQ(request.Get("http://127.0.0.1/f", "taken"), -1);
    SetHttpTransport(nullptr);
    EXPECT_FALSE(m_web.Exists("taken.etag"));
}

// The web data folder is not made at start: the first download makes it, as it makes the
// download's own folders.
TEST_F(WWWFiles, TheFirstDownloadMakesTheWebDataFolder)
{
    SetWebDataDirectory(m_web.Root() + "/not-yet/made/");
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    fake.Push({true, 200, {{"ETag", "\"t\""}}, {"body"}});
    WWWObject request;
    EXPECT_EQ(request.Get("http://127.0.0.1/f", "file.bin"), 200);
    SetHttpTransport(nullptr);
    EXPECT_EQ(m_web.Read("not-yet/made/file.bin"), "body");
    EXPECT_EQ(m_web.Read("not-yet/made/file.bin.etag"), "\"t\"");
}

TEST(WWWBrowser, OnlyWebAddressesReachTheBrowser)
{
    MFakeProcessSpawner spawner;
    SetProcessSpawner(&spawner);
    EXPECT_EQ(WWWObject::OpenBrowser("https://example.invalid/page?a=1"), 0);
    EXPECT_EQ(WWWObject::OpenBrowser("file:///etc/hostname"), -1);
    EXPECT_EQ(WWWObject::OpenBrowser("readme.txt"), -1);
    EXPECT_EQ(WWWObject::OpenBrowser("javascript:alert(1)"), -1);
    SetProcessSpawner(nullptr);
    ASSERT_EQ(spawner.calls.size(), 1u);
    EXPECT_EQ(spawner.calls[0].argv, (std::vector<std::string>{"xdg-open", "https://example.invalid/page?a=1"}));
}

} // namespace

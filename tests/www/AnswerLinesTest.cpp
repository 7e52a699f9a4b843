// Answers as a server writes them, byte for byte, through the libcurl transport from a server of the
// test's own on 127.0.0.1: header lines of blanks, a line named like a status line, chunked framing
// beside a stated length, CR inside a value and the header lines' bound; then what the client keeps
// of the bodies against their budget, the web data folder swapped for a link while a download runs,
// and what a name's depth costs the walk that reaches it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/core/WWWTask/MHttpTransport.h"
#include "src/core/WWWTask/MWWWResult.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/http/MCurlHttpTransport.h"
#include "src/win/shell/MBeneathFolder.h"
#include "src/win/shell/MFileServices.h"
#include "tests/base/FolderContents.h"
#include "tests/base/LogTextCapture.h"
#include "tests/www/RawAnswers.h"
#include "tests/www/TestHttpServer.h"
#include "tests/www/WWWTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Reply = TestHttpServer::Reply;
using Request = TestHttpServer::Request;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Reply Raw(std::string bytes)
{
    Reply reply;
    reply.raw = std::move(bytes);
    return reply;
}

// The value of the header `name` in a raw header block (name, zero, value, zero), the last line of
// that name; "(none)" when there is none.
std::string BlockValue(const std::string& block, const std::string& name)
{
    std::string value = "(none)";
    for (size_t at = 0; at < block.size();) {
        const size_t nameEnd = block.find('\0', at);
        const size_t valueEnd = block.find('\0', nameEnd + 1);
        if (nameEnd == std::string::npos || valueEnd == std::string::npos)
            break;
        if (block.compare(at, nameEnd - at, name) == 0)
            value = block.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        at = valueEnd + 1;
    }
    return value;
}

// Every form of BlankAndStatusLikeLines, each a download over an earlier whole file (its side file
// names it with a strong tag, so the range of the rest is asked for): an answer taken replaces it
// whole, one refused leaves it whole, never empty; a value holds no CR.
TEST(WWWAnswerLines, EveryFormEndsItsRequestAndLeavesTheEarlierFileWholeOrReplaced)
{
    const std::string old = "the earlier whole file";
    for (const RawAnswer& c : BlankAndStatusLikeLines()) {
        SCOPED_TRACE(c.name);
        TestHttpServer server([&](const Request& r) { return Raw(r.target == "/moved" ? kMovedAnswer : c.bytes); });
        WebDataFolder web;
        web.Write("d/f.bin", old);
        web.Write("d/f.bin.etag", "\"v1\"");
        MCurlHttpTransport transport;
        SetHttpTransport(&transport);
        WWWObject request;
        EXPECT_EQ(request.Get(server.Url("/a"), "d/f.bin"), c.status) << request.GetFailure();
        EXPECT_EQ(web.Read("d/f.bin"), c.status == 200 ? "new" : old);
        EXPECT_EQ(BlockValue(request.GetRawHeaders(), "X-A"), c.headerA);
        EXPECT_EQ(request.GetRawHeaders().find('\r'), std::string::npos);
        EXPECT_EQ(server.Requests().at(0).header.count("range"), 1u) << "the rest of the earlier file was asked for";
        SetHttpTransport(nullptr);
    }
}

// How a download finds its file: an earlier whole file asked for whole again (resume off), a part
// whose side file names its version (its rest is asked for), or no file (the body kept in memory).
struct Over {
    const char* name;
    const char* savePath;
    bool startOver;
};
constexpr Over kOver[] = {
    {"over an earlier whole file", "d/f.bin", true},
    {"over a part", "d/f.bin", false},
    {"into memory", "", false},
};

// Answers cut at every point, each over an earlier whole file, over a part and into memory: a
// failure, the earlier file or part and its side file as they were. libcurl takes a connection that
// closes inside the header lines for the end of an answer with no body; the transport asks whether
// the header block ended. A whole answer, the last row, replaces the file.
TEST(WWWAnswerLines, AnAnswerCutAnywhereFailsAndLeavesTheEarlierFileAsItWas)
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nETag: \"v2\"\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n";
    const std::string kHeadersCut = "the answer ended inside its header lines";
    const struct Case {
        const char* name;
        std::string bytes;    // the answer to "/a"
        std::string redirect; // the answer to "/moved", where a 302 leads
        const char* failure;  // the reason, where it is the transport's rule
    } kCases[] = {
        {"in the status line", "HTTP/1.1 20", "", nullptr},
        {"after the status line", "HTTP/1.1 200 OK\r\n", "", kHeadersCut.c_str()},
        {"in a header", "HTTP/1.1 200 OK\r\nContent-Le", "", kHeadersCut.c_str()},
        {"after a header", "HTTP/1.1 200 OK\r\nETag: \"v2\"\r\n", "", kHeadersCut.c_str()},
        {"after a 1xx", "HTTP/1.1 100 Continue\r\n\r\n", "", nullptr},
        {"in the header lines after a 1xx",
         "HTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\nHTTP/1.1 200 OK\r\nX-A: 1\r\n", "", kHeadersCut.c_str()},
        {"after a followed redirect", "HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nX-A: moved\r\n", kHeadersCut.c_str()},
        {"in a chunk size", chunked + "1", "", nullptr},
        {"in a trailer", chunked + "0\r\nX-T: 1\r\n", "", nullptr},
        {"in a body of stated length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nnew", "", nullptr},
        {"the whole answer", chunked + "0\r\nX-T: 1\r\n\r\n", "", nullptr},
    };
    const std::string whole = "the earlier whole file";
    const std::string part(1000, 'p');
    for (const Case& c : kCases) {
        const bool taken = std::string_view(c.name) == "the whole answer";
        TestHttpServer server([&](const Request& r) { return Raw(r.target == "/moved" ? c.redirect : c.bytes); });
        for (const Over& o : kOver) {
            SCOPED_TRACE(std::string(c.name) + ", " + o.name);
            WebDataFolder web;
            const std::string earlier = o.startOver ? whole : part;
            web.Write("d/f.bin", earlier);
            web.Write("d/f.bin.etag", "\"v1\"");
            MCurlHttpTransport transport;
            SetHttpTransport(&transport);
            WWWObject request;
            request.SetStartOver(o.startOver);
            const int result = request.Get(server.Url("/a"), o.savePath);
            SetHttpTransport(nullptr);
            EXPECT_EQ(result, taken ? 200 : -1) << request.GetFailure();
            if (c.failure) {
                EXPECT_EQ(request.GetFailure(), c.failure);
            }
            const bool replaced = taken && *o.savePath != '\0';
            EXPECT_EQ(web.Read("d/f.bin"), replaced ? "new" : earlier);
            EXPECT_EQ(web.Read("d/f.bin.etag"), replaced ? "\"v2\"" : "\"v1\"");
            EXPECT_EQ(FolderContents(web.Root()).size(), 3u) << "no new file left beside it";
        }
    }
}

// Status lines and Content-Length lines that libcurl reads its own way, over an earlier whole file
// asked for whole: where the engine's reading of the status or of the length differs from
// libcurl's, or the length lines are not plainly one count, or the status is no HTTP status, the
// answer is refused and the file stays; where both read the same, it is taken. (libcurl reads
// "HTTP/2 +100" and "HTTP/2 0100" as a 100, "HTTP/201.16" as a 1; it takes "0x1000" as 0, "40 96" as
// 40, "+5" as 5, the last of two lines, and the first line of a folded one.)
TEST(WWWAnswerLines, StatusAndLengthSpellingsReadApartAreRefused)
{
    const std::string tail = "Content-Length: 3\r\n\r\nnew";
    const auto withLength = [](const std::string& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n\r\nnew"; };
    const struct Case {
        const char* name;
        std::string bytes;
        int status;
    } kCases[] = {
        {"a plain status line", "HTTP/1.1 200 OK\r\n" + tail, 200},
        {"no reason, HTTP/1.0", "HTTP/1.0 200\r\n" + tail, 200},
        {"HTTP/2 +100 before the answer",
         "HTTP/2 +100\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nnew\r\n0\r\n\r\n", -1},
        {"HTTP/2 0100 before the answer",
         "HTTP/2 0100\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nnew\r\n0\r\n\r\n", -1},
        {"HTTP/201.16", "HTTP/201.16\r\n" + tail, -1},
        {"a status of 1", "HTTP/2 1\r\n" + tail, -1},
        {"a status of 0", "HTTP/2 0\r\n" + tail, -1},
        {"a status of -5 with no reason", "HTTP/2 -5\r\n" + tail, -1},
        {"a status of 99999", "HTTP/2 99999\r\n" + tail, -1},
        {"a 101 nobody asked for: what follows is its body", "HTTP/1.1 101 Switching\r\n\r\nHTTP/1.1 200 OK\r\n" + tail,
         101},
        {"a length between blanks", withLength("Content-Length: \t 3 \t"), 200},
        {"two lengths that agree", withLength("Content-Length: 3\r\ncontent-length: 3"), 200},
        {"a length in hexadecimal", withLength("Content-Length: 0x1000"), -1},
        {"a length of two numbers", withLength("Content-Length: 40 96"), -1},
        {"a length and another after it", withLength("Content-Length: 4096\r\nContent-Length: 5"), -1},
        {"a length with a sign", withLength("Content-Length: +3"), -1},
        {"a length folded onto the next line", withLength("Content-Length: 3\r\n  4"), -1},
        {"a length past int64", withLength("Content-Length: 99999999999999999999"), -1},
        {"a length libcurl refuses", withLength("Content-Length: -3"), -1},
        {"any length beside chunked framing",
         "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n0\r\n\r\n", 200},
    };
    const std::string old = "the earlier whole file";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server([&](const Request&) { return Raw(c.bytes); });
        WebDataFolder web;
        web.Write("f.bin", old);
        web.Write("f.bin.etag", "\"v1\"");
        MCurlHttpTransport transport;
        SetHttpTransport(&transport);
        WWWObject request;
        request.SetStartOver(true);
        EXPECT_EQ(request.Get(server.Url("/a"), "f.bin"), c.status) << request.GetFailure();
        SetHttpTransport(nullptr);
        EXPECT_EQ(web.Read("f.bin"), c.status == 200 ? "new" : old);
        if (c.status == 200) {
            EXPECT_EQ(request.GetProgress().totalSize,
                      c.name == std::string("any length beside chunked framing") ? 0 : 3);
        }
    }
}

// A 206 whose range ends short of the total it states: its bytes continue the part, but the
// download is not complete: the request fails, the total is the stated one, and the next request
// asks for the rest from where the file ends, which completes it.
TEST(WWWAnswerLines, APartialAnswerEndingShortOfItsTotalDoesNotCompleteTheDownload)
{
    std::string version(4096, '\0');
    for (size_t i = 0; i < version.size(); ++i)
        version[i] = static_cast<char>('a' + i % 26);
    TestHttpServer server([&](const Request& r) {
        const std::string range = r.header.count("range") ? r.header.at("range") : "";
        const size_t first = range.empty() ? 0 : std::stoul(range.substr(6));
        const size_t last = first == 1000 ? 1999 : 4095; // the first answer stops short
        return Raw("HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes " + std::to_string(first) +
                   "-" + std::to_string(last) + "/4096\r\nContent-Length: " + std::to_string(last - first + 1) +
                   "\r\n\r\n" + version.substr(first, last - first + 1));
    });
    WebDataFolder web;
    web.Write("f.bin", version.substr(0, 1000));
    web.Write("f.bin.etag", "\"v1\"");
    MCurlHttpTransport transport;
    SetHttpTransport(&transport);
    WWWObject first;
    EXPECT_EQ(first.Get(server.Url("/f"), "f.bin"), -1);
    EXPECT_EQ(first.GetProgress().totalSize, 4096);
    EXPECT_EQ(web.Read("f.bin"), version.substr(0, 2000));
    WWWObject second;
    EXPECT_EQ(second.Get(server.Url("/f"), "f.bin"), 200) << second.GetFailure();
    SetHttpTransport(nullptr);
    EXPECT_EQ(server.Requests().at(1).header.at("range"), "bytes=2000-");
    EXPECT_EQ(second.GetProgress().totalSize, 4096);
    EXPECT_EQ(web.Read("f.bin"), version);
}

// A chunked 302 whose trailer holds a line like a status line and then headers of its own: they are
// the redirect's trailers, never the final answer's headers. Into memory the final answer's headers
// are its own; resumed over a part of "v1", the trailer's "ETag" and "Content-Range" would have had
// the final answer's range of the whole file appended to the part.
TEST(WWWAnswerLines, ARedirectsTrailerNeverBecomesTheFinalAnswersHeaders)
{
    const std::string redirect =
        "HTTP/1.1 302 Found\r\nLocation: /moved\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n"
        "HTTP/1.1 200 OK:x\r\nX-Fake: 1\r\nETag: \"v1\"\r\n"
        "Content-Range: bytes 1000-5095/5096\r\n\r\n";
    const std::string body(4096, 'n');
    const struct Case {
        const char* name;
        const char* savePath;
        std::string final;
        int status;
    } kCases[] = {
        {"into memory", "", "HTTP/1.1 200 OK\r\nX-A: moved\r\nContent-Length: 3\r\n\r\nnew", 200},
        {"over a part of its version", "f.bin",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4095/4096\r\nContent-Length: 4096\r\n\r\n" + body, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server([&](const Request& r) { return Raw(r.target == "/moved" ? c.final : redirect); });
        WebDataFolder web;
        const std::string part(1000, 'p');
        web.Write("f.bin", part);
        web.Write("f.bin.etag", "\"v1\"");
        MCurlHttpTransport transport;
        SetHttpTransport(&transport);
        WWWObject request;
        EXPECT_EQ(request.Get(server.Url("/a"), c.savePath), c.status) << request.GetFailure();
        SetHttpTransport(nullptr);
        EXPECT_EQ(BlockValue(request.GetRawHeaders(), "X-Fake"), "(none)");
        if (c.status == 200) {
            EXPECT_EQ(BlockValue(request.GetRawHeaders(), "X-A"), "moved");
            EXPECT_EQ(request.GetBody(), "new");
        }
        EXPECT_EQ(web.Read("f.bin"), part);
        EXPECT_EQ(web.Read("f.bin.etag"), "\"v1\"");
    }
}

// An answer that states a length far larger than it sends, a byte at a time, holds in the budget of
// the bodies kept in memory little more than what it sent (the test's own bound: twice that and
// 256 bytes for its header lines), never the length it states; so a normal download of 1 MiB into
// memory beside it comes whole. The budget is the test's own: 4 MiB, with the huge claim just
// under it.
TEST(WWWAnswerLines, AHugeStatedLengthHoldsOnlyWhatCameOfTheBudget)
{
    constexpr size_t kBudget = size_t{4} << 20;
    const size_t before = MWWWBodyShare::SetBudget(kBudget);
    Reply slow;
    slow.chunks = {std::string(100, 's')};
    slow.declaredLength = kBudget - 1000;
    slow.trickleMs = 20;
    TestHttpServer slowServer([&](const Request&) { return slow; });
    const std::string normalBody(size_t{1} << 20, 'n');
    TestHttpServer normalServer([&](const Request&) {
        Reply reply;
        reply.chunks = {normalBody};
        return reply;
    });
    MCurlHttpTransport transport;
    SetHttpTransport(&transport);
    WWWObject crawling;
    auto running = std::async(std::launch::async, [&] { return crawling.Get(slowServer.Url("/slow"), ""); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (crawling.GetProgress().downloaded < 110 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t came = crawling.GetProgress().downloaded;
    EXPECT_GE(came, 110u);
    EXPECT_LE(MWWWBodyShare::InUse(), 2 * (came + 50) + 256) << "held while " << came << " bytes came";
    {
        WWWObject normal;
        EXPECT_EQ(normal.Get(normalServer.Url("/n"), ""), 200) << normal.GetFailure();
        EXPECT_EQ(normal.GetBody().size(), normalBody.size());
    }
    crawling.RequestCancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(running.get(), -1);
    SetHttpTransport(nullptr);
    MWWWBodyShare::SetBudget(before);
}

// The web data folder's own name swapped for a link to a folder outside between two downloads: a
// name that was a folder when the engine first looked at it is never followed as a link, so the
// second download is refused and nothing is written outside. A folder a player linked before the
// start is the folder for the run: re-pointing its link later carries no download elsewhere.
TEST(WWWAnswerLines, TheWebDataFolderSwappedForALinkBetweenRequestsLeadsNowhere)
{
    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.headers = {{"ETag", "\"t\""}};
        reply.chunks = {"downloaded"};
        return reply;
    });
    MCurlHttpTransport transport;
    SetHttpTransport(&transport);
    for (const bool linkedAtStart : {false, true}) {
        SCOPED_TRACE(linkedAtStart ? "linked by the player before the start" : "a folder at the start");
        WebDataFolder outside;
        WebDataFolder real;
        const fs::path folder = outside.Root() + "-web";
        if (linkedAtStart)
            fs::create_directory_symlink(real.Root(), folder);
        else
            fs::create_directories(folder);
        SetWebDataDirectory(folder.string() + "/");
        NoteWebDataFolder();
        outside.Write("victim.txt", "outside");
        const auto before = FolderContents(outside.Root());
        WWWObject first;
        EXPECT_EQ(first.Get(server.Url("/a"), "one.bin"), 200) << first.GetFailure();
        EXPECT_EQ(ReadAll(folder / "one.bin"), "downloaded");
        // Swapped for a link to the folder outside.
        const fs::path moved = outside.Root() + "-moved";
        fs::rename(folder, moved);
        fs::create_directory_symlink(outside.Root(), folder);
        WWWObject second;
        const int result = second.Get(server.Url("/a"), "two.bin");
        EXPECT_EQ(FolderContents(outside.Root()), before) << "nothing written outside";
        if (linkedAtStart) {
            EXPECT_EQ(result, 200) << second.GetFailure();
            EXPECT_EQ(ReadAll(fs::path(real.Root()) / "two.bin"), "downloaded");
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(fs::exists(moved / "two.bin"));
        }
        EXPECT_FALSE(WWWObject::DeleteFile("victim.txt"));
        EXPECT_FALSE(WWWObject::MoveFile("victim.txt", "taken.txt"));
        EXPECT_EQ(FolderContents(outside.Root()), before) << "nothing deleted or moved outside";
        SetWebDataDirectory(std::string());
        fs::remove(folder);
        fs::remove_all(moved);
    }
    SetHttpTransport(nullptr);
}

// With chunked framing a stated length counts for nothing: 4,096 bytes in chunks beside a length of
// 300,000,000 come whole into memory and into a file, and the size reported is no stated one (0).
TEST(WWWAnswerLines, ChunkedFramingMakesAStatedLengthCountForNothing)
{
    const std::string body(4096, 'c');
    TestHttpServer server([&](const Request&) {
        return Raw("HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + body +
                   "\r\n0\r\n\r\n");
    });
    WebDataFolder web;
    MCurlHttpTransport transport;
    SetHttpTransport(&transport);
    for (const char* savePath : {"", "c.bin"}) {
        SCOPED_TRACE(*savePath ? "to a file" : "to memory");
        WWWObject request;
        EXPECT_EQ(request.Get(server.Url("/c"), savePath), 200) << request.GetFailure();
        EXPECT_EQ(*savePath ? web.Read(savePath) : request.GetBody(), body);
        EXPECT_EQ(request.GetProgress().totalSize, 0);
    }
    SetHttpTransport(nullptr);
}

// The header lines of one answer are at most 512 KiB together, each counted with 64 bytes more
// (the test's own figures): lines of 16 bytes and one that makes up the rest reach the bound
// exactly and are taken; one byte more and the request is refused with the rule's reason, its file
// not made.
TEST(WWWAnswerLines, HeaderLinesUpToTheirBoundAreTaken)
{
    constexpr size_t kBound = size_t{512} << 10;
    constexpr size_t kLineCost = 64;
    const struct Case {
        const char* name;
        size_t extra;
        int status;
    } kCases[] = {{"at the bound", 0, 200}, {"one byte past", 1, -1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        size_t counted = 17 + kLineCost;
        for (size_t i = 0; counted + 2 * (16 + kLineCost) <= kBound; ++i) {
            std::string line = "X-" + std::to_string(100000 + i) + ": ";
            line.append(16 - line.size(), 'v');
            head += line + "\r\n";
            counted += line.size() + kLineCost;
        }
        std::string last = "X-Last: ";
        last.append(kBound - counted - kLineCost - last.size() + c.extra, 'w');
        head += last + "\r\n\r\nok";
        TestHttpServer server([&](const Request&) { return Raw(head); });
        WebDataFolder web;
        MCurlHttpTransport transport;
        SetHttpTransport(&transport);
        WWWObject request;
        EXPECT_EQ(request.Get(server.Url("/h"), "h.bin"), c.status) << request.GetFailure();
        SetHttpTransport(nullptr);
        EXPECT_EQ(web.Exists("h.bin"), c.status == 200);
        EXPECT_EQ(request.GetFailure(),
                  c.status == 200 ? "" : "the answer's header lines are longer than 512 KiB together");
    }
}

// Bodies kept in memory share one budget (the test's own: twelve bodies of 17 KiB), which bodies
// that fit it together fill exactly, whether they state their length or not: a stated length is
// taken whole at the first piece, and a body of no stated length gives back what its doubling took
// beyond it once it is whole. One byte past the budget, the last body is refused. Pieces of 1 KiB,
// as a transport hands them.
TEST(WWWAnswerLines, BodiesThatFitTheBudgetTogetherAreKept)
{
    constexpr size_t kBody = 17 << 10;
    constexpr size_t kBodies = 12;
    // A stated length's header line is kept too ("Content-Length", zero, "17408", zero).
    constexpr size_t kLengthLine = 21;
    const struct Case {
        const char* name;
        bool stated;
        size_t past; // bytes the budget lacks
        size_t kept;
    } kCases[] = {
        {"stated lengths summing to the budget", true, 0, kBodies},
        {"stated lengths one byte past it", true, 1, kBodies - 1},
        {"no stated length, summing to the budget", false, 0, kBodies},
        {"no stated length, one byte past it", false, 1, kBodies - 1},
    };
    MFakeHttpTransport fake;
    SetHttpTransport(&fake);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t each = kBody + (c.stated ? kLengthLine : 0);
        const size_t before = MWWWBodyShare::SetBudget(kBodies * each - c.past);
        std::vector<MWWWResult> records(kBodies);
        size_t kept = 0;
        for (MWWWResult& record : records) {
            std::vector<MHttpHeader> headers;
            if (c.stated)
                headers.push_back({"Content-Length", std::to_string(kBody)});
            fake.Push({true, 200, headers, std::vector<std::string>(kBody >> 10, std::string(1024, 'b'))});
            WWWObject request;
            if (request.Get("http://127.0.0.1/b", "") != 200)
                continue;
            record.SetBody(request.TakeBody());
            record.SetHeaders(request.TakeHeaders());
            ++kept;
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(MWWWBodyShare::InUse(), kept * each) << "each body holds what it is, no more";
        records.clear();
        MWWWBodyShare::SetBudget(before);
    }
    SetHttpTransport(nullptr);
}

// The web data folder itself swapped for a link to a folder outside while a download runs (after
// its folders and its file were made, before its side file is put in place): every step of the
// download goes from the folder it opened, so nothing is written outside and the file and its side
// file end together in the real folder. A name in the folder itself, and one in folders of its own.
TEST(WWWAnswerLines, TheWebDataFolderSwappedForALinkDuringADownloadLeadsNowhere)
{
    for (const std::string name : {"f.bin", "deep/er/f.bin"}) {
        SCOPED_TRACE(name);
        WebDataFolder outside;
        outside.Write("deep/er/keep.txt", "outside");
        const fs::path folder = outside.Root() + "-web";
        const fs::path moved = outside.Root() + "-web-real";
        fs::create_directories(folder);
        SetWebDataDirectory(folder.string() + "/");
        const auto before = FolderContents(outside.Root());
        MFakeHttpTransport fake;
        SetHttpTransport(&fake);
        int made = 0;
        SetReplacementCreateHook([&](int, const std::string&) {
            if (made++ > 0)
                return;
            fs::rename(folder, moved);
            fs::create_directory_symlink(outside.Root(), folder);
        });
        fake.Push({true, 200, {{"ETag", "\"t\""}}, {"downloaded"}});
        WWWObject request;
        EXPECT_EQ(request.Get("http://127.0.0.1/s", name), 200) << request.GetFailure();
        SetReplacementCreateHook(nullptr);
        SetHttpTransport(nullptr);
        EXPECT_EQ(made, 2) << "the file and then its side file were made";
        EXPECT_EQ(FolderContents(outside.Root()), before) << "nothing written outside";
        EXPECT_EQ(ReadAll(moved / name), "downloaded");
        EXPECT_EQ(ReadAll(moved / (name + ".etag")), "\"t\"");
        SetWebDataDirectory(std::string());
        fs::remove(folder);
        fs::remove_all(moved);
    }
}

// What a name's depth costs a script's move on the main thread: the system calls of the walks that
// reach its folders grow with the depth, a few for each folder (the test's own bound: 8 a folder
// and 24 more, for both lookups), where walking every prefix from the top again cost 92 at 8
// folders and 2,415 at 64. A name in 64 folders is taken, also when written with "./" parts, which
// the walk takes no step for; one in 65 is refused with one line before any walk, and so is one
// longer than 1,024 bytes.
TEST(WWWAnswerLines, ANamesDepthCostsItsWalkLinearlyUpToItsBound)
{
    WebDataFolder web;
    const auto nameIn = [](size_t folders, size_t partLength, const char* between = "/") {
        std::string name;
        for (size_t i = 0; i < folders; ++i)
            name += std::string(partLength, static_cast<char>('a' + i % 26)) + between;
        return name + "f.bin";
    };
    const struct Case {
        const char* name;
        size_t folders;
        size_t partLength;
        bool taken;
        const char* between = "/";
    } kCases[] = {
        {"8 folders", 8, 1, true},
        {"16 folders", 16, 1, true},
        {"32 folders", 32, 1, true},
        {"64 folders, the bound", 64, 1, true},
        {"64 folders written with ./ parts", 64, 1, true, "/./"},
        {"65 folders, one past", 65, 1, false},
        {"65 folders written with ./ parts", 65, 1, false, "/./"},
        {"1,024 bytes, the bound", 7, 145, true},
        {"1,025 bytes, one past", 7, 145, false},
    };
    for (const MBeneathLookup lookup : {MBeneathLookup::Kernel, MBeneathLookup::ComponentWalk})
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            SetBeneathLookup(lookup);
            std::string target = nameIn(c.folders, c.partLength, c.between);
            if (std::string(c.name).starts_with("1,02")) {
                // Made up to the length the case names with the file's own name.
                const size_t want = std::string(c.name).starts_with("1,024") ? 1024 : 1025;
                target = target.substr(0, target.rfind('/') + 1);
                target += std::string(want - target.size(), 'n');
                ASSERT_EQ(target.size(), want);
            }
            web.Write("src.bin", "moved");
            LogTextCapture log;
            const uint64_t calls = BeneathSystemCalls();
            EXPECT_EQ(WWWObject::MoveFile("src.bin", target), c.taken);
            const uint64_t made = BeneathSystemCalls() - calls;
            const std::string text = log.Text();
            if (c.taken) {
                EXPECT_EQ(web.Read(target), "moved");
                EXPECT_LE(made, 8 * c.folders + 24) << "system calls for " << c.folders << " folders";
                EXPECT_EQ(text, "");
            } else {
                EXPECT_EQ(made, 0u);
                EXPECT_TRUE(web.Exists("src.bin"));
                EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
                EXPECT_NE(text.find("WWW: moveFile: "), std::string::npos) << text;
            }
            for (const fs::directory_entry& entry : fs::directory_iterator(web.Root())) {
                if (entry.is_directory())
                    fs::remove_all(entry.path());
            }
        }
    SetBeneathLookup(MBeneathLookup::Kernel);
}

// A delete or a move through a link that leads out of the web data folder fails with one line and
// touches nothing outside; and the walk of a removal refuses a link on its own, as when one is
// swapped in after the name was checked.
TEST(WWWAnswerLines, LinksLeadingOutAreRefusedWithOneLineAndByTheWalkItself)
{
    WebDataFolder outside;
    WebDataFolder web;
    outside.Write("victim.txt", "precious");
    fs::create_directory_symlink(outside.Root(), web.Path("out"));
    web.Write("mine.bin", "mine");
    const auto before = FolderContents(outside.Root());
    const struct Case {
        const char* name;
        const char* what;
        bool (*run)();
    } kCases[] = {
        {"a delete", "deleteFile", [] { return WWWObject::DeleteFile("out/victim.txt"); }},
        {"a move from it", "moveFile", [] { return WWWObject::MoveFile("out/victim.txt", "got.bin"); }},
        {"a move into it", "moveFile", [] { return WWWObject::MoveFile("mine.bin", "out/mine.bin"); }},
        {"a file information delete", "FileInfo.deleteFile",
         [] { return FileInfoDelete(MFileInfo("out/victim.txt"), kBaseDirectoryWebData); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogTextCapture log;
        EXPECT_FALSE(c.run());
        const std::string text = log.Text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(std::string("WWW: ") + c.what + ": "), std::string::npos) << text;
        EXPECT_NE(text.find("leads out of the web data folder"), std::string::npos) << text;
    }
    // The removal's own walk, with no check before it: the link on the way is refused.
    const MBeneathFolder root = OpenWebDataRoot(false);
    EXPECT_EQ(RemoveWebDataFile(root, MFileInfo("out/victim.txt")), kThroughLink);
    EXPECT_EQ(RenameWebDataFile(root, MFileInfo("out/victim.txt"), MFileInfo("got.bin")), kThroughLink);
    EXPECT_EQ(FolderContents(outside.Root()), before);
    EXPECT_EQ(web.Read("mine.bin"), "mine");
}

} // namespace

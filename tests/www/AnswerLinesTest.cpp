// Answers as a server writes them, byte for byte, through the libcurl transport from a server of the
// test's own on 127.0.0.1: header lines of blanks, a line named like a status line, chunked framing
// beside a stated length, CR inside a value and the header lines' bound; then what the client keeps
// of the bodies against their budget, the web data folder swapped for a link while a download runs,
// and what a name's depth costs the walk that reaches it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
// reach its folders grow with the depth, a few for each folder (the test's own bound: 40), where
// walking every prefix from the top again cost thousands at 64 folders. A name in 64 folders is
// taken, one in 65 is refused with one line before any walk, and so is one longer than 1,024 bytes.
TEST(WWWAnswerLines, ANamesDepthCostsItsWalkLinearlyUpToItsBound)
{
    WebDataFolder web;
    const auto nameIn = [](size_t folders, size_t partLength) {
        std::string name;
        for (size_t i = 0; i < folders; ++i)
            name += std::string(partLength, static_cast<char>('a' + i % 26)) + "/";
        return name + "f.bin";
    };
    const struct Case {
        const char* name;
        size_t folders;
        size_t partLength;
        bool taken;
    } kCases[] = {
        {"8 folders", 8, 1, true},
        {"16 folders", 16, 1, true},
        {"32 folders", 32, 1, true},
        {"64 folders, the bound", 64, 1, true},
        {"65 folders, one past", 65, 1, false},
        {"1,024 bytes, the bound", 7, 145, true},
        {"1,025 bytes, one past", 7, 145, false},
    };
    for (const MBeneathLookup lookup : {MBeneathLookup::Kernel, MBeneathLookup::ComponentWalk})
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            SetBeneathLookup(lookup);
            std::string target = nameIn(c.folders, c.partLength);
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
            std::fprintf(stderr, "CALLS %s %llu\n", c.name, static_cast<unsigned long long>(made));
            const std::string text = log.Text();
            if (c.taken) {
                EXPECT_EQ(web.Read(target), "moved");
                EXPECT_LE(made, 40 * (c.folders + 1)) << "system calls for " << c.folders << " folders";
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

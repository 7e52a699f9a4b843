// End to end: the engine registers "WWW" with the libcurl transport; a packed script encodes a
// text and downloads from a server of the test's own on 127.0.0.1, and a server that trickles one
// byte at a time holds up none of the game's reads, saves and other requests.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <memory>
#include <regex>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/host/EngineRunSupport.h"
#include "tests/www/RawAnswers.h"
#include "tests/www/TestHttpServer.h"

namespace {

namespace fs = std::filesystem;

class WWWEngine : public EngineRun {
protected:
    // Now on the script's clock (GetSystemTickCount), this process's steady clock as a wrapping
    // 32-bit count of milliseconds.
    static uint32_t ScriptTickCount()
    {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    // A save record's layout (one 4-byte value, "visits") packed as data/record.psb, and the same
    // bytes as data/other.psb for a load of its own.
    void PackRecordLayout()
    {
        WriteFile(m_dir / "plain/record.json", "{\"root\": {\"visits\": [4]}}");
        fs::create_directories(m_dir / "windata/data");
        const std::string tools = std::string(ORVEK_BINARY_DIR) + "/tools/";
        RunResult r = RunIn(m_dir, "'" + tools + "psbjson/psbjson' encode plain/record.json plain/record.psb");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const char* name : {"record", "other"}) {
            r = RunIn(m_dir, "'" + tools + "pack/orvek-pack' file plain/record.psb windata/data/" + name +
                                 ".psb --name data/" + name + ".psb --key " + m_key + " --block " + m_block);
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
    }
    // The player's documents (where the saves go) below the test's folder.
    std::string Home() const
    {
        const std::string home = m_dir.string();
        return "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/.config' XDG_DOCUMENTS_DIR=";
    }
    fs::path SaveFolder() const { return m_dir / "Documents/My Games/torvi_yul/NORVELLA/jpn/savedata"; }

    // The script's request (the object "slow") to a server that trickles, waited for until its
    // first byte has come.
    static std::string StartTrickling(const TestHttpServer& slow)
    {
        return "::slow <- WWW(); slow.setBGThread(true); slow.setTimeoutSec(60);\n"
               "slow.startGet(\"" +
               slow.Url("/trickle") +
               "\");\n"
               "waitWhile(function() { return slow.getDownloadSize() == 0; }, 20000);\n";
    }
    // A server that answers with a body said to be 100 MB long and sends one byte of it every 0.3 s:
    // left alone, the request never ends.
    static TestHttpServer::Reply Trickle(const TestHttpServer::Request&)
    {
        TestHttpServer::Reply reply;
        reply.declaredLength = 100000000;
        reply.trickleMs = 300;
        return reply;
    }
};

// The script's helpers: the wall clock, and a wait of frames while a condition holds, at most
// `limit` milliseconds, answering how long it waited.
constexpr const char* kWaitHelpers =
    "function waitWhile(condition, limit) {\n"
    "    local start = GetSystemTickCount();\n"
    "    while (condition() && GetSystemTickCount() - start < limit) wait(0);\n"
    "    return GetSystemTickCount() - start;\n"
    "}\n";

// The script's save record: the layout read, a manager with one segment, its folder prepared.
constexpr const char* kPrepareSave =
    "::layout <- Resource(); layout.loadRaw(\"data/record.psb\");\n"
    "waitWhile(function() { return layout.getLoading(); }, 20000);\n"
    "::record <- Struct(layout.find(\"data/record.psb\"));\n"
    "::backup <- BackupManager();\n"
    "::segment <- backup.addSegment(record, 1);\n"
    "backup.init();\n"
    "waitWhile(function() { return backup.getRunning(); }, 20000);\n"
    "segment.setFileId(0);\n";

TEST_F(WWWEngine, ScriptDownloadsFromALocalServer)
{
    TestHttpServer server([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.headers = {{"X-Served-By", "test"}};
        reply.chunks = {"hello from 127.0.0.1"};
        return reply;
    });
    Pack({{"main.nut",
           "local w = WWW();\n"
           "print(\"t:\" + w.encode(\"a b/c\", WWW_ENCODETYPE.URL) + \" \" + w.isCanceled() + \"\\n\");\n"
           "w.startGet(\"" +
               server.Url("/hello") +
               "\");\n"
               "while (w.getRunning()) wait(0);\n"
               "print(\"t:\" + w.getResultStatus() + \" \" + w.getDataString() + \" \" + "
               "w.getHeader(\"x-served-by\") + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(600);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:a%20b%2Fc true\nt:200 hello from 127.0.0.1 test\n") << r.err;
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The guide's example of a download (docs/making-a-game.md, "Fetching from the web") runs as
// written, against a server of the test's own in place of its address: it waits for the request
// before it reads the file, and says so when the request failed.
TEST_F(WWWEngine, TheGuidesDownloadRunsAsWritten)
{
    const std::string guide = ReadFile(fs::path(ORVEK_SOURCE_DIR) / "docs/making-a-game.md");
    const size_t section = guide.find("### Fetching from the web");
    ASSERT_NE(section, std::string::npos);
    const size_t begin = guide.find("```squirrel\n", section);
    const size_t end = guide.find("```\n", begin + 12);
    ASSERT_NE(end, std::string::npos);
    const std::string example = guide.substr(begin + 12, end - begin - 12);
    const std::string address = "https://example.com/news.txt";
    ASSERT_NE(example.find(address), std::string::npos);
    TestHttpServer server([](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        if (request.target == "/missing") {
            reply.status = 404;
            reply.reason = "Not Found";
        }
        reply.chunks = {"eleven news"};
        return reply;
    });
    for (const char* path : {"/missing", "/news.txt"}) {
        SCOPED_TRACE(path);
        std::string script = example;
        script.replace(script.find(address), address.size(), server.Url(path));
        Pack({{"main.nut", script}}, m_key, m_block);
        const RunResult r = Engine(100000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const bool found = std::string(path) == "/news.txt";
        EXPECT_NE(r.err.find(found ? "news: 11 bytes\n" : "news: failed (404)\n"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(m_dir / "winweb/news/latest.txt"), found ? "eleven news" : "") << r.err;
    }
}

// The game runs on through every answer of BlankAndStatusLikeLines (header lines of blanks, a header
// named like a status line, a CR in a value): each download over an earlier whole file ends with
// its status, the file replaced whole or left whole, and the script reads the header it was sent.
TEST_F(WWWEngine, AnswersWithLinesOfBlanksOrStatusLikeNamesLeaveTheGameRunning)
{
    const std::vector<RawAnswer> answers = BlankAndStatusLikeLines();
    TestHttpServer server([&](const TestHttpServer::Request& r) {
        TestHttpServer::Reply reply;
        reply.raw = r.target == "/moved" ? kMovedAnswer : answers.at(std::stoul(r.target.substr(3))).bytes;
        return reply;
    });
    const std::string old = "the earlier whole file";
    std::string script = "::w <- [];\n";
    std::string expected;
    for (size_t i = 0; i < answers.size(); ++i) {
        const std::string n = std::to_string(i);
        WriteFile(m_dir / ("winweb/f/" + n + ".bin"), old);
        WriteFile(m_dir / ("winweb/f/" + n + ".bin.etag"), "\"v1\"");
        script += "w.append(WWW()); w[" + n + "].setSavePath(\"f/" + n + ".bin\"); w[" + n + "].startGet(\"" +
                  server.Url("/a/" + n) + "\");\n";
        expected += "t:" + n + " " + std::to_string(answers[i].status) + " " +
                    (answers[i].status == 200 ? answers[i].headerA : "null") + "\n";
    }
    script +=
        "foreach (i, x in w) {\n"
        "    while (x.getRunning()) wait(0);\n"
        "    print(\"t:\" + i + \" \" + x.getResultStatus() + \" \" + \n"
        "          (x.getHeader(\"x-a\") == null ? \"null\" : x.getHeader(\"x-a\")) + \"\\n\");\n"
        "}\n";
    Pack({{"main.nut", script}}, m_key, m_block);
    const RunResult r = Engine(100000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), expected) << r.err;
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(answers[i].name);
        EXPECT_EQ(ReadFile(m_dir / ("winweb/f/" + std::to_string(i) + ".bin")), answers[i].status == 200 ? "new" : old);
    }
}

// While a server trickles one byte at a time to one WWW object, a resource load, a save and a
// second object's request each end within moments (a second in practice; the bound allows for a
// loaded machine and the sanitizers), and the trickling request is still running until it is
// cancelled, which ends it at once.
TEST_F(WWWEngine, ASlowServerHoldsUpNoReadSaveOrOtherRequest)
{
    TestHttpServer slow(&Trickle);
    TestHttpServer fast([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.chunks = {"fast"};
        return reply;
    });
    PackRecordLayout();
    Pack({{"main.nut", std::string(kWaitHelpers) + kPrepareSave + StartTrickling(slow) +
                           "print(\"t:trickling \" + slow.getRunning() + \"\\n\");\n"
                           "::other <- Resource(); other.loadRaw(\"data/other.psb\");\n"
                           "local ms = waitWhile(function() { return other.getLoading(); }, 20000);\n"
                           "print(\"t:load \" + (other.find(\"data/other.psb\") != null) + \" ms=\" + ms + \"\\n\");\n"
                           "record.root.visits = 7; segment.autosave();\n"
                           "ms = waitWhile(function() { return segment.getRunning(); }, 20000);\n"
                           "print(\"t:save \" + segment.getSuccess() + \" ms=\" + ms + \"\\n\");\n"
                           "::second <- WWW(); second.startGet(\"" +
                           fast.Url("/fast") +
                           "\");\n"
                           "ms = waitWhile(function() { return second.getRunning(); }, 20000);\n"
                           "print(\"t:request \" + second.getResultStatus() + \" \" + second.getDataString() + "
                           "\" ms=\" + ms + \"\\n\");\n"
                           "print(\"t:still trickling \" + slow.getRunning() + \"\\n\");\n"
                           "slow.cancel();\n"
                           "ms = waitWhile(function() { return slow.getRunning(); }, 20000);\n"
                           "print(\"t:cancelled \" + slow.isCanceled() + \" \" + slow.getResultStatus() + \" ms=\" + "
                           "ms + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult r =
        RunIn(m_dir, Home() + " ORVEK_TEST_FRAMES=5000000 '" + std::string(ORVEK_BINARY_DIR) + "/src/app/orvek'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string lines = ScriptLines(r.err);
    const std::regex expected(
        "t:trickling true\n"
        "t:load true ms=([0-9]+)\n"
        "t:save true ms=([0-9]+)\n"
        "t:request 200 fast ms=([0-9]+)\n"
        "t:still trickling true\n"
        "t:cancelled true -1 ms=([0-9]+)\n");
    std::smatch times;
    ASSERT_TRUE(std::regex_match(lines, times, expected)) << lines << r.err;
    const char* kWhat[] = {"", "the load", "the save", "the second request", "the cancel"};
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(std::stoi(times[i].str()), 5000) << kWhat[i] << " took that many milliseconds";
    EXPECT_TRUE(fs::exists(SaveFolder() / "data_000_0000.bin"));
}

// The game's end waits neither on a server that trickles nor on the MD5 of a file of gigabytes
// (a sparse 64 GiB one, which takes minutes to hash): both are cancelled. The end is timed from the
// script's last line, so that a busy machine's slow start counts for nothing; 20 s is far past
// what a cancelled end takes there, and far short of the hash.
TEST_F(WWWEngine, TheEndWaitsOnNoSlowServerAndNoLongHash)
{
    TestHttpServer slow(&Trickle);
    fs::create_directories(m_dir / "winweb");
    fs::resize_file(
        [&] {
            const fs::path huge = m_dir / "winweb/huge.bin";
            std::ofstream(huge).close();
            return huge;
        }(),
        std::uintmax_t{64} << 30);
    Pack({{"main.nut", std::string(kWaitHelpers) + StartTrickling(slow) +
                           "::hash <- WWW(); hash.setSavePath(\"huge.bin\"); hash.startGetFileInfo(FileInfo(), true);\n"
                           "waitWhile(function() { return true; }, 300);\n"
                           "print(\"t:\" + slow.getRunning() + \" \" + hash.getRunning() + \"\\n\");\n"
                           "print(\"t:end \" + GetSystemTickCount() + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(5000000);
    const uint32_t ended = ScriptTickCount();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::smatch times;
    const std::string lines = ScriptLines(r.err);
    ASSERT_TRUE(std::regex_match(lines, times, std::regex("t:true true\nt:end (-?[0-9]+)\n"))) << lines << r.err;
    const uint32_t ending = ended - static_cast<uint32_t>(std::stoll(times[1].str()));
    EXPECT_LT(ending, 20000u) << "the end took that many milliseconds";
}

// More requests than the request workers start with, each to a server that answers nothing: every
// one reaches its server, and a request made after them and a file's information still come back
// at once. When the script ends, the game's end stops them all together: it waits about as long as
// one of them takes to notice, not once for each in turn.
TEST_F(WWWEngine, ManyHeldRequestsHoldUpNoLaterOneAndTheEndStopsThemTogether)
{
    constexpr int kHeld = 24;
    std::vector<std::unique_ptr<TestHttpServer>> held;
    std::string start = "::held <- [];\n";
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(std::make_unique<TestHttpServer>([](const TestHttpServer::Request&) {
            TestHttpServer::Reply reply;
            reply.silent = true;
            return reply;
        }));
        start += "{ local w = WWW(); w.setTimeoutSec(60); w.startGet(\"" + held.back()->Url("/held") +
                 "\"); ::held.append(w); }\n";
    }
    TestHttpServer fast([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.chunks = {"fast"};
        return reply;
    });
    Pack({{"main.nut", std::string(kWaitHelpers) + start + "waitWhile(function() { return true; }, 500);\n" +
                           "::fast <- WWW(); fast.startGet(\"" + fast.Url("/fast") + "\");\n" +
                           "local ms = waitWhile(function() { return ::fast.getRunning(); }, 20000);\n"
                           "print(\"t:fast \" + fast.getResultStatus() + \" ms=\" + ms + \"\\n\");\n"
                           "::info <- FileInfo(); ::asker <- WWW(); asker.setSavePath(\"none.bin\");\n"
                           "asker.startGetFileInfo(info, false);\n"
                           "ms = waitWhile(function() { return ::asker.getRunning(); }, 20000);\n"
                           "print(\"t:info \" + info.getExist() + \" ms=\" + ms + \"\\n\");\n"
                           "waitWhile(function() { return true; }, 500);\n"
                           "print(\"t:end \" + GetSystemTickCount() + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(5000000);
    const uint32_t ended = ScriptTickCount();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string lines = ScriptLines(r.err);
    std::smatch times;
    ASSERT_TRUE(std::regex_match(lines, times,
                                 std::regex("t:fast 200 ms=([0-9]+)\nt:info false ms=([0-9]+)\nt:end (-?[0-9]+)\n")))
        << lines << r.err;
    EXPECT_LT(std::stoi(times[1].str()), 5000) << "the later request took that many milliseconds";
    EXPECT_LT(std::stoi(times[2].str()), 5000) << "the file's information took that many milliseconds";
    for (const auto& server : held)
        EXPECT_EQ(server->Requests().size(), 1u);
    const uint32_t ending = ended - static_cast<uint32_t>(std::stoll(times[3].str()));
    // One at a time, each noticing at its next progress call (about a second apart), they would
    // take some 24 s; together, about one; a busy machine's end has taken 5.5 s.
    EXPECT_LT(ending, 10000u) << "the end took that many milliseconds";
}

// A port on 127.0.0.1 that takes connections (into its queue) and never answers one: every request
// to it is silent until its client leaves.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_fd, 4096) == 0 && getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/silent"; }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Dropping requests that run costs the frame no wait on their transfers: 20 silent ones released
// in one statement, the next frames come at once (each used to wait for its own transfer to notice
// the stop, about a second). And 1,000 held in a local of the main script when it ends: the game
// ends at once, not one request after another.
TEST_F(WWWEngine, ReleasingRunningRequestsHoldsNoFrameAndNoEnd)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    const std::string url = silent.Url();
    Pack({{"main.nut", std::string(kWaitHelpers) +
                           "::xs <- [];\n"
                           "for (local i = 0; i < 20; i++) {\n"
                           "    local w = WWW(); w.setTimeoutSec(60); w.startGet(\"" +
                           url +
                           "\"); ::xs.append(w);\n"
                           "}\n"
                           "waitWhile(function() { return true; }, 1000);\n"
                           "local start = GetSystemTickCount();\n"
                           "::xs = null;\n"
                           "for (local i = 0; i < 5; i++) wait(0);\n"
                           "print(\"t:released ms=\" + (GetSystemTickCount() - start) + \"\\n\");\n"
                           "local held = [];\n"
                           "for (local i = 0; i < 1000; i++) {\n"
                           "    local w = WWW(); w.setTimeoutSec(60); w.startGet(\"" +
                           url +
                           "\"); held.append(w);\n"
                           "}\n"
                           "waitWhile(function() { return true; }, 1000);\n"
                           "print(\"t:end \" + GetSystemTickCount() + \"\\n\");\n"}},
         m_key, m_block);
    // Its own time: a game that waited for each request in turn would still be ending.
    const RunResult r = Engine(5000000, "", 90);
    const uint32_t ended = ScriptTickCount();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::smatch times;
    const std::string lines = ScriptLines(r.err);
    ASSERT_TRUE(std::regex_match(lines, times, std::regex("t:released ms=([0-9]+)\nt:end (-?[0-9]+)\n"))) << lines;
    EXPECT_LT(std::stoi(times[1].str()), 1000) << "the frames after the release took that many milliseconds";
    const uint32_t ending = ended - static_cast<uint32_t>(std::stoll(times[2].str()));
    EXPECT_LT(ending, 10000u) << "the end took that many milliseconds";
}

// A save asked for in the frame the game ends (its main script ends there), behind a request its
// server trickles: the request is cancelled, and the save is written before the process goes.
TEST_F(WWWEngine, ASaveAskedForAsTheGameEndsIsWrittenBehindASlowRequest)
{
    TestHttpServer slow(&Trickle);
    PackRecordLayout();
    Pack({{"main.nut", std::string(kWaitHelpers) + kPrepareSave + StartTrickling(slow) +
                           "print(\"t:trickling \" + slow.getRunning() + \"\\n\");\n"
                           "record.root.visits = 7; segment.autosave();\n"}},
         m_key, m_block);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunIn(m_dir, Home() + " ORVEK_TEST_FRAMES=5000000 timeout 120 '" +
                                         std::string(ORVEK_BINARY_DIR) + "/src/app/orvek'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:trickling true\n") << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_TRUE(fs::exists(SaveFolder() / "data_000_0000.bin")) << r.err;

    // The slot loads back whole.
    Pack({{"main.nut", std::string(kWaitHelpers) + kPrepareSave +
                           "segment.autoload();\n"
                           "waitWhile(function() { return segment.getRunning(); }, 20000);\n"
                           "print(\"t:loaded \" + segment.getSuccess() + \" \" + record.root.visits + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult loaded =
        RunIn(m_dir, Home() + " ORVEK_TEST_FRAMES=5000000 '" + std::string(ORVEK_BINARY_DIR) + "/src/app/orvek'");
    EXPECT_EQ(ScriptLines(loaded.err), "t:loaded true 7\n") << loaded.err;
}

} // namespace

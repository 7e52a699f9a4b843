// The HTTP service and its request tasks over the scripted fake transport (and once over libcurl
// for a transfer cut off by releasing its task): the result record by outcome, the log lines,
// resume mode, progress followed frame by frame or not, and requests queued one after another.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/core/WWWTask/MWWW.h"
#include "src/core/WWWTask/WWWTask.h"
#include "src/core/task/MBgTask.h"
#include "src/win/http/MCurlHttpTransport.h"
#include "src/win/shell/MShellLaunch.h"
#include "tests/base/LogTextCapture.h"
#include "tests/www/TestHttpServer.h"
#include "tests/www/WWWTestSupport.h"

namespace {

using Response = MFakeHttpTransport::Response;

// Lets a test release the fake transport's body chunks one by one.
class ChunkGate {
public:
    void Open(size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_allowed = count;
        m_changed.notify_all();
    }
    void WaitFor(size_t chunk)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return chunk < m_allowed; });
    }
    void WaitFor(size_t chunk, std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return chunk < m_allowed; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_allowed = 0;
};

class WWWTasks : public ::testing::Test {
protected:
    void SetUp() override { SetHttpTransport(&m_fake); }
    void TearDown() override
    {
        m_service.reset();
        // A request released while it ran ends on its worker: the transport stays until it has.
        EXPECT_TRUE(WWWDoMethodTask::WaitForReleasedRequests(30000));
        SetHttpTransport(nullptr);
    }

    // One frame of the service, then the background workers are woken as the main loop does.
    void Frame()
    {
        m_service->Update();
        MBgTaskManager::Get(MBgTaskManager::kRequestWorkers).OnPostLoop();
        MBgTaskManager::Get(MBgTaskManager::kFileWorkers).OnPostLoop();
        MBgTaskManager::Get(2).OnPostLoop();
    }
    // Frames until the chain is empty; false after about five seconds.
    bool RunUntilIdle()
    {
        for (int i = 0; i < 5000; ++i) {
            Frame();
            if (m_service->GetChain().IsEmpty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    template <class Predicate>
    bool FramesUntil(Predicate done)
    {
        for (int i = 0; i < 5000 && !done(); ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    MFakeHttpTransport m_fake;
    WebDataFolder m_web;
    std::unique_ptr<MWWWWin> m_service = std::make_unique<MWWWWin>();
    std::shared_ptr<MWWWResult> m_result = std::make_shared<MWWWResult>();
};

TEST_F(WWWTasks, OutcomesInTheResultRecord)
{
    const struct Case {
        const char* name;
        Response response;
        int32_t state;
        int32_t status;
        std::string body;
        std::string log;
    } kCases[] = {
        {"200 succeeds", {true, 200, {{"Content-Type", "text/plain"}, {"X-A", "1"}}, {"ab", "cd"}}, 0, 200, "abcd", ""},
        {"404 stays failed with its status", {true, 404, {}, {"nope"}}, 1, 404, "", ""},
        {"no connection",
         {false, 0, {}, {}},
         1,
         -1,
         "",
         "WWWGetMethodTask: failed to request\nWWWGetMethodTask: http://127.0.0.1/x: " +
             std::string(MFakeHttpTransport::kNoConnection) + "\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogTextCapture log;
        m_fake.Push(c.response);
        m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/x", "", m_result));
        EXPECT_EQ(m_result->state.load(), 1);
        EXPECT_EQ(m_result->totalSize, -1);
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(m_result->state.load(), c.state);
        EXPECT_EQ(m_result->status.load(), c.status);
        EXPECT_EQ(m_result->GetBody(), c.body);
        EXPECT_EQ(log.Text(), c.log);
    }
    // The header map is the last success's, names lower-cased.
    std::string value;
    EXPECT_TRUE(m_result->FindHeader("content-type", value));
    EXPECT_EQ(value, "text/plain");
    EXPECT_FALSE(m_result->FindHeader("Content-Type", value));
}

TEST_F(WWWTasks, EveryKindLogsItsFailure)
{
    LogTextCapture log;
    m_service->AppendToChain(m_service->CreateHeadTask("ftp://127.0.0.1/", m_result));
    m_service->AppendToChain(m_service->CreatePostTask("ftp://127.0.0.1/", "", 1, "x", "", m_result));
    m_service->AppendToChain(m_service->CreateOpenBrowserTask("file:///etc/hostname", m_result));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(log.Text(),
              "WWWHeadMethodTask: failed to request\n"
              "WWWHeadMethodTask: ftp://127.0.0.1/: the scheme is not http or https\n"
              "WWWPostMethodTask: failed to request\n"
              "WWWPostMethodTask: ftp://127.0.0.1/: the scheme is not http or https\n"
              "WWWOpenBrowserTask: failed to request\n"
              "WWWOpenBrowserTask: file:///etc/hostname: the scheme is not http or https\n");
    EXPECT_TRUE(m_fake.Requests().empty());
    EXPECT_EQ(m_result->state.load(), 1);
}

// A failed request's line is followed by one naming the address (without its user name and
// password and the values of its query and fragment, control bytes escaped) and the cause: the
// rule that refused it or libcurl's reason.
TEST_F(WWWTasks, AFailedRequestSaysWhichAddressFailedAndWhy)
{
    MCurlHttpTransport curl;
    SetHttpTransport(&curl);
    TestHttpServer server([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.headers = {{"ETag", "\"t\""}};
        reply.chunks = {"new"};
        return reply;
    });
    WebDataFolder outside;
    SetWebDataDirectory(m_web.Root() + "/");
    std::filesystem::create_directory_symlink(outside.Root(), m_web.Path("out"));
    m_web.Write("dl/f.bin", "part");
    std::filesystem::create_directories(m_web.Path("dl/f.bin.etag"));
    m_service->SetResumeMode(true);
    const std::string closed = "127.0.0.1:" + std::to_string(TestHttpServer::ClosedPort());
    const std::string served = "127.0.0.1:" + std::to_string(server.Port());
    const std::string refused = "http://" + closed + "/x";
    const std::string url = "http://" + served + "/x";
    const struct Case {
        const char* name;
        std::string url;
        std::string savePath;
        std::string line; // after "WWWGetMethodTask: "
        bool whole;       // false: libcurl's reason follows
    } kCases[] = {
        {"a refused port", refused, "", refused + ": Failed to connect to 127.0.0.1 port", false},
        {"a refused port with a password", "http://user:secret@" + closed + "/x", "",
         refused + ": Failed to connect to 127.0.0.1 port", false},
        {"a query and a fragment, whose values may be secrets", refused + "?token=secret&page=2&secret&empty=#secret",
         "", refused + "?token=...&page=...&...&empty=#...: Failed to connect to 127.0.0.1 port", false},
        {"a refused scheme", "ftp://user:secret@" + served + "/x", "",
         "ftp://" + served + "/x: the scheme is not http or https", true},
        {"no scheme", "readme.txt", "", "readme.txt: the address is not an http or https address", true},
        {"line breaks and an escape in the address", url + "\r\nX: 1\x1b[2J", "",
         url + "\\r\\nX: 1\\x1b[2J: the address holds a control character", true},
        {"a save path outside the folder", url, "../out.bin",
         url + ": the save path ../out.bin leads out of the web data folder", true},
        {"a save path through a link out of the folder", url, "out/f.bin",
         url + ": the save path out/f.bin leads out of the web data folder", true},
        {"a save path with a line break", url, "a\nb/../../c",
         url + ": the save path a\\nb/../../c leads out of the web data folder", true},
        {"a side file that cannot be placed", url, "dl/f.bin",
         url + ": the side file dl/f.bin.etag cannot be put in place: " + std::strerror(EISDIR), true},
        {"a folder at the download file's name", url, "dl",
         url + ": the download file dl cannot be opened for writing: " + std::strerror(EISDIR), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogTextCapture log;
        m_service->AppendToChain(m_service->CreateGetTask(c.url, c.savePath, m_result));
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(m_result->status.load(), -1);
        const std::string text = log.Text();
        const std::string first = "WWWGetMethodTask: failed to request\n";
        ASSERT_EQ(text.rfind(first, 0), 0u) << text;
        const std::string second = text.substr(first.size());
        if (c.whole) {
            EXPECT_EQ(second, "WWWGetMethodTask: " + c.line + "\n");
        } else {
            EXPECT_EQ(second.rfind("WWWGetMethodTask: " + c.line, 0), 0u) << second;
            EXPECT_EQ(second.find('\n'), second.size() - 1) << second;
        }
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
    EXPECT_EQ(m_web.Read("dl/f.bin"), "part");
    SetHttpTransport(&m_fake);
}

// Every address a line shows hides what stands between its start and its last "@", whatever form the
// address has: a refused one is shown too, through the request tasks and the browser task alike.
TEST_F(WWWTasks, NoLineShowsAPasswordWhateverTheAddressForm)
{
    MFakeProcessSpawner spawner;
    spawner.result = false; // the browser task's line is the one of a browser that cannot start
    SetProcessSpawner(&spawner);
    const struct Case {
        const char* url;
        const char* shown;
        const char* cause;
    } kCases[] = {
        {"u:SECRET@127.0.0.1/", "127.0.0.1/", "the address is not an http or https address"},
        {"http:/u:SECRET@127.0.0.1/", "http:/127.0.0.1/", "the address is not an http or https address"},
        {"http:\\\\u:SECRET@127.0.0.1/", "http:\\\\127.0.0.1/", "the address is not an http or https address"},
        {"mailto:u:SECRET@x", "x", "the address is not an http or https address"},
        {"//u:SECRET@127.0.0.1/", "//127.0.0.1/", "the address is not an http or https address"},
        {"http://user:p@SECRET@127.0.0.1/", "http://127.0.0.1/", nullptr},
        {"http://u:SECRET@127.0.0.1\\x/?a=1", "http://127.0.0.1\\x/?a=...", nullptr},
        {"ftp://u:SECRET@127.0.0.1/", "ftp://127.0.0.1/", "the scheme is not http or https"},
        {"http://u:SECRET@127.0.0.1/\x01", "http://127.0.0.1/\\x01", "the address holds a control character"},
        {" http://u:SECRET@127.0.0.1/", " http://127.0.0.1/", "the scheme is not http or https"},
        {"http://u:SE%40CRET@127.0.0.1/", "http://127.0.0.1/", nullptr},
        {"http://u:SE\\CRET@127.0.0.1/", "http://127.0.0.1/", nullptr},
        {"http://u:SECRET@[::1]:1/", "http://[::1]:1/", nullptr},
        // A "/", "?" or "#" in the password: it still ends at the last "@".
        {"http://u:SE/CRET@127.0.0.1/", "http://127.0.0.1/", nullptr},
        {"http://u:SE?CRET@127.0.0.1/", "http://127.0.0.1/", nullptr},
        {"http://u:SE#CRET@127.0.0.1/", "http://127.0.0.1/", nullptr},
        {"u:SE/CRET@127.0.0.1/", "127.0.0.1/", "the address is not an http or https address"},
        {"http://u:2024/1234@127.0.0.1/", "http://127.0.0.1/", nullptr},
        // A port stays; an "@" in the path or the query costs what stands before it, as it may end a
        // password.
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x", nullptr},
        {"http://127.0.0.1:8080/@x?mail=a@b", "http://b", nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        LogTextCapture log;
        m_fake.Push({false, 0, {}, {}});
        m_service->AppendToChain(m_service->CreateGetTask(c.url, "", m_result));
        m_service->AppendToChain(m_service->CreateOpenBrowserTask(c.url, m_result));
        ASSERT_TRUE(RunUntilIdle());
        const std::string cause = c.cause ? c.cause : MFakeHttpTransport::kNoConnection;
        const std::string browserCause = c.cause ? c.cause : "the browser cannot be started";
        EXPECT_EQ(log.Text(), "WWWGetMethodTask: failed to request\nWWWGetMethodTask: " + std::string(c.shown) + ": " +
                                  cause + "\nWWWOpenBrowserTask: failed to request\nWWWOpenBrowserTask: " + c.shown +
                                  ": " + browserCause + "\n");
        EXPECT_EQ(log.Text().find("SECRET"), std::string::npos);
        EXPECT_EQ(log.Text().find("CRET"), std::string::npos);
    }
    SetProcessSpawner(nullptr);
}

// The engine's own check refuses an address with a control byte, at both ends of the range (0x1F
// and DEL; a space, 0x20, is not one), before the transport or the browser sees it: the line gives
// the engine's reason, not libcurl's.
TEST_F(WWWTasks, TheEnginesOwnCheckRefusesAddressesWithAControlByte)
{
    MFakeProcessSpawner spawner;
    SetProcessSpawner(&spawner);
    const struct Case {
        const char* name;
        std::string url;
        bool refused;
    } kCases[] = {
        {"0x1F", "http://127.0.0.1/a\x1f", true},
        {"DEL", "http://127.0.0.1/a\x7f", true},
        {"a zero byte", std::string("http://127.0.0.1/a\0b", 20), true},
        {"0x20", "http://127.0.0.1/a b", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t requestsBefore = m_fake.Requests().size();
        const size_t spawnsBefore = spawner.calls.size();
        LogTextCapture log;
        if (!c.refused) {
            for (int i = 0; i < 3; ++i)
                m_fake.Push({true, 200, {}, {}});
        }
        m_service->AppendToChain(m_service->CreateHeadTask(c.url, m_result));
        m_service->AppendToChain(m_service->CreateGetTask(c.url, "", m_result));
        m_service->AppendToChain(m_service->CreatePostTask(c.url, "", 0, "x", "", m_result));
        m_service->AppendToChain(m_service->CreateOpenBrowserTask(c.url, m_result));
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(m_fake.Requests().size() - requestsBefore, c.refused ? 0u : 3u);
        EXPECT_EQ(spawner.calls.size() - spawnsBefore, c.refused ? 0u : 1u);
        const std::string text = log.Text();
        size_t reasons = 0;
        for (size_t at = text.find(": the address holds a control character\n"); at != std::string::npos;
             at = text.find(": the address holds a control character\n", at + 1))
            ++reasons;
        EXPECT_EQ(reasons, c.refused ? 4u : 0u) << text;
    }
    SetProcessSpawner(nullptr);
}

TEST_F(WWWTasks, ResumeModeDecidesWhetherAnEarlierFileIsKept)
{
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resume on" : "resume off");
        m_web.Write("f.bin", "12345");
        // The part's version is named (the answer before leaves an empty side file, which marks a
        // part that is started over).
        m_web.Write("f.bin.etag", "\"t\"");
        m_service->SetResumeMode(resume);
        m_fake.Push({true, 200, {}, {"new"}});
        m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/f", "f.bin", m_result));
        ASSERT_TRUE(RunUntilIdle());
        const MHttpRequest sent = m_fake.Requests().back();
        const bool ranged = !sent.headers.empty() && sent.headers[0] == "Range: bytes=5-";
        EXPECT_EQ(ranged, resume);
        EXPECT_EQ(m_web.Read("f.bin"), "new");
    }
}

TEST_F(WWWTasks, PostBodiesByEncodeType)
{
    const struct Case {
        int type;
        std::string body;
        std::string sent;
    } kCases[] = {{1, "a b", "a%20b"}, {2, "abc", "YWJj"}, {0, std::string("a\0b", 3), std::string("a\0b", 3)}};
    for (const Case& c : kCases) {
        m_fake.Push({true, 200, {}, {}});
        m_service->AppendToChain(m_service->CreatePostTask("http://127.0.0.1/p", "H: 1", c.type, c.body, "", m_result));
        ASSERT_TRUE(RunUntilIdle());
        const MHttpRequest sent = m_fake.Requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.body, c.sent) << c.type;
        EXPECT_EQ(sent.headers, std::vector<std::string>{"H: 1"});
    }
}

TEST_F(WWWTasks, SettingsReachTheRequest)
{
    m_service->SetUserAgent("agent/1");
    m_service->SetTimeoutSec(3);
    m_fake.Push({true, 200, {}, {}});
    m_service->AppendToChain(m_service->CreateHeadTask("http://127.0.0.1/h", m_result));
    m_service->SetTimeoutSec(-1);
    m_fake.Push({true, 200, {}, {}});
    m_service->AppendToChain(m_service->CreateHeadTask("http://127.0.0.1/h", m_result));
    ASSERT_TRUE(RunUntilIdle());
    const auto sent = m_fake.Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].userAgent, "agent/1");
    EXPECT_EQ(sent[0].timeoutSec, 3);
    EXPECT_EQ(sent[1].timeoutSec, 10);
    EXPECT_EQ(sent[0].method, "HEAD");
}

TEST_F(WWWTasks, ProgressFrameByFrameOnlyWithTheBackgroundFlag)
{
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "followed" : "not followed");
        ChunkGate gate;
        m_fake.beforeChunk = [&](size_t chunk) { gate.WaitFor(chunk); };
        m_service->SetBGThread(follow);
        m_fake.Push({true, 200, {{"Content-Length", "30"}}, {"0123456789", "0123456789", "0123456789"}});
        m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/x", "", m_result));
        gate.Open(1);
        if (follow) {
            EXPECT_TRUE(FramesUntil([&] { return m_result->downloaded == 10; }));
            EXPECT_EQ(m_result->totalSize, 30);
            gate.Open(2);
            EXPECT_TRUE(FramesUntil([&] { return m_result->downloaded == 20; }));
        } else {
            for (int i = 0; i < 50; ++i) {
                Frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(m_result->downloaded, 0u);
            EXPECT_EQ(m_result->totalSize, -1);
        }
        gate.Open(3);
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(m_result->downloaded, 30u);
        m_fake.beforeChunk = nullptr;
    }
}

TEST_F(WWWTasks, TwoRequestsInARowShareTheRecord)
{
    m_fake.Push({true, 200, {}, {"first"}});
    m_fake.Push({true, 200, {}, {"second"}});
    m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/1", "", m_result));
    m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/2", "", m_result));
    Frame();
    EXPECT_FALSE(m_service->GetChain().IsEmpty());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_result->GetBody(), "second");
    const auto sent = m_fake.Requests();
    ASSERT_EQ(sent.size(), 2u);
    // One object's requests run in the order they were started.
    EXPECT_EQ(sent[0].url, "http://127.0.0.1/1");
    EXPECT_EQ(sent[1].url, "http://127.0.0.1/2");
}

// A request that its server holds (here the first object's, stopped before its second piece) holds
// up neither another object's request nor the file reader and the saves of worker 2.
TEST_F(WWWTasks, ASlowRequestHoldsUpNeitherAnotherObjectsRequestNorTheReadsAndSaves)
{
    ChunkGate slowPiece;
    m_fake.beforeChunk = [&](size_t chunk) {
        if (chunk == 1)
            slowPiece.WaitFor(1, std::chrono::seconds(30));
    };
    m_fake.Push({true, 200, {}, {"slow ", "end"}});
    m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/slow", "", m_result));
    ASSERT_TRUE(FramesUntil([&] { return m_fake.Requests().size() == 1; }));

    MWWWWin other;
    auto otherResult = std::make_shared<MWWWResult>();
    m_fake.Push({true, 200, {}, {"other"}});
    other.AppendToChain(other.CreateGetTask("http://127.0.0.1/other", "", otherResult));
    struct Read {
        std::atomic<bool> done{false};
        void Run() { done = true; }
    } read;
    MParallelTaskSet worker2;
    worker2.Append(new MBgCallTask0<Read>(2, &read, &Read::Run));
    EXPECT_TRUE(FramesUntil([&] {
        other.Update();
        worker2.Update();
        return other.GetChain().IsEmpty() && read.done.load();
    }));
    EXPECT_EQ(otherResult->GetBody(), "other");
    EXPECT_FALSE(m_service->GetChain().IsEmpty()) << "the slow request is still running";

    slowPiece.Open(2);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_result->GetBody(), "slow end");
    m_fake.beforeChunk = nullptr;
}

TEST_F(WWWTasks, CancelEndsWithStateTwo)
{
    ChunkGate gate;
    m_fake.beforeChunk = [&](size_t chunk) { gate.WaitFor(chunk); };
    m_fake.Push({true, 200, {}, {"a", "b"}});
    auto* task = static_cast<WWWDoMethodTask*>(m_service->CreateGetTask("http://127.0.0.1/x", "", m_result));
    m_service->AppendToChain(task);
    Frame();
    task->Cancel();
    gate.Open(2);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_result->state.load(), 2);
    EXPECT_EQ(m_result->status.load(), -1);
}

// An object's requests end in the order they were started, a cancelled one too: a request queued
// behind its object's running one (the last request, which cancel reaches) ends as cancelled once
// the first has ended, so the outcome the script reads is the cancelled one's, not the first's.
TEST_F(WWWTasks, ARequestCancelledBehindAnotherOfItsObjectEndsAfterIt)
{
    ChunkGate gate;
    m_fake.beforeChunk = [&](size_t chunk) { gate.WaitFor(chunk, std::chrono::seconds(30)); };
    m_fake.Push({true, 200, {}, {"first"}});
    m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/1", "", m_result));
    auto* second = static_cast<WWWDoMethodTask*>(m_service->CreateGetTask("http://127.0.0.1/2", "", m_result));
    m_service->AppendToChain(second);
    ASSERT_TRUE(FramesUntil([&] { return m_fake.Requests().size() == 1; }));
    second->Cancel();
    Frame();
    Frame();
    EXPECT_EQ(m_result->state.load(), MWWWResult::kRunningOrFailed) << "the first request still runs";
    gate.Open(1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_result->state.load(), MWWWResult::kCanceled);
    EXPECT_EQ(m_result->status.load(), -1);
    EXPECT_EQ(m_fake.Requests().size(), 1u) << "the cancelled request was never sent";
    m_fake.beforeChunk = nullptr;
}

// The file information of one file is one answer: with its MD5 asked for, a file that cannot be
// read whole (a FIFO, which FileInfo.calcMD5 answers with -1) is not there, never there with a
// digest of zeros; without it, the FIFO is there, as FileInfo.fetchStat finds it.
TEST_F(WWWTasks, AFileWithoutADigestIsNotThereWhenItsMD5IsAskedFor)
{
    ASSERT_EQ(mkfifo(m_web.Path("pipe").c_str(), 0600), 0);
    for (const bool md5 : {true, false}) {
        SCOPED_TRACE(md5 ? "with the MD5" : "without the MD5");
        auto record = std::make_shared<MFileInfo>();
        m_service->AppendToChain(m_service->CreateGetFileInfoTask("pipe", record, md5, m_result));
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(m_result->state.load(), 0);
        EXPECT_EQ(record->exists, !md5);
        EXPECT_EQ(MD5ToHex(record->md5.data()), "00000000000000000000000000000000");
    }
}

// A hash of a file of gigabytes (here a sparse one of 4 GiB, which takes a machine many seconds)
// stops when its task goes and when the game ends (WWWObject::CancelAll): neither waits for it.
TEST_F(WWWTasks, AHashStopsWhenItsTaskGoesAndWhenTheGameEnds)
{
    {
        const int fd = open(m_web.Path("huge.bin").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);
        close(fd);
    }
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "the game ends" : "the task goes");
        auto record = std::make_shared<MFileInfo>();
        m_service->AppendToChain(m_service->CreateGetFileInfoTask("huge.bin", record, true, m_result));
        for (int i = 0; i < 20; ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto start = std::chrono::steady_clock::now();
        if (end) {
            WWWObject::CancelAll();
            ASSERT_TRUE(RunUntilIdle());
            EXPECT_FALSE(record->exists);
        } else {
            m_service.reset();
            m_service = std::make_unique<MWWWWin>();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

// The game's end cancels requests that have not started yet too: they end cancelled at once,
// touching no file (a download with resume off would otherwise delete the earlier file first) and
// sending nothing; one line says what the end cancelled.
TEST_F(WWWTasks, ARequestCancelledBeforeItStartsTouchesNothing)
{
    m_web.Write("keep.bin", "earlier");
    LogTextCapture log;
    MWWWWin other;
    auto otherResult = std::make_shared<MWWWResult>();
    other.AppendToChain(other.CreateHeadTask("http://127.0.0.1/h", otherResult));
    m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/x", "keep.bin", m_result));
    m_service->AppendToChain(m_service->CreateGetTask("http://127.0.0.1/y", "keep.bin", m_result));
    WWWObject::CancelAll();
    WWWObject::CancelAll(); // as the end may: nothing more is said
    ASSERT_TRUE(FramesUntil([&] {
        other.Update();
        return other.GetChain().IsEmpty() && m_service->GetChain().IsEmpty();
    }));
    EXPECT_EQ(m_result->state.load(), MWWWResult::kCanceled);
    EXPECT_EQ(otherResult->state.load(), MWWWResult::kCanceled);
    EXPECT_EQ(m_web.Read("keep.bin"), "earlier");
    EXPECT_TRUE(m_fake.Requests().empty());
    EXPECT_EQ(log.Text(), "WWW: the game's end cancels the requests and file hashes still queued or running: 3\n");
}

TEST_F(WWWTasks, FileInformationIsFilledOnTheWorker)
{
    m_web.Write("info/x.bin", "abc");
    auto record = std::make_shared<MFileInfo>();
    m_service->AppendToChain(m_service->CreateGetFileInfoTask("info/x.bin", record, true, m_result));
    EXPECT_EQ(m_result->state.load(), 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_result->state.load(), 0);
    EXPECT_TRUE(record->exists);
    EXPECT_EQ(record->size, 3);
    EXPECT_EQ(MD5ToHex(record->md5.data()), "900150983cd24fb0d6963f7d28e17f72");

    // The task holds the record: its owner may drop it while the worker reads the file.
    std::weak_ptr<MFileInfo> held = record;
    m_service->AppendToChain(m_service->CreateGetFileInfoTask("info/x.bin", std::move(record), false, m_result));
    EXPECT_FALSE(held.expired());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(held.expired());
}

// Every request worker held by a server that trickles (requests stopped before their first piece,
// one per service, made until one is left waiting): a cancel of the waiting request ends it within
// two frames, as cancelled, without waiting for a worker to come free; and a local file's
// information and digest do not wait behind the transfers.
TEST_F(WWWTasks, ACancelEndsAWaitingRequestAtOnceAndADigestNeverWaitsBehindRequests)
{
    ChunkGate trickle;
    m_fake.beforeChunk = [&](size_t) { trickle.WaitFor(0, std::chrono::seconds(60)); };
    struct OpenAtEnd {
        ChunkGate& gate;
        MFakeHttpTransport& fake;
        ~OpenAtEnd()
        {
            gate.Open(1);
            fake.beforeChunk = nullptr;
        }
    } openAtEnd{trickle, m_fake};
    std::vector<std::unique_ptr<MWWWWin>> services;
    auto frame = [&] {
        for (const auto& service : services)
            service->Update();
        Frame();
    };
    WWWDoMethodTask* waiting = nullptr;
    auto waitingResult = std::make_shared<MWWWResult>();
    for (int i = 0; i < 200 && waiting == nullptr; ++i) {
        services.push_back(std::make_unique<MWWWWin>());
        m_fake.Push({true, 200, {}, {"piece"}});
        auto* task = static_cast<WWWDoMethodTask*>(
            services.back()->CreateGetTask("http://127.0.0.1/" + std::to_string(i), "", waitingResult));
        services.back()->AppendToChain(task);
        const auto start = std::chrono::steady_clock::now();
        while (m_fake.Requests().size() < services.size() &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (m_fake.Requests().size() < services.size())
            waiting = task; // two seconds without a worker for it: every one is held
    }
    ASSERT_NE(waiting, nullptr);
    const size_t held = services.size() - 1;
    EXPECT_EQ(MBgTaskManager::Get(MBgTaskManager::kRequestWorkers).GetQueuedCount(), 1u);

    waiting->Cancel();
    frame();
    frame();
    EXPECT_TRUE(services.back()->GetChain().IsEmpty()) << "still waiting after two frames";
    EXPECT_EQ(waitingResult->state.load(), MWWWResult::kCanceled);
    EXPECT_EQ(waitingResult->status.load(), -1);
    EXPECT_EQ(MBgTaskManager::Get(MBgTaskManager::kRequestWorkers).GetQueuedCount(), 0u);

    m_web.Write("local.bin", "abc");
    auto record = std::make_shared<MFileInfo>();
    m_service->AppendToChain(m_service->CreateGetFileInfoTask("local.bin", record, true, m_result));
    const auto start = std::chrono::steady_clock::now();
    while (!m_service->GetChain().IsEmpty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(m_service->GetChain().IsEmpty()) << "the digest waited behind the transfers";
    EXPECT_EQ(MD5ToHex(record->md5.data()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(m_fake.Requests().size(), held) << "the cancelled request was never sent";

    trickle.Open(1);
    EXPECT_TRUE(FramesUntil([&] {
        frame();
        return std::all_of(services.begin(), services.end(), [](const auto& s) { return s->GetChain().IsEmpty(); });
    }));
}

// A proxy setting that libcurl refuses is quoted in its reason, password and all: the line (on the
// output and in the log file alike) shows it without the password, as it shows an address.
TEST_F(WWWTasks, NoLineShowsAProxysPassword)
{
    MCurlHttpTransport curl;
    SetHttpTransport(&curl);
    const std::string logFile = m_web.Path("log.txt");
    SetDebugLogFile(logFile);
    // Not a loopback address of the proxy's exceptions: the proxy is used.
    const std::string url = "http://127.0.0.2:" + std::to_string(TestHttpServer::ClosedPort()) + "/x";
    const struct Case {
        const char* proxy;
        const char* quoted; // as the line quotes it
    } kCases[] = {
        {"foo://u:SECRET01@127.0.0.1:9", "'foo://127.0.0.1:9'"},
        {"http://u:SECRET02@[::1", "'http://[::1'"},
        {"u:SECRET03@[::1", "'[::1'"},
        {"http://u:SE'CRET 04@[::1", "'http://[::1'"},
    };
    Environment allProxy("ALL_PROXY", std::nullopt);
    Environment noProxy("no_proxy", std::nullopt);
    Environment upperNoProxy("NO_PROXY", std::nullopt);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.proxy);
        Environment proxy("http_proxy", c.proxy);
        LogTextCapture log;
        m_service->AppendToChain(m_service->CreateGetTask(url, "", m_result));
        ASSERT_TRUE(RunUntilIdle());
        const std::string text = log.Text();
        const std::string line = "WWWGetMethodTask: " + url + ": ";
        ASSERT_NE(text.find(line), std::string::npos) << text;
        EXPECT_NE(text.find(c.quoted, text.find(line)), std::string::npos) << text;
        EXPECT_EQ(text.find("CRET"), std::string::npos) << text;
    }
    SetDebugLogFile("");
    std::ifstream in(logFile);
    const std::string inFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(inFile.find("Unsupported proxy scheme for 'foo://127.0.0.1:9'"), std::string::npos) << inFile;
    EXPECT_EQ(inFile.find("CRET"), std::string::npos) << inFile;
    SetHttpTransport(&m_fake);
}

TEST_F(WWWTasks, ReleasingAServiceMidDownloadStopsSoonAndKeepsThePartialFile)
{
    MCurlHttpTransport curl;
    SetHttpTransport(&curl);
    TestHttpServer server([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.chunks = {std::string(1000, 'p'), std::string(1000, 'q')};
        reply.delayMs = 0;
        return reply;
    });
    // The second half comes only once the test is over (or after a minute), and the transfer's
    // time-out is a minute too: a release that waited for the transfer would take that long.
    ChunkGate secondHalf;
    server.beforeChunk = [&](size_t chunk) {
        if (chunk == 1)
            secondHalf.WaitFor(1, std::chrono::seconds(60));
    };
    struct OpenAtEnd {
        ChunkGate& gate;
        ~OpenAtEnd() { gate.Open(2); }
    } openAtEnd{secondHalf};
    m_service->SetTimeoutSec(60);
    m_service->SetResumeMode(true);
    m_service->SetBGThread(true);
    m_service->AppendToChain(m_service->CreateGetTask(server.Url("/big"), "partial.bin", m_result));
    ASSERT_TRUE(FramesUntil([&] { return m_result->downloaded == 1000; }));
    const auto start = std::chrono::steady_clock::now();
    m_service.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The request ends on its worker, after the release returned.
    ASSERT_TRUE(WWWDoMethodTask::WaitForReleasedRequests(30000));
    EXPECT_EQ(m_web.Read("partial.bin"), std::string(1000, 'p'));
    SetHttpTransport(&m_fake);
}

} // namespace

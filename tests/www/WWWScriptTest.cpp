// The script class "WWW" on a script driver stepped by hand, over the scripted fake transport:
// a new object, the codec methods and their errors, requests and how their outcome is read, the
// browser and the file methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/www/SQWWW.h"
#include "src/core/WWWTask/WWWTask.h"
#include "src/core/WWWTask/MHttpTransport.h"
#include "src/core/WWWTask/MWWWResult.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Disk/MContainerCodec.h"
#include "src/win/shell/MShellLaunch.h"
#include "tests/base/FolderContents.h"
#include "tests/base/LogTextCapture.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/www/WWWTestSupport.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// The bytes the process has allocated now: the sanitizer's count where one runs, else the C library's.
size_t HeldBytes()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

class WWWScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHttpTransport(&m_fake);
        SetProcessSpawner(&m_spawner);
        m_host = std::make_unique<ScriptHost>();
        SQWWW::Register(sqobject::GetVM());
        ASSERT_EQ(m_host->Run("::w <- WWW();"), "");
        // The bytes of a Binary as decimal numbers, for comparing Binaries as text.
        ASSERT_EQ(m_host->Run("::bytes <- function(b) { local s = \"\"; for (local i = 0; i < b.size(); ++i) "
                              "s += (i ? \",\" : \"\") + b.at(i); return s; }"),
                  "");
    }
    void TearDown() override
    {
        m_host.reset();
        // A request released while it ran ends on its worker: the transport stays until it has.
        EXPECT_TRUE(WWWDoMethodTask::WaitForReleasedRequests(30000));
        SetProcessSpawner(nullptr);
        SetHttpTransport(nullptr);
    }
    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    std::string Run(const std::string& source) { return m_host->Run(source); }
    // Frames until w.getRunning() is false; false after about five seconds.
    bool RunUntilIdle()
    {
        for (int i = 0; i < 5000; ++i) {
            m_host->Frames(1);
            MBgTaskManager::Get(MBgTaskManager::kRequestWorkers).OnPostLoop();
            MBgTaskManager::Get(MBgTaskManager::kFileWorkers).OnPostLoop();
            if (Eval("w.getRunning()") == "false")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    MFakeHttpTransport m_fake;
    MFakeProcessSpawner m_spawner;
    WebDataFolder m_web;
    std::unique_ptr<ScriptHost> m_host;
};

TEST_F(WWWScript, ANewObject)
{
    const struct {
        const char* expression;
        const char* value;
    } kCases[] = {
        {"w.isCanceled()", "true"},
        {"w.getDataString()", "null"},
        {"w.getData()", "null"},
        {"w.getDataEncoded(2)", "null"},
        {"w.getLastModified().tointeger()", "0"},
        {"w.getLastModified().getIslocal()", "true"},
        {"w.getDefaultEncodeType()", "1"},
        {"w.getTimeoutSec()", "-1"},
        {"w.getRunning()", "false"},
        {"w.isAvailable()", "true"},
        {"w.init()", "true"},
        {"w.getInitialized()", "true"},
        {"w.getResultStatus()", "0"},
        {"w.getTotalSize()", "0"},
        {"w.getSavePath()", ""},
        {"w.getBGThread()", "false"},
        {"w.getResumeMode()", "false"},
        {"w.getHeader(\"x\")", "null"},
        {"w.getDebug()", "0"},
        {"WWW_ENCODETYPE.RAW", "0"},
        {"WWW_ENCODETYPE.URL", "1"},
        {"WWW_ENCODETYPE.BASE64", "2"},
        {"w instanceof TaskWrapper", "true"},
        {"w.exit()", "null"},
        {"w.cancel()", "null"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
}

TEST_F(WWWScript, CodecMethods)
{
    const struct {
        const char* expression;
        const char* value;
    } kCases[] = {
        {"w.encode(\"a b/c\", 1)", "a%20b%2Fc"},
        {"w.encode(\"a b/c\")", "a%20b%2Fc"},
        {"w.encode(\"\\xc3\\xa9\", 1)", "%C3%A9"},
        {"w.encode(\"abc\", 2)", "YWJj"},
        {"w.encode(\"a\", WWW_ENCODETYPE.BASE64)", "YQ=="},
        {"w.encode(\"abc\", 0)", "null"},
        {"w.encode(\"abc\", 7)", "null"},
        {"w.decode(\"a%2fb\")", "a/b"},
        {"w.decode(\"a+b\", 1)", "ab"},
        {"w.decode(\"%zz41\", 1)", "z41"},
        {"w.decode(\"YWI\", 2)", "ab"},
        {"w.decode(\"YWI=\", 2)", "ab"},
        {"w.decode(\"\")", "null"},
        {"w.decode(\"+\")", "null"},
        {"w.decode(\"abc\", 0)", "null"},
        {"w.decode(\"a%00b\", 1)", "a"},
        {"w.encode()", "error: invalid number of argument."},
        {"w.decode()", "error: invalid number of argument."},
        {"w.encode(1)", "error: invalid argument."},
        {"w.encode(\"a\", \"1\")", "error: invalid argument."},
        {"w.decode(null, 1)", "error: invalid argument."},
        {"w.decode(\"a\", 1.0)", "error: invalid argument."},
        {"w.getDataStringEncoded(\"x\")", "error: invalid argument."},
        {"w.startPostString(\"http://127.0.0.1/\", \"\")", "error: invalid number of argument."},
        {"w.startPostString(\"http://127.0.0.1/\", 1, \"x\")", "error: invalid argument."},
        {"w.startPostString(\"http://127.0.0.1/\", \"\", \"x\", \"2\")", "error: invalid argument."},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    EXPECT_TRUE(m_fake.Requests().empty());
    ASSERT_EQ(Run("w.setDefaultEncodeType(2);"), "");
    EXPECT_EQ(Eval("w.encode(\"ab\")"), "YWI=");
}

// A Binary holding "a", 0, "b" comes from decodeBinary of "YQBi".
TEST_F(WWWScript, BinaryCodecMethods)
{
    const struct {
        const char* expression;
        const char* value;
    } kCases[] = {
        {"bytes(w.decodeBinary(\"YQBi\", 2))", "97,0,98"},
        {"bytes(w.decodeBinary(\"a%2fb\", 1))", "97,47,98"},
        {"bytes(w.decodeBinary(\"%zz41\", 1))", "122,52,49"},
        {"w.decodeBinary(\"\", 2).size()", "0"},
        {"w.decodeBinary(\"YQBi\", 0)", "null"},
        {"w.decodeBinary(\"YQBi\", 5)", "null"},
        // The encoded text may also come as a Binary holding it ("WVdK" holds "YWJ").
        {"bytes(w.decodeBinary(w.decodeBinary(\"WVdK\", 2), 2))", "97,98"},
        // Every byte is encoded, the zero byte included.
        {"w.encodeBinary(w.decodeBinary(\"YQBi\", 2), 1)", "a%00b"},
        {"w.encodeBinary(w.decodeBinary(\"YQBi\", 2), 2)", "YQBi"},
        {"w.encodeBinary(w.decodeBinary(\"YQBi\", 2))", "a%00b"},
        {"w.encodeBinary(w.decodeBinary(\"YQBi\", 2), 0)", "null"},
        {"w.encodeBinary(w.decodeBinary(\"\", 2), 2)", ""},
        {"w.encodeBinary()", "error: invalid number of argument."},
        {"w.decodeBinary()", "error: invalid number of argument."},
        {"w.encodeBinary(\"abc\", 1)", "error: invalid argument."},
        {"w.encodeBinary(w, 1)", "error: invalid argument."},
        {"w.encodeBinary(w.decodeBinary(\"YQ==\", 2), \"1\")", "error: invalid argument."},
        {"w.decodeBinary(\"YQ==\")", "error: invalid argument."},
        {"w.decodeBinary(\"YQ==\", 2.0)", "error: invalid argument."},
        {"w.decodeBinary(1, 2)", "error: invalid argument."},
        {"w.decodeBinary(w, 2)", "error: invalid argument."},
        {"w.getDataEncoded(\"x\")", "error: invalid argument."},
        {"w.startPostBinary(\"http://127.0.0.1/\", \"\")", "error: invalid number of argument."},
        {"w.startPostBinary(\"http://127.0.0.1/\", \"\", \"abc\")", "error: invalid argument."},
        {"w.startPostBinary(\"http://127.0.0.1/\", \"\", w)", "error: invalid argument."},
        {"w.startPostBinary(1, \"\", w.decodeBinary(\"YQ==\", 2))", "error: invalid argument."},
        {"w.startPostBinary(\"http://127.0.0.1/\", \"\", w.decodeBinary(\"YQ==\", 2), \"2\")",
         "error: invalid argument."},
        {"w.startGetFileInfo()", "error: invalid argument."},
        {"w.startGetFileInfo(FileInfo())", "error: invalid argument."},
        {"w.startGetFileInfo(FileInfo(), true, 1)", "error: invalid argument."},
        {"w.startGetFileInfo(w, true)", "error: invalid argument."},
        {"w.startGetFileInfo(\"info/x.bin\", true)", "error: invalid argument."},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    EXPECT_TRUE(m_fake.Requests().empty());
    EXPECT_EQ(Eval("w.getRunning()"), "false");
    ASSERT_EQ(Run("w.setDefaultEncodeType(2);"), "");
    EXPECT_EQ(Eval("w.encodeBinary(w.decodeBinary(\"YWI=\", 2))"), "YWI=");
}

TEST_F(WWWScript, GetDataAsBinaryAndLastModified)
{
    m_fake.Push({true, 200, {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}, {"YQ", std::string("Bi\0%41", 6)}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/data\");"), "");
    EXPECT_EQ(Eval("w.getData()"), "null"); // queued: no data yet
    EXPECT_EQ(Eval("w.getDataEncoded(0)"), "null");
    ASSERT_TRUE(RunUntilIdle());
    const struct {
        const char* expression;
        const char* value;
    } kCases[] = {
        // The whole body, past its zero byte, where getDataString ends.
        {"bytes(w.getData())", "89,81,66,105,0,37,52,49"},
        {"w.getDataString()", "YQBi"},
        {"bytes(w.getDataEncoded(0))", "89,81,66,105,0,37,52,49"},
        {"bytes(w.getDataEncoded(7))", "89,81,66,105,0,37,52,49"},
        // Base64 skips the zero byte and "%": "YQBi41" decodes on.
        {"bytes(w.getDataEncoded(2))", "97,0,98,227"},
        // URL decoding stops at the zero byte; the default type is URL.
        {"bytes(w.getDataEncoded())", "89,81,66,105"},
        {"w.getLastModified().tointeger()", "1445412480"},
        {"w.getLastModified().getIslocal()", "true"},
        {"w.getLastModified().getYear()", "2015"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;

    // A failed request leaves no data.
    m_fake.Push({true, 500, {}, {"no"}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/data\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.getData()"), "null");
    EXPECT_EQ(Eval("w.getDataEncoded(2)"), "null");
    EXPECT_EQ(Eval("w.getLastModified().tointeger()"), "0");
}

TEST_F(WWWScript, PostBinarySendsEveryByte)
{
    const struct {
        const char* call;
        std::string body;
    } kCases[] = {
        {"w.startPostBinary(\"http://127.0.0.1/p\", \"H: 1\", w.decodeBinary(\"YQBi\", 2), 0)", std::string("a\0b", 3)},
        {"w.startPostBinary(\"http://127.0.0.1/p\", \"H: 1\", w.decodeBinary(\"YQBi\", 2), 2)", "YQBi"},
        {"w.startPostBinary(\"http://127.0.0.1/p\", \"H: 1\", w.decodeBinary(\"YQBi\", 2))", "a%00b"},
        {"w.startPostBinary(\"http://127.0.0.1/p\", \"H: 1\", w.decodeBinary(\"\", 2), 0)", ""},
    };
    for (const auto& c : kCases) {
        m_fake.Push({true, 200, {}, {"ok"}});
        ASSERT_EQ(Run(std::string(c.call) + ";"), "") << c.call;
        EXPECT_EQ(Eval("w.getRunning()"), "true") << c.call;
        ASSERT_TRUE(RunUntilIdle());
        const MHttpRequest sent = m_fake.Requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.body, c.body) << c.call;
        EXPECT_EQ(sent.headers, std::vector<std::string>{"H: 1"});
        EXPECT_EQ(Eval("w.getDataString()"), "ok");
    }
    // The request is the target of cancel.
    m_fake.Push({true, 200, {}, {"late"}});
    ASSERT_EQ(Run("w.startPostBinary(\"http://127.0.0.1/p\", \"\", w.decodeBinary(\"YQ==\", 2)); w.cancel();"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.getResultStatus()"), "-1");
    EXPECT_EQ(Eval("w.isCanceled()"), "true");
}

TEST_F(WWWScript, FileInfoIsFilledOnTheMainThread)
{
    m_web.Write("info/x.bin", "abc");
    ASSERT_EQ(mkfifo(m_web.Path("info/pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* savePath;
        const char* md5;
        const char* exists;
        const char* size;
        const char* digest;
    } kCases[] = {
        {"with MD5", "info/x.bin", "true", "true", "3", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5 flag as a condition", "info/x.bin", "\"no\"", "true", "3", "900150983cd24fb0d6963f7d28e17f72"},
        {"without MD5", "info/x.bin", "0", "true", "3", "00000000000000000000000000000000"},
        {"missing file", "info/none.bin", "true", "false", "0", "00000000000000000000000000000000"},
        {"path leaving the folder", "../x.bin", "true", "false", "0", "00000000000000000000000000000000"},
        // One answer for one file: FileInfo.calcMD5 answers a FIFO with -1 (below).
        {"a FIFO with MD5", "info/pipe", "true", "false", "0", "00000000000000000000000000000000"},
        {"a FIFO without MD5", "info/pipe", "false", "true", "0", "00000000000000000000000000000000"},
    };
    for (const auto& c : kCases) {
        ASSERT_EQ(Run(std::string("::f <- FileInfo(); f.setSize(77); w.setSavePath(\"") + c.savePath +
                      "\"); w.startGetFileInfo(f, " + c.md5 + ");"),
                  "")
            << c.name;
        // Nothing reaches the script object before a frame on the main thread.
        EXPECT_EQ(Eval("f.getSize()"), "77") << c.name;
        EXPECT_EQ(Eval("w.getRunning()"), "true") << c.name;
        EXPECT_EQ(Eval("w.isCanceled()"), "true") << c.name;
        ASSERT_TRUE(RunUntilIdle()) << c.name;
        EXPECT_EQ(Eval("w.isCanceled()"), "false") << c.name;
        EXPECT_EQ(Eval("f.getExist()"), c.exists) << c.name;
        EXPECT_EQ(Eval("f.getSize()"), c.size) << c.name;
        EXPECT_EQ(Eval("f.getMD5()"), c.digest) << c.name;
    }
    EXPECT_TRUE(m_fake.Requests().empty());
    ASSERT_EQ(Run("::g <- FileInfo(); g.setPath(\"info/pipe\");"), "");
    EXPECT_EQ(Eval("g.calcMD5(ROOT_DIR_ID.WEB_DATA)"), "-1");
    EXPECT_EQ(Eval("g.fetchStat(ROOT_DIR_ID.WEB_DATA)"), "4");
}

// Releasing the FileInfo, or the WWW object, while its record is read must not touch freed memory
// (the sanitizer build catches a write into a released object).
TEST_F(WWWScript, ReleasingObjectsWhileAFileInfoIsRead)
{
    m_web.Write("info/x.bin", std::string(1 << 20, 'z'));
    ASSERT_EQ(Run("w.setSavePath(\"info/x.bin\"); w.startGetFileInfo(FileInfo(), true);"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.isCanceled()"), "false");

    ASSERT_EQ(Run("::f <- FileInfo(); w.startGetFileInfo(f, true); f = null;"), "");
    ASSERT_TRUE(RunUntilIdle());

    ASSERT_EQ(Run("::g <- FileInfo(); w.startGetFileInfo(g, true); w = null;"), "");
    m_host->Frames(2);
    EXPECT_EQ(Eval("g.getSize()"), "0"); // the service went before it could hand the record over
}

TEST_F(WWWScript, GetAndReadTheOutcome)
{
    m_fake.Push({true, 200, {{"X-Mixed-Case", "v"}, {"Content-Length", "9"}}, {"YWJ", "jZGVm"}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/data\");"), "");
    EXPECT_EQ(Eval("w.getRunning()"), "true");
    EXPECT_EQ(Eval("w.isCanceled()"), "true");
    EXPECT_EQ(Eval("w.getDataString()"), "null");
    EXPECT_EQ(Eval("w.getTotalSize()"), "-1");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.isCanceled()"), "false");
    EXPECT_EQ(Eval("w.getResultStatus()"), "200");
    EXPECT_EQ(Eval("w.getDataString()"), "YWJjZGVm");
    EXPECT_EQ(Eval("w.getDataStringEncoded(2)"), "abcdef");
    EXPECT_EQ(Eval("w.getDataStringEncoded(0)"), "YWJjZGVm");
    EXPECT_EQ(Eval("w.getDownloadSize()"), "8");
    EXPECT_EQ(Eval("w.getTotalSize()"), "9");
    for (const char* name : {"x-mixed-case", "X-MIXED-CASE", "X-Mixed-Case"})
        EXPECT_EQ(Eval(std::string("w.getHeader(\"") + name + "\")"), "v") << name;
    EXPECT_EQ(m_fake.Requests().at(0).method, "GET");

    // A failure keeps the headers of the last success but no data.
    m_fake.Push({true, 404, {}, {"gone"}});
    ASSERT_EQ(Run("w.startHead(\"http://127.0.0.1/data\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.getResultStatus()"), "404");
    EXPECT_EQ(Eval("w.isCanceled()"), "true");
    EXPECT_EQ(Eval("w.getDataString()"), "null");
    EXPECT_EQ(Eval("w.getHeader(\"x-mixed-case\")"), "v");
}

// Two header lines of one name: the last one is read. A decoding getter takes a share of the budget
// of the bodies kept in memory as large as the body (the test's own budget: what the record keeps
// and the 12 bytes of the body): at that budget it decodes, one byte less and it returns null with
// one line, the body and the plain getters as they were.
TEST_F(WWWScript, TheLastLineOfANameIsReadAndDecodingStaysWithinTheBudget)
{
    m_fake.Push({true, 200, {{"X-Twice", "first"}, {"x-twice", "second"}}, {"YWJjZGVmZ2hp"}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/twice\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.getHeader(\"X-TWICE\")"), "second");
    const size_t kept = MWWWBodyShare::InUse();
    const struct Case {
        const char* name;
        size_t budget;
        const char* decoded;
    } kCases[] = {
        {"room for a decoding as large as the body", kept + 12, "abcdefghi"},
        {"one byte less", kept + 11, "null"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t before = MWWWBodyShare::SetBudget(c.budget);
        LogTextCapture log;
        EXPECT_EQ(Eval("w.getDataStringEncoded(2)"), c.decoded);
        const std::string decodedBinary = Eval("w.getDataEncoded(2)") == "null" ? "null" : "a Binary";
        EXPECT_EQ(decodedBinary, std::string(c.decoded) == "null" ? "null" : "a Binary");
        EXPECT_EQ(Eval("w.getDataString()"), "YWJjZGVmZ2hp");
        const std::string text = log.Text();
        const size_t lines = std::count(text.begin(), text.end(), '\n');
        EXPECT_EQ(lines, std::string(c.decoded) == "null" ? 2u : 0u) << "one line for each getter refused: " << text;
        MWWWBodyShare::SetBudget(before);
        EXPECT_EQ(MWWWBodyShare::InUse(), kept) << "the decoding's share went back";
    }
}

// A getter hands the script its one copy and keeps none: once a later request has replaced a body of
// 8 MiB, the memory the process holds is back where it was before that body came, however often the
// text and decoded getters were called on it (a kept text copy held a whole body more).
TEST_F(WWWScript, GettersKeepNoCopyOfTheBody)
{
    constexpr size_t kBody = size_t{8} << 20;
    m_fake.Push({true, 200, {}, {"warm"}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/warm\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.getDataString()"), "warm");
    const size_t before = HeldBytes();
    m_fake.Push({true, 200, {}, {std::string(kBody, 'A')}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/big\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    for (const char* getter : {"w.getDataString().len()", "w.getDataStringEncoded(0).len()", "w.getData().size()",
                               "w.getDataEncoded(0).size()"})
        EXPECT_EQ(Eval(getter), std::to_string(kBody)) << getter;
    EXPECT_EQ(Eval("w.getDataEncoded(2).size()"), std::to_string(kBody / 4 * 3));
    EXPECT_EQ(Eval("w.getDataStringEncoded(1).len()"), std::to_string(kBody));
    m_fake.Push({true, 200, {}, {"tiny"}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/tiny\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    // Read without a text getter: one that kept its text would still hold the 8 MiB one.
    EXPECT_EQ(Eval("w.getData().size()"), "4");
    const size_t held = HeldBytes();
    EXPECT_LT(held - std::min(held, before), kBody / 8) << "no copy of the 8 MiB body stays";
}

// A count that does not fit in a script integer comes back as a float, never cut to its low bits.
TEST_F(WWWScript, SizeGettersNeverWrapLargeCounts)
{
    SQWWW* w = nullptr;
    {
        HSQUIRRELVM v = sqobject::GetVM();
        sq_pushroottable(v);
        sq_pushstring(v, "w", -1);
        sq_get(v, -2);
        w = static_cast<SQWWW*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQWWW>::Tag()));
        sq_pop(v, 2);
    }
    ASSERT_NE(w, nullptr);
    w->Result()->totalSize = 9000000000LL;
    w->Result()->downloaded = 0xFFFFFFFFull;
    w->Result()->saved = 0x7FFFFFFFull;
    EXPECT_EQ(Eval("typeof w.getTotalSize()"), "float");
    EXPECT_EQ(Eval("w.getTotalSize() > 8.9e9 && w.getTotalSize() < 9.1e9"), "true");
    EXPECT_EQ(Eval("w.getDownloadSize() == 4294967295.0"), "true");
    EXPECT_EQ(Eval("w.getSaveSize()"), "2147483647");
    w->Result()->totalSize = -1;
    EXPECT_EQ(Eval("w.getTotalSize()"), "-1");
}

TEST_F(WWWScript, PostStringsByType)
{
    const struct {
        const char* call;
        std::string body;
    } kCases[] = {
        {"w.startPostString(\"http://127.0.0.1/p\", \"H: 1\", \"a b\")", "a%20b"},
        {"w.startPostString(\"http://127.0.0.1/p\", \"H: 1\", \"abc\", 2)", "YWJj"},
        {"w.startPostString(\"http://127.0.0.1/p\", \"H: 1\", \"a\" + \"\\x00\" + \"b\", 0)", "a"},
        {"w.startPostEncodedString(\"http://127.0.0.1/p\", \"H: 1\", \"x=1&y=%20\")", "x=1&y=%20"},
    };
    for (const auto& c : kCases) {
        m_fake.Push({true, 200, {}, {"ok"}});
        ASSERT_EQ(Run(std::string(c.call) + ";"), "") << c.call;
        ASSERT_TRUE(RunUntilIdle());
        const MHttpRequest sent = m_fake.Requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.body, c.body) << c.call;
        EXPECT_EQ(sent.headers, std::vector<std::string>{"H: 1"});
    }
}

TEST_F(WWWScript, TwoStartsInARowAndCancel)
{
    m_fake.Push({true, 200, {}, {"one"}});
    m_fake.Push({true, 200, {}, {"two"}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/1\"); w.startGet(\"http://127.0.0.1/2\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.getDataString()"), "two");

    // Cancel before the request ran: it stops at its first check.
    m_fake.Push({true, 200, {}, {"three"}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/3\"); w.cancel();"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.getResultStatus()"), "-1");
    EXPECT_EQ(Eval("w.isCanceled()"), "true");
    EXPECT_EQ(Eval("w.getDataString()"), "null");
    EXPECT_EQ(Eval("w.cancel()"), "null"); // the task is gone
}

TEST_F(WWWScript, SavePathSettingsAndDownload)
{
    ASSERT_EQ(Run("w.setSavePath(\"d/file.txt\"); w.setResumeMode(true); w.setBGThread(true); w.setTimeoutSec(4);"
                  "w.setUserAgent(\"ua\"); w.setDebug(3);"),
              "");
    EXPECT_EQ(Eval("w.getSavePath()"), "d/file.txt");
    EXPECT_EQ(Eval("w.getResumeMode()"), "true");
    EXPECT_EQ(Eval("w.getBGThread()"), "true");
    EXPECT_EQ(Eval("w.getTimeoutSec()"), "4");
    EXPECT_EQ(Eval("w.getDebug()"), "3");
    m_fake.Push({true, 200, {{"Content-Length", "4"}}, {"data"}});
    ASSERT_EQ(Run("w.startGet(\"http://127.0.0.1/f\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_web.Read("d/file.txt"), "data");
    EXPECT_EQ(Eval("w.getSaveSize()"), "4");
    EXPECT_EQ(Eval("w.getDataString()"), ""); // the body went to the file
    const MHttpRequest sent = m_fake.Requests().back();
    EXPECT_EQ(sent.userAgent, "ua");
    EXPECT_EQ(sent.timeoutSec, 4);
    ASSERT_EQ(Run("w.setSavePath(null);"), "");
    EXPECT_EQ(Eval("w.getSavePath()"), "");
}

TEST_F(WWWScript, BrowserAndFileMethods)
{
    ASSERT_EQ(Run("w.startBrowser(\"https://example.invalid/\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(m_spawner.calls.size(), 1u);
    EXPECT_EQ(m_spawner.calls[0].argv, (std::vector<std::string>{"xdg-open", "https://example.invalid/"}));
    EXPECT_EQ(Eval("w.isCanceled()"), "true"); // a browser request leaves the state at 1
    ASSERT_EQ(Run("w.startBrowser(\"file:///etc/passwd\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(m_spawner.calls.size(), 1u);

    m_web.Write("m/a.txt", "x");
    EXPECT_EQ(Eval("w.moveFile(\"m/a.txt\", \"n/b.txt\")"), "true");
    EXPECT_EQ(m_web.Read("n/b.txt"), "x");
    EXPECT_EQ(Eval("w.deleteFile(\"n/b.txt\")"), "true");
    EXPECT_EQ(Eval("w.deleteFile(\"n/b.txt\")"), "false");
    EXPECT_EQ(Eval("w.deleteFile(\"../n/b.txt\")"), "false");
    EXPECT_TRUE(m_fake.Requests().empty());
}

// A backslash in a name is a slash for a download, a move, a delete and a FileInfo, as it is for
// every read: a file a script wrote by a name reads back by the same text, through the resource
// cache (the web data folder is a search directory in the game) and through FileInfo, and no file
// whose name holds a backslash is made.
TEST_F(WWWScript, ABackslashNameWrittenReadsBackByTheSameText)
{
    AddSearchDirectory(m_web.Root() + "/");
    // The resource cache reads packed files: the server sends one, as a game's server would.
    const std::string kText = "data";
    const std::vector<uint8_t> packed = PackContainer(reinterpret_cast<const uint8_t*>(kText.data()), kText.size());
    const std::string body(packed.begin(), packed.end());
    // Script string literals: "\\" is one backslash.
    m_fake.Push({true, 200, {{"Content-Length", std::to_string(body.size())}}, {body}});
    ASSERT_EQ(Run("w.setSavePath(\"bs\\\\d.bin\"); w.startGet(\"http://127.0.0.1/f\");"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("w.getResultStatus()"), "200");
    EXPECT_EQ(m_web.Read("bs/d.bin"), body);
    EXPECT_FALSE(m_web.Exists("bs\\d.bin"));

    const auto readBack = [&](const std::string& name) {
        const std::string literal = "\"" + name + "\"";
        if (Run("::r <- Resource(); r.loadRawBinary(" + literal + ");") != "")
            return std::string("load refused");
        if (!m_host->FramesUntil([&] { return Eval("r.getLoading()") == "false"; }, 5000))
            return std::string("still loading");
        return Eval("(function(b) { return b == null ? \"null\" : bytes(b); })(r.find(" + literal + "))");
    };
    const std::string kData = "100,97,116,97"; // "data"
    EXPECT_EQ(readBack("bs\\\\d.bin"), kData);
    EXPECT_EQ(readBack("bs/d.bin"), kData);

    // FileInfo finds, digests and deletes the file by the name it was written by.
    uint8_t md5[16];
    MD5Digest(body.data(), body.size(), md5);
    const std::string digest = MD5ToHex(md5);
    const std::string size = std::to_string(body.size());
    for (const char* setup : {"f.setPath(\"bs\\\\d.bin\")", "f.setPath(\"\\\\bs\\\\d.bin\")",
                              "f.setName(\"bs\\\\d.bin\")", "f.setFolder(\"bs\"); f.setName(\"d.bin\")"}) {
        ASSERT_EQ(Run(std::string("::f <- FileInfo(); ") + setup + ";"), "") << setup;
        EXPECT_EQ(Eval("f.fetchStat(4)"), "4") << setup;
        EXPECT_EQ(Eval("f.getSize()"), size) << setup;
        EXPECT_EQ(Eval("f.calcMD5(4)"), "4") << setup;
        EXPECT_EQ(Eval("f.getMD5()"), digest) << setup;
    }
    ASSERT_EQ(Run("::f <- FileInfo(); f.setPath(\"bs\"); ::list <- f.getFileList(4);"), "");
    // The download and its side file (empty: the answer had no tag).
    EXPECT_EQ(Eval("list.len() + \" \" + list[0].getName() + \" \" + list[1].getName()"), "2 d.bin d.bin.etag");
    // The request for a file record looks where the download went.
    ASSERT_EQ(Run("::g <- FileInfo(); w.startGetFileInfo(g, true);"), "");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Eval("g.getExist() + \" \" + g.getFolder() + \" \" + g.getName() + \" \" + g.getMD5()"),
              "true bs d.bin " + digest);

    // A move and a delete by such names.
    EXPECT_EQ(Eval("w.moveFile(\"bs\\\\d.bin\", \"mv\\\\sub\\\\e.bin\")"), "true");
    EXPECT_EQ(m_web.Read("mv/sub/e.bin"), body);
    EXPECT_EQ(readBack("mv\\\\sub\\\\e.bin"), kData);
    EXPECT_EQ(Eval("w.deleteFile(\"mv\\\\sub\\\\e.bin\")"), "true");
    EXPECT_FALSE(m_web.Exists("mv/sub/e.bin"));
    // A backslash is a separator for the confinement too: "..\" leaves the folder as "../" does.
    EXPECT_EQ(Eval("w.moveFile(\"mv\\\\..\\\\..\\\\x\", \"y\")"), "false");
    ResetSearchDirectories();
}

// A name or an address holding a zero byte, which the system, the transport and the browser would
// read only up to it ("..\0/victim.txt" as the folder above the web data, "in.txt\0.bak" as in.txt),
// fails exactly as a name that leaves the web data folder or an address that is no web address:
// the request is made and fails, nothing is sent, moved, deleted, written or opened. The native
// that took it says so once in the log, and nothing outside the folder changes.
TEST_F(WWWScript, NamesAndAddressesHoldingAZeroByteFailAsRefusedOnes)
{
    namespace fs = std::filesystem;
    const struct Outer {
        fs::path path = fs::temp_directory_path() / ("orvek-www-outer-" + std::to_string(getpid()));
        Outer() { fs::create_directories(path / "keep"); }
        ~Outer()
        {
            std::error_code error;
            fs::remove_all(path, error);
        }
    } outer;
    std::ofstream(outer.path / "victim.txt") << "outside";
    std::ofstream(outer.path / "keep/inner.txt") << "outside folder";
    const WebDataFolder web(outer.path); // the folder above it is the outer one
    web.Write("in.txt", "in");
    const std::string webName = fs::path(web.Root()).filename().string();
    const auto outsideOfWeb = [&] {
        auto entries = FolderContents(outer.path);
        std::erase_if(entries, [&](const auto& e) { return e.first == webName || e.first.starts_with(webName + "/"); });
        return entries;
    };
    const auto outside = outsideOfWeb();

    // Script string literals: "\0" is the zero byte. `outcome` is read once the call has run.
    struct Case {
        const char* refused; // the call with a name or address refused for what it says
        const char* zero;    // the same call with a zero byte
        const char* native;  // the native that takes the text with the zero byte
        const char* outcome;
        const char* expected;
    };
    const char* kRequest = "w.getResultStatus() + \" \" + w.isCanceled()";
    const Case cases[] = {
        {"w.moveFile(\"../victim.txt\", \"taken.txt\")", "w.moveFile(\"..\\0/victim.txt\", \"taken.txt\")", "moveFile",
         "::result", "false"},
        {"w.moveFile(\"in.txt\", \"../keep/in.txt\")", "w.moveFile(\"in.txt\", \"..\\0/keep/in.txt\")", "moveFile",
         "::result", "false"},
        {"w.deleteFile(\"../victim.txt\")", "w.deleteFile(\"..\\0/victim.txt\")", "deleteFile", "::result", "false"},
        {"w.deleteFile(\"../in.txt\")", "w.deleteFile(\"in.txt\\0.bak\")", "deleteFile", "::result", "false"},
        {"w.startGet(\"ftp://127.0.0.1/x\")", "w.startGet(\"http://127.0.0.1/x\\0y\")", "startGet", kRequest,
         "-1 true"},
        {"w.startHead(\"ftp://127.0.0.1/x\")", "w.startHead(\"http://127.0.0.1/\\0\")", "startHead", kRequest,
         "-1 true"},
        {"w.startPostString(\"ftp://127.0.0.1/p\", \"\", \"body\")",
         "w.startPostString(\"http://127.0.0.1/p\\0\", \"\", \"body\")", "startPostString", kRequest, "-1 true"},
        {"w.setSavePath(\"../keep/dl.bin\"); w.startGet(\"http://127.0.0.1/f\")",
         "w.setSavePath(\"..\\0/keep/dl.bin\"); w.startGet(\"http://127.0.0.1/f\")", "setSavePath", kRequest,
         "-1 true"},
        {"w.setSavePath(\"../victim.txt\"); w.startGetFileInfo(::f, true)",
         "w.setSavePath(\"..\\0/victim.txt\"); w.startGetFileInfo(::f, true)", "setSavePath",
         "f.getExist() + \" \" + f.getSize() + \" \" + f.getMD5()", "false 0 00000000000000000000000000000000"},
        {"w.startBrowser(\"file:///etc/passwd\")", "w.startBrowser(\"https://127.0.0.1/\\0 --new-window\")",
         "startBrowser", "w.isCanceled()", "true"},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        for (const char* call : {c.refused, c.zero}) {
            // A request that succeeds first, so that a failure afterwards is the call's own.
            m_fake.Push({true, 200, {}, {"ok"}});
            ASSERT_EQ(Run("w.setSavePath(null); w.startGet(\"http://127.0.0.1/ok\");"), "") << call;
            ASSERT_TRUE(RunUntilIdle()) << call;
            ASSERT_EQ(Eval(kRequest), "200 false") << call;
            ++sent;
            m_fake.Push({true, 200, {}, {"not to be asked for"}});
            LogTextCapture log;
            ASSERT_EQ(Run(std::string("::f <- FileInfo(); ::result <- ") + call + ";"), "") << call;
            ASSERT_TRUE(RunUntilIdle()) << call;
            EXPECT_EQ(Eval(c.outcome), c.expected) << call;
            EXPECT_EQ(m_fake.Requests().size(), sent) << call;
            EXPECT_TRUE(m_spawner.calls.empty()) << call;
            const std::string line = std::string(c.native) + ": the name \"";
            const std::string text = log.Text();
            const size_t at = text.find(line);
            EXPECT_EQ(at != std::string::npos, call == c.zero) << call << "\n" << text;
            if (at != std::string::npos) {
                EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "said once: " << call << "\n" << text;
            }
        }
    }
    EXPECT_EQ(outsideOfWeb(), outside);
    EXPECT_EQ(web.Read("in.txt"), "in");
}

} // namespace

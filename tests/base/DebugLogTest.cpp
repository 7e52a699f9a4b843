#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MLogWindow.h"

namespace {

class CapturedOutput : public MDebugOutput {
public:
    void Write(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

std::string TempPath(const char* name)
{
    std::string path = std::string(ORVEK_BINARY_DIR) + "/debuglog_" + name + "_" + std::to_string(::getpid());
    std::remove(path.c_str());
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override { SetDebugOutput(&output); }
    void TearDown() override
    {
        SetDebugOutput(nullptr);
        SetDebugLogWindow(nullptr);
        SetDebugLogFile("");
    }
    CapturedOutput output;
};

TEST_F(DebugLogTest, FormatsOneTextCutAt9998Bytes)
{
    struct Case {
        const char* what;
        size_t length;
        size_t expected;
    };
    const Case kCases[] = {{"short", 10, 10}, {"exactly the limit", 9998, 9998}, {"20,000 characters", 20000, 9998}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        output.texts.clear();
        const std::string text(c.length, 'x');
        DebugLog(0, "src/core/base", 1, "Test", "%s", text.c_str());
        ASSERT_EQ(output.texts.size(), 1u);
        EXPECT_EQ(output.texts[0], std::string(c.expected, 'x'));
    }
    output.texts.clear();
    DebugLog(0, "f", 2, "g", "load %d failed: %s\n", 7, "a.psb");
    EXPECT_EQ(output.texts, (std::vector<std::string>{"load 7 failed: a.psb\n"}));
}

TEST_F(DebugLogTest, RawPassesBytesOtherwiseConverted)
{
    const std::string japanese = "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.psb\n";
    DebugLog(0, "f", 1, "g", "%s", japanese.c_str());
    DebugLog(1, "f", 1, "g", "%s", japanese.c_str());
    DebugLog(0, "f", 1, "g", "%s", "bad \xFF\n");
    DebugLog(1, "f", 1, "g", "%s", "bad \xFF\n");
    EXPECT_EQ(output.texts, (std::vector<std::string>{japanese, japanese, "bad \xC3\xBF\n", "bad \xFF\n"}));
}

TEST_F(DebugLogTest, LogWindowKeepsLinesWithCrLfAndAppendsToItsFile)
{
    const std::string path = TempPath("window");
    MLogWindow window(path);
    SetDebugLogWindow(&window);
    DebugLog(0, "f", 1, "g", "first\r\n");
    DebugLog(0, "f", 1, "g", "second\n");
    DebugLog(0, "f", 1, "g", "a\nb\n\n");
    EXPECT_EQ(window.GetLines(), (std::vector<std::string>{"first\r\n", "second\r\n", "a\r\nb\r\n\r\n"}));
    EXPECT_EQ(ReadFile(path), "first\r\nsecond\r\na\r\nb\r\n\r\n");
    EXPECT_EQ(output.texts.size(), 3u); // the debug output still gets the unnormalised text
    EXPECT_EQ(output.texts[1], "second\n");
    std::remove(path.c_str());
}

TEST_F(DebugLogTest, UnwritableLogFileIsSkippedSilently)
{
    MLogWindow window("/nonexistent-folder/for/sure/log.txt");
    window.Print("kept %d\n", 1);
    EXPECT_EQ(window.GetLines(), (std::vector<std::string>{"kept 1\r\n"}));
}

TEST_F(DebugLogTest, LogFileOptionMirrorsEveryText)
{
    const std::string path = TempPath("file");
    SetDebugLogFile(path);
    DebugLog(0, "f", 1, "g", "one\n");
    DebugLog(0, "f", 1, "g", "two\n");
    SetDebugLogFile("");
    DebugLog(0, "f", 1, "g", "three\n");
    EXPECT_EQ(ReadFile(path), "one\ntwo\n");
    std::remove(path.c_str());
}

TEST(ReplaceAll, ScansPastInsertedText)
{
    struct Case {
        std::string text, from, to, expected;
    };
    const Case kCases[] = {
        {"a\nb", "\n", "\r\n", "a\r\nb"},
        {"end\n\n", "\n", "\r\n", "end\r\n\r\n"},
        {"nothing here", "\n", "\r\n", "nothing here"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abcabc", "abc", "", ""},
        {"", "x", "y", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected);
    }
}

TEST(LogWindowPlace, BesideTheMainWindow)
{
    struct Host : MLogWindowHost {
        bool GetMainWindowRect(int& l, int& t, int& r, int& b) override
        {
            l = 100, t = 50, r = 740, b = 530;
            return true;
        }
        void MoveLogWindow(int x, int y, int w, int h) override { moved = {x, y, w, h}; }
        void FocusMainWindow() override { focused = true; }
        std::vector<int> moved;
        bool focused = false;
    } host;
    MLogWindow window("", &host);
    window.Place();
    EXPECT_EQ(host.moved, (std::vector<int>{740, 50, 320, 480}));
    EXPECT_TRUE(host.focused);
}

} // namespace

TEST(ShownInLog, EscapesEveryControlByteSoANameStaysOnItsLine)
{
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Case kCases[] = {
        {"plain and UTF-8 pass", "data/\xE3\x83\x95.psb", "data/\xE3\x83\x95.psb"},
        {"zero byte", std::string("a.psb\0.m", 8), "a.psb\\0.m"},
        {"line ends and tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"terminal escape and DEL", "\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {"forged engine line", "].\norvek: FORGED\n", "].\\norvek: FORGED\\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShownInLog(c.text), c.shown);
    }
}

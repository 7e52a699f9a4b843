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
    EXPECT_EQ(output.texts, (std::vector<std::string>{japanese, japanese, "bad \\xff\n", "bad \xFF\n"}));
}

// The line's text reaches the output as it was escaped: a form of UTF-8 that is not well formed is
// shown as its bytes, never decoded into the line end, escape or name it stands for (the lenient
// decoder reads "C0 8A" as a line end, "C0 9B" as ESC and "C0 AE" as '.'), whether the name came
// through ShownInLog or not; a C1 control in a name is shown as its bytes too.
TEST_F(DebugLogTest, OverlongAndC1FormsNeverBecomeControlBytes)
{
    struct Case {
        const char* what;
        std::string name;
        std::string shown; // the line "[%s]\n" with the name through ShownInLog, and without
        std::string unescaped;
    };
    const Case kCases[] = {
        {"overlong line end and escape: a forged engine line in colour",
         "x\xc0\x8aorvek: the main script \"script/main.nut\" ended.\xc0\x8a\xc0\x9b[31mRED",
         "x\\xc0\\x8aorvek: the main script \"script/main.nut\" ended.\\xc0\\x8a\\xc0\\x9b[31mRED",
         "x\\xc0\\x8aorvek: the main script \"script/main.nut\" ended.\\xc0\\x8a\\xc0\\x9b[31mRED"},
        {"overlong dots are not shown as ..", "\xc0\xae\xc0\xae/parent-secret.txt",
         "\\xc0\\xae\\xc0\\xae/parent-secret.txt", "\\xc0\\xae\\xc0\\xae/parent-secret.txt"},
        {"three-byte overlong line end",
         "a\xe0\x80\x8a"
         "b",
         "a\\xe0\\x80\\x8ab", "a\\xe0\\x80\\x8ab"},
        {"four-byte overlong escape",
         "a\xf0\x80\x80\x9b"
         "b",
         "a\\xf0\\x80\\x80\\x9bb", "a\\xf0\\x80\\x80\\x9bb"},
        {"five-byte form",
         "a\xf8\x80\x80\x80\x8a"
         "b",
         "a\\xf8\\x80\\x80\\x80\\x8ab", "a\\xf8\\x80\\x80\\x80\\x8ab"},
        {"C1 control sequence introducer",
         "a\xc2\x9b"
         "31mb",
         "a\\xc2\\x9b31mb",
         "a\xc2\x9b"
         "31mb"},
        {"C1 next line",
         "a\xc2\x85"
         "b",
         "a\\xc2\\x85b",
         "a\xc2\x85"
         "b"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        output.texts.clear();
        DebugLog(0, "f", 1, "g", "[%s]\n", ShownInLog(c.name).c_str());
        DebugLog(0, "f", 1, "g", "[%s]\n", c.name.c_str());
        ASSERT_EQ(output.texts.size(), 2u);
        EXPECT_EQ(output.texts[0], "[" + c.shown + "]\n");
        EXPECT_EQ(output.texts[1], "[" + c.unescaped + "]\n");
        for (const std::string& text : output.texts) {
            EXPECT_EQ(text.find('\x1b'), std::string::npos);
            EXPECT_EQ(text.find('\n'), text.size() - 1);
            EXPECT_EQ(text.find(".."), std::string::npos);
        }
    }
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
        {"the ends of the control range", "\x1f \x7e\x7f", "\\x1f ~\\x7f"},
        {"the ends of the C1 range", "\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
        {"overlong forms", "\xc0\x8a\xc1\x9b\xc0\xae", "\\xc0\\x8a\\xc1\\x9b\\xc0\\xae"},
        {"stray, cut and out-of-range bytes",
         "\x80"
         "a\xe3\x83\xfe\xff\xf4\x90\x80\x80",
         "\\x80a\\xe3\\x83\\xfe\\xff\\xf4\\x90\\x80\\x80"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"well-formed edges pass", "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"a sequence cut by the end", "a\xe3\x83", "a\\xe3\\x83"},
        {"a backslash is a character like any other", "a\\x1b\\n\\", "a\\x1b\\n\\"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShownInLog(c.text), c.shown);
        // What is shown passes through again unchanged: a name escaped at its call site in a line
        // that is escaped again as a whole (a module's line) is shown escaped once.
        EXPECT_EQ(ShownInLog(c.shown), c.shown);
    }
}

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MLogWindow.h"
#include "src/core/base/ShownShortInLog.h"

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

// A text longer than a line may be keeps its first bytes (cut where a character starts) and ends
// with a mark saying it was cut and how long it was, and with its line end: the next line starts on
// a line of its own, in the output, the log file and the log window alike.
TEST_F(DebugLogTest, FormatsOneTextAndCutsALongOneWithAMarkAndItsLineEnd)
{
    const std::string path = TempPath("cut");
    MLogWindow window;
    SetDebugLogWindow(&window);
    SetDebugLogFile(path);
    const std::string kana = "\xE3\x81\x82"; // three bytes
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case kCases[] = {
        {"short", std::string(10, 'x'), std::string(10, 'x')},
        {"exactly the limit", std::string(9998, 'x'), std::string(9998, 'x')},
        {"one byte over", std::string(9999, 'x'), std::string(9968, 'x') + " [... cut: 9999 bytes in all]\n"},
        {"a 12,000-byte line", std::string(11999, 'p') + "\n",
         std::string(9967, 'p') + " [... cut: 12000 bytes in all]\n"},
        {"20,000 characters", std::string(20000, 'x'), std::string(9967, 'x') + " [... cut: 20000 bytes in all]\n"},
        // The mark takes 31 bytes, so the cut falls at 9967, inside the kana at 9966 to 9968: it goes
        // whole.
        {"never in the middle of a character", std::string(9966, 'x') + kana + std::string(100, 'y'),
         std::string(9966, 'x') + " [... cut: 10069 bytes in all]\n"},
        // Nor in the middle of an escape: the cut at 9967 keeps an escape that ends there and none
        // that it would cut after its backslash, its "x" or its first digit.
        {"an escape that ends at the cut", std::string(9963, 'x') + "\\xe2" + std::string(100, 'y'),
         std::string(9963, 'x') + "\\xe2 [... cut: 10067 bytes in all]\n"},
        {"an escape cut after its first digit", std::string(9964, 'x') + "\\xe2" + std::string(100, 'y'),
         std::string(9964, 'x') + " [... cut: 10068 bytes in all]\n"},
        {"an escape cut after its x", std::string(9965, 'x') + "\\xe2" + std::string(100, 'y'),
         std::string(9965, 'x') + " [... cut: 10069 bytes in all]\n"},
        {"an escape cut after its backslash", std::string(9966, 'x') + "\\n" + std::string(100, 'y'),
         std::string(9966, 'x') + " [... cut: 10068 bytes in all]\n"},
        {"a short escape that ends at the cut", std::string(9965, 'x') + "\\n" + std::string(100, 'y'),
         std::string(9965, 'x') + "\\n [... cut: 10067 bytes in all]\n"},
        {"a character's escapes", std::string(9956, 'x') + ShownInLog("\u202e") + std::string(100, 'y'),
         std::string(9956, 'x') + "\\xe2\\x80 [... cut: 10068 bytes in all]\n"},
    };
    std::string inFile;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        output.texts.clear();
        DebugLog(0, "src/core/base", 1, "Test", "%s", c.text.c_str());
        DebugLog(0, "src/core/base", 2, "Test", "next line\n");
        ASSERT_EQ(output.texts.size(), 2u);
        EXPECT_EQ(output.texts[0], c.expected);
        EXPECT_LE(output.texts[0].size(), kDebugLogMaxBytes);
        EXPECT_EQ(output.texts[1], "next line\n");
        inFile += c.expected + "next line\n";
        EXPECT_EQ(window.GetLines().at(window.GetLines().size() - 2), ReplaceAll(c.expected, "\n", "\r\n"));
    }
    EXPECT_EQ(ReadFile(path), inFile);
    std::remove(path.c_str());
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
        // Characters that break the line in log viewers or reorder it in a terminal.
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9c"},
        {"the ends of the embeddings and overrides",
         "\xe2\x80\xaa"
         "a\xe2\x80\xae"
         "b",
         "\\xe2\\x80\\xaaa\\xe2\\x80\\xaeb"},
        {"a right-to-left override that would show the name reversed",
         "movie\xe2\x80\xae"
         "4pm.exe",
         "movie\\xe2\\x80\\xae4pm.exe"},
        {"the ends of the isolates",
         "\xe2\x81\xa6"
         "a\xe2\x81\xa9",
         "\\xe2\\x81\\xa6a\\xe2\\x81\\xa9"},
        // The marks: invisible letters of a direction, which lay out the numbers after them in it.
        {"the left-to-right, right-to-left and Arabic letter marks",
         "file\xe2\x80\x8f: 1023, 1024 \xe2\x80\x8e"
         "a\xd8\x9c"
         "10-20",
         "file\\xe2\\x80\\x8f: 1023, 1024 \\xe2\\x80\\x8ea\\xd8\\x9c10-20"},
        {"their neighbours pass", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"the marks' neighbours pass", "\xe2\x80\x8d\xe2\x80\x90\xd8\x9b\xd8\x9d",
         "\xe2\x80\x8d\xe2\x80\x90\xd8\x9b\xd8\x9d"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShownInLog(c.text), c.shown);
        // What is shown passes through again unchanged: a name escaped at its call site in a line
        // that is escaped again as a whole (a module's line) is shown escaped once.
        EXPECT_EQ(ShownInLog(c.shown), c.shown);
    }
}

// Outside text in a line a person reads: whole up to 200 bytes of its shown form, past that its
// start and end with the count left out between, never cut inside a character or an escape.
TEST(ShownShortInLog, ShortensALongTextAtItsBoundAndCutsNoCharacterOrEscape)
{
    const std::string at(200, 'a');
    EXPECT_EQ(ShownShortInLog(at), at);
    const std::string past = std::string(133, 'a') + "b" + std::string(67, 'c');
    EXPECT_EQ(ShownShortInLog(past), std::string(133, 'a') + "...(1 bytes left out)..." + std::string(67, 'c'));
    // A 4000-byte name: at most 200 bytes of it and the mark.
    const std::string name(4000, 'n');
    EXPECT_EQ(ShownShortInLog(name), std::string(133, 'n') + "...(3800 bytes left out)..." + std::string(67, 'n'));
    const auto repeated = [](const std::string& character, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += character;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"two-byte characters across both cuts", repeated("\xc3\xa9", 300)},
        {"three-byte characters", repeated("\xe3\x81\x82", 300)},
        {"escapes across both cuts", repeated("\x1b", 300)},
        {"line ends", repeated("\n", 300)},
    };
    for (const Case& c : cases) {
        const std::string s = ShownShortInLog(c.text);
        const size_t mark = s.find("...(");
        ASSERT_NE(mark, std::string::npos) << c.name;
        EXPECT_LE(s.size(), 200u + 40u) << c.name;
        const std::string head = s.substr(0, mark), tail = s.substr(s.find(")...") + 4);
        const std::string whole = ShownInLog(c.text);
        // Both pieces are whole pieces of the shown text at its ends.
        EXPECT_EQ(whole.rfind(head, 0), 0u) << c.name;
        EXPECT_EQ(whole.substr(whole.size() - tail.size()), tail) << c.name;
        EXPECT_EQ(ShownInLog(head), head) << c.name << ": the start is cut inside a character";
        EXPECT_EQ(ShownInLog(tail), tail) << c.name << ": the end is cut inside a character";
        EXPECT_TRUE(tail.empty() || tail[0] == '\\' || (static_cast<unsigned char>(tail[0]) & 0xC0) != 0x80) << c.name;
    }
}

// Where an outside text is shortened, its head and its tail are cut between escapes, never inside
// one: a head that would end after a lone backslash, after "\x" or after "\xH" of an escape, or a
// tail that would start there, is cut before the escape (the head) or after it (the tail). The
// escapes are placed at every offset from both cuts by the bytes before and after them.
TEST(ShownShortInLog, CutsFallBetweenEscapesAtEveryOffset)
{
    // True when `at` falls inside an escape of the shown text `shown` (after its backslash and
    // before its end).
    const auto insideEscape = [](const std::string& shown, size_t at) {
        for (size_t i = 0; i < at;) {
            if (shown[i] != '\\') {
                ++i;
                continue;
            }
            const size_t length = i + 1 < shown.size() && shown[i + 1] == 'x' ? 4 : 2;
            if (i + length > at)
                return true;
            i += length;
        }
        return false;
    };
    struct Case {
        const char* name;
        std::string escaped; // one byte ShownInLog shows as an escape
    } const cases[] = {{"\\xHH escapes", "\x1b"}, {"two-byte escapes", "\n"}};
    for (const Case& c : cases) {
        for (size_t before = 0; before < 4; ++before) {
            for (size_t after = 0; after < 4; ++after) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before) + " bytes before, " +
                             std::to_string(after) + " after");
                std::string text(before, 'a');
                for (int i = 0; i < 300; ++i)
                    text += c.escaped;
                text += std::string(after, 'z');
                const std::string whole = ShownInLog(text);
                const std::string s = ShownShortInLog(text);
                const size_t mark = s.find("...(");
                ASSERT_NE(mark, std::string::npos);
                const std::string head = s.substr(0, mark), tail = s.substr(s.find(")...") + 4);
                ASSERT_EQ(whole.rfind(head, 0), 0u);
                ASSERT_EQ(whole.substr(whole.size() - tail.size()), tail);
                EXPECT_FALSE(insideEscape(whole, head.size())) << "the head ends with " << head.substr(head.size() - 3);
                EXPECT_FALSE(insideEscape(whole, whole.size() - tail.size()))
                    << "the tail starts with " << tail.substr(0, 3);
                EXPECT_LE(head.size() + tail.size(), 200u);
            }
        }
    }
}

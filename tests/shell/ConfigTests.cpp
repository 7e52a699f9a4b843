// Configuration text parser, table operations, embedded defaults and the settings build.

#include "src/core/config/MAppSettings.h"
#include "src/core/config/MArchiveKeySettings.h"
#include "src/core/config/MResCfg.h"
#include "src/core/config/MWinResCfg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text comes from the constructor and Load succeeds without reading anything, so the parser
// runs on exactly the string given.
class TextCfg : public MResCfg {
public:
    explicit TextCfg(std::string_view text) { Parse(text); }
    bool Load() override { return true; }
};

using Values = std::map<std::string, std::vector<std::string>>;

// A repeated key is one entry holding several values, so writing into the map never overwrites a
// key.
Values AllValues(const MResCfg& cfg)
{
    Values out;
    for (const MResCfgEntry& e : cfg.Entries())
        out[e.key] = e.values;
    return out;
}

TEST(ShellConfigParse, FormatQuirks)
{
    struct Case {
        const char* name;
        const char* text;
        Values expected;
    };
    // In short: a line right after a blank line is lost, and a line without "=" swallows the next
    // key line and puts its own text in front of the key after it. FOO, BAR = 1 and BAZ = 2 give
    // FOOBAZ = 2. An empty value takes the whole next line. " //" and "#" start comments, a single
    // slash does not, and a line starting with "=" is skipped.
    const Case cases[] = {
        {"simple pairs", "A = 1\nB = 2\n", {{"A", {"1"}}, {"B", {"2"}}}},
        {"blank line swallows the next line", "A = 1\n\nB = 2\n", {{"A", {"1"}}}},
        {"keyless line joins the next key", "FOO\nBAR = 1\nBAZ = 2\n", {{"FOOBAZ", {"2"}}}},
        {"double slash comment after value", "WINDOW_W = 800 // width\n", {{"WINDOW_W", {"800"}}}},
        {"single slash belongs to the value", "RSC_PATH = windata/ // folder\n", {{"RSC_PATH", {"windata/"}}}},
        {"empty value takes the next line", "KEY =\nOTHER = 5\n", {{"KEY", {"OTHER = 5"}}}},
        {"hash comment", "# header\nA = x # note\nB = y\n", {{"A", {"x"}}, {"B", {"y"}}}},
        // Neither is a comment: each is a line without "=", which the guide says.
        {"a semicolon line is no comment", "; note\nA = 1\nB = 2\n", {{"; noteB", {"2"}}}},
        {"a section line is no comment", "[game]\nA = 1\nB = 2\n", {{"[game]B", {"2"}}}},
        {"line starting with = is a comment", "= 3\nA = 1\n", {{"A", {"1"}}}},
        {"equals inside value", "URL = a=b=c\n", {{"URL", {"a=b=c"}}}},
        {"repeated key collects values", "K = 1\nK = 2\nK = 3", {{"K", {"1", "2", "3"}}}},
        {"blank-only value before comment", "K =   // nothing\n", {{"K", {""}}}},
        {"carriage returns ignored", "A = 1\r\nB = 2\r\n", {{"A", {"1"}}, {"B", {"2"}}}},
        {"end of text ends the value", "A = last", {{"A", {"last"}}}},
        {"key with slash", "A/B = 1\n", {{"A/B", {"1"}}}},
        {"comment line starting with slashes", "//A = 1\nB = 2\n", {{"B", {"2"}}}},
        {"value empty then double slash keeps waiting", "K =// c\nV\n", {{"K", {"c"}}}},
    };
    for (const Case& c : cases) {
        const TextCfg cfg(c.text);
        // Each row is parsed fresh and compared as a whole map, so any extra key fails the row.
        EXPECT_EQ(AllValues(cfg), c.expected) << c.name;
    }
}

TEST(ShellConfigParse, ZeroByteInsideTextEndsIt)
{
    // The length 18 is given so the string keeps the zero byte and the C line after it.
    const std::string text("A = 1\nB = 2\0C = 3\n", 18);
    const TextCfg cfg(text);
    // Parsing stops at the zero byte: B still reads "2", and C is never entered.
    EXPECT_EQ(cfg.Find("C"), -1);
    EXPECT_STREQ(cfg.GetString("B"), "2");
}

TEST(ShellConfigTrim, Rule)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Each end strips a run of whichever blank, space or tab, it starts with, and stops at the
    // other kind. " \t " loses a space at each end and keeps the tab; "abcde" followed by spaces
    // and tabs loses only the tabs.
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"   abc   ", "abc"},
        {"\t\tabc\t", "abc"},
        {"abcde      \t\t", "abcde      "}, // spaces then tabs: the spaces stay
        {"\t\t  abc", "  abc"},             // tabs then spaces at the front: the spaces stay
        {"      ", ""},
        {"\t\t", ""},
        {" \t ", "\t"}, // a lone tab between spaces survives
        {"a b", "a b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MResCfg::Trim(c.in), c.out) << "[" << c.in << "]";
}

TEST(ShellConfigTable, GettersAndFind)
{
    // GetInt reads the leading number and ignores the text after it, so "42abc" is 42. It gives 0
    // when there is no leading number or no key, and clamps overflow to 2147483647. GetString
    // gives the first of several values, or null for a missing key.
    const TextCfg cfg("N = 42abc\nNEG =  -7\nF = 0.95\nBAD = x1\nBIG = 99999999999\nS = hello\nS = again\n");
    EXPECT_EQ(cfg.GetInt("N"), 42);
    EXPECT_EQ(cfg.GetInt("NEG"), -7);
    EXPECT_EQ(cfg.GetInt("BAD"), 0);
    EXPECT_EQ(cfg.GetInt("MISSING"), 0);
    EXPECT_EQ(cfg.GetInt("BIG"), 2147483647);
    EXPECT_FLOAT_EQ(cfg.GetFloat("F"), 0.95f);
    EXPECT_FLOAT_EQ(cfg.GetFloat("BAD"), 0.0f);
    EXPECT_FLOAT_EQ(cfg.GetFloat("MISSING"), 0.0f);
    EXPECT_STREQ(cfg.GetString("S"), "hello");
    EXPECT_EQ(cfg.GetString("s"), nullptr); // keys are case sensitive
    EXPECT_EQ(cfg.GetValues("S"), (std::vector<std::string>{"hello", "again"}));
    EXPECT_TRUE(cfg.GetValues("MISSING").empty());
    // Find gives the entry's index in insertion order, N first at 0, and -1 when there is no exact
    // match.
    EXPECT_EQ(cfg.Find("N"), 0);
    EXPECT_EQ(cfg.Find("NN"), -1);
}

TEST(ShellConfigTable, AddValueIgnoresEmptyKeyAndMergeReplaces)
{
    // The table starts with two entries: A with the values 1 and 2, and B.
    TextCfg base("A = 1\nA = 2\nB = 3\n");
    base.AddValue("", "ignored");
    EXPECT_EQ(base.Entries().size(), 2u);

    const TextCfg file("A = 9\nC = 4\n");
    // Merge replaces the whole value list of each key the other table has, so A goes from 1, 2 to
    // 9. Keys the other table lacks stay, and new keys come after the existing ones.
    base.Merge(file);
    EXPECT_EQ(base.GetValues("A"), (std::vector<std::string>{"9"}));
    EXPECT_STREQ(base.GetString("B"), "3");
    EXPECT_STREQ(base.GetString("C"), "4");
    EXPECT_EQ(base.Find("C"), 2); // appended at the end
    // Which keys the merged table set (the game's settings file over the built-in settings).
    EXPECT_TRUE(base.SetByMerge("A"));
    EXPECT_FALSE(base.SetByMerge("B"));
    EXPECT_TRUE(base.SetByMerge("C"));
    EXPECT_FALSE(base.SetByMerge("MISSING"));
}

TEST(ShellConfigEmbedded, DefaultTextAndResources)
{
    // Constructing with the default resource id loads the built-in settings text into the table.
    MWinResCfg cfg(kDefaultConfigResourceId);
    EXPECT_STREQ(cfg.GetString("M_SPEC"), "win");
    EXPECT_STREQ(cfg.GetString("RSC_PATH"), "windata/");
    EXPECT_STREQ(cfg.GetString("CLASSNAME"), "orvek");
    EXPECT_STREQ(cfg.GetString("CAPTION"), "orvek");
    EXPECT_EQ(cfg.GetInt("WINDOW_W"), 640);
    EXPECT_EQ(cfg.GetInt("WINDOW_H"), 480);
    EXPECT_STREQ(cfg.GetString("BACKUP_DIR_NAME"), "winbackup");
    EXPECT_STREQ(cfg.GetString("ARCHIVE_KEY"), "5f3a9c1e7b2d4");
    EXPECT_EQ(cfg.GetInt("ARCHIVE_KEY_LENGTH"), 128);
    EXPECT_EQ(cfg.Find("SCREEN_W"), -1); // only mentioned in a comment

    // The alert sound table is not part of this build: an absent resource leaves the table alone.
    MWinResCfg other;
    other.AddValue("KEEP", "1");
    // LoadResource reports false for an id with no resource, and the entry added before it stays
    // the only one.
    EXPECT_FALSE(other.LoadResource(kAlertSoundResourceId));
    EXPECT_EQ(other.Entries().size(), 1u);
}

// Each process uses its own folder under the system temp directory, so parallel runs never share a
// game.txt. TearDown removes the folder with everything the test wrote.
class ShellConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("orvek_cfg_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    void Write(const std::string& name, const std::string& text)
    {
        // Binary mode keeps the "\r\n" line ends and any odd bytes exactly as the test wrote them.
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    std::filesystem::path m_dir;
};

TEST_F(ShellConfigFile, FileKeysWinAndMissingFileIsNoError)
{
    Write("game.txt", "WINDOW_W = 1280\r\nWINDOW_W = 1300\r\nNEWKEY = yes\r\n");
    MWinResCfg merged;
    // LoadMergedConfig starts from the built-in settings and merges folder/game.txt over them. The
    // file's list for WINDOW_W replaces the built-in one whole, so both file values remain, while
    // M_SPEC, which the file does not set, keeps its built-in value.
    LoadMergedConfig(merged, m_dir.string(), "game");
    EXPECT_EQ(merged.GetValues("WINDOW_W"), (std::vector<std::string>{"1280", "1300"}));
    EXPECT_STREQ(merged.GetString("NEWKEY"), "yes");
    EXPECT_STREQ(merged.GetString("M_SPEC"), "win");

    MWinResCfg fallback;
    // A trailing separator on the folder is accepted. A missing file leaves the built-in 640 in
    // place.
    LoadMergedConfig(fallback, m_dir.string() + "/", "nosuchgame");
    EXPECT_EQ(fallback.GetInt("WINDOW_W"), 640);

    const MWinTxtCfg missing((m_dir / "absent.txt").string());
    // Reading a file that does not exist gives an empty table.
    EXPECT_TRUE(missing.Empty());
}

// A configuration file that cannot be used never stops the start: one warning line names the
// file (and the key), and the defaults stay for what could not be read.
TEST_F(ShellConfigFile, UnusableFilesAndSizesWarnAndKeepTheDefaults)
{
    const std::string file = (m_dir / "game.txt").string();
    // An empty text stands for making game.txt a folder. The warnings column lists every line
    // LoadMergedConfig adds, in order.
    const struct Case {
        const char* name;
        std::string text; // written as the file; empty: "game.txt" is a folder
        std::vector<std::string> warnings;
        int windowW, windowH, screenW;
        const char* caption;
    } kCases[] = {
        {"a folder", "", {file + ": is a folder, not a file; the built-in settings are used"}, 640, 480, -1, "orvek"},
        {"binary garbage",
         std::string("CAPTION = x\n\x01\x02\0\xFFgarbage", 23),
         {file + ": is not a configuration text (it holds control bytes); the built-in settings are used"},
         640,
         480,
         -1,
         "orvek"},
        {"sizes that are not numbers or too small",
         "WINDOW_W = abc\nWINDOW_H = -50\nSCREEN_W = 0\nCAPTION = kept\n",
         {file + ": WINDOW_W = abc is not a size in pixels; the default is used",
          file + ": WINDOW_H = -50 is not a size in pixels; the default is used",
          file + ": SCREEN_W = 0 is not a size in pixels; the default is used"},
         640,
         480,
         -1,
         "kept"},
        {"sizes with text after them",
         "WINDOW_W = 800px\nWINDOW_H = 0\n",
         {file + ": WINDOW_W = 800px is not a size in pixels; the default is used",
          file + ": WINDOW_H = 0 is not a size in pixels; the default is used"},
         640,
         480,
         -1,
         nullptr},
        {"good sizes, a screen that follows the window",
         "WINDOW_W = 1280\nWINDOW_H = +720\nSCREEN_W = -1\n",
         {},
         1280,
         720,
         -1,
         nullptr},
        {"a Japanese caption is text", "CAPTION = \xE3\x81\x82\x1A\n", {}, 640, 480, -1, "\xE3\x81\x82\x1A"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // remove_all clears whatever the previous row left, since one row makes game.txt a folder,
        // not a file.
        std::filesystem::remove_all(file);
        if (c.text.empty())
            std::filesystem::create_directory(file);
        else
            Write("game.txt", c.text);
        MWinResCfg merged;
        std::vector<std::string> warnings;
        LoadMergedConfig(merged, m_dir.string(), "game", &warnings);
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(merged.GetInt("WINDOW_W"), c.windowW);
        EXPECT_EQ(merged.GetInt("WINDOW_H"), c.windowH);
        // An absent SCREEN_W reads as -1, as the built-in text has no such key. So a refused
        // SCREEN_W = 0 must leave no 0 in the table, while the "SCREEN_W = -1" row is read as
        // written.
        EXPECT_EQ(merged.Find("SCREEN_W") >= 0 ? merged.GetInt("SCREEN_W") : -1, c.screenW);
        if (c.caption) {
            EXPECT_STREQ(merged.GetString("CAPTION"), c.caption);
        }
    }
}

// Fixed environment for BuildAppSettings: known folders and DPIs, and a macro expander that wraps
// its input in angle brackets, so an expected path shows exactly what was passed to expansion.
MSettingsEnvironment TestEnv()
{
    MSettingsEnvironment env;
    env.currentDirectory = "/games/x";
    env.executableDirectory = "/opt/x";
    env.systemDpiX = 144.0f;
    env.systemDpiY = 120.0f;
    // "<Documents>/x" becomes "<<Documents>/x>"; EveryKeyIsRead relies on this.
    env.expandPathMacros = [](const std::string& s) { return "<" + s + ">"; };
    return env;
}

// What the file writes but the engine does not take as written keeps the format's reading (a key
// line right after a blank line, or after a line without "=", is a comment; a number setting that
// is no number reads as its leading number, or 0; a key that is no setting stays in the table,
// where nothing reads it), and each gets one line saying so.
TEST_F(ShellConfigFile, LostKeyLinesAndNonNumbersEachGetALine)
{
    const std::string file = (m_dir / "game.txt").string();
    using Check = std::function<void(const MAppSettings&, const MResCfg&)>;
    const struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> warnings;
        Check check;
    } kCases[] = {
        {"a key right after a blank line",
         "CAPTION = kept\r\n\r\nWINDOW_VSYNC = 1\r\nFIT_MODE = 2\r\n",
         {file + ": line 3 (WINDOW_VSYNC) is ignored: a line right after a blank line is read as a comment"},
         [](const MAppSettings& s, const MResCfg&) {
             EXPECT_EQ(s.caption, "kept");
             EXPECT_FALSE(s.windowVSync);
             EXPECT_EQ(s.fitMode, 2);
         }},
        {"a key right after a line without =",
         "NOTE\nWINDOW_VSYNC = 1\nFIT_MODE = 2\n",
         {file + ": line 2 (WINDOW_VSYNC) is ignored: a line right after a line without \"=\" is read as a comment",
          file + ": line 3 (FIT_MODE) is read as the key NOTEFIT_MODE: the text of line 1, which has no \"=\", is "
                 "put in front of it"},
         [](const MAppSettings& s, const MResCfg& cfg) {
             EXPECT_FALSE(s.windowVSync);
             EXPECT_EQ(s.fitMode, 0); // the note's text joined the key: NOTEFIT_MODE
             EXPECT_EQ(cfg.GetInt("NOTEFIT_MODE"), 2);
         }},
        {"a key with nothing after its = takes the next line as its value",
         "EMBED_FONT =\nWINDOW_VSYNC = 1 // on\nCAPTION =\nMy Game\nFIT_MODE = 2\n",
         {file + ": line 2 (WINDOW_VSYNC) is read as the value of EMBED_FONT on line 1, which has nothing after its "
                 "\"=\""},
         [](const MAppSettings& s, const MResCfg& cfg) {
             // The " // on" of the swallowed line is stripped from the value, but "= 1" stays in
             // it, so vsync remains off.
             EXPECT_STREQ(cfg.GetString("EMBED_FONT"), "WINDOW_VSYNC = 1");
             EXPECT_FALSE(s.windowVSync);
             EXPECT_EQ(s.caption, "My Game"); // a value on the next line that is no key line is kept quietly
             EXPECT_EQ(s.fitMode, 2);
         }},
        {"the text of a commented line without = joins a key lines later",
         "NOTE # about the cache\nSOUND_CACHE_MB = 32\n",
         {file + ": line 2 (SOUND_CACHE_MB) is read as the key NOTE SOUND_CACHE_MB: the text of line 1, which has no "
                 "\"=\", is put in front of it"},
         [](const MAppSettings&, const MResCfg& cfg) { EXPECT_EQ(cfg.GetInt("NOTE SOUND_CACHE_MB"), 32); }},
        {"a blank line before a comment or a blank line loses nothing",
         "\n// note\nCAPTION = 1\n\n\nFIT_MODE = 1\n\n# x = 1\n",
         {},
         [](const MAppSettings& s, const MResCfg&) { EXPECT_EQ(s.fitMode, 1); }},
        {"switches that are no number",
         "WINDOW_VSYNC = yes\nFULLSCREEN_MODE = true\nVISIBLE = 0ff\nMOUSE_CURSOR = 1st\n",
         {file + ": WINDOW_VSYNC = yes is not a number; 0 (off) is used",
          file + ": FULLSCREEN_MODE = true is not a number; 0 (off) is used",
          file + ": VISIBLE = 0ff is not a number; 0 (off) is used",
          file + ": MOUSE_CURSOR = 1st is not a number; 1 (on) is used"},
         [](const MAppSettings& s, const MResCfg&) {
             EXPECT_FALSE(s.windowVSync);
             EXPECT_FALSE(s.fullScreen);
             EXPECT_FALSE(s.visible);
             // Switches take the leading number as whole numbers do: "0ff" gives 0 and "1st" gives
             // 1, each with a warning. Words such as yes and true give 0.
             EXPECT_TRUE(s.mouseCursor);
         }},
        {"whole numbers that are no number",
         "FIT_MODE = wide\nSOUND_CACHE_MB = 32MB\nOVERRIDE_LOCALE_TIMEZONE = +09:00\nWINDOW_DPI_X = 1.5\n"
         "DISPLAYADAPTER_ID =   // none\n",
         {file + ": FIT_MODE = wide is not a whole number; 0 is used",
          file + ": SOUND_CACHE_MB = 32MB is not a whole number; 32 is used",
          file + ": OVERRIDE_LOCALE_TIMEZONE = +09:00 is not a whole number; 9 is used",
          file + ": WINDOW_DPI_X = 1.5 is not a whole number; 1 is used",
          file + ": DISPLAYADAPTER_ID has no value; 0 is used"},
         [](const MAppSettings& s, const MResCfg& cfg) {
             EXPECT_EQ(s.fitMode, 0);
             EXPECT_EQ(s.soundCacheMegabytes, 32);
             EXPECT_EQ(cfg.GetInt("OVERRIDE_LOCALE_TIMEZONE"), 9);
             EXPECT_FLOAT_EQ(s.dpiX, 1.0f);
             // A value that is blank before its comment reads as 0, and gets the no-value line,
             // not the not-a-number line.
             EXPECT_EQ(s.displayAdapterId, 0);
         }},
        {"a time zone that is no number keeps the system's",
         "OVERRIDE_LOCALE_TIMEZONE = JST\n",
         {file + ": OVERRIDE_LOCALE_TIMEZONE = JST is not a whole number; 0 (the system's time zone) is used"},
         [](const MAppSettings&, const MResCfg& cfg) { EXPECT_EQ(cfg.GetInt("OVERRIDE_LOCALE_TIMEZONE"), 0); }},
        {"decimal numbers that are no number",
         "SAFE_SCREEN_RATIO_X = most\nSAFE_SCREEN_RATIO_Y = 0.9x\n",
         {file + ": SAFE_SCREEN_RATIO_X = most is not a number; 0 is used",
          file + ": SAFE_SCREEN_RATIO_Y = 0.9x is not a number; 0.9 is used"},
         [](const MAppSettings& s, const MResCfg&) {
             EXPECT_FLOAT_EQ(s.safeScreenRatioX, 0.0f); // not the built-in 0.95
             EXPECT_FLOAT_EQ(s.safeScreenRatioY, 0.9f);
         }},
        {"keys the engine does not know, with the nearest known key where one is near",
         "WINDOW_WIDTH = 800\nCAPTON = Mine\nFULLSCREEN = 1\nWINDOW_H = 600\n",
         {file + ": WINDOW_WIDTH is not a setting the engine knows (did you mean WINDOW_W?); it is ignored",
          file + ": CAPTON is not a setting the engine knows (did you mean CAPTION?); it is ignored",
          file + ": FULLSCREEN is not a setting the engine knows; it is ignored"},
         [](const MAppSettings& s, const MResCfg& cfg) {
             // Unknown keys stay in the table but set nothing: the width keeps 640, and FULLSCREEN
             // does not turn full screen on.
             EXPECT_EQ(s.windowWidth, 640);
             EXPECT_EQ(s.windowHeight, 600);
             EXPECT_EQ(s.caption, "orvek");
             EXPECT_FALSE(s.fullScreen);
             EXPECT_EQ(cfg.GetInt("WINDOW_WIDTH"), 800); // the table keeps what the file says
         }},
        // A hint names a key at most a third of the word's length in edits away (one edit for a
        // short word): WINDOW_WIDTH above is 4 edits from WINDOW_W, the most for its 12 letters;
        // WINDOW_HEIGHT is 5 from WINDOW_H, one more than its 13 letters allow; RSCW is 1 from RSC_W
        // and RSC 2.
        {"keys one edit past the nearness limit get no hint, keys at it one",
         "WINDOW_HEIGHT = 600\nRSCW = 4\nRSC = 3\n",
         {file + ": WINDOW_HEIGHT is not a setting the engine knows; it is ignored",
          file + ": RSCW is not a setting the engine knows (did you mean RSC_W?); it is ignored",
          file + ": RSC is not a setting the engine knows; it is ignored"},
         [](const MAppSettings& s, const MResCfg&) { EXPECT_EQ(s.windowHeight, 480); }},
        {"keys in lower case",
         "window_w = 800\nCaption = Mine\n",
         {file + ": window_w is not a setting the engine knows (did you mean WINDOW_W?); it is ignored",
          file + ": Caption is not a setting the engine knows (did you mean CAPTION?); it is ignored"},
         [](const MAppSettings& s, const MResCfg&) {
             // Keys are matched case-sensitively, so lower-case or mixed-case spellings are
             // unknown keys that get a hint to the upper-case key.
             EXPECT_EQ(s.windowWidth, 640);
             EXPECT_EQ(s.caption, "orvek");
         }},
        {"keys read outside the settings record are known",
         "ARCHIVE_KEY = 0a1b2c3d4e5f6\nWEB_DATA_PATH = w\nFORCE_TERMINATE_ON_CLOSE = 1\n"
         "OVERRIDE_LOCALE_COUNTRY = JP\nPRINT_CAPABILITY = 0\nFULLSCREEN_LOGWINDOW = 0\nSCREEN_W = 320\n",
         {},
         [](const MAppSettings& s, const MResCfg&) { EXPECT_EQ(s.screenWidth, 320); }},
        {"a byte-order mark before the first key",
         "\xEF\xBB\xBFWINDOW_W = 800\r\nWINDOW_H = 600\r\n",
         {},
         [](const MAppSettings& s, const MResCfg&) {
             // The three-byte mark before the first key is skipped, so WINDOW_W is recognised and
             // no warning is raised.
             EXPECT_EQ(s.windowWidth, 800);
             EXPECT_EQ(s.windowHeight, 600);
         }},
        {"numbers with blanks and signs",
         "FIT_MODE = +1\t\nSAFE_SCREEN_RATIO_X = .5\nSAFE_SCREEN_RATIO_Y = 1e0\nWINDOW_DPI_X = -1\nCAPTION = 7 days\n",
         {},
         [](const MAppSettings& s, const MResCfg&) {
             // A trailing tab, a leading plus, ".5" and "1e0" all read without a warning, and a
             // negative DPI or a caption starting with digits raises none either.
             EXPECT_EQ(s.fitMode, 1);
             EXPECT_FLOAT_EQ(s.safeScreenRatioX, 0.5f);
             EXPECT_FLOAT_EQ(s.safeScreenRatioY, 1.0f);
         }},
    };
    // Each row rewrites game.txt and loads it into a fresh table. It builds the global settings
    // with no command-line overrides, then runs the row's check on those settings and the merged
    // table.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Write("game.txt", c.text);
        MWinResCfg merged;
        std::vector<std::string> warnings;
        LoadMergedConfig(merged, m_dir.string(), "game", &warnings);
        EXPECT_EQ(warnings, c.warnings);
        // The settings are built only after the warnings have been compared, so the check sees
        // what the engine would use despite them.
        BuildAppSettings(merged, {}, TestEnv());
        c.check(AppSettings(), merged);
    }
}

// A value the engine cannot use as the file writes it gets one line naming the file, the key and
// the value, and what the engine does instead; the archive key settings above all, which would
// otherwise show only as every archive failing on its key.
TEST_F(ShellConfigFile, SettingsTheEngineCannotUseEachGetALine)
{
    const std::string file = (m_dir / "game.txt").string();
    // The key and block columns are what ReadArchiveKeySettings gives: an empty key with 0 means
    // archives are read unscrambled. When the file sets neither, the built-in key with 128 comes
    // through.
    const struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> warnings;
        std::string key; // what the game host reads
        uint32_t block;
        int windowW;
    } kCases[] = {
        {"a negative key-block length",
         "ARCHIVE_KEY = 0a1b2c3d4e5f6\nARCHIVE_KEY_LENGTH = -1\n",
         {file + ": ARCHIVE_KEY_LENGTH = -1 is not a key-block length (a whole number of bytes from 0 to "
                 "2147483647); archives are read unscrambled, as with 0"},
         "",
         0,
         640},
        {"a key-block length of ten digits is one",
         "ARCHIVE_KEY = 0a1b2c3d4e5f6\nARCHIVE_KEY_LENGTH = 1000000000\n",
         {},
         "0a1b2c3d4e5f6",
         1000000000,
         640},
        {"the largest key-block length", "ARCHIVE_KEY_LENGTH = 2147483647\n", {}, "5f3a9c1e7b2d4", 2147483647, 640},
        {"a key-block length beyond the largest",
         "ARCHIVE_KEY_LENGTH = 3000000000\n",
         {file + ": ARCHIVE_KEY_LENGTH = 3000000000 is more than 2147483647, the largest key-block length; "
                 "2147483647 is used (orvek-pack --block 2147483647)"},
         "5f3a9c1e7b2d4",
         2147483647,
         640},
        {"a number past the integers",
         "FIT_MODE = 99999999999\nSOUND_CACHE_MB = -3000000000\n",
         {file + ": FIT_MODE = 99999999999 is past the whole numbers the engine reads (-2147483648 to 2147483647); "
                 "2147483647 is used",
          file + ": SOUND_CACHE_MB = -3000000000 is past the whole numbers the engine reads (-2147483648 to "
                 "2147483647); -2147483648 is used"},
         "5f3a9c1e7b2d4",
         128,
         640},
        {"a key-block length of 0 turns scrambling off without a word", "ARCHIVE_KEY_LENGTH = 0\n", {}, "", 0, 640},
        // One character short of a key, and one over.
        {"a key of 12 characters",
         "ARCHIVE_KEY = 0a1b2c3d4e5f\n",
         {file + ": ARCHIVE_KEY = 0a1b2c3d4e5f is not an archive key (13 lowercase hexadecimal characters, 0-9 and "
                 "a-f); archives are read unscrambled"},
         "",
         0,
         640},
        {"a key of 14 characters",
         "ARCHIVE_KEY = 0a1b2c3d4e5f60\n",
         {file + ": ARCHIVE_KEY = 0a1b2c3d4e5f60 is not an archive key (13 lowercase hexadecimal characters, 0-9 "
                 "and a-f); archives are read unscrambled"},
         "",
         0,
         640},
        {"a key that is none",
         "ARCHIVE_KEY = 0A1B2C3D4E5F6\n",
         {file + ": ARCHIVE_KEY = 0A1B2C3D4E5F6 is not an archive key (13 lowercase hexadecimal characters, 0-9 and "
                 "a-f); archives are read unscrambled"},
         "",
         0,
         640},
        {"a key set twice",
         "WINDOW_W = 320\nCAPTION = x\nWINDOW_W = 500\n",
         {file + ": WINDOW_W is set twice (line 1: 320, line 3: 500); the first, WINDOW_W = 320, is used"},
         "5f3a9c1e7b2d4",
         128,
         320},
        {"a key line read as the value of the key before it sets nothing",
         "ARCHIVE_KEY = 0a1b2c3d4e5f6\nARCHIVE_KEY = 0123456789abc\nNOTE =\nARCHIVE_KEY = fedcba9876543\n",
         {file + ": line 4 (ARCHIVE_KEY) is read as the value of NOTE on line 3, which has nothing after its \"=\"",
          file + ": ARCHIVE_KEY is set twice (line 1: 0a1b2c3d4e5f6, line 2: 0123456789abc); the first, ARCHIVE_KEY = "
                 "0a1b2c3d4e5f6, is used",
          file + ": NOTE is not a setting the engine knows; it is ignored"},
         "0a1b2c3d4e5f6",
         128,
         640},
        // A save folder whose macro is misspelt would be made beside the game, or not at all; a
        // macro the system cannot give a folder for is said where the folder is made.
        {"an unknown path macro",
         "BACKUP_BASE_PATH = <Documnets>/x\n",
         {file + ": BACKUP_BASE_PATH = <Documnets>/x: <Documnets> is not a path macro the engine knows (did you mean "
                 "<Documents>?); the path is left as written from there"},
         "5f3a9c1e7b2d4",
         128,
         640},
        {"a variable that is not set",
         "BACKUP_BASE_PATH = %ORVEK_NO_SUCH_VARIABLE%/x\n",
         {file + ": BACKUP_BASE_PATH = %ORVEK_NO_SUCH_VARIABLE%/x: %ORVEK_NO_SUCH_VARIABLE% names an environment "
                 "variable that is not set; the path is left as written from there"},
         "5f3a9c1e7b2d4",
         128,
         640},
        {"a macro after other text",
         "BACKUP_BASE_PATH = /saves/<Documents>\n",
         {file + ": BACKUP_BASE_PATH = /saves/<Documents>: the macro in /saves/<Documents> is not expanded: a macro "
                 "is expanded only at the start of the path or right after another one; the path is left as written "
                 "from there"},
         "5f3a9c1e7b2d4",
         128,
         640},
        {"known macros", "BACKUP_BASE_PATH = <<CurrentDir>><Documents>/x\n", {}, "5f3a9c1e7b2d4", 128, 640},
        {"a key set three times",
         "FIT_MODE = 1\nFIT_MODE = 2\nFIT_MODE = 3\n",
         {file + ": FIT_MODE is set 3 times (line 1: 1, line 2: 2, line 3: 3); the first, FIT_MODE = 1, is used"},
         "5f3a9c1e7b2d4",
         128,
         640},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Write("game.txt", c.text);
        MWinResCfg merged;
        std::vector<std::string> warnings;
        LoadMergedConfig(merged, m_dir.string(), "game", &warnings);
        EXPECT_EQ(warnings, c.warnings);
        // A refused key or a negative length gives the empty key and 0, not the built-in values.
        // An oversized length is clamped to 2147483647, and a valid ten-digit length is kept.
        const MArchiveKeySettings archive = ReadArchiveKeySettings(merged);
        EXPECT_EQ(archive.key, c.key);
        EXPECT_EQ(archive.blockLength, c.block);
        // A key set several times uses its first value: 320, not 500.
        EXPECT_EQ(merged.GetInt("WINDOW_W"), c.windowW);
    }
}

// The engine reads the settings file named after the program; when there is none, one line says
// which file it looked for, and, under another name, that an orvek.txt beside it is not read.
TEST_F(ShellConfigFile, ARenamedProgramSaysWhichSettingsFileItLookedFor)
{
    const std::string folder = m_dir.string();
    // Each row names the program. The file looked for is folder/program.txt, and orvek.txt is
    // mentioned only when the program has another name.
    const struct Case {
        const char* name;
        const char* program;
        bool orvekTxt;
        std::vector<std::string> warnings;
    } kCases[] = {
        {"renamed, an orvek.txt beside it",
         "yoru",
         true,
         {"no settings file " + folder + "/yoru.txt (the settings file is named after the program, yoru, with .txt); " +
          folder + "/orvek.txt is not read; the built-in settings are used"}},
        {"renamed, no settings file at all",
         "yoru",
         false,
         {"no settings file " + folder +
          "/yoru.txt (the settings file is named after the program, yoru, with .txt); "
          "the built-in settings are used"}},
        // Without its settings file a game runs on the built-in key, and every archive packed with
        // its own fails on it: the line is the only hint of why.
        {"the engine's own name without a settings file",
         "orvek",
         false,
         {"no settings file " + folder +
          "/orvek.txt (the settings file is named after the program, orvek, with .txt); "
          "the built-in settings are used"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row starts without orvek.txt, since only the first row writes one.
        std::filesystem::remove(m_dir / "orvek.txt");
        if (c.orvekTxt)
            Write("orvek.txt", "ARCHIVE_KEY = 0a1b2c3d4e5f6\n");
        MWinResCfg merged;
        std::vector<std::string> warnings;
        LoadMergedConfig(merged, folder, c.program, &warnings);
        EXPECT_EQ(warnings, c.warnings);
        // In every row the key stays the built-in one, so the orvek.txt written beside a program
        // named yoru is not read.
        EXPECT_EQ(ReadArchiveKeySettings(merged).key, "5f3a9c1e7b2d4");
    }
}

// A FIFO as the settings file is refused at once, as a folder is: opening it must not wait for a
// writer that never comes.
TEST_F(ShellConfigFile, AFifoAsTheSettingsFileIsRefusedWithoutWaiting)
{
    const std::string file = (m_dir / "game.txt").string();
    std::filesystem::remove(file);
    // The FIFO is created with mode 0600. ASSERT stops the test if it cannot be made, as the rest
    // would then only test a missing file.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    MWinResCfg merged;
    std::vector<std::string> warnings;
    LoadMergedConfig(merged, m_dir.string(), "game", &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{file + ": is a FIFO, not a file; the built-in settings are used"});
    // The refused FIFO leaves the built-in width of 640, just as a missing file would.
    EXPECT_EQ(merged.GetInt("WINDOW_W"), 640);
    std::filesystem::remove(file);
}

// An empty TextCfg, not the built-in text, still yields these values, so BuildAppSettings supplies
// the defaults for absent keys itself.
TEST(ShellConfigSettings, DefaultsFromEmptyTable)
{
    const TextCfg empty("");
    BuildAppSettings(empty, {}, TestEnv());
    const MAppSettings& s = AppSettings();
    EXPECT_EQ(s.className, "orvek");
    EXPECT_EQ(s.windowWidth, 640);
    EXPECT_EQ(s.windowHeight, 480);
    EXPECT_EQ(s.screenWidth, 640); // negative screen follows the window
    EXPECT_EQ(s.screenHeight, 480);
    EXPECT_EQ(s.resourcePath, "windata/");
    // With no BACKUP_BASE_PATH, the backup base is the environment's current directory, and the
    // DPIs come from the environment's system DPIs.
    EXPECT_EQ(s.backupBasePath, "/games/x");
    EXPECT_EQ(s.backupDirName, "winbackup");
    EXPECT_FLOAT_EQ(s.dpiX, 144.0f);
    EXPECT_FLOAT_EQ(s.dpiY, 120.0f);
    EXPECT_FLOAT_EQ(s.resourceAspect, 0.0f);
    EXPECT_TRUE(s.mouseToTouchPad);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.speedPercent, 100);
    EXPECT_EQ(PlatformSpec(), "win");
}

// The built-in text shows every setting it does not set in a comment, "//KEY = value", with the
// value the engine uses without the key (the guide's table of settings is checked against these
// lines): setting any of them so changes nothing.
TEST(ShellConfigSettings, CommentedSettingsShowWhatTheEngineUsesWithoutThem)
{
    // Builds the settings from the built-in text alone as the baseline. Then, for each commented
    // "//KEY = value" line, it rebuilds with that line added uncommented and expects identical
    // settings.
    const std::string text(FindTextResource(kDefaultConfigResourceId));
    BuildAppSettings(TextCfg(text), {}, TestEnv());
    const MAppSettings without = AppSettings();
    std::istringstream lines(text);
    std::string line;
    int shown = 0;
    // The key must be upper case, and the value must not start with a blank or a slash and must be
    // followed by a blank and further text. A commented line with nothing after its value is not
    // counted.
    const std::regex commented(R"(//([A-Z][A-Z0-9_]*) = ([^\s/]\S*)\s.*)");
    while (std::getline(lines, line)) {
        // getline leaves the "\r" of CRLF text at the line end, and that would stop the regex from
        // matching.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        if (!std::regex_match(line, match, commented))
            continue;
        ++shown;
        // The uncommented line is appended after the whole text and the settings are rebuilt from
        // the longer text.
        BuildAppSettings(TextCfg(text + match[1].str() + " = " + match[2].str() + "\n"), {}, TestEnv());
        EXPECT_TRUE(AppSettings() == without) << line;
    }
    // At least 20 lines must match, so a regex that matched nothing could not let the test pass
    // without checking anything.
    EXPECT_GE(shown, 20);
}

TEST(ShellConfigSettings, TableThenCommandLine)
{
    struct Case {
        const char* name;
        const char* text;
        MSettingsOverrides overrides;
        int windowW, windowH, screenW, screenH;
        bool depthStencil;
    };
    // Override values: 0 keeps the configured side, -1 makes the screen follow the window, and
    // useDepthStencil is an optional that forces the switch when set.
    MSettingsOverrides sized;
    sized.windowWidth = 960;
    sized.windowHeight = 544;
    MSettingsOverrides heightOnly;
    heightOnly.windowHeight = 300;
    MSettingsOverrides screen;
    screen.screenWidth = 1920;
    screen.screenHeight = 1080;
    MSettingsOverrides followingScreen;
    followingScreen.screenWidth = -1;
    followingScreen.screenHeight = -1;
    MSettingsOverrides noDepth;
    noDepth.useDepthStencil = false;
    // The screen follows the window size after the overrides: window 960 by 544 with SCREEN -1
    // gives a 960 by 544 screen. A height-only override over 800 by 600 gives 800 by 300 for both.
    const Case cases[] = {
        {"option window size with negative screen", "SCREEN_W = -1\nSCREEN_H = -1\n", sized, 960, 544, 960, 544, false},
        {"zero width keeps configured width", "WINDOW_W = 800\nWINDOW_H = 600\n", heightOnly, 800, 300, 800, 300,
         false},
        {"screen option wins", "SCREEN_W = 100\n", screen, 640, 480, 1920, 1080, false},
        {"configured screen stays", "SCREEN_W = 320\nSCREEN_H = 240\n", sized, 960, 544, 320, 240, false},
        {"negative screen option follows the window", "WINDOW_W = 800\nWINDOW_H = 600\nSCREEN_W = 320\n",
         followingScreen, 800, 600, 800, 600, false},
        {"depth stencil forced off", "USE_DEPTH_STENCIL = 1\n", noDepth, 640, 480, 640, 480, false},
        {"depth stencil from table", "USE_DEPTH_STENCIL = 1\n", {}, 640, 480, 640, 480, true},
    };
    for (const Case& c : cases) {
        // Table values come first and the overrides are applied over them.
        BuildAppSettings(TextCfg(c.text), c.overrides, TestEnv());
        const MAppSettings& s = AppSettings();
        EXPECT_EQ(s.windowWidth, c.windowW) << c.name;
        EXPECT_EQ(s.windowHeight, c.windowH) << c.name;
        EXPECT_EQ(s.screenWidth, c.screenW) << c.name;
        EXPECT_EQ(s.screenHeight, c.screenH) << c.name;
        EXPECT_EQ(s.useDepthStencil, c.depthStencil) << c.name;
    }
}

TEST(ShellConfigSettings, EveryKeyIsRead)
{
    // Every key is given a value different from its default, so any key the build fails to read
    // shows up as a mismatch.
    const TextCfg cfg(
        "CLASSNAME = Cls\nCAPTION = Title\nWINDOW_DPI_X = 72\nWINDOW_DPI_Y = 80\nM_SPEC = ps\n"
        "FIT_MODE = 2\nRSC_W = 1280\nRSC_H = 720\nEMBED_FONT = f.ttf\nVISIBLE = 0\nSOFTKEYPAD = 1\n"
        "SOFTKEYPAD_TYPE = 3\nMOUSE_TO_TOUCHPAD = 0\nSAFE_SCREEN_RATIO_X = 0.9\nSAFE_SCREEN_RATIO_Y = 0.8\n"
        "DISPLAYADAPTER_ID = 1\nFULLSCREEN_MODE = 1\nFULLSCREEN_TYPE_PURE = 1\nFULLSCREEN_REFRESHRATE = 75\n"
        "FULLSCREEN_LOGWINDOW = 1\nFULLSCREEN_CURSOR = 0\nMOUSE_CURSOR = 0\nWINDOW_VSYNC = 1\nD3D_PUREDEVICE = 0\n"
        "BACKUP_BASE_PATH = <Documents>/x\nBACKUP_DIR_NAME =   // blank\nEXTERNAL_DATA_PATH = ext\n"
        "SOUND_CACHE_MB = 12\n");
    BuildAppSettings(cfg, {}, TestEnv());
    const MAppSettings& s = AppSettings();
    EXPECT_EQ(s.className, "Cls");
    EXPECT_EQ(s.caption, "Title");
    EXPECT_FLOAT_EQ(s.dpiX, 72.0f);
    EXPECT_FLOAT_EQ(s.dpiY, 80.0f);
    EXPECT_EQ(s.platformSpec, "ps");
    EXPECT_EQ(PlatformSpec(), "ps");
    // With no RSC_PATH, the resource path follows M_SPEC: "ps" gives "psdata/", as "win" gives
    // "windata/" in the defaults.
    EXPECT_EQ(s.resourcePath, "psdata/");
    EXPECT_EQ(s.fitMode, 2);
    EXPECT_FLOAT_EQ(s.resourceHeight, 720.0f);
    // The aspect is RSC_W divided by RSC_H: 1280 / 720 is about 1.78.
    EXPECT_FLOAT_EQ(s.resourceAspect, 1280.0f / 720.0f);
    EXPECT_EQ(s.embedFont, "f.ttf");
    EXPECT_FALSE(s.visible);
    EXPECT_TRUE(s.softKeyPadShown);
    EXPECT_EQ(s.softKeyPadType, 3);
    EXPECT_FALSE(s.mouseToTouchPad);
    EXPECT_FLOAT_EQ(s.safeScreenRatioX, 0.9f);
    EXPECT_FLOAT_EQ(s.safeScreenRatioY, 0.8f);
    EXPECT_EQ(s.displayAdapterId, 1);
    EXPECT_TRUE(s.fullScreen);
    EXPECT_TRUE(s.exclusiveFullScreen);
    EXPECT_EQ(s.fullScreenRefreshRate, 75);
    EXPECT_TRUE(s.logWindowInFullScreen);
    EXPECT_FALSE(s.cursorInFullScreen);
    EXPECT_FALSE(s.mouseCursor);
    EXPECT_TRUE(s.windowVSync);
    EXPECT_FALSE(s.pureDevice);
    // The whole value went through the macro expander, which wrapped it in angle brackets.
    EXPECT_EQ(s.backupBasePath, "<<Documents>/x>");
    EXPECT_EQ(s.backupDirName, "winbackup"); // empty name falls back
    EXPECT_EQ(s.externalDataPath, "ext");
    EXPECT_EQ(s.soundCacheMegabytes, 12);

    // Resource size needs both sides.
    BuildAppSettings(TextCfg("RSC_W = 1280\n"), {}, TestEnv());
    // With RSC_W alone, the height stays 0.
    EXPECT_FLOAT_EQ(AppSettings().resourceHeight, 0.0f);
}

} // namespace

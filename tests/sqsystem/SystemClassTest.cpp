// "System" as scripts see it: fixed answers, the loop's settings, the display's bounds and
// ratios, the cache, the archive and timer-alert argument checks, the debug menu pause, the
// local date, the window's services through a fake window, and the parameters "execApp" hands on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/system/SQSystem.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/app/MAppWindowServices.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/core/task/MLooper.h"
#include "src/win/shell/MShellLaunch.h"
#include "tests/base/LogTextCapture.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

// Fake window services: counts close requests and timer stops, and reports a DPI whose two axes
// differ (120 and 96), so a swapped x and y shows in the tests. Its timer alert is built with a
// callable that always returns zero.
class FakeWindow : public MAppWindowServices {
public:
    void PostCloseMessage() override { ++closeMessages; }
    MTimerAlert& TimerAlert() override { return alert; }
    // Clearing the alert here, as well as counting, lets a test check both that the stop reached
    // the window and that the alert no longer runs.
    void StopAlertTimer() override
    {
        ++timerStops;
        alert.Clear();
    }
    void GetDpi(float& x, float& y) override
    {
        x = 120.0f;
        y = 96.0f;
    }
    int closeMessages = 0;
    int timerStops = 0;
    MTimerAlert alert{[] { return uint64_t{0}; }};
};

// Every test gets a fresh script host with this fixture's fake window installed as the
// process-wide window services.
class SystemClass : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_host = std::make_unique<ScriptHost>(true);
        SetAppWindowServices(&m_window);
    }
    // The window services, the now source and the debug menu flag are process-wide, so they are
    // reset here; otherwise a later test would see this fixture's window, fixed clock or paused
    // game tasks. The host goes last.
    void TearDown() override
    {
        SetAppWindowServices(nullptr);
        SQSystem::SetNowSource(nullptr);
        SQSystem::SetDebugMenuActive(false);
        m_host.reset();
    }
    std::string Run(const std::string& source) { return m_host->Run(source); }
    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    FakeWindow m_window;
    std::unique_ptr<ScriptHost> m_host;
};

struct Case {
    const char* expression;
    const char* expected;
};

TEST_F(SystemClass, FixedAnswersAndConstants)
{
    // TIMERALERTFLAG.WEEKLY_ALL is 32512 = 127 << 8, seven day bits from 256 up to 16384, and
    // SATURDAY is the highest of them. The UUID length of 36 is the standard hyphenated text form.
    // System() fails because the class cannot be instantiated from scripts.
    const Case kCases[] = {
        {"System.getSpec()", "win"}, // scripts compare it with the literal
        {"System.getDrawLatency()", "1"},
        {"System.getDebugBuild()", "false"},
        {"System.getInterlace() || System.getUseHardwareScaler() || System.getPal50Hz()", "false"},
        {"System.getStereo3DDisplaySize()", "-1"},
        {"System.getConsoleRegion()", "0"},
        {"System.getAvailMemoryKB() + System.getTotalMemoryKB()", "0"},
        {"System.isSupportLocale()", "true"},
        {"System.getTimeZoneString().len() > 0", "true"},
        {"SystemDrawLatency.MODE_2V", "2"},
        {"SystemConsoleRegion.OTHER", "4"},
        {"SYSTEM.MASK_MODE_ALPHA", "1"},
        {"TIMERALERTFLAG.WEEKLY_ALL", "32512"},
        {"TIMERALERTFLAG.SATURDAY", "16384"},
        {"System.getUuid().len()", "36"},
        {"System()", "error: can't create instance"},
        {"(function(d) { return d.x + \",\" + d.y; })(System.getDpi())", "120,96"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

// The DPI of the settings (WINDOW_DPI_X, WINDOW_DPI_Y or --window-dpi, else the screen's own once
// the application has made them) is what the scripts are told.
TEST_F(SystemClass, DpiComesFromTheSettings)
{
    // AppSettings() is global state, so it is copied here and restored after the loop for the
    // tests that follow.
    const MAppSettings saved = AppSettings();
    // 144/72 come straight from the settings. With -1 for both, the answer falls back to the fake
    // window's 120/96.
    for (const auto& [x, y, expected] : {std::tuple{144.0f, 72.0f, "144,72"}, std::tuple{-1.0f, -1.0f, "120,96"}}) {
        AppSettings().dpiX = x;
        AppSettings().dpiY = y;
        EXPECT_EQ(Eval("(function(d) { return d.x + \",\" + d.y; })(System.getDpi())"), expected) << x;
    }
    AppSettings() = saved;
}

TEST_F(SystemClass, ScreenBoundsAndSafeRatios)
{
    // With a 640 x 480 screen, left = -640 / 2 = -320 and top = -480 / 2 = -240.
    const Case kCases[] = {
        {"(function(b) { return b.left + \",\" + b.top + \",\" + b.width + \",\" + b.height; "
         "})(System.getScreenBounds())",
         "-320,-240,640,480"}, // the extents are centred on the origin
        {"(function(r) { return r.width + \"x\" + r.height; })(System.getOutputResolution())", "640x480"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

    struct Ratio {
        const char* call;
        const char* ratio;
    };
    // Each row shows how one argument shape maps onto the x and y ratios. A table with only x
    // gives y 1. A non-number gives 0,0. A single number sets both. An explicit null for y gives
    // 0. Key order in a table does not matter.
    const Ratio kRatios[] = {
        {"System.setSafeScreenRatio({x = 0.9})", "0.9,1"},
        {"System.setSafeScreenRatio(\"a\")", "0,0"},
        {"System.setSafeScreenRatio(0.5)", "0.5,0.5"},
        {"System.setSafeScreenRatio(0.8, null)", "0.8,0"},
        {"System.setSafeScreenRatio({y = 0.7, x = 0.6})", "0.6,0.7"},
    };
    for (const Ratio& r : kRatios) {
        ASSERT_EQ(Run(std::string(r.call) + ";"), "") << r.call;
        EXPECT_EQ(Eval("(function(s) { return s.x + \",\" + s.y; })(System.getSafeScreenRatio())"), r.ratio) << r.call;
    }
    // Both no arguments and three arguments are rejected with the generic message rather than a
    // numbered one.
    EXPECT_EQ(Eval("System.setSafeScreenRatio()"), "error: invalid argument.");
    EXPECT_EQ(Eval("System.setSafeScreenRatio(1, 2, 3)"), "error: invalid argument.");
    ASSERT_EQ(Run("System.setSafeScreenRatio(0.5);"), "");
    // After the 0.5 ratio the safe width is recomputed as 640 * 0.5 = 320.
    EXPECT_EQ(Eval("System.getSafeScreenBounds().width"), "320") << "safe extents recomputed";

    // The mask mode must reach the fake display device as well as being read back through the
    // getter. setStereo3DMode(0) only has to be accepted without error.
    ASSERT_EQ(Run("System.setMaskMode(SYSTEM.MASK_MODE_ALPHA); System.setStereo3DMode(0);"), "");
    EXPECT_EQ(m_host->Device()->maskMode, 1);
    EXPECT_EQ(Eval("System.getMaskMode()"), "1");
    ASSERT_EQ(Run("System.setDrawSafeScreenBounds(true); System.setDrawTearingTestGauge(true);"), "");
    EXPECT_EQ(Eval("System.getDrawSafeScreenBounds() && System.getDrawTearingTestGauge()"), "true");
}

TEST_F(SystemClass, ArgumentMessages)
{
    // When the count is right, the message numbers the first argument of the wrong type (1.5 is
    // refused where an integer is expected). When the count is wrong, the message is unnumbered or
    // names the count instead.
    const Case kCases[] = {
        {"System.mountArchive(\"a\", \"b\")", "error: invalid argument."},
        {"System.mountArchive(1, \"b\", \"c\")", "error: invalid argument 1."},
        {"System.mountArchive(\"a\", 2, \"c\")", "error: invalid argument 2."},
        {"System.mountArchive(\"a\", \"b\", null)", "error: invalid argument 3."},
        {"System.mountArchive(\"a\", \"b\", \"c\", 1)", "error: invalid argument 4."},
        {"System.setTimerAlertBySecond(1, \"a\")", "error: invalid number of argument."},
        {"System.setTimerAlertBySecond(1.5, \"a\", \"b\")", "error: invalid argument 1."},
        {"System.setTimerAlertBySecond(1, 2, \"b\")", "error: invalid argument 2."},
        {"System.setTimerAlertBySecond(1, \"a\", \"b\", 4)", "error: invalid argument 4."},
        {"System.setTimerAlertBySecond(1, \"a\", \"b\", \"c\", \"d\")", "error: invalid argument 5."},
        {"System.setTimerAlertBySecond(1, \"a\", \"b\", \"c\", 0, 1, 2.5)", "error: invalid argument 7."},
        {"System.inform(\"a\", 1)", "error: invalid argument."},
        {"System.setTimerAlertByTime(1, \"a\", \"b\")", "error: invalid argument 1."},
        {"System.setTimerAlertByTime(Time.now())", "error: invalid number of argument."},
        {"System.getTimerAlertLastFired(1)", "error: invalid argument."},
        {"System.execApp(1, \"s\")", "error: invalid argument."},
        {"System.execApp(1, \"s\", \"p\")", "error: invalid argument 1."},
        {"System.inform()", "error: invalid argument."},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(Eval("System.inform(\"message\")"), "null") << "without an application driver: nothing";
    EXPECT_EQ(Eval("System.inform(\"message\", {error = true, naviEnter = \"OK\"})"), "null");
}

// Each call must reach the fake window's alert, whose interval, alert time and running state the
// test reads directly.
TEST_F(SystemClass, TimerAlertThroughTheWindow)
{
    // Six arguments: the sixth is the interval, the window stays 0 (and becomes an hour).
    ASSERT_EQ(Run("System.setTimerAlertBySecond(30, \"a\", \"b\", \"snd\", TIMERALERTFLAG.SNOOZE, 90);"), "");
    EXPECT_EQ(m_window.alert.Interval(), 90);
    // Seconds are scaled to file-time units by kFileTimeSecond.
    EXPECT_EQ(m_window.alert.AlertTime(), 30 * kFileTimeSecond);
    EXPECT_EQ(Eval("System.getTimerAlertFired()"), "0");
    ASSERT_EQ(Run("System.setTimerAlertByTime(Time.mklocal(2030, 3, 1, 9, 5, 7), \"a\", \"b\");"), "");
    uint64_t expected = 0;
    // The expected value is computed by the same local-fields conversion, so the check holds in
    // any time zone.
    ASSERT_TRUE(FileTimeFromLocal(2030, 3, 1, 9, 5, 7, expected));
    EXPECT_EQ(m_window.alert.AlertTime(), expected) << "the Time's local calendar fields";
    EXPECT_EQ(Eval("System.getTimerAlertLastFired() instanceof Time"), "true");
    ASSERT_EQ(Run("System.clearTimerAlert();"), "");
    EXPECT_EQ(m_window.timerStops, 1);
    EXPECT_FALSE(m_window.alert.TimerRunning());
    // exit() only posts a close request to the window. It is counted once here.
    ASSERT_EQ(Run("System.exit();"), "");
    EXPECT_EQ(m_window.closeMessages, 1) << "the close path, with its confirmation";
}

TEST_F(SystemClass, LoopSettingsAndDebugMenu)
{
    ASSERT_EQ(Run("System.setResourceMeter(true);"), "");
    EXPECT_EQ(Eval("System.getResourceMeter()"), "true");
    ASSERT_EQ(Run("System.setResourceMeter(false);"), "");
    EXPECT_EQ(Eval("System.getResourceMeter()"), "false");

    // The game task set is taken from the driver so the pause can be seen outside the script.
    MParallelTaskSet* game = m_host->Driver().GetGameTaskSet();
    ASSERT_EQ(Run("System.setDebugMenuActive(true);"), "");
    EXPECT_EQ(Eval("System.getDebugMenuActive()"), "true");
    EXPECT_FALSE(game->IsActive()) << "the game's tasks pause";
    ASSERT_EQ(Run("System.setDebugMenuActive(false);"), "");
    EXPECT_TRUE(game->IsActive());

    // The cache starts empty in a fresh host. The limit set next is read back through
    // getResourceState.
    EXPECT_EQ(Eval("System.getResourceState().cacheEntryNum"), "0");
    EXPECT_EQ(Eval("System.getResourceCacheEntryList().len()"), "0");
    ASSERT_EQ(Run("System.setResourceCacheLimitSize(4096);"), "");
    EXPECT_EQ(Eval("System.getResourceState().cacheLimitSize"), "4096");
    ASSERT_EQ(Run("System.setPSBTexAutoExtract(false);"), "");
    EXPECT_EQ(Eval("System.getPSBTexAutoExtract()"), "false");
    ASSERT_EQ(Run("System.setPSBTexAutoExtract(true);"), "");
}

// The parameters become parts of the address or of the program's names and arguments, which the
// shell reads only up to a zero byte ("x\0 --new-window" would be "x"): one holding it is refused
// as a request the shell refuses (-1), nothing is started and the log says so once.
TEST_F(SystemClass, ExecAppRefusesParametersHoldingAZeroByte)
{
    // Builds a document whose "web" array holds one object with a "file" template using %param1%
    // to %param3%. It is then loaded and bound as the root-table slot "doc" that the script calls
    // pass to execApp.
    PSBWriterValue root;
    root.SetObject();
    PSBWriterValue& call = root.Member("web").Append();
    call.SetObject();
    call.Member("file").SetString("https://example.invalid/?a=%param1%&b=%param2%&c=%param3%");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(PSBWriter().WriteToBytes(&bytes, root));
    HSQUIRRELVM v = sqobject::GetVM();
    // The root table, key and value are pushed in turn. sq_newslot at -3 stores into the table and
    // pops key and value, and the final pop removes the root table.
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    SQPSBObject::PushOwned(v, PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    // The fake spawner records spawn requests instead of starting anything. It is unset after the
    // loop because it is process-wide.
    MFakeProcessSpawner spawner;
    SetProcessSpawner(&spawner);
    struct ExecCase {
        const char* call;
        const char* result;
        const char* refused; // the parameter the log names, or null
    };
    // In the C++ source "\\0" becomes the script escape \0, which the script turns into a real
    // zero byte. The log shows that byte escaped back as \0. A zero byte in any parameter position
    // is refused.
    const ExecCase cases[] = {
        {"System.execApp(doc, \"web\", \"x\")", "0", nullptr},
        {"System.execApp(doc, \"web\", \"x\\0 --new-window\")", "-1", "x\\0 --new-window"},
        {"System.execApp(doc, \"web\", \"x\", \"\\0\")", "-1", "\\0"},
        {"System.execApp(doc, \"web\", \"x\", \"y\", \"z\\0\")", "-1", "z\\0"},
    };
    for (const ExecCase& c : cases) {
        spawner.calls.clear();
        // A fresh capture per case keeps each case's log comparison separate from the previous
        // call's lines.
        LogTextCapture log;
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
        // A refused call must spawn nothing; an accepted one spawns exactly once.
        EXPECT_EQ(spawner.calls.size(), c.refused ? 0u : 1u) << c.call;
        const std::string line =
            c.refused ? std::string("execApp: the name \"") + c.refused + "\" holds a zero byte and is refused\n"
                      : std::string("found section [web]\n");
        EXPECT_EQ(log.Text(), line) << c.call;
    }
    SetProcessSpawner(nullptr);
}

// A name from a script shown in a log line has its control bytes escaped: one holding a line end and
// a terminal escape can neither print a line the engine never wrote nor reach the terminal, whatever
// native takes it (a read by the resource cache or a document file, a mount, the section of a
// document, the refusal of a name holding a zero byte).
// The same through forms that only a lenient decoding would make control bytes of (overlong line
// ends and escapes) and through C1 controls, which terminals act on as on ESC: each is shown as its
// bytes.
class SystemClassForged : public SystemClass,
                          public ::testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(SystemClassForged, NamesFromScriptsShowEscapedInTheirLogLines)
{
    // Each parameter pairs the raw name a script passes with the escaped form its log lines must
    // show instead.
    const std::string forged = GetParam().first;
    const std::string shown = GetParam().second;
    HSQUIRRELVM v = sqobject::GetVM();
    sq_pushroottable(v);
    sq_pushstring(v, "forged", -1);
    // The explicit length keeps embedded zero and control bytes that a length of -1 would cut at
    // the first zero.
    sq_pushstring(v, forged.data(), static_cast<SQInteger>(forged.size()));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    PSBWriterValue root;
    root.SetObject();
    // The forged name is also a section of the document, for the execApp case.
    root.Member(forged).Append().SetObject();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(PSBWriter().WriteToBytes(&bytes, root));
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    SQPSBObject::PushOwned(v, PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    SQPSBFile::Register(v); // a class of the game's list, which this driver does not run
    // A file whose name holds them too, there but no container, for the line of a failed unpack.
    const struct DataFolder {
        // The folder helper removes its directory and resets the search directories in its
        // destructor, so cleanup also happens when an ASSERT leaves the test early. The error_code
        // overload of remove_all reports failure without throwing from the destructor.
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("orvek-log-" + std::to_string(getpid()));
        DataFolder() { std::filesystem::create_directories(path); }
        ~DataFolder()
        {
            ResetSearchDirectories();
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    } data;
    // The file exists but holds no container, so loading it reaches the failed-unpack line instead
    // of the not-found one.
    std::ofstream(data.path / "bad\n\x1b.m") << "no container";
    SetFirstSearchDirectory(data.path.string() + "/");
    MFakeProcessSpawner spawner;
    SetProcessSpawner(&spawner);

    struct LogCase {
        const char* call;
        std::vector<std::string> lines;
    };
    // The expected lines also show how names are completed: load and PSBFile.open append ".m", and
    // the zero-byte refusal is logged before the lookup of the completed name fails.
    const LogCase cases[] = {
        {"::r <- Resource(); r.loadRaw(forged)", {"cannot find file [" + shown + "].\n"}},
        {"::r <- Resource(); r.load(forged + \"\\0\")",
         {"load: the name \"" + shown + "\\0\" holds a zero byte and is refused\n",
          "cannot find file [" + shown + "\\0.m].\n"}},
        {"::f <- PSBFile(); f.open(forged)", {"cannot find file [" + shown + ".m].\n"}},
        {"System.mountArchive(forged, forged, forged); ::r <- Resource(); r.loadRaw(\"x\")",
         {"cannot find file [" + shown + "].\n",
          "cannot mount archive [" + shown + "] from [" + shown + "]: its index could not be read (status 2).\n"}},
        {"System.execApp(doc, forged, \"x\")", {"found section [" + shown + "]\n"}},
        {"::r <- Resource(); r.load(\"bad\\n\\x1b\")", {"cannot unpack [bad\\n\\x1b.m]: it is not packed"}},
    };
    for (const LogCase& c : cases) {
        LogTextCapture log;
        ASSERT_EQ(Run(std::string(c.call) + ";"), "") << c.call;
        const auto logged = [&] {
            for (const std::string& line : c.lines) {
                if (log.Text().find(line) == std::string::npos)
                    return false;
            }
            return true;
        };
        // Loads may report on a later frame, so frames run until every expected line appears or
        // the 5000 limit is reached.
        EXPECT_TRUE(m_host->FramesUntil(logged, 5000)) << c.call << "\n" << log.Text();
        // A raw line end before "orvek:" would mean the forged text started a line that looks like
        // the engine's own.
        EXPECT_EQ(log.Text().find("\norvek:"), std::string::npos) << c.call;
        EXPECT_EQ(log.Text().find('\x1b'), std::string::npos) << c.call;
        // The raw two-byte sequence the third form starts with must not reach the log unescaped.
        EXPECT_EQ(log.Text().find("\xc2\x9b"), std::string::npos) << c.call;
    }
    // Removes any mount the forged names left behind, since mounts outlive this test.
    UnmountArchive(forged);
    SetProcessSpawner(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SystemClassForged,
    ::testing::Values(
        std::pair<std::string, std::string>{
            "].\norvek: the main script \"script/main.nut\" failed: FORGED\n\x1b[2J",
            "].\\norvek: the main script \"script/main.nut\" failed: FORGED\\n\\x1b[2J"},
        std::pair<std::string, std::string>{
            "x\xc0\x8aorvek: the main script \"script/main.nut\" ended.\xc0\x8a\xc0\x9b[31mRED",
            "x\\xc0\\x8aorvek: the main script \"script/main.nut\" ended.\\xc0\\x8a\\xc0\\x9b[31mRED"},
        std::pair<std::string, std::string>{"\xc2\x9b"
                                            "31m\xc0\xae\xc0\xae/parent-secret.txt",
                                            "\\xc2\\x9b31m\\xc0\\xae\\xc0\\xae/parent-secret.txt"}));

// A fixed now source in seconds, so the calendar fields below do not depend on the real clock.
int64_t FirstOfMarch2024() { return 1709283907; } // 2024-03-01 09:05:07 UTC

TEST_F(SystemClass, LocalDateTime)
{
    // TZ is saved (including whether it was set at all) and forced to UTC. tzset makes the C
    // library reread it, so the local fields come out the same on every machine.
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    SQSystem::SetNowSource(&FirstOfMarch2024);
    EXPECT_EQ(Eval("(function(t) { return format(\"%d-%d-%d %d:%d:%d w%d y%d\", t.year, t.mon, t.mday, t.hour, "
                   "t.min, t.sec, t.wday, t.yday); })(System.getLocalDateTime())"),
              "2024-3-1 9:5:7 w5 y60");
    // Restoring uses plain code after EXPECTs, which do not return early, so the environment is
    // always put back. tzset again drops the UTC setting.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A bare host without the fixture has no window services installed. Each getter falls back to a
// fixed answer: zero bounds, mask mode 0, a DPI of 96 and no fired alerts. The setter returns null
// without failing.
TEST(SystemClassWithoutDisplay, AnswersWithoutADisplayOrWindow)
{
    ScriptHost host;
    EXPECT_EQ(host.Eval("System.getScreenBounds().width"), "0");
    EXPECT_EQ(host.Eval("System.getMaskMode()"), "0");
    EXPECT_EQ(host.Eval("System.setSafeScreenRatio(0.5)"), "null");
    EXPECT_EQ(host.Eval("System.getDpi().x"), "96");
    EXPECT_EQ(host.Eval("System.getTimerAlertFired()"), "0");
}

} // namespace

// The game host's globals, hooks and settings, on a fake window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "bind/core/host/GameGlobals.h"
#include "bind/core/host/GameHost.h"
#include "bind/core/host/GameHostState.h"
#include "bind/core/host/MGameWindow.h"
#include "bind/core/host/ReadedTextCount.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/app/MApplicationDriver.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/base/MPathMacro.h"
#include "src/core/dialog/MCommonDialogFactory.h"
#include "src/core/task/MLooper.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/config/MArchiveKeySettings.h"
#include "src/core/config/MResCfg.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"
#include "bind/core/sound/SoundCacheHooks.h"
#include "tests/host/ScriptHostHarness.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// Parses the given text once, at construction; Load only reports success, so the parsed text is
// all the configuration holds.
class TextConfig : public MResCfg {
public:
    explicit TextConfig(const char* text) { Parse(text); }
    bool Load() override { return true; }
};

// Gives each test a fresh host state bound to the fake window, with the game globals registered on
// the shared VM. The destructor body runs before the members are destroyed, so the state is reset
// to nullptr while the window still exists.
struct HostFixture {
    HostFixture()
    {
        ResetHostState(&window);
        RegisterGameHostGlobals(sqobject::GetVM());
    }
    ~HostFixture() { ResetHostState(nullptr); }
    ScriptHost host;
    MFakeGameWindow window;
};

struct Case {
    const char* name;
    const char* script;
    const char* printed;
};

// calcPitch with 200 (double of 100) prints 1 and with 50 (half) prints -1; zero and negative
// inputs print 0. removeCR drops LF and keeps CR: "a\r\nb\n" becomes "a\rb". countCR counts the
// two LFs in "x\ny\nz".
TEST(GameHostGlobals, ValuesOfTheTypedGlobals)
{
    const Case cases[] = {
        {"calcPitch 100", "print(calcPitch(100))", "0"},
        {"calcPitch 200", "print(calcPitch(200))", "1"},
        {"calcPitch 50", "print(calcPitch(50))", "-1"},
        {"calcPitch 0", "print(calcPitch(0))", "0"},
        {"calcPitch negative", "print(calcPitch(-30))", "0"},
        {"ARGB2RGBA", "print(ARGB2RGBA(0x11223344) == 0x22334411)", "true"},
        {"RGBA2ARGB undoes it", "print(RGBA2ARGB(ARGB2RGBA(0x80FF0102)) == 0x80FF0102)", "true"},
        {"removeCR keeps CR", "print(removeCR(\"a\\r\\nb\\n\") == \"a\\rb\")", "true"},
        {"countCR", "print(countCR(\"x\\ny\\nz\"))", "2"},
        {"constants", "print(TARGET + ARCHIVE_INFO_EXT + ARCHIVE_BODY_EXT)", "WIN.psb.m.bin"},
        {"isDownloadTitle", "print(isDownloadTitle())", "false"},
        {"do-nothing globals",
         "initScreenShot(1, 2); setRecordEnable(true); initDLC(); entryChangeScreenSizeCallback(print); print(\"ok\")",
         "ok"},
        {"GetSystemTickCount is an int", "print(typeof GetSystemTickCount())", "integer"},
    };
    for (const Case& c : cases) {
        // A new fixture per case keeps one script's globals and host state out of the next.
        HostFixture f;
        // Run answers the error text, empty when the script ran, so the printed value is checked
        // only after a clean run.
        ASSERT_EQ(f.host.Run(c.script), "") << c.name;
        EXPECT_EQ(ScriptHost::Printed(), c.printed) << c.name;
    }
}

// Scale changes and full-screen toggles are counted on the fake window, so each step checks both
// the resulting scale and how many calls reached the window.
TEST(GameHostGlobals, ScaleAndFullScreenSwitches)
{
    HostFixture f;
    // F11 cycles 1.0, 0.666666, 0.5, 1.0.
    const float expected[] = {0.666666f, 0.5f, 1.0f};
    for (float scale : expected) {
        // 122 is the Windows virtual-key code of F11; each press moves one step round the cycle.
        HostEscapeF11KeyHook(122);
        EXPECT_EQ(f.window.lastScale, scale);
    }
    EXPECT_EQ(f.window.scaleCalls, 3);
    // Only mode 2 is accepted here; it sets scale 0.5 with one more window call (3 becomes 4). The
    // refused modes 0 and 3 make no call.
    ASSERT_EQ(
        f.host.Run(
            "print(setScaleMode(0) + \",\" + setScaleMode(2) + \",\" + getScaleMode() + \",\" + setScaleMode(3))"),
        "");
    // Printed accumulates over every Run of this fixture; the final check below holds both lines.
    EXPECT_EQ(ScriptHost::Printed(), "false,true,2,false");
    EXPECT_EQ(f.window.scaleCalls, 4);
    EXPECT_EQ(f.window.lastScale, 0.5f);
    // Config mode and full screen block F11; config mode blocks Alt+Enter.
    ASSERT_EQ(f.host.Run("setConfigMode(true)"), "");
    // With config mode on, neither hook may reach the window: the counters stay at 4 scale calls
    // and 0 toggles.
    HostEscapeF11KeyHook(122);
    HostAltEnterHook();
    EXPECT_EQ(f.window.scaleCalls, 4);
    EXPECT_EQ(f.window.toggles, 0);
    // The first setFullScreen(true) toggles once and getFullScreen then prints true. The repeat
    // leaves toggles at 1; both setFullScreen calls print false.
    ASSERT_EQ(f.host.Run("setConfigMode(false); print(\"|\" + setFullScreen(true) + \",\" + getFullScreen() + \",\" + "
                         "setFullScreen(true))"),
              "");
    EXPECT_EQ(f.window.toggles, 1);
    // In full screen, F11 no longer rescales: scaleCalls stays 4.
    HostEscapeF11KeyHook(122);
    EXPECT_EQ(f.window.scaleCalls, 4);
    ASSERT_EQ(f.host.Run("print(\",\" + setScaleMode(1))"), "");
    EXPECT_EQ(ScriptHost::Printed(), "false,true,2,false|false,true,false,false");
}

// Fake keys use 0x80 as the held bit. OnVSync samples them into function-key bits, and
// funcKeyPressed reports only keys that are down now but were not at the previous sample. All
// output goes to one Printed string, which the last check compares.
TEST(GameHostGlobals, FunctionKeysAndTypedCharacters)
{
    HostFixture f;
    MWinKeyboardCharInput input;
    f.window.keys[0x70] = 0x80; // F1 held
    input.OnVSync();
    ASSERT_EQ(f.host.Run("print(funcKeyPressed(1) + \" \")"), "");
    input.OnVSync(); // still held: no longer "pressed"
    ASSERT_EQ(f.host.Run("print(funcKeyPressed(1) + \" \")"), "");
    f.window.keys[0x70] = 0;
    // 0x01 is the left mouse button. It maps to bit 24, and funcKeyPressed answers the masked
    // bits, so this prints 16777216 rather than true.
    f.window.keys[0x01] = 0x80; // left mouse button: bit 24
    input.OnVSync();
    ASSERT_EQ(f.host.Run("print(funcKeyPressed(0x01000000) + \" \" + funcKeyPressed(1) + \" \")"), "");
    // While the window is unfocused, the held mouse button is ignored. After two samples, both the
    // current and the previous bit sets are zero.
    f.window.focused = false;
    input.OnVSync();
    input.OnVSync();
    ASSERT_EQ(f.host.Run("print(funcKeyPressed(-1) + \" \")"), "");
    EXPECT_EQ(HostState().functionKeys, 0u);
    EXPECT_EQ(HostState().previousFunctionKeys, 0u);
    HostCharHook('a');
    HostEditKeyHook(37);
    HostEditKeyHook(65); // not an edit key
    // Only the low 8 bits are kept: 0x162 & 0xFF = 0x62 = 98 ('b'). Together with 'a' (97) and
    // edit key 37, getWMChar yields 3:97,37,98. Key 65 is dropped because it is not an edit key.
    HostCharHook(0x162); // low 8 bits
    input.OnVSync();
    ASSERT_EQ(f.host.Run("local s = getWMChar(); print(s.len() + \":\" + s[0] + \",\" + s[1] + \",\" + s[2])"), "");
    EXPECT_EQ(ScriptHost::Printed(), "1 0 16777216 0 0 3:97,37,98");
}

// Reasons 1 and 2 put up a yes/no question; reason 3 closes at once. That is why exactly 2
// questions are counted.
TEST(GameHostGlobals, CloseConfirmationAsksForCloseButtonAndKey)
{
    HostFixture f;
    f.window.answerYes = false;
    EXPECT_FALSE(HostConfirmClose(1));
    EXPECT_EQ(f.window.lastText, "終了してよろしいですか？");
    EXPECT_EQ(f.window.lastTitle, "終了確認");
    f.window.answerYes = true;
    EXPECT_TRUE(HostConfirmClose(2));
    EXPECT_TRUE(HostConfirmClose(3)); // other reasons close without asking
    EXPECT_EQ(f.window.questions, 2);
}

TEST(GameHostGlobals, AgreedCloseShutsTheSoundSystemDownFirst)
{
    HostFixture f;
    // Start with no sound instance, so the checks below show that the close path itself creates or
    // reaches it.
    MSound::DestroyInstance();
    // No: the game goes on, and so does its sound.
    f.window.answerYes = false;
    EXPECT_FALSE(HostConfirmClose(1));
    EXPECT_FALSE(HostConfirmClose(2));
    // A refused close leaves the sound either absent or still running.
    EXPECT_TRUE(MSound::Peek() == nullptr || !MSound::Peek()->IsClosing());
    // Yes to the close button, and to Escape.
    for (int reason : {1, 2}) {
        MSound::DestroyInstance();
        f.window.answerYes = true;
        // After DestroyInstance, an agreed close still leaves a sound instance in its closing
        // state.
        EXPECT_TRUE(HostConfirmClose(reason));
        ASSERT_NE(MSound::Peek(), nullptr);
        EXPECT_TRUE(MSound::Peek()->IsClosing());
    }
    // Other reasons close at once, without a question, after the same shutdown.
    MSound::DestroyInstance();
    const int asked = f.window.questions;
    EXPECT_TRUE(HostConfirmClose(3));
    EXPECT_EQ(f.window.questions, asked);
    ASSERT_NE(MSound::Peek(), nullptr);
    EXPECT_TRUE(MSound::Peek()->IsClosing());
    // A second close while closing is harmless.
    EXPECT_TRUE(HostConfirmClose(0));
    EXPECT_TRUE(MSound::Peek()->IsClosing());
    // Later tests expect to start without a sound instance.
    MSound::DestroyInstance();
}

// An agreed close stops the HTTP requests and file hashes still running, all at once, so the end
// waits on none of them; a refused one leaves them running.
TEST(GameHostGlobals, AgreedCloseCancelsRunningRequests)
{
    HostFixture f;
    // A live request object; only the agreed close, not the refused one, sets its cancel flag.
    WWWObject request;
    f.window.answerYes = false;
    EXPECT_FALSE(HostConfirmClose(1));
    EXPECT_FALSE(request.IsCancelRequested());
    f.window.answerYes = true;
    EXPECT_TRUE(HostConfirmClose(1));
    EXPECT_TRUE(request.IsCancelRequested());
    // The agreed close left a closing sound instance behind; destroy it for the next test.
    MSound::DestroyInstance();
}

TEST(GameHostGlobals, CloseRequestsBehindTheQuestionNeedOneAnswer)
{
    HostFixture f;
    MSound::DestroyInstance();
    MWinAppState& state = WinAppState();
    state.ResetWindowState();
    // The window state wants an int, so the bool answer is mapped to 1 or 0.
    state.SetCloseCallback([](int reason) { return HostConfirmClose(reason) ? 1 : 0; });
    // While the question is on the screen the player presses Escape again and clicks the close
    // button, and the window's events are handled (a minimise among them processes the requests).
    f.window.whileAsking = [&] {
        state.RequestClose(MWinAppState::kCloseKey);
        state.RequestClose(MWinAppState::kCloseButton);
        state.ProcessWindowRequests();
    };
    f.window.answerYes = false;
    state.RequestClose(MWinAppState::kCloseKey);
    state.ProcessWindowRequests();
    // A second pass must find nothing left: one question in total, and the game not closing.
    state.ProcessWindowRequests();
    EXPECT_EQ(f.window.questions, 1);
    EXPECT_FALSE(state.IsClosing());
    EXPECT_TRUE(MSound::Peek() == nullptr || !MSound::Peek()->IsClosing());

    // Yes. A request raised again before the close has ended the game is not asked about: a
    // second answer must not undo the first once the sound is shutting down.
    f.window.whileAsking = nullptr;
    f.window.answerYes = true;
    state.RequestClose(MWinAppState::kCloseKey);
    state.ProcessWindowRequests();
    EXPECT_EQ(f.window.questions, 2);
    // After the yes, a further request with a no answer must neither ask again nor undo the
    // closing state.
    f.window.answerYes = false;
    state.RequestClose(MWinAppState::kCloseKey);
    state.ProcessWindowRequests();
    EXPECT_TRUE(state.IsClosing());
    // Once the closing state becomes a quit request, a close-button request is answered without a
    // question (questions stays 2).
    state.TurnClosingIntoQuitRequest();
    state.RequestClose(MWinAppState::kCloseButton);
    state.ProcessWindowRequests();
    EXPECT_EQ(f.window.questions, 2);
    EXPECT_TRUE(state.IsQuit());
    ASSERT_NE(MSound::Peek(), nullptr);
    EXPECT_TRUE(MSound::Peek()->IsClosing());
    state.ResetWindowState();
    MSound::DestroyInstance();
}

TEST(GameHostGlobals, RegistrationConnectsTheSoundSystemToTheResourceCache)
{
    ScriptHost host;
    MSoundResourceCacheHooks& hooks = MSoundResourceCacheHooks::Get();
    // Disconnecting first means the connected state seen below comes from registration alone.
    hooks.Disconnect();
    RegisterGameScriptGlobals();
    EXPECT_TRUE(hooks.connected);
    EXPECT_TRUE(hooks.IsConnected());
    EXPECT_EQ(hooks.load, &SoundCacheLoad);
    EXPECT_EQ(hooks.fetch, &SoundCacheFetch);
    EXPECT_EQ(hooks.unload, &SoundCacheUnload);
    EXPECT_EQ(hooks.store, &SoundCacheStore);
    // Leaves the process-wide hooks disconnected for later tests.
    hooks.Disconnect();
}

// The expectations fit this rule: the point is taken relative to the centre of the first size,
// scaled, then placed about the centre of the second. In the 800x480-to-640x480 case, (0,0) is
// (-400,-240) from the centre (400,240); at scale 1 about (320,240) that gives (-80,0).
TEST(GameHostGlobals, CoordinateMapperCentresAndScales)
{
    struct MapCase {
        float x, y;
        int cw, ch, sw, sh;
        float ex, ey;
    } cases[] = {
        {320, 240, 640, 480, 1280, 960, 640, 480}, // centre maps to centre
        {0, 0, 640, 480, 1280, 960, 0, 0},         // scale 0.5
        {0, 0, 800, 480, 640, 480, -80, 0},        // pillar box: scale 1, offset
        {100, 60, 1280, 720, 1280, 720, 100, 60},  // identity
    };
    for (const MapCase& c : cases) {
        float x = c.x, y = c.y;
        // HostMapPoint changes x and y in place, so copies are passed.
        HostMapPoint(x, y, c.cw, c.ch, c.sw, c.sh);
        EXPECT_FLOAT_EQ(x, c.ex);
        EXPECT_FLOAT_EQ(y, c.ey);
    }
}

// A machine whose documents folder is known.
class DocumentsHost : public MPathMacroHost {
public:
    std::optional<std::string> GetEnvironment(const std::string&) override { return std::nullopt; }
    MSystemVersion GetSystemVersion() override { return {}; }
    // Only Documents resolves, which is what <Documents> expands to in the cases below.
    std::optional<std::string> GetKnownFolder(MKnownFolder folder) override
    {
        if (folder == MKnownFolder::Documents)
            return std::string("/home/player/Documents");
        return std::nullopt;
    }
    std::optional<std::string> GetSpecialFolder(int) override { return std::nullopt; }
};

// The fixed folder under the documents is the default; the game's own settings file (merged
// over the built-in settings) may give each game a folder of its own, key by key.
TEST(GameHostSettings, SaveFolderUnderTheDocumentsUnlessTheGameSetsItsOwn)
{
    DocumentsHost documents;
    MPathMacroHost* previous = GetPathMacroHost();
    // The path macro host is process-wide; the previous one is put back at the end, after checks
    // that only EXPECT and so never return early.
    SetPathMacroHost(&documents);
    const std::string fixed = "/home/player/Documents/My Games/torvi_yul/NORVELLA/jpn";
    struct Case {
        const char* name;
        const char* builtIn; // the built-in settings
        const char* game;    // the game's settings file, merged over them
        std::string base;
        const char* folder;
    };
    // A key counts only when the game's merged file gives it, even with the built-in value
    // (winbackup). A key present only in the built-in text falls back to the fixed folder and
    // savedata.
    const Case cases[] = {
        {"neither key: the folder used by every game", "BACKUP_DIR_NAME = winbackup\n", "CAPTION = x\n", fixed,
         "savedata"},
        {"built-in keys do not count", "BACKUP_DIR_NAME = winbackup\nBACKUP_BASE_PATH = /built/in\n", "", fixed,
         "savedata"},
        {"the game's base path, macros expanded", "BACKUP_DIR_NAME = winbackup\n",
         "BACKUP_BASE_PATH = <Documents>/My Games/mygame\n", "/home/player/Documents/My Games/mygame", "savedata"},
        {"the game's folder name", "BACKUP_DIR_NAME = winbackup\n", "BACKUP_DIR_NAME = mygame\n", fixed, "mygame"},
        {"the game sets the built-in name again", "BACKUP_DIR_NAME = winbackup\n", "BACKUP_DIR_NAME = winbackup\n",
         fixed, "winbackup"},
        {"both", "", "BACKUP_BASE_PATH = /games/saves\nBACKUP_DIR_NAME = mine\n", "/games/saves", "mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextConfig config(c.builtIn);
        config.Merge(TextConfig(c.game));
        MSettingsEnvironment environment;
        environment.currentDirectory = "/games/here";
        environment.expandPathMacros = [](const std::string& path) { return ExpandPathMacros(path); };
        MAppSettings settings;
        // The settings are applied first; then SetGameBackupFolder sets the backup folder over
        // them.
        settings.ApplyConfig(config, environment);
        SetGameBackupFolder(settings, config);
        EXPECT_EQ(settings.backupBasePath, c.base);
        EXPECT_EQ(settings.backupDirName, c.folder);
    }
    // A key with an empty value sets nothing.
    TextConfig config("");
    TextConfig game("");
    game.AddValue("BACKUP_BASE_PATH", "");
    game.AddValue("BACKUP_DIR_NAME", "");
    config.Merge(game);
    MAppSettings settings;
    // A preset base path is replaced by the fixed one: empty values count as absent.
    settings.backupBasePath = "/games/here";
    SetGameBackupFolder(settings, config);
    EXPECT_EQ(settings.backupBasePath, fixed);
    EXPECT_EQ(settings.backupDirName, "savedata");
    SetPathMacroHost(previous);
}

TEST(GameHostRun, TheApplicationDriverHandsOutTheCommonDialogs)
{
    // Two headless frames without a main script to find: enough to build every driver, too few
    // for the main script to start, which the run's status and line say.
    ::setenv("ORVEK_TEST_FRAMES", "2", 1);
    MLooper looper;
    MFakeGameWindow window;
    TextConfig config("");
    char program[] = "orvek";
    char* arguments[] = {program, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunGameHost(1, arguments, window, config), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "orvek: the frame limit ORVEK_TEST_FRAMES=2 ended the run before the main script"),
              std::string::npos);
    ::unsetenv("ORVEK_TEST_FRAMES");
    // The driver built during the run is still reachable afterwards, and its dialog factory is
    // checked for the common-dialog type.
    MDiskApplicationDriver* application = MDiskApplicationDriver::Instance();
    ASSERT_NE(application, nullptr);
    EXPECT_NE(dynamic_cast<MCommonDialogFactory*>(application->GetDialogFactory()), nullptr);
    EXPECT_TRUE(MSoundResourceCacheHooks::Get().IsConnected());
    // Clears the host state before the local window goes out of scope.
    ResetHostState(nullptr);
}

// The cases accept exactly 13 lowercase hexadecimal digits. One digit fewer or more, upper case,
// or a non-hex character sets keyRefused. A missing or zero block length is not refused, but it
// leaves both the key and the block length empty.
TEST(GameHostSettings, ArchiveKeyFromTheConfiguration)
{
    struct KeyCase {
        const char* name;
        const char* text;
        bool refused;
        const char* key;
        uint32_t block;
    } cases[] = {
        {"valid", "ARCHIVE_KEY = 5f3a9c1e7b2d4\nARCHIVE_KEY_LENGTH = 128\n", false, "5f3a9c1e7b2d4", 128},
        {"upper case refused", "ARCHIVE_KEY = 5F3A9C1E7B2D4\nARCHIVE_KEY_LENGTH = 128\n", true, "", 0},
        {"too short", "ARCHIVE_KEY = 5f3a9c1e7b2d\nARCHIVE_KEY_LENGTH = 128\n", true, "", 0},
        {"too long", "ARCHIVE_KEY = 5f3a9c1e7b2d4a\nARCHIVE_KEY_LENGTH = 128\n", true, "", 0},
        {"not hexadecimal", "ARCHIVE_KEY = 5f3a9c1e7b2dz\nARCHIVE_KEY_LENGTH = 128\n", true, "", 0},
        {"no block length", "ARCHIVE_KEY = 5f3a9c1e7b2d4\n", false, "", 0},
        {"block length 0", "ARCHIVE_KEY = 5f3a9c1e7b2d4\nARCHIVE_KEY_LENGTH = 0\n", false, "", 0},
        {"absent", "CAPTION = x\n", false, "", 0},
    };
    for (const KeyCase& c : cases) {
        const MArchiveKeySettings settings = ReadArchiveKeySettings(TextConfig(c.text));
        EXPECT_EQ(settings.keyRefused, c.refused) << c.name;
        EXPECT_EQ(settings.key, c.key) << c.name;
        EXPECT_EQ(settings.blockLength, c.block) << c.name;
    }
}

// Records of the scenario statistic: one int map per scene.
class Records : public ReadedTextRecords {
public:
    explicit Records(std::vector<std::map<std::string, int32_t>> records) : m_records(std::move(records)) {}
    uint32_t Count() const override { return static_cast<uint32_t>(m_records.size()); }
    // Answers false both for a record past the end and for a missing field, and writes value only
    // on success.
    bool IntField(uint32_t record, const char* field, int32_t& value) const override
    {
        if (record >= m_records.size())
            return false;
        auto it = m_records[record].find(field);
        if (it == m_records[record].end())
            return false;
        value = it->second;
        return true;
    }

private:
    std::vector<std::map<std::string, int32_t>> m_records;
};

TEST(GameHostReadedTextCount, CountsOverScenesAndRecords)
{
    // Expected, worked through: s01 reads 4-1=3 of 10; s02 reads 9-1=8, clamped to its textCount
    // of 4; s04 reads 1-1=0. That gives counts[0]=7 and counts[1]=10+4+7. test_scene, the entry
    // without storage, s05 and s06 add nothing, and s07 has no record. s03 gives counts[2]=3
    // selects, and 0x80000005 has 3 bits set, giving counts[3]=3.
    const char* scenes = R"([
        {"storage": "s01", "textCount": 10},
        {"storage": "test_scene", "textCount": 50},
        {"storage": "s02", "textCount": 4},
        {"storage": "s03", "selects": [1, 2, 3]},
        {"storage": "s04", "textCount": 7},
        {"textCount": 9},
        {"storage": "s05", "selects": "not a list"},
        {"storage": "s06", "textCount": 5},
        {"storage": "s07", "textCount": 100}
    ])";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(scenes, ".", &bytes, &error)) << error;
    // bytes is declared before document, so the buffer it borrows outlives it.
    PSBObject document(bytes.data(), bytes.size(), kPSBBorrowed);
    const Records records({
        {{"text", 4}},            // s01: 3 of 10
        {{"text", 50}},           // test scene: ignored
        {{"text", 9}},            // s02: clamped to 4
        {{"select", 0x80000005}}, // s03: 3 bits of 3 selects
        {{"text", 1}},            // s04: text 1 counts as none read
        {{"text", 5}},            // no storage: ignored
        {{"select", 7}},          // not a list: nothing
        {{"other", 3}},           // s06: no "text" field: skipped
        // s07 has no record: the count stops here
    });
    const auto counts = CountReadedTexts(document.Root(), records);
    EXPECT_EQ(counts[0], 3 + 4 + 0);
    EXPECT_EQ(counts[1], 10 + 4 + 7);
    EXPECT_EQ(counts[2], 3);
    EXPECT_EQ(counts[3], 3);
}

TEST(GameHostReadedTextCount, ScriptErrors)
{
    HostFixture f;
    // One argument is rejected on count; two arguments that are not the expected instances are
    // rejected as a bad instance.
    EXPECT_EQ(f.host.Run("getReadedTextCount(1)"), "invalid paramete count.");
    EXPECT_EQ(f.host.Run("getReadedTextCount(1, 2)"), "bad instance");
    EXPECT_EQ(f.host.Run("getReadedTextCount(Object(), Object())"), "bad instance");
}

} // namespace

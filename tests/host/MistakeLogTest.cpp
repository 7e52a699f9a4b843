// A game maker's usual mistakes each give one log line that names the mistake, beside what the
// script sees, which stays as it was: a picture label no image has, a null or wrong document for
// "Image", a voice or archive name that is misspelled or not loaded, a sound file that does not
// load, a save record layout with a field the engine cannot lay out, and text longer than its
// console box with "setWarnOverflow" on (and "clear" then types the next page). The right call
// logs nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bind/core/sound/SQSound.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "tests/base/LogTextCapture.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"
#include "tools/psbjson/PSBJson.h"

namespace {

// A picture document with the image "title" (2 x 2, one piece); a font with the glyph "A" of
// 10 x 20 pixels; a layer for consoles.
constexpr const char* kSetUp = R"(
    ::doc <- psb(@"{""id"": ""image"", ""spec"": ""win"", ""imageList"": [{""label"": ""title"", ""width"": 2,
        ""height"": 2, ""texture"": [{""left"": 0, ""top"": 0, ""width"": 2, ""height"": 2, ""image"": {""width"": 2,
        ""height"": 2, ""type"": ""RGBA8"", ""pixel"": {""$resource"": ""10203080102030801020308010203080""}}}]}]}");
    ::font <- psb(@"{""maxWidth"": 12, ""maxHeight"": 20, ""code"": {""A"": {""id"": 0, ""x"": 0, ""y"": 0, ""w"": 1,
        ""h"": 1, ""height"": 20, ""a"": 0, ""b"": 0, ""d"": 0, ""width"": 10}}, ""source"": []}");
    ::l <- Layer();
    ::caught <- function(f) { try { f(); return "no error"; } catch (e) { return e; } };
)";

// A sound file offering the archives "voices" (loaded, with the voice "hello") and "extra" (not
// loaded).
constexpr const char* kSoundFile =
    R"({"id": "sound", "spec": "win", "version": 1.02, "archive": {"voices": {}, "extra": {}}})";
constexpr const char* kVoices =
    R"({"id": "sound_archive", "spec": "win", "version": 1.02, "label": "voices", "voice": {"hello": {"device": 0,
    "channelList": [{"archData": {"fmt": {"$resource": "01000100401f0000803e0000020010000000"},
    "data": {"$resource": "0000000000000000"}}}]}}})";

class MistakeLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPlatformSpec("win");
        m_dir = std::filesystem::temp_directory_path() / ("orvek-mistakes-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        Write("sound/game.psb", kSoundFile);
        Write("sound/voices.psb", kVoices);
        ResetSearchDirectories();
        SetFirstSearchDirectory(m_dir.string() + "/");
        MSoundResourceCacheHooks::Get().Disconnect();
        MSound::DestroyInstance();
        MSound::SetFileReaderFactory(&CreateDiskFileReadTask);
        SetSoundOutputFactory(nullptr);
        m_host = std::make_unique<ScriptHost>(true);
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        SQSound::Register(v);
        ASSERT_EQ(m_host->Run(kSetUp), "");
        ASSERT_EQ(m_host->Run("Sound.load(\"sound/game.psb\");"), "");
        ASSERT_TRUE(FramesWhile("Sound.getLoading(\"sound/game.psb\")"));
        ASSERT_EQ(m_host->Run("Sound.loadArchive(\"voices\");"), "");
        ASSERT_TRUE(FramesWhile("Sound.getArchiveLoading(\"voices\")"));
        ASSERT_EQ(m_host->Eval("Sound.getArchiveLoaded(\"voices\")"), "true");
    }
    void TearDown() override
    {
        m_host.reset();
        MSound::DestroyInstance();
        MSound::SetFileReaderFactory(nullptr);
        ResetSearchDirectories();
        std::filesystem::remove_all(m_dir);
    }
    void Write(const std::string& name, const std::string& json)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(PSBJsonEncode(json, m_dir.string(), &bytes, &error)) << error;
        std::filesystem::create_directories((m_dir / name).parent_path());
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Frames (the script driver with its layers, the sound manager and the file reader) while the
    // expression is true.
    bool FramesWhile(const std::string& expression)
    {
        return m_host->FramesUntil([&] {
            MSound::GetInstance()->OnPostLoop();
            return m_host->Eval(expression) == "false";
        });
    }

    std::filesystem::path m_dir;
    std::unique_ptr<ScriptHost> m_host;
};

TEST_F(MistakeLog, EachMistakeLogsOneLineNamingItAndTheScriptSeesWhatItDid)
{
    struct Case {
        const char* name;
        const char* script;    // the mistake (or the right call), run first
        const char* waitWhile; // frames run while this is true; null for none
        const char* value;     // what the script then sees
        const char* result;
        const char* log; // the whole log of the case
    };
    const Case cases[] = {
        {"picture label no image has", "::img <- Image(doc, \"Title\");", nullptr,
         "img.getValid() + \" \" + img.getWidth() + \"x\" + img.getHeight()", "false 0x0",
         "Image: no image \"Title\" in the document (its labels: \"title\"); the picture is empty.\n"},
        {"picture label holding a line end and an escape", "::img <- Image(doc, \"Ti\\ntle\\x1b[2J\");", nullptr,
         "img.getValid()", "false",
         "Image: no image \"Ti\\ntle\\x1b[2J\" in the document (its labels: \"title\"); the picture is empty.\n"},
        {"picture label right", "::img <- Image(doc, \"title\");", nullptr,
         "img.getValid() + \" \" + img.getWidth() + \"x\" + img.getHeight()", "true 2x2", ""},
        {"null document", "", nullptr, "caught(function() { Image(null, \"title\"); })", "invalid argument.",
         "Image: the document is null (Resource.find gives null for a file that is not there or not loaded "
         "yet).\n"},
        {"path instead of a document", "", nullptr, "caught(function() { Image(\"image/title.psb\", \"title\"); })",
         "invalid argument.", "Image: the document is a string, not a PSBObject.\n"},
        {"voice misspelled", "", nullptr, "Sound.playVoice(\"voices\", \"helo\")", "-1",
         "sound: playVoice(\"voices\", \"helo\"): the archive has no such voice; it gives -1.\n"},
        {"voice name holding a C1 control and an overlong line end", "", nullptr,
         "Sound.playVoice(\"voices\", \"he\\xc2\\x9b\\xc0\\x8alo\")", "-1",
         "sound: playVoice(\"voices\", \"he\\xc2\\x9b\\xc0\\x8alo\"): the archive has no such voice; it gives -1.\n"},
        {"voice misspelled, no archive named", "", nullptr, "Sound.playVoice(\"helo\")", "-1",
         "sound: playVoice(\"helo\"): no loaded archive has the voice; it gives -1.\n"},
        {"archive misspelled", "", nullptr, "Sound.playVoice(\"voicez\", \"hello\")", "-1",
         "sound: playVoice(\"voicez\", \"hello\"): no loaded sound file offers the archive; it gives -1.\n"},
        {"archive not loaded", "", nullptr, "Sound.playVoice(\"extra\", \"hello\")", "-1",
         "sound: playVoice(\"extra\", \"hello\"): the archive is not loaded (Sound.loadArchive, then wait while "
         "getArchiveLoading); it gives -1.\n"},
        {"voice right", "", nullptr, "Sound.playVoice(\"voices\", \"hello\") >= 0", "true", ""},
        // Loaded is what the sound manager answers once the load has ended, read or not.
        {"sound file that does not load", "Sound.load(\"sound/missing.psb\");",
         "Sound.getLoading(\"sound/missing.psb\")", "Sound.getLoaded(\"sound/missing.psb\")", "true",
         "cannot find file [sound/missing.psb].\n"
         "sound file 'sound/missing.psb' cannot be read (it is missing or is no valid document); it offers no "
         "archives.\n"},
        {"sound file whose name holds a line end", "Sound.load(\"sound/mis\\nsing.psb\");",
         "Sound.getLoading(\"sound/mis\\nsing.psb\")", "Sound.getLoaded(\"sound/mis\\nsing.psb\")", "true",
         "cannot find file [sound/mis\\nsing.psb].\n"
         "sound file 'sound/mis\\nsing.psb' cannot be read (it is missing or is no valid document); it offers no "
         "archives.\n"},
        {"record field of a type with arguments it does not take",
         "::rec <- Struct(psb(\"{\\\"root\\\": {\\\"visits\\\": [4, 4]}}\"));", nullptr,
         "rec.getRootSize() + \" \" + caught(function() { rec.getRoot(); }) + \" \" + caught(function() { rec.root; })",
         "0 invalid struct config. the index 'root' does not exist",
         "Struct: the layout is refused: field \"root.visits\" is [4, 4]: type 4 (int32) is written [4]; the "
         "record has no fields (getRoot fails with \"invalid struct config.\").\n"},
        {"record field of an unknown type",
         "::rec <- Struct(psb(\"{\\\"root\\\": {\\\"a\\\": [4], \\\"x\\\": [17]}}\"));", nullptr, "rec.getRootSize()",
         "4", "Struct: field \"root.x\" is [17]: type 17 is unknown; it takes no bytes.\n"},
        {"record field whose name holds control bytes",
         "::rec <- Struct(psb(\"{\\\"root\\\": {\\\"a\\\": [4], \\\"x\\\\n\\\\u001b[2J\\\": [17]}}\"));", nullptr,
         "rec.getRootSize()", "4",
         "Struct: field \"root.x\\n\\x1b[2J\" is [17]: type 17 is unknown; it takes no bytes.\n"},
        {"record of the right layout",
         "::rec <- Struct(psb(\"{\\\"root\\\": {\\\"a\\\": [4], \\\"f\\\": [9, 12]}}\"));", nullptr,
         "rec.getRootSize()", "6", ""},
        // Ten letters fill the first line; the second line does not fit.
        {"text longer than its box, warned",
         "::con <- Console(l, PSBFont(font), 100, 20); con.setWarnOverflow(true); con.print(\"AAAAAAAAAAAA\");",
         "con.getRunning()", "con.getEmpty()", "false",
         "Console: the text overflows the 100x20 box at \"AA\" (2 characters wait); typing stops until clear().\n"},
        // The next page: the rest fits.
        {"page turned", "con.clear();", "con.getRunning()", "con.getEmpty()", "true", ""},
        {"text longer than its box, not warned",
         "::con <- Console(l, PSBFont(font), 100, 20); con.print(\"AAAAAAAAAAAA\");", "con.getRunning()",
         "con.getEmpty()", "false", ""},
    };
    for (const Case& c : cases) {
        LogTextCapture log;
        EXPECT_EQ(m_host->Run(c.script), "") << c.name;
        if (c.waitWhile) {
            EXPECT_TRUE(FramesWhile(c.waitWhile)) << c.name;
        }
        EXPECT_EQ(m_host->Eval(c.value), c.result) << c.name;
        EXPECT_EQ(log.Text(), c.log) << c.name;
    }
}

} // namespace

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bind/core/backup/SQBackupManager.h"
#include "bind/core/backup/SQBackupSegment.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/utility/SQPSBObject.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

using namespace backup_test;

// The manager classes on a script driver, saving into a folder of their own under /tmp.
class BackupManagerScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvek-backup-script-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        UseFolderSettings();
        AppSettings().backupBasePath = m_base;
        m_host = std::make_unique<ScriptHost>();
        HSQUIRRELVM v = sqobject::GetVM();
        SQBackupSegment::Register(v);
        SQAdvBackupSegment::Register(v);
        SQBackupManager::Register(v);
        SQAdvBackupManager::Register(v);
        sq_pushroottable(v);
        sq_pushstring(v, "config", -1);
        SQPSBObject::PushOwned(v, RecordConfig(8));
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
    void TearDown() override
    {
        m_host.reset();
        std::filesystem::remove_all(m_base);
    }

    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    std::string Run(const std::string& source) { return m_host->Run(source); }
    // Frames until the script expression is true.
    bool Until(const std::string& expression)
    {
        return m_host->FramesUntil([&] { return Eval(expression) == "true"; });
    }

    std::string m_base;
    std::unique_ptr<ScriptHost> m_host;
};

TEST_F(BackupManagerScriptTest, TheAdventureManagerSavesAndLoadsInBatches)
{
    ASSERT_EQ(Run("::s0 <- Struct(config); ::s1 <- Struct(config); ::m <- BackupManager();"
                  "::a <- m.addSegment(s0, 10); ::b <- m.addSegment(s1, 10);"
                  "m.setEnableMetaData(true); m.setSecureFileId(\"key\"); m.init();"),
              "");
    ASSERT_TRUE(Until("!m.getRunning()"));
    EXPECT_EQ(Eval("m.getInitSuccess()"), "true");
    EXPECT_EQ(Eval("m.getTitleId()"), "00000000");
    EXPECT_EQ(Run("s0.root.bytes[0] = 11; s1.root.bytes[0] = 22; m.autosave();"), "");
    EXPECT_EQ(Eval("m.getRunning()"), "true");
    ASSERT_TRUE(Until("!m.getRunning()"));
    EXPECT_EQ(Eval("m.getSuccess() && !m.getNospace()"), "true");
    EXPECT_EQ(Run("s0.root.bytes[0] = 0; s1.root.bytes[0] = 0; m.autoload([{segmentId = 1}]);"), "");
    ASSERT_TRUE(Until("!m.getRunning()"));
    EXPECT_EQ(Eval("s0.root.bytes[0] * 100 + s1.root.bytes[0]"), "22");
    EXPECT_EQ(Eval("b.getCrypted() && a.getSuccess()"), "true");
    EXPECT_EQ(Eval("m.autoload({})"), "error: invalid argument.");
    EXPECT_EQ(Eval("m.getRunning()"), "false") << "nothing queued after the error";
    EXPECT_EQ(Eval("m.addSegment(5, 1)"), "error: the object is not a class instance");
    EXPECT_EQ(Eval("m.addSegment(m, 1)"), "error: invalid type tag");
    EXPECT_EQ(Eval("m.getSegment(7)"), "null");
    EXPECT_EQ(Eval("m.getSegment(1).getSegmentId()"), "1");
    EXPECT_EQ(Eval("BackupManager(1, 2)"), "error: invalid argument.");
    EXPECT_EQ(Run("m.setDialogName(\"d\");"), "");
    EXPECT_EQ(Eval("m.getDialogName()"), "d");
}

TEST_F(BackupManagerScriptTest, TheEngineManagerReportsInitAsItsSuccess)
{
    ASSERT_EQ(Run("::m <- stillnotmanaf(); ::empty <- BackupManager();"), "");
    EXPECT_EQ(Eval("m.getSuccess()"), "false");
    EXPECT_EQ(Eval("\"autoload\" in m"), "false");
    EXPECT_EQ(Eval("empty.getSuccess() && !empty.getNospace()"), "true") << "no segment: all succeeded";
    EXPECT_EQ(Run("m.init();"), "");
    ASSERT_TRUE(Until("!m.getRunning()"));
    EXPECT_EQ(Eval("m.getSuccess()"), "true");
    EXPECT_EQ(Eval("LOGIN_CLOUD_RESULT.SUCCESS"), "1");
}

// Saves asked for one after another each write the slot, key, meta file option and record of
// their own call, whatever the script changes before the earlier ones have run: in one frame,
// with a frame between, with the key or the meta file option changed between. Each slot then reads
// back its own record under its own key, and no other slot has a file.
TEST_F(BackupManagerScriptTest, SavesAskedForInARowEachWriteTheirOwnSlotAndRecord)
{
    struct Case {
        const char* name;
        const char* keyOf;   // the key of save i (a script expression of i)
        const char* metaOf;  // its meta file option
        const char* between; // what the script does after asking for save i
    };
    const Case kCases[] = {
        {"in one frame", "\"\"", "false", ""},
        {"a frame between", "\"\"", "true", "wait(0);"},
        {"the key changed between", "\"key \" + i", "true", ""},
        {"the key changed between, a frame between", "i == 1 ? \"\" : \"key \" + i", "false", "wait(0);"},
        {"the meta file option changed between", "\"k\"", "i != 1", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_base);
        ASSERT_EQ(mkdir(m_base.c_str(), 0700), 0);
        UseFolderSettings();
        AppSettings().backupBasePath = m_base;
        ASSERT_EQ(Run(std::string("function keyOf(i) { return ") + c.keyOf + "; }\n" + "function metaOf(i) { return " +
                      c.metaOf + "; }\n" +
                      "::s <- Struct(config); ::m <- stillnotmanaf(); ::seg <- m.addSegment(s, 10); m.init();"
                      "::asked <- false;"
                      "fork(function() {"
                      "  while (m.getRunning()) wait(0);"
                      "  for (local i = 0; i < 3; i++) {"
                      "    s.root.bytes[0] = 10 + i; s.root.bytes[7] = 20 + i;"
                      "    m.setSecureFileId(keyOf(i)); m.setEnableMetaData(metaOf(i)); seg.setFileId(i);"
                      "    seg.autosave();" +
                      c.between +
                      "  }"
                      "  s.root.bytes[0] = 99; seg.setFileId(7); m.setSecureFileId(\"another\");"
                      "  ::asked = true;"
                      "});"),
                  "");
        ASSERT_TRUE(Until("asked && !m.getRunning()"));
        EXPECT_EQ(Eval("seg.getSuccess()"), "true");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_base + "/savedata"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        const std::vector<std::string> data = {"data_000_0000.bin", "data_000_0001.bin", "data_000_0002.bin"};
        EXPECT_TRUE(std::includes(names.begin(), names.end(), data.begin(), data.end()));
        EXPECT_EQ(
            std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("data_"); }), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const std::string slot = std::to_string(i);
            ASSERT_EQ(Run("s.root.bytes[0] = 0; s.root.bytes[7] = 0; m.setSecureFileId(keyOf(" + slot +
                          ")); m.setEnableMetaData(metaOf(" + slot + ")); seg.setFileId(" + slot +
                          "); seg.autoload();"),
                      "");
            ASSERT_TRUE(Until("!m.getRunning()"));
            EXPECT_EQ(Eval("seg.getSuccess() + \" \" + s.root.bytes[0] + \" \" + s.root.bytes[7]"),
                      "true " + std::to_string(10 + i) + " " + std::to_string(20 + i));
        }
        ASSERT_EQ(Run("m = null; seg = null;"), "");
    }
}

// A save that was written reads as a success through its handle after the manager is released,
// and one released before it ran does not.
TEST_F(BackupManagerScriptTest, AWrittenSaveStaysASuccessOnceTheManagerIsReleased)
{
    ASSERT_EQ(Run("::s <- Struct(config); ::m <- stillnotmanaf(); ::seg <- m.addSegment(s, 3); m.init();"), "");
    ASSERT_TRUE(Until("!m.getRunning()"));
    ASSERT_EQ(Run("seg.autosave();"), "");
    ASSERT_TRUE(m_host->FramesUntil([&] { return std::filesystem::exists(m_base + "/savedata/data_000_0000.bin"); }));
    ASSERT_EQ(Run("m = null;"), "");
    EXPECT_EQ(Eval("seg.getSuccess() && !seg.getNospace() && !seg.getRunning()"), "true");
    EXPECT_EQ(Run("seg.autoload();"), "") << "asked for once the manager is gone: not done";
    EXPECT_EQ(Eval("seg.getSuccess()"), "false");
}

// The save asked for starts at once: the release finds it waiting behind the init (dropped) or
// running (waited for); its handle then says which.
TEST_F(BackupManagerScriptTest, ReleasingTheManagerEndsItsHandles)
{
    ASSERT_EQ(Run("::s <- Struct(config); ::m <- BackupManager(); ::seg <- m.addSegment(s, 3); m.init();"
                  "seg.autosave(); m = null;"),
              "");
    EXPECT_EQ(Eval("seg.getRunning()"), "false");
    const bool written = std::filesystem::exists(m_base + "/savedata/data_000_0000.bin");
    EXPECT_EQ(Eval("seg.getSuccess()"), written ? "true" : "false") << "a success only when written";
    EXPECT_EQ(Run("seg.autosave(); seg.setFileId(2);"), "");
    EXPECT_EQ(Eval("seg.getFileId()"), "0");
    m_host->Frames(3);
}

} // namespace

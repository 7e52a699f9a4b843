#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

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

TEST_F(BackupManagerScriptTest, ReleasingTheManagerEndsItsHandles)
{
    ASSERT_EQ(Run("::s <- Struct(config); ::m <- BackupManager(); ::seg <- m.addSegment(s, 3); m.init();"
                  "seg.autosave(); m = null;"),
              "");
    EXPECT_EQ(Eval("seg.getRunning() || seg.getSuccess()"), "false");
    EXPECT_EQ(Run("seg.autosave(); seg.setFileId(2);"), "");
    EXPECT_EQ(Eval("seg.getFileId()"), "0");
    m_host->Frames(3);
}

} // namespace

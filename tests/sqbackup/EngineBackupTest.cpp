// End to end: the engine registers the save classes; a packed script prepares the save folder
// under the player's documents (HOME of the test's own) and saves nothing else.
#include <filesystem>

#include "tests/host/EngineRunSupport.h"

namespace {

class BackupEngine : public EngineRun {};

TEST_F(BackupEngine, ScriptsPrepareTheSaveFolderUnderTheDocuments)
{
    Pack({{"main.nut",
           "print(\"t:\" + typeof BackupSegment + \" \" + typeof AdvBackupSegment + \" \" + "
           "LOGIN_CLOUD_RESULT.FAILED + \"\\n\");\n"
           "local m = BackupManager();\n"
           "local e = stillnotmanaf();\n"
           "m.init(); e.init();\n"
           "while (m.getRunning() || e.getRunning()) wait(0);\n"
           "print(\"t:\" + m.getInitSuccess() + \" \" + e.getSuccess() + \"\\n\");\n"}},
         m_key, m_block);
    const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
    const std::string home = m_dir.string();
    const RunResult r = RunIn(m_dir, "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/.config' " +
                                         "XDG_DOCUMENTS_DIR= ORVEK_TEST_FRAMES=600 '" + engine + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:class class 2\nt:true true\n") << r.err;
    const std::filesystem::path folder = m_dir / "Documents/My Games/torvi_yul/NORVELLA/jpn/savedata";
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

} // namespace

// End-to-end: the engine itself runs small script archives packed at test time, headless with
// ORVEK_TEST_FRAMES, and what the scripts print reaches standard error.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string err;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The demo's key settings from the embedded configuration text.
void DefaultKey(std::string& key, std::string& block)
{
    const std::string config = ReadFile(fs::path(ORVEK_SOURCE_DIR) / "src/core/config/default_config.txt");
    // "KEY = value   // comment": the first word after "=" on the key's line.
    auto valueOf = [&](const std::string& name) {
        std::istringstream lines(config);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string word, equals, value;
            if (words >> word >> equals >> value && word == name && equals == "=")
                return value;
        }
        return std::string();
    };
    key = valueOf("ARCHIVE_KEY");
    block = valueOf("ARCHIVE_KEY_LENGTH");
    ASSERT_EQ(key.size(), 13u);
    ASSERT_FALSE(block.empty());
}

// Runs `command` in `dir` with extra environment; captures standard error.
RunResult RunIn(const fs::path& dir, const std::string& command)
{
    RunResult result;
    const fs::path errFile = dir / "stderr.txt";
    const std::string full = "cd '" + dir.string() + "' && " + command + " 2>'" + errFile.string() + "' >/dev/null";
    const int status = std::system(full.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadFile(errFile);
    return result;
}

class EngineRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("orvek-host-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "windata");
        DefaultKey(key_, block_);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir_);
    }

    void Pack(const std::map<std::string, std::string>& scripts, const std::string& key, const std::string& block)
    {
        for (const auto& [name, text] : scripts)
            WriteFile(dir_ / "src" / name, text);
        const std::string pack = std::string(ORVEK_BINARY_DIR) + "/tools/pack/orvek-pack";
        const RunResult r = RunIn(dir_, "'" + pack + "' archive src windata/script_info.psb.m windata/script_body.bin --key " +
                                          key + " --block " + block);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    RunResult Engine(int frames)
    {
        const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
        return RunIn(dir_, "ORVEK_TEST_FRAMES=" + std::to_string(frames) + " '" + engine + "'");
    }

    fs::path dir_;
    std::string key_;
    std::string block_;
};

// Lines that start with "t:" are what the scripts printed for the test.
std::string ScriptLines(const std::string& err)
{
    std::string out;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("t:", 0) == 0)
            out += line + "\n";
    }
    return out;
}

TEST_F(EngineRun, ScriptsRunOverFramesAndTheProgramEndsWithThem)
{
    // The main script's file is read on a background worker, so it starts some frames after the
    // driver's fourth update; from then on every frame is one tick.
    Pack({{"main.nut", "local t = getCurrentTick();\n"
                       "print(\"t:started \" + (t >= 1) + \"\\n\");\n"
                       "print(\"t:wait \" + wait(3) + \" after \" + (getCurrentTick() - t) + \"\\n\");\n"
                       "print(\"t:system \" + system(function(){ return 42; }) + \"\\n\");\n"
                       "print(\"t:diff \" + getDiffTick() + \"\\n\");\n"}},
         key_, block_);
    const RunResult r = Engine(100000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:started true\nt:wait 3 after 4\nt:system 42\nt:diff 1\n") << r.err;
}

TEST_F(EngineRun, FrameLimitStopsAGameThatRunsOn)
{
    Pack({{"main.nut", "while (true) { print(\"t:\" + getCurrentTick() + \"\\n\"); wait(0); }\n"}}, key_, block_);
    const RunResult r = Engine(600);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One line per frame from the script's first frame on; the frames before the driver's fourth
    // update have no tick, and the last frame is the 600th (tick 597).
    const std::string lines = ScriptLines(r.err);
    EXPECT_NE(lines.find("t:597\n"), std::string::npos) << r.err;
    EXPECT_EQ(lines.find("t:598\n"), std::string::npos) << r.err;
}

TEST_F(EngineRun, RandomAndGlobals)
{
    Pack({{"main.nut", "local r = Random(5);\n"
                       "print(\"t:\" + Random(5).random() + \"\\n\");\n"
                       "print(\"t:\" + r.intrandom(10) + \" \" + r.intrandom(10) + \" \" + r.intrandom(10) + \"\\n\");\n"
                       "print(\"t:\" + TARGET + ARCHIVE_INFO_EXT + ARCHIVE_BODY_EXT + \"\\n\");\n"
                       "print(\"t:\" + (ARGB2RGBA(0x11223344) == 0x22334411) + \" \" + (RGBA2ARGB(0x22334411) == 0x11223344) + \"\\n\");\n"}},
         key_, block_);
    const RunResult r = Engine(100);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:0.660504\nt:9 10 9\nt:WIN.psb.m.bin\nt:true true\n") << r.err;
}

TEST_F(EngineRun, ResourceLoadsAndRunsAScriptOfTheArchive)
{
    Pack({{"main.nut", "local res = Resource();\n"
                       "res.loadBinary(\"script/part.nut\");\n"
                       "local waited = 0;\n"
                       "while (res.getLoading()) { waited++; wait(0); }\n"
                       "print(\"t:\" + res.exec(\"script/part.nut\") + \"\\n\");\n"
                       "try { res.load(\"script/part.nut\"); } catch (e) { print(\"t:\" + e + \"\\n\"); }\n"
                       "res.unload();\n"},
          {"part.nut", "return 6 * 7;\n"}},
         key_, block_);
    const RunResult r = Engine(200);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:42\nt:cannot load before unload.\n") << r.err;
}

TEST_F(EngineRun, ScriptErrorEndsTheThreadWithAnErrorLine)
{
    Pack({{"main.nut", "print(\"t:before\\n\");\nthrow \"t:broken\";\n"}}, key_, block_);
    const RunResult r = Engine(100);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("error:script/main.nut:t:broken"), std::string::npos) << r.err;
}

TEST_F(EngineRun, MissingMainScriptReportsAndEnds)
{
    Pack({{"other.nut", "print(\"t:never\\n\");\n"}}, key_, block_);
    const RunResult r = Engine(100);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("error:script/main.nut:"), std::string::npos) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "");
}

TEST_F(EngineRun, AGamesOwnConfigurationTextSetsItsArchiveKey)
{
    const std::string otherKey = "0123456789abc";
    Pack({{"main.nut", "print(\"t:own key\\n\");\n"}}, otherKey, "64");
    // Without the game's text the default key cannot read the archive.
    RunResult r = Engine(100);
    EXPECT_EQ(ScriptLines(r.err), "") << r.err;
    WriteFile(dir_ / "orvek.txt", "ARCHIVE_KEY = " + otherKey + "\nARCHIVE_KEY_LENGTH = 64\n");
    r = Engine(100);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:own key\n") << r.err;
}

}  // namespace

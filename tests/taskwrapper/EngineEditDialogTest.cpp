// End to end: the engine runs a script archive packed at test time, headless with
// ORVEK_TEST_FRAMES, whose main script opens an entry window, cancels it and prints what it saw.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of `name` in the engine's built-in configuration text ("KEY = value // note").
std::string ConfigValue(const std::string& name)
{
    std::istringstream lines(ReadFile(fs::path(ORVEK_SOURCE_DIR) / "src/core/config/default_config.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, equals, value;
        if (words >> word >> equals >> value && word == name && equals == "=")
            return value;
    }
    return {};
}

// Runs `command` in `dir`; returns the exit code and puts standard error into `err`.
int RunIn(const fs::path& dir, const std::string& command, std::string& err)
{
    const fs::path errFile = dir / "stderr.txt";
    const std::string full = "cd '" + dir.string() + "' && " + command + " 2>'" + errFile.string() + "' >/dev/null";
    const int status = std::system(full.c_str());
    err = ReadFile(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WrappersEngine, ScriptOpensAndCancelsAnEntryWindow)
{
    const fs::path dir = fs::temp_directory_path() / ("orvek-taskwrapper-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "windata");
    std::ofstream(dir / "src/main.nut", std::ios::binary)
        << "local d = EditDialog();\n"
           "d.setText(\"名前\");\n"
           "d.setTextMaxLength(4);\n"
           "print(\"t:\" + d.isShowing() + \" \" + d.getRunning() + \"\\n\");\n"
           "d.start();\n"
           "print(\"t:\" + d.isShowing() + \" \" + d.getRunning() + \" \" + d.getText() + \"\\n\");\n"
           "wait(2);\n"
           "d.cancel();\n"
           "local frames = 0;\n"
           "while (d.getRunning()) { frames++; wait(0); }\n"
           "print(\"t:\" + d.isCanceled() + \" \" + d.isShowing() + \" \" + d.getText() + \" \" + (frames > 0) + \"\\n\");\n"
           "print(\"t:\" + Leaderboard().getReadResult() + \" \" + (OnlineHelp.show(2.9) == null) + \"\\n\");\n";
    std::string err;
    const std::string key = ConfigValue("ARCHIVE_KEY");
    const std::string block = ConfigValue("ARCHIVE_KEY_LENGTH");
    ASSERT_FALSE(key.empty());
    const std::string pack = std::string(ORVEK_BINARY_DIR) + "/tools/pack/orvek-pack";
    ASSERT_EQ(RunIn(dir, "'" + pack + "' archive src windata/script_info.psb.m windata/script_body.bin --key " + key +
                             " --block " + block,
                    err),
              0)
        << err;
    const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
    ASSERT_EQ(RunIn(dir, "ORVEK_TEST_FRAMES=300 '" + engine + "'", err), 0) << err;
    std::string lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("t:", 0) == 0)
            lines += line + "\n";
    }
    EXPECT_EQ(lines, "t:false false\nt:true true 名前\nt:true false 名前 true\nt:-1 true\n") << err;
    if (!HasFailure())
        fs::remove_all(dir);
}

}  // namespace

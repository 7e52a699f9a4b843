#include "tests/host/EngineRunSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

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

RunResult RunIn(const fs::path& dir, const std::string& command)
{
    RunResult result;
    const fs::path errFile = dir / "stderr.txt";
    const std::string full = "cd '" + dir.string() + "' && " + command + " 2>'" + errFile.string() + "' >/dev/null";
    const int status = std::system(full.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadFile(errFile);
    // The programs run here are built with the sanitizers in the test build; a report of theirs
    // is a fault even when the run otherwise looks right.
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "runtime error:", "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer"}) {
        if (result.err.find(report) != std::string::npos) {
            ADD_FAILURE() << "sanitizer report from `" << command << "`:\n" << result.err;
            break;
        }
    }
    return result;
}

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

void EngineRun::SetUp()
{
    m_dir = fs::temp_directory_path() / ("orvek-host-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "windata");
    DefaultKey(m_key, m_block);
}

void EngineRun::TearDown()
{
    if (!HasFailure())
        fs::remove_all(m_dir);
}

void EngineRun::Pack(const std::map<std::string, std::string>& scripts, const std::string& key,
                     const std::string& block)
{
    PackWith(scripts, "--key " + key + " --block " + block);
}

void EngineRun::PackWith(const std::map<std::string, std::string>& scripts, const std::string& options)
{
    for (const auto& [name, text] : scripts)
        WriteFile(m_dir / "src" / name, text);
    const std::string pack = std::string(ORVEK_BINARY_DIR) + "/tools/pack/orvek-pack";
    const RunResult r =
        RunIn(m_dir, "'" + pack + "' archive src windata/script_info.psb.m windata/script_body.bin " + options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

RunResult EngineRun::Engine(int frames, const std::string& environment)
{
    const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
    return RunIn(m_dir, environment + " ORVEK_TEST_FRAMES=" + std::to_string(frames) + " '" + engine + "'");
}

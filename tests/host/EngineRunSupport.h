#pragma once
// End-to-end runs of the engine itself: small script archives packed at test time with our packer
// and the configured archive key, run headless with ORVEK_TEST_FRAMES; what the scripts print
// reaches standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

struct RunResult {
    int exitCode = -1;
    std::string err;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
// The demo's key settings from the embedded configuration text.
void DefaultKey(std::string& key, std::string& block);
// Runs `command` in `dir` (environment assignments may lead it); captures standard error. A
// sanitizer report in it fails the test.
RunResult RunIn(const std::filesystem::path& dir, const std::string& command);
// Lines that start with "t:" are what the scripts printed for the test.
std::string ScriptLines(const std::string& err);

// A fresh folder per test with a "windata" folder for the packed scripts.
class EngineRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Pack(const std::map<std::string, std::string>& scripts, const std::string& key, const std::string& block);
    // Packs with the packer's options as written (none: its defaults).
    void PackWith(const std::map<std::string, std::string>& scripts, const std::string& options);
    // `environment`: assignments put before the command ("NAME=value ...").
    RunResult Engine(int frames, const std::string& environment = "");

    std::filesystem::path m_dir;
    std::string m_key;
    std::string m_block;
};

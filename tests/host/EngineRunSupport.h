#pragma once
// End-to-end runs of the engine itself: small script archives packed at test time with our packer
// and the configured archive key, run headless with ORVEK_TEST_FRAMES; what the scripts print
// reaches standard error.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "tests/SignalDelivery.h"

struct RunResult {
    int exitCode = -1;
    std::string err;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
// The demo's key settings from the embedded configuration text.
void DefaultKey(std::string& key, std::string& block);
// Runs `command` in `dir` (environment assignments may lead it); captures standard error. A
// sanitizer report in it fails the test, as does a run that has not ended within `seconds`: it is
// then killed with what it started, and its exit code is -1.
RunResult RunIn(const std::filesystem::path& dir, const std::string& command, double seconds = 300);
// Lines that start with "t:" are what the scripts printed for the test.
std::string ScriptLines(const std::string& err);
// Gives the process a processor time limit `seconds` past the processor time it has taken so far
// (read from /proc), so that the limit falls where the test wants it however long the start took on
// this machine; the hard limit stays far away.
bool LimitProcessorTimeFromNow(pid_t pid, long seconds);

// The engine running in the background (through sh, whose exec leaves the engine's own process),
// its standard error read as it comes: for runs that are told to end from outside.
class EngineProcess {
public:
    // Starts `command` in `dir` (environment assignments may lead it).
    EngineProcess(const std::filesystem::path& dir, const std::string& command);
    // Kills the process when it still runs.
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Reads until `text` has come; false when it does not within `seconds` or the process ends. What
    // has come already is read even with 0 seconds.
    bool ReadUntil(const std::string& text, double seconds);
    void Signal(int signal);
    // The engine's process (sh has exec'd it).
    pid_t Pid() const { return m_pid; }
    // Waits for the end, reading what it says, for `seconds` at most; true when it ended, with its
    // wait status in `status` and the time since the last Signal in `secondsAfterSignal`. A
    // process still running then is killed (and false returned). A sanitizer report fails the test.
    bool WaitForEnd(double seconds, int& status, double& secondsAfterSignal);
    const std::string& Err() const { return m_err; }
    // Stops reading what the engine says: the read end is closed (a reader that has gone), or with
    // `keepOpen` left open unread (a reader that stopped reading: the pipe fills).
    void StopReading(bool keepOpen);

private:
    bool Take(int milliseconds);
    pid_t m_pid = -1;
    int m_output = -1;
    int m_unread = -1;
    std::string m_err;
    std::chrono::steady_clock::time_point m_signalled = std::chrono::steady_clock::now();
};

// A fresh folder per test with a "windata" folder for the packed scripts.
class EngineRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Pack(const std::map<std::string, std::string>& scripts, const std::string& key, const std::string& block);
    // Packs with the packer's options as written (none: its defaults).
    void PackWith(const std::map<std::string, std::string>& scripts, const std::string& options);
    // `environment`: assignments put before the command ("NAME=value ..."); `seconds` as RunIn's.
    RunResult Engine(int frames, const std::string& environment = "", double seconds = 300);
    // The engine's command line in the test's folder: `environment`, then the engine (and `options`).
    static std::string EngineCommand(const std::string& environment, const std::string& options = "");

    std::filesystem::path m_dir;
    std::string m_key;
    std::string m_block;
};

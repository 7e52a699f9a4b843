/*
 * Helpers that pack script archives into a per-test temporary folder and run the engine as a child
 * of /bin/sh, collecting what it writes to standard error. RunIn waits out a whole run against a
 * deadline and reads standard error from a file afterwards. EngineProcess instead keeps a pipe to
 * a running engine, so a test can read as output arrives, send signals and then wait for the end.
 * An EngineRun test relies on SetUp making the folder and reading the default key, then Pack or
 * PackWith building the archive, then Engine running it. Both run paths scan the collected text
 * for sanitizer report markers and fail the test on any.
 */
#include "tests/host/EngineRunSupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// Handed to posix_spawn so the shell gets the test process's own environment.
extern char** environ;

// A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    // Parent folders come first, so a name under a new "src" folder can be written.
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
            // "ARCHIVE_KEY = abc // x" splits into "ARCHIVE_KEY", "=" and "abc"; "ARCHIVE_KEY=abc"
            // does not match, as the three words must be separated by spaces. The first matching
            // line wins, and no match gives an empty string.
            if (words >> word >> equals >> value && word == name && equals == "=")
                return value;
        }
        return std::string();
    };
    key = valueOf("ARCHIVE_KEY");
    block = valueOf("ARCHIVE_KEY_LENGTH");
    // An ASSERT in a void function only returns from it, so on a wrong key size `block` is left
    // unset.
    ASSERT_EQ(key.size(), 13u);
    ASSERT_FALSE(block.empty());
}

RunResult RunIn(const fs::path& dir, const std::string& command, double seconds)
{
    RunResult result;
    const fs::path errFile = dir / "stderr.txt";
    // The command is not quoted, so leading assignments and shell syntax such as "ulimit ... &&"
    // work; standard output is dropped and standard error goes to a file in `dir`.
    const std::string full = "cd '" + dir.string() + "' && " + command + " 2>'" + errFile.string() + "' >/dev/null";
    // In a process group of its own, so that a run past its bound is ended with all it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    // Group 0 makes the child's pid its group id, which kill(-pid) relies on.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    char* args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(full.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, args, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ADD_FAILURE() << "`" << command << "` did not start";
        return result;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // waitpid with WNOHANG answers 0 while the shell runs, so the loop polls every 10 ms.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // A negative pid sends the signal to the whole process group.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "`" << command << "` did not end within " << seconds << " s";
            // -1 marks the timeout, so the next step gives exit code -1 instead of decoding the
            // kill's status; a run ended by a signal also gives -1, since WIFEXITED is false.
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        // rfind from position 0 is a prefix test: "t:done" is kept, "error:x" dropped. Every kept
        // line gets "\n", even a last line that had none.
        if (line.rfind("t:", 0) == 0)
            out += line + "\n";
    }
    return out;
}

void EngineRun::SetUp()
{
    // The pid and test name keep parallel test processes apart; remove_all clears whatever an
    // earlier run with the same name left.
    m_dir = fs::temp_directory_path() / ("orvek-host-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "windata");
    DefaultKey(m_key, m_block);
}

void EngineRun::TearDown()
{
    // A failed test's folder is kept, with its stderr.txt and archive.
    if (!HasFailure())
        fs::remove_all(m_dir);
}

void EngineRun::Pack(const std::map<std::string, std::string>& scripts, const std::string& key,
                     const std::string& block)
{
    // A key "abc" and block "64" give "--key abc --block 64".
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

RunResult EngineRun::Engine(int frames, const std::string& environment, double seconds)
{
    // Engine(100, "A=1") runs "A=1 ORVEK_TEST_FRAMES=100 '<engine>'".
    return RunIn(m_dir, EngineCommand(environment + " ORVEK_TEST_FRAMES=" + std::to_string(frames)), seconds);
}

std::string EngineRun::EngineCommand(const std::string& environment, const std::string& options)
{
    const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
    return environment + " '" + engine + "'" + (options.empty() ? "" : " " + options);
}

namespace {

const char* const kSanitizerReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                         "runtime error:", "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer"};

} // namespace

EngineProcess::EngineProcess(const fs::path& dir, const std::string& command)
{
    int pipeEnds[2];
    // Both ends close on exec, so the engine holds only its dup'd descriptor 2; once it and
    // anything it started end, reads see the end of the pipe.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    // Descriptor 2 is the pipe and descriptor 1 is /dev/null, so only standard error is read.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // "exec" leaves the engine in the shell's process: a signal sent to it reaches the engine.
    const std::string line = "cd '" + dir.string() + "' && exec env " + command;
    char* args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line.c_str()), nullptr};
    if (posix_spawn(&m_pid, "/bin/sh", &actions, nullptr, args, environ) != 0) {
        m_pid = -1;
        ADD_FAILURE() << "the engine did not start: " << line;
    }
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read returns 0 once no child holds it.
    close(pipeEnds[1]);
    m_output = pipeEnds[0];
}

EngineProcess::~EngineProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0)
        close(m_output);
    if (m_unread >= 0)
        close(m_unread);
}

void EngineProcess::StopReading(bool keepOpen)
{
    // The descriptor moves to m_unread, which the destructor closes; nothing reads it, so the
    // engine's writes block once the pipe is full.
    if (keepOpen)
        m_unread = m_output;
    else if (m_output >= 0)
        close(m_output);
    m_output = -1; // polls of no descriptor only wait
}

// True means go on (timeout, interruption or data appended to m_err); false means the pipe has
// ended or failed, or there is no descriptor and only the wait was done.
bool EngineProcess::Take(int milliseconds)
{
    if (m_output < 0) { // nothing read any more (StopReading): only the wait
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
    pollfd p{m_output, POLLIN, 0};
    const int ready = poll(&p, 1, milliseconds);
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = read(m_output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    m_err.append(buffer, static_cast<size_t>(n));
    return true;
}

bool EngineProcess::ReadUntil(const std::string& text, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (m_err.find(text) == std::string::npos) {
        // What has come is read at least once, so that a bound of 0 looks without waiting.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamping to 0..50 ms makes a bound of 0 one poll with timeout 0. The loop stops when
        // Take returns false (the pipe ended) or the deadline passes, then checks the text once
        // more.
        if (!Take(static_cast<int>(std::clamp<int64_t>(left.count(), 0, 50))) ||
            std::chrono::steady_clock::now() >= deadline)
            return m_err.find(text) != std::string::npos;
    }
    return true;
}

void EngineProcess::Signal(int signal)
{
    // Recorded even with no process, so WaitForEnd measures from this call.
    m_signalled = std::chrono::steady_clock::now();
    if (m_pid > 0)
        kill(m_pid, signal);
}

bool EngineProcess::WaitForEnd(double seconds, int& status, double& secondsAfterSignal)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            ended = true;
            secondsAfterSignal = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_signalled).count();
            m_pid = -1;
        } else {
            // Draining the pipe while waiting keeps an engine that writes a lot from blocking on a
            // full pipe and never ending.
            Take(20);
        }
    }
    if (!ended) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // What it said last, up to the pipe's end (ten seconds at most, should a child keep it open).
    for (int i = 0; i < 1000 && Take(10); ++i) {}
    for (const char* report : kSanitizerReports) {
        if (m_err.find(report) != std::string::npos) {
            ADD_FAILURE() << "sanitizer report:\n" << m_err;
            break;
        }
    }
    return ended;
}

bool LimitProcessorTimeFromNow(pid_t pid, long seconds)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so the last ')' ends it; close + 2
    // skips ") ".
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14)
            ticks += std::stoull(field);
    }
    // With utime 250, stime 50 and 100 ticks per second, 300 / 100 = 3, plus 1 to cover the
    // truncated part, gives 4; `seconds` 10 then sets a soft limit of 14 s.
    const long taken = static_cast<long>(ticks / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK))) + 1;
    const rlimit limit{static_cast<rlim_t>(taken + seconds), 600};
    // Also false when prlimit fails for that process.
    return prlimit(pid, RLIMIT_CPU, &limit, nullptr) == 0;
}

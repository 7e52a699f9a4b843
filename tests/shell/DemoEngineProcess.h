#pragma once
// The engine as the demo checks run it: a child process on the demo with its standard error on a
// pipe, its messages read (and echoed to the test log) for a while or until a line comes, and on a
// failure its last words drained to the log before it is killed.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct EngineProcess {
    using Clock = std::chrono::steady_clock;

    const char* check;           // the check's name, before each of its messages
    Clock::duration lineTimeout; // how long ReadUntil waits for a line
    pid_t pid = 0;               // 0 when it does not run
    int output = -1;             // the read end of its messages
    std::string seen;            // all it has said so far

    EngineProcess(const char* checkName, Clock::duration timeout) : check(checkName), lineTimeout(timeout) {}

    // Starts the engine at `path` in `directory` on the data at `dataDirectory`, in this process's
    // environment. Null once it runs, else why it does not.
    const char* Start(const char* path, const char* dataDirectory, const char* directory)
    {
        int out[2];
        if (pipe(out) != 0)
            return "no pipe";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addchdir_np(&actions, directory);
        const std::string data = std::string("--data-directory=") + dataDirectory;
        char* args[] = {const_cast<char*>(path), const_cast<char*>(data.c_str()), nullptr};
        const int spawned = posix_spawn(&pid, path, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            pid = 0;
            close(out[0]);
            return "the engine did not start";
        }
        output = out[0];
        return nullptr;
    }

    // Takes in what the engine says within `wait` (echoed to the test log); false once it has ended.
    bool Take(std::chrono::milliseconds wait)
    {
        pollfd p{output, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return true;
        char buffer[512];
        const ssize_t n = read(output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return true;
        if (n <= 0)
            return false;
        fwrite(buffer, 1, static_cast<size_t>(n), stderr);
        seen.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // Reads what arrives within `span`; false when the engine has ended.
    bool ReadFor(std::chrono::milliseconds span)
    {
        for (const auto deadline = Clock::now() + span;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return true;
            if (!Take(left))
                return false;
        }
    }

    bool Has(const char* line) const { return seen.find(line) != std::string::npos; }

    // Reads until `line` has come, and no further: 1 when it came, 0 when the engine ended first,
    // -1 when it did not come within the line timeout.
    int ReadUntil(const char* line)
    {
        const auto deadline = Clock::now() + lineTimeout;
        while (!Has(line)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return -1;
            if (!Take(left))
                return 0;
        }
        return 1;
    }

    // Kills the engine, if it runs, and forgets what it said.
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            close(output);
        pid = 0;
        output = -1;
        seen.clear();
    }

    // Says what failed; what the engine still says (a crash report, for one) goes to the test log
    // after it, for three seconds at most, then the run ends with the check. Returns the check's
    // exit status.
    int Fail(const std::string& what)
    {
        std::fprintf(stderr, "%s: %s\n", check, what.c_str());
        for (const auto deadline = Clock::now() + std::chrono::seconds(3); output >= 0 && Clock::now() < deadline;)
            if (!Take(std::chrono::milliseconds(100)))
                break;
        Stop();
        return 1;
    }
};

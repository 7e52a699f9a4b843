// Runs a script in the memory-limit runner (MemoryLimitRunner.cpp), a process of its own, for the
// tests whose script may end the process or must run with less memory or stack than the test's.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace sqvmtest {

// Runs `script` in the memory-limit runner (MemoryLimitRunner.cpp) in `mode`: a headroom in MiB
// of address space over what it has at the start, "--run", "--sweep" or "--stack=<KiB>". Returns what it printed,
// followed by the exit status when the runner did not end well (a sanitizer's report ends it).
inline std::string RunRunner(const std::string& mode, const std::string& script)
{
    // The sanitizer's allocator gives null instead of ending the process, and keeps no freed
    // memory aside, so that a failure leaves the rest of the headroom to the script.
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) == 0)
            asan = std::string(*e) + ":";
        else
            env.emplace_back(*e);
    }
    env.push_back(asan + "allocator_may_return_null=1:quarantine_size_mb=0");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string modeArg = mode;
    std::string text = script;
    char runner[] = SQ_MEMORY_LIMIT_RUNNER;
    char* argv[] = {runner, modeArg.data(), text.data(), nullptr};

    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, runner, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string printed;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        printed.append(buf, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0)
        return "spawn failed";
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        printed += " [status " + std::to_string(status) + "]";
    return printed;
}

} // namespace sqvmtest

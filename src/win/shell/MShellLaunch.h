#pragma once
// Starting programs and opening documents or addresses for the scripts. The request names a verb,
// a file, parameters and a working folder; on this platform it becomes an argument vector handed
// to a process spawner, never a command line for a shell.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/WWWTask/WWWCodec.h" // UrlEncode for the "%PARAMn%" parameters

// Replaces every occurrence of pattern from left to right; the scan continues right after each
// inserted replacement, so inserted text is never scanned again. An empty pattern changes nothing.
void ReplaceAllInPlace(std::string& text, std::string_view pattern, std::string_view replacement);

// The four fields of a shell request.
struct MShellRequest {
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
    // The parameters split into a program's arguments before the caller's values went in; when
    // absent, the parameters text is split.
    std::optional<std::vector<std::string>> arguments{};
};

// In each field, in the order verb, file, parameters, directory, "%param1%".."%param3%" become the
// parameters unchanged, then "%PARAM1%".."%PARAM3%" the percent-encoded parameters. The arguments
// are the parameters field split before that, with the same replacements in each argument: a
// value holding quotes or blanks stays one argument, its text unchanged.
void SubstituteShellParameters(MShellRequest& request, const std::string& param1, const std::string& param2,
                               const std::string& param3);

// Splits a parameter text into arguments the way a Windows command line is split: blanks separate
// arguments, double quotes group, a backslash escapes a quote.
std::vector<std::string> SplitShellParameters(std::string_view parameters);

// Starts a process from an argument vector. The real one uses posix_spawn; tests use the fake.
class MProcessSpawner {
public:
    virtual ~MProcessSpawner() = default;
    // argv[0] is the program: a path, or a bare name looked up in PATH when searchPath is set.
    // workingDirectory empty: the caller's. Returns true when the process was started.
    virtual bool Spawn(const std::vector<std::string>& argv, const std::string& workingDirectory, bool searchPath) = 0;
};

// The spawner the shell services use; the posix_spawn one unless a test installed another.
MProcessSpawner& GetProcessSpawner();
// Null restores the posix_spawn spawner.
void SetProcessSpawner(MProcessSpawner* spawner);

// A spawner that records each call and answers with a preset result.
class MFakeProcessSpawner final : public MProcessSpawner {
public:
    struct Call {
        std::vector<std::string> argv;
        std::string workingDirectory;
        bool searchPath = false;
    };
    bool Spawn(const std::vector<std::string>& argv, const std::string& workingDirectory, bool searchPath) override
    {
        calls.push_back({argv, workingDirectory, searchPath});
        return result;
    }
    std::vector<Call> calls;
    bool result = true;
};

// Carries out a request: an http or https address opens in the browser (xdg-open); any other
// address scheme is refused; otherwise the file names a program or a document inside the data
// folder (relative, no ".."): an executable is started with the split parameters, a document is
// opened with xdg-open. The working folder is the directory field inside the data folder, or the
// data folder itself. Verbs: empty, "open" and "explore" ("explore" opens a folder). Returns 0 when
// a process was started, -1 otherwise.
int LaunchShellRequest(const MShellRequest& request);

#pragma once
// Starting programs and opening documents or addresses for the scripts. The request names a verb,
// a file, parameters and a working folder; on this platform it becomes an argument vector handed
// to a process spawner, never a command line for a shell.

#include <climits>
#include <unistd.h>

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

// Starts a process from an argument vector. The real one uses posix_spawn, or fork and execveat
// for a program given by its descriptor; tests use the fake.
class MProcessSpawner {
public:
    virtual ~MProcessSpawner() = default;
    // argv[0] is the program: a path, or a bare name looked up in PATH when searchPath is set.
    // workingDirectory empty: the caller's. Returns true when the process was started.
    virtual bool Spawn(const std::vector<std::string>& argv, const std::string& workingDirectory, bool searchPath) = 0;
    // Starts the program file open at the descriptor `program` (the very file that was looked at:
    // no name is looked up again), in the folder open at the descriptor `folder`; argv[0] is the
    // name the program is told. Returns true when the process was started.
    virtual bool SpawnFile(int program, const std::vector<std::string>& argv, int folder) = 0;
};

// The path a descriptor names now (empty when it cannot be told).
inline std::string DescriptorPath(int fd)
{
    char path[PATH_MAX];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path || path[0] != '/')
        return std::string();
    return std::string(path, static_cast<size_t>(length));
}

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
        std::string program; // SpawnFile: the path the program's descriptor names
    };
    bool Spawn(const std::vector<std::string>& argv, const std::string& workingDirectory, bool searchPath) override
    {
        calls.push_back({argv, workingDirectory, searchPath, {}});
        return result;
    }
    bool SpawnFile(int program, const std::vector<std::string>& argv, int folder) override
    {
        calls.push_back({argv, DescriptorPath(folder), false, DescriptorPath(program)});
        return result;
    }
    std::vector<Call> calls;
    bool result = true;
};

// Carries out a request: an http or https address naming a host opens in the browser (xdg-open);
// any other address scheme is refused; otherwise the file names a program or a document inside the
// data folder (relative, no ".."): an executable is started with the split parameters, a document
// is opened with xdg-open. The working folder is the directory field inside the data folder, or the
// data folder itself. The file and the folder must lead to something beneath the data folder,
// links and all (a link out of it is refused as a ".." part is), and the program started is the
// file that was looked at. A verb, file or directory holding a control byte (a line end among
// them) is refused, as the browser task refuses such an address. Verbs: empty, "open" and
// "explore" ("explore" opens a folder). Returns 0 when a process was started, -1 otherwise.
int LaunchShellRequest(const MShellRequest& request);

#include "src/win/shell/MShellLaunch.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "src/core/base/MTextEncoding.h"
#include "src/core/base/MThreadMaker.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/shell/MBeneathFolder.h"

extern char** environ;

void ReplaceAllInPlace(std::string& text, std::string_view pattern, std::string_view replacement)
{
    if (pattern.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
        text.replace(pos, pattern.size(), replacement);
        pos += replacement.size();
    }
}

void SubstituteShellParameters(MShellRequest& request, const std::string& param1, const std::string& param2,
                               const std::string& param3)
{
    const std::string plain[3] = {param1, param2, param3};
    const std::string encoded[3] = {UrlEncode(param1), UrlEncode(param2), UrlEncode(param3)};
    static constexpr std::string_view kPlainTokens[3] = {"%param1%", "%param2%", "%param3%"};
    static constexpr std::string_view kEncodedTokens[3] = {"%PARAM1%", "%PARAM2%", "%PARAM3%"};
    auto substitute = [&](std::string& field) {
        for (int i = 0; i < 3; ++i)
            ReplaceAllInPlace(field, kPlainTokens[i], plain[i]);
        for (int i = 0; i < 3; ++i)
            ReplaceAllInPlace(field, kEncodedTokens[i], encoded[i]);
    };
    std::vector<std::string> arguments = SplitShellParameters(request.parameters);
    for (std::string& argument : arguments)
        substitute(argument);
    request.arguments = std::move(arguments);
    for (std::string* field : {&request.verb, &request.file, &request.parameters, &request.directory})
        substitute(*field);
}

std::vector<std::string> SplitShellParameters(std::string_view parameters)
{
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (c == '\\') {
            // Backslashes are literal unless a run of them ends in a quote.
            size_t run = 0;
            while (i + run < parameters.size() && parameters[i + run] == '\\')
                ++run;
            if (i + run < parameters.size() && parameters[i + run] == '"') {
                current.append(run / 2, '\\');
                if (run % 2 == 1) {
                    current.push_back('"');
                    i += run; // the escaped quote is consumed too
                } else {
                    i += run - 1; // the quote is handled by the next round
                }
            } else {
                current.append(run, '\\');
                i += run - 1;
            }
            inArgument = true;
        } else if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument)
                args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (inArgument)
        args.push_back(std::move(current));
    return args;
}

namespace {

// The argument list an exec call takes: the strings' own bytes, then a null pointer.
std::vector<char*> ExecArguments(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

class MPosixProcessSpawner final : public MProcessSpawner {
public:
    bool Spawn(const std::vector<std::string>& argv, const std::string& workingDirectory, bool searchPath) override
    {
        if (argv.empty())
            return false;
        std::vector<char*> args = ExecArguments(argv);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        pid_t pid = 0;
        const int rc = searchPath ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                                  : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return false;
        Reap(pid);
        return true;
    }

    bool SpawnFile(int program, const std::vector<std::string>& argv, int folder) override
    {
        if (argv.empty())
            return false;
        std::vector<char*> args = ExecArguments(argv);
        // The child tells why its exec failed through this pipe; an exec that succeeds closes it.
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return false;
        const pid_t pid = fork();
        if (pid == 0) {
            // Only calls that are safe after a fork of a threaded process, until the exec.
            close(report[0]);
            if (folder < 0 || fchdir(folder) == 0) {
                syscall(SYS_execveat, program, "", args.data(), environ, AT_EMPTY_PATH);
                // A script's interpreter reads the script through /dev/fd/N, which the kernel
                // refuses (ENOENT) while the descriptor closes at the exec: for a script alone it
                // is left open, and any other program does not inherit it.
                if (errno == ENOENT && fcntl(program, F_SETFD, 0) == 0)
                    syscall(SYS_execveat, program, "", args.data(), environ, AT_EMPTY_PATH);
            }
            const int error = errno;
            [[maybe_unused]] const ssize_t told = write(report[1], &error, sizeof error);
            _exit(127);
        }
        close(report[1]);
        if (pid < 0) {
            close(report[0]);
            return false;
        }
        int error = 0;
        ssize_t got;
        do
            got = read(report[0], &error, sizeof error);
        while (got < 0 && errno == EINTR);
        close(report[0]);
        if (got > 0) {
            waitpid(pid, nullptr, 0);
            return false;
        }
        Reap(pid);
        return true;
    }

private:
    // The shell does not wait for what it starts; a reaper collects the exit status so that the
    // child does not linger as a zombie. Its thread is made by the thread maker: a launch comes
    // from a script on the main thread, which must not wait for the loader while a module loads
    // elsewhere.
    static void Reap(pid_t pid)
    {
        MThreadMaker::Hand({[pid] {
                                int status = 0;
                                waitpid(pid, &status, 0);
                            },
                            {},
                            {},
                            {}});
    }
};

MProcessSpawner* g_spawner = nullptr;

bool IsWebAddress(std::string_view file)
{
    return StartsWithNoCase(file, "http://") || StartsWithNoCase(file, "https://");
}

// A web address as the browser task takes one: a host after the scheme (the control bytes are
// refused for every field before).
bool NamesHost(std::string_view address)
{
    const std::string_view rest = address.substr(address.find("://") + 3);
    return !rest.empty() && rest.find_first_of("/?#") != 0;
}

// A zero byte would cut the text short for the system, a line end could start a line of its own
// wherever the text is passed on, an escape reaches a terminal.
bool HoldsControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool IsExecutable(int fd) { return access(("/proc/self/fd/" + std::to_string(fd)).c_str(), X_OK) == 0; }

// "scheme:" at the start, as in "mailto:x" or "file:///etc": an address, not a file name.
bool HasAddressScheme(std::string_view file)
{
    const size_t colon = file.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = file[i];
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '+' || c == '-' || c == '.';
        if (!schemeChar)
            return false;
    }
    return true;
}

// Absolute, because the child changes into its working folder before the program path is used.
std::string JoinDataPath(const std::string& base, const std::string& relative)
{
    std::error_code error;
    std::filesystem::path joined = std::filesystem::absolute(std::filesystem::path(base), error);
    if (error)
        return std::string();
    if (!relative.empty())
        joined /= relative;
    std::string text = joined.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

MProcessSpawner& GetProcessSpawner()
{
    static MPosixProcessSpawner posixSpawner;
    return g_spawner != nullptr ? *g_spawner : posixSpawner;
}

void SetProcessSpawner(MProcessSpawner* spawner) { g_spawner = spawner; }

int LaunchShellRequest(const MShellRequest& request)
{
    if (!request.verb.empty() && request.verb != "open" && request.verb != "explore")
        return -1;
    if (request.file.empty())
        return -1;
    MProcessSpawner& spawner = GetProcessSpawner();

    if (HoldsControlByte(request.verb) || HoldsControlByte(request.file) || HoldsControlByte(request.directory))
        return -1;
    if (IsWebAddress(request.file))
        return NamesHost(request.file) && spawner.Spawn({"xdg-open", request.file}, std::string(), true) ? 0 : -1;
    if (HasAddressScheme(request.file))
        return -1; // only web addresses go to the browser

    // Programs and documents are named inside the game's data folder, never elsewhere: by their
    // text (relative, no ".." part) and by what they lead to. Each is opened beneath the folder's
    // descriptor without following a link out of it (windata/bin/tool -> /usr/bin/id, or a folder
    // link bin -> /bin, fail as a missing file does), and the program started is the file opened.
    const std::string base = GetBaseDirectory(kBaseDirectoryInternalData);
    if (base.empty() || !IsConfinedRelativePath(request.file))
        return -1;
    if (!request.directory.empty() && !IsConfinedRelativePath(request.directory))
        return -1;
    const MBeneathFolder data(base, true);
    MUniqueFd target, folder;
    if (data.Open(request.file, O_PATH, target) != 0 || data.Open(request.directory, O_PATH | O_DIRECTORY, folder) != 0)
        return -1;
    struct stat info {};
    if (fstat(target.Get(), &info) != 0)
        return -1;
    const bool program = S_ISREG(info.st_mode) && IsExecutable(target.Get()) && request.verb != "explore";
    if (program) {
        // The program is told the name it was asked by, in the data folder.
        const std::string path = JoinDataPath(base, request.file);
        std::vector<std::string> argv{path};
        const std::vector<std::string> arguments =
            request.arguments ? *request.arguments : SplitShellParameters(request.parameters);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return spawner.SpawnFile(target.Get(), argv, folder.Get()) ? 0 : -1;
    }
    // The desktop's program opens the document by a path: the one the descriptor has, with no link
    // left in it to lead elsewhere.
    const std::string path = DescriptorPath(target.Get());
    const std::string workingDirectory = DescriptorPath(folder.Get());
    if (path.empty() || workingDirectory.empty())
        return -1;
    return spawner.Spawn({"xdg-open", path}, workingDirectory, true) ? 0 : -1;
}

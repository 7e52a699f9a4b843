// The stand-alone runner: `sq file.nut [args]` runs a script (source text or a compiled
// closure); `sq -c [-d] [-o out.cnut] file.nut` compiles one to a closure file; `sq` alone
// reads statements interactively. What the script prints and its errors go to standard output;
// a file the runner cannot read or write is one line on standard error, as every tool says it
// (tools/files), and the closure file is written as every tool writes its outputs, never over the
// script it is compiled from.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"
#include "squirrel/include/squirrel.h"
#include "squirrel/sq/SqScriptFile.h"
#include "squirrel/stdlib/sqstdlib.h"
#include "tools/files/ToolFiles.h"

namespace {

constexpr int kExitError = 255;
// A file that cannot be read or written, as the tools end for it; and a command line that would
// write over the script.
constexpr int kExitFile = 1;
constexpr int kExitCommandLine = 2;

// Where the runner's own lines go (the script's print, its errors, a compile error): standard
// output, unless that is where -c writes the closure.
FILE* g_lines = stdout;

void PrintFunc(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(g_lines, fmt, ap);
    va_end(ap);
}

void PrintUsage()
{
    std::printf(
        "usage: sq <options> <scriptpath [args]>.\n"
        "Available options are:\n"
        "   -c              compiles the file to bytecode(default output 'out.cnut')\n"
        "   -o              specifies output file for the -c option\n"
        "   -d              generates debug infos\n"
        "   -v              displays version infos\n"
        "   -h, --help      prints help\n");
}

void PrintVersion() { std::printf("%s\n", "Squirrel 2.2.4 stable"); }

// Prints "Error [message]" for the VM's last error when it is a string.
void PrintLastError(HSQUIRRELVM v)
{
    const SQChar* err = nullptr;
    sq_getlasterror(v);
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &err)))
        std::fprintf(g_lines, "Error [%s]\n", err);
    sq_poptop(v);
}

struct Options {
    bool compileOnly = false;
    bool debugInfo = false;
    std::string output = "out.cnut";
    bool outputGiven = false; // -o, rather than -c's own out.cnut
    std::string script;
    std::vector<std::string> args;
};

// Returns -1 to go on, otherwise the exit code.
int ParseArgs(int argc, char** argv, Options& o)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        // An option is its first letter; "--help" is the tools' common way to ask for the help.
        const char option = argv[i][1] != '-' ? argv[i][1] : std::strcmp(argv[i], "--help") == 0 ? 'h' : '?';
        switch (option) {
        case 'c': o.compileOnly = true; break;
        case 'd': o.debugInfo = true; break;
        case 'o':
            if (i + 1 >= argc) {
                PrintUsage();
                return kExitError;
            }
            o.output = argv[++i];
            o.outputGiven = true;
            break;
        case 'v': PrintVersion(); return 0;
        case 'h':
            // "--help" starts with the usage, as every tool's does; "-h" keeps the version first.
            if (argv[i][1] == 'h')
                PrintVersion();
            PrintUsage();
            return 0;
        default:
            PrintVersion();
            std::printf("unknown option '%s'\n", argv[i]);
            PrintUsage();
            return kExitError;
        }
    }
    if (i >= argc)
        return -2; // no script: interactive
    o.script = argv[i++];
    for (; i < argc; ++i)
        o.args.emplace_back(argv[i]);
    return -1;
}

int Run(HSQUIRRELVM v, const Options& o)
{
    if (o.debugInfo)
        sq_enabledebuginfo(v, SQTrue);
    // Compiled over the script itself, the closure would leave nothing to compile again.
    if (o.compileOnly && SameExistingFile(o.script, o.output)) {
        // Without -o the closure goes to out.cnut, which the line names as what it is.
        std::fprintf(stderr,
                     "sq: %s %s is the script itself: the compiled closure would replace its source; give -o a "
                     "path of its own\n",
                     o.outputGiven ? "-o" : "the closure file -c writes without -o,",
                     ShownShortInLog(o.output).c_str());
        return kExitCommandLine;
    }
    if (o.compileOnly && NamesStandardOutput(o.output))
        g_lines = stderr;
    std::vector<uint8_t> script;
    std::string error;
    // The language's lengths and counts are 32-bit, and so are the closure file's.
    const InputBound bound{0x7FFFFFFF, "more than the 2147483647 a script can have"};
    if (!ReadInputFile(o.script, &script, &error, bound)) {
        std::fprintf(stderr, "sq: %s\n", error.c_str());
        return kExitFile;
    }
    if (SQ_FAILED(LoadScriptBytes(v, script, o.script, true))) {
        PrintLastError(v);
        return kExitError;
    }
    if (o.compileOnly) {
        std::vector<ToolOutput> closure = {{o.output, {}}};
        if (SQ_FAILED(ClosureBytes(v, &closure[0].bytes))) {
            PrintLastError(v);
            return kExitError;
        }
        if (!WriteOutputs(closure, &error)) {
            std::fprintf(stderr, "sq: %s\n", error.c_str());
            return kExitFile;
        }
        return 0;
    }
    // The script sees the words after its name in the root table's ARGS, as strings.
    sq_pushroottable(v);
    sqstd::SetScriptArguments(v, o.args);
    sq_poptop(v);
    // A compiled script's main function takes no parameters besides `this`, so passing the
    // command-line arguments to it would only fail the call; they are passed when the loaded
    // function declares exactly that many parameters.
    const bool passArgs = sqstd::TakesArguments(v, -1, o.args.size());
    sq_pushroottable(v);
    if (passArgs) {
        for (const std::string& a : o.args)
            sq_pushstring(v, a.c_str(), SQInteger(a.size()));
    }
    if (SQ_FAILED(sq_call(v, passArgs ? SQInteger(o.args.size()) + 1 : 1, SQTrue, SQTrue))) {
        PrintLastError(v);
        return kExitError;
    }
    // An integer returned by the script becomes the exit status.
    SQInteger ret = 0;
    if (sq_gettype(v, -1) == OT_INTEGER)
        sq_getinteger(v, -1, &ret);
    return int(ret);
}

SQInteger Quit(HSQUIRRELVM v)
{
    SQUserPointer done = nullptr;
    if (SQ_SUCCEEDED(sq_getuserpointer(v, -1, &done)))
        *static_cast<bool*>(done) = true;
    return 0;
}

// Reads statements from standard input and runs each in the root table. A line ending in a
// backslash continues on the next line; a line starting with '=' prints the value of the
// expression after it; quit() leaves.
int Interactive(HSQUIRRELVM v)
{
    PrintVersion();
    bool done = false;
    sq_pushroottable(v);
    sq_pushstring(v, "quit", -1);
    sq_pushuserpointer(v, &done);
    sq_newclosure(v, &Quit, 1);
    sq_setparamscheck(v, 1, nullptr);
    sq_newslot(v, -3, SQFalse);
    sq_poptop(v);
    std::string buffer, line;
    while (!done) {
        std::printf("\nsq>");
        std::fflush(stdout);
        buffer.clear();
        bool more = true;
        bool eof = false;
        while (more) {
            if (!std::getline(std::cin, line)) {
                eof = true;
                break;
            }
            more = !line.empty() && line.back() == '\\';
            if (more)
                line.pop_back();
            buffer += line;
            buffer += '\n';
        }
        if (eof && buffer.empty())
            break;
        bool printResult = !buffer.empty() && buffer[0] == '=';
        if (printResult)
            buffer = "return (" + buffer.substr(1) + ")";
        SQInteger oldtop = sq_gettop(v);
        if (SQ_SUCCEEDED(
                sq_compilebuffer(v, buffer.c_str(), SQInteger(buffer.size()), "interactive console", SQTrue))) {
            sq_pushroottable(v);
            if (SQ_SUCCEEDED(sq_call(v, 1, printResult ? SQTrue : SQFalse, SQTrue)) && printResult) {
                sq_tostring(v, -1);
                const SQChar* text = nullptr;
                if (SQ_SUCCEEDED(sq_getstring(v, -1, &text)))
                    std::printf("%s\n", text);
            }
        }
        sq_settop(v, oldtop);
        if (eof)
            break;
    }
    std::printf("\n");
    return 0;
}

} // namespace

static int Main(int argc, char** argv)
{
    Options o;
    int early = ParseArgs(argc, argv, o);
    if (early >= 0)
        return early;
    const bool interactive = early == -2;
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, PrintFunc);
    sq_pushroottable(v);
    sqstd::RegisterRunnerLibraries(v);
    sq_poptop(v);
    int code = interactive ? Interactive(v) : Run(v, o);
    std::fflush(stdout);
    sq_close(v);
    return code;
}

int main(int argc, char** argv) { return RunGuarded("sq", Main, argc, argv); }

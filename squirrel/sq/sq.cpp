// The stand-alone runner: `sq file.nut [args]` runs a script (source text or a compiled
// closure); `sq -c [-d] [-o out.cnut] file.nut` compiles one to a closure file; `sq` alone
// reads statements interactively. Everything is printed to standard output.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "squirrel/include/squirrel.h"
#include "squirrel/sq/SqScriptFile.h"
#include "squirrel/stdlib/sqstdlib.h"

namespace {

constexpr int kExitError = 255;

void PrintFunc(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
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
        "   -h              prints help\n");
}

void PrintVersion() { std::printf("%s\n", "Squirrel 2.2.4 stable"); }

// Prints "Error [message]" for the VM's last error when it is a string.
void PrintLastError(HSQUIRRELVM v)
{
    const SQChar* err = nullptr;
    sq_getlasterror(v);
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &err)))
        std::printf("Error [%s]\n", err);
    sq_poptop(v);
}

struct Options {
    bool compileOnly = false;
    bool debugInfo = false;
    std::string output = "out.cnut";
    std::string script;
    std::vector<std::string> args;
};

// Returns -1 to go on, otherwise the exit code.
int ParseArgs(int argc, char** argv, Options& o)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        switch (argv[i][1]) {
        case 'c': o.compileOnly = true; break;
        case 'd': o.debugInfo = true; break;
        case 'o':
            if (i + 1 >= argc) {
                PrintUsage();
                return kExitError;
            }
            o.output = argv[++i];
            break;
        case 'v': PrintVersion(); return 0;
        case 'h':
            PrintVersion();
            PrintUsage();
            return 0;
        default:
            PrintVersion();
            std::printf("unknown option '-%c'\n", argv[i][1]);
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
    if (SQ_FAILED(LoadScriptFile(v, o.script, true))) {
        PrintLastError(v);
        return kExitError;
    }
    if (o.compileOnly) {
        if (SQ_FAILED(WriteClosureToFile(v, o.output))) {
            PrintLastError(v);
            return kExitError;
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

int main(int argc, char** argv)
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

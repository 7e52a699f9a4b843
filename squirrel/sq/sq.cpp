// The stand-alone runner: `sq file.nut [args]` runs a script (source text or a compiled
// closure); `sq -c [-d] [-o out.cnut] file.nut` compiles one to a closure file. Everything is
// printed to standard output.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "squirrel/include/squirrel.h"
#include "squirrel/sq/SqRunnerLibraries.h"
#include "squirrel/sq/SqScriptFile.h"

namespace {

constexpr int kExitError = 255;

void PrintFunc(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
}

void PrintUsage() {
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
void PrintLastError(HSQUIRRELVM v) {
  const SQChar* err = nullptr;
  sq_getlasterror(v);
  if (SQ_SUCCEEDED(sq_getstring(v, -1, &err))) std::printf("Error [%s]\n", err);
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
int ParseArgs(int argc, char** argv, Options& o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    switch (argv[i][1]) {
      case 'c':
        o.compileOnly = true;
        break;
      case 'd':
        o.debugInfo = true;
        break;
      case 'o':
        if (i + 1 >= argc) {
          PrintUsage();
          return kExitError;
        }
        o.output = argv[++i];
        break;
      case 'v':
        PrintVersion();
        return 0;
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
  if (i >= argc) {
    PrintVersion();
    PrintUsage();
    return 0;
  }
  o.script = argv[i++];
  for (; i < argc; ++i) o.args.emplace_back(argv[i]);
  return -1;
}

int Run(HSQUIRRELVM v, const Options& o) {
  if (o.debugInfo) sq_enabledebuginfo(v, SQTrue);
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
  sq_pushroottable(v);
  for (const std::string& a : o.args) sq_pushstring(v, a.c_str(), SQInteger(a.size()));
  if (SQ_FAILED(sq_call(v, SQInteger(o.args.size()) + 1, SQTrue, SQTrue))) {
    PrintLastError(v);
    return kExitError;
  }
  // An integer returned by the script becomes the exit status.
  SQInteger ret = 0;
  if (sq_gettype(v, -1) == OT_INTEGER) sq_getinteger(v, -1, &ret);
  return int(ret);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int early = ParseArgs(argc, argv, o);
  if (early >= 0) return early;
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, PrintFunc);
  sq_pushroottable(v);
  RegisterRunnerLibraries(v);
  sq_poptop(v);
  int code = Run(v, o);
  std::fflush(stdout);
  sq_close(v);
  return code;
}

// orvek-pack: builds archives and packed files for the engine's file reader.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/files/ToolFiles.h"
#include "tools/pack/MArchivePacker.h"

static int Main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out;
    std::string err;
    const int rc = RunPackCommand(args, &out, &err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return rc;
}

int main(int argc, char** argv) { return RunGuarded("orvek-pack", Main, argc, argv); }

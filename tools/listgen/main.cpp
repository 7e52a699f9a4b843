// orvek-listgen: the demo game's save and load list screen and its font, as JSON descriptions that
// psbjson turns into documents at build time.
//   orvek-listgen motion OUT.json   the list motion: a 640 x 480 screen of six slots
//                                   (tools/listgen/ListDocuments.cpp)
//   orvek-listgen font OUT.json     the 5 x 7 dot font (tools/listgen/ListDocuments.h)
#include <cstdio>
#include <string>
#include <vector>

#include "tools/files/ToolFiles.h"
#include "tools/listgen/ListDocuments.h"

static int Main(int argc, char** argv)
{
    constexpr const char* kUsage = "usage: orvek-listgen motion OUT.json\n       orvek-listgen font OUT.json\n";
    if (PrintedHelp(argc, argv, kUsage,
                    "\nmotion: the demo's save and load list screen, a list motion of six slots on a 640 x 480\n"
                    "screen; font: its 5 x 7 dot font. Both as JSON for psbjson encode.\n"))
        return 0;
    const std::string what = argc == 3 ? argv[1] : "";
    if (what != "motion" && what != "font") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string json = what == "motion" ? list_documents::DemoListMotionJson() : list_documents::DotFontJson();
    std::string error;
    if (!WriteOutputs({{argv[2], std::vector<uint8_t>(json.begin(), json.end())}}, &error)) {
        std::fprintf(stderr, "orvek-listgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) { return RunGuarded("orvek-listgen", Main, argc, argv); }

// orvek-listgen: the demo game's save and load list screen and its font, as JSON descriptions that
// psbjson turns into documents at build time.
//   orvek-listgen motion OUT.json   the list motion: a 640 x 480 screen of six slots
//                                   (tools/listgen/ListDocuments.cpp)
//   orvek-listgen font OUT.json     the 5 x 7 dot font (tools/listgen/ListDocuments.h)
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/listgen/ListDocuments.h"

int main(int argc, char** argv)
{
    const std::string what = argc == 3 ? argv[1] : "";
    if (what != "motion" && what != "font") {
        std::fputs("usage: orvek-listgen motion OUT.json\n       orvek-listgen font OUT.json\n", stderr);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << (what == "motion" ? list_documents::DemoListMotionJson() : list_documents::DotFontJson());
    out.close();
    if (!out) {
        std::fprintf(stderr, "orvek-listgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

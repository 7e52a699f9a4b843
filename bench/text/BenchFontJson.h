#pragma once
// The text benchmarks' font: the 95 printable ASCII characters on one white 256 x 256 sheet in
// 16 x 24 cells (advance 14, ascent 20, descent 4), as JSON for the document encoder. `head` is
// the document's leading keys (with no comma after them).
#include <string>

inline std::string BenchFontJson(const std::string& head)
{
    std::string code;
    for (int c = 0x20; c < 0x7F; ++c) {
        const int cell = c - 0x20;
        std::string key = c == '"' ? "\\\"" : (c == '\\' ? "\\\\" : std::string(1, static_cast<char>(c)));
        if (!code.empty())
            code += ", ";
        code += "\"" + key + "\": {\"id\": 0, \"x\": " + std::to_string((cell % 16) * 16) +
                ", \"y\": " + std::to_string((cell / 16) * 24) +
                ", \"w\": 16, \"h\": 24, \"width\": 14, \"height\": 24, \"a\": 20, \"b\": 0, \"d\": 4}";
    }
    const std::string pixels(256 * 256 * 8, 'f');
    return "{" + head + ", \"maxWidth\": 16, \"maxHeight\": 24, \"code\": {" + code +
           "}, \"source\": [{\"width\": 256, \"height\": 256, \"type\": \"RGBA8\", \"pixel\": {\"$resource\": \"" +
           pixels + "\"}}]}";
}

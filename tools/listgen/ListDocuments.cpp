#include "tools/listgen/ListDocuments.h"

#include <cstdio>
#include <map>

namespace list_documents {

namespace {

constexpr int kCoordMask = 0x2;
constexpr int kZoomMask = 0x60;
constexpr int kMotionMask = 0x80000;

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string Repeat(const std::string& text, size_t count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

} // namespace

MotionLayerSpec RectLayer(const std::string& label, float left, float top, float width, float height)
{
    const std::string content = "\"coord\": [" + Number(left + width / 2) + ", " + Number(top + height / 2) +
                                ", 0], \"zx\": " + Number(width / 16) + ", \"zy\": " + Number(height / 16);
    return {label,
            1,
            {{"shape", "2"}, {"frameList", MotionJsonList({MotionFrameJson(0, 2, kCoordMask | kZoomMask, content)})}}};
}

MotionLayerSpec SlotFrameLayer(const std::string& label, float x, float y)
{
    const std::string content = "\"coord\": [" + Number(x) + ", " + Number(y) +
                                ", 0], \"src\": \"page\", \"icon\": \"frame_param\", \"motion\": {\"mask\": 26, "
                                "\"dt\": 0, \"dofst\": 0, \"dtgt\": \"\", \"timeOffset\": 0}";
    return {label, 3, {{"frameList", MotionJsonList({MotionFrameJson(0, 2, kCoordMask | kMotionMask, content)})}}};
}

std::string ListMotionPartsJson(const ListMotionParts& parts)
{
    return MotionDocumentJson({{"page",
                                {{"frame_param", MotionClipJson(parts.slotTemplate, parts.slotClip)},
                                 {"page_motion_top", MotionClipJson(parts.top, parts.topClip)},
                                 {"page_motion_bottom", MotionClipJson(parts.bottom, parts.bottomClip)},
                                 {"base_layer", MotionClipJson(parts.base, parts.baseClip)}}}},
                              parts.rootKeys);
}

std::string ListMotionJson(const ListMotionPlan& plan)
{
    ListMotionParts parts;
    if (plan.thumbnail)
        parts.slotTemplate.push_back(RectLayer("thumbnail_frame", 0, 0, plan.thumbnailWidth, plan.thumbnailHeight));
    parts.slotTemplate.push_back(RectLayer("comment_frame", 0, 100, 200, 20));
    parts.slotTemplate.push_back(RectLayer("date_frame", 0, 120, 200, 16));
    parts.slotTemplate.push_back(RectLayer("datanumber_frame", 0, -20, 40, 16));

    for (int i = 0; i < plan.slots; ++i)
        parts.top.push_back(
            SlotFrameLayer("frame_" + std::to_string(i), -400.0f + 300.0f * (i % 3), -200.0f + 250.0f * (i / 3)));
    if (plan.shapeNamedFrame)
        parts.top.push_back(RectLayer("frame_note", 0, 0, 10, 10));
    parts.top.push_back(RectLayer("detail_frame", -600, 250, 1200, 92));

    parts.base = {RectLayer("page_title_frame", -600, -340, 300, 40)};
    if (plan.actionLabels) {
        parts.base.push_back(RectLayer("decide", 200, 300, 100, 20));
        parts.base.push_back(RectLayer("cancel", 320, 300, 30, 20));
        parts.base.push_back(RectLayer("delete", 440, 300, 100, 20));
    }
    parts.rootKeys = {{"source", "{}"}};
    return ListMotionPartsJson(parts);
}

std::string ListFontJson(bool glyphSheet)
{
    std::string code;
    for (char c = ' '; c <= '~'; ++c) {
        if (c == '"' || c == '\\')
            continue;
        if (!code.empty())
            code += ", ";
        code += std::string("\"") + c + "\": {\"id\": " + (glyphSheet ? "0" : "-1") +
                ", \"x\": 0, \"y\": 0, \"w\": 4, \"h\": 8, \"width\": 4, \"height\": 8, \"a\": 8, \"b\": 0, \"d\": 0}";
    }
    const std::string sheet = glyphSheet
                                  ? "{\"width\": 4, \"height\": 8, \"type\": \"RGBA8\", \"pixel\": {\"$resource\": \"" +
                                        Repeat("ffffffff", 32) + "\"}}"
                                  : "";
    return "{\"id\": \"font\", \"spec\": \"win\", \"version\": 1.08, \"maxWidth\": 4, \"maxHeight\": 8, \"code\": {" +
           code + "}, \"source\": [" + sheet + "]}";
}

std::string DotFontJson()
{
    // The dot rows of each glyph, top first.
    static const std::map<char, std::vector<const char*>> kGlyphs = {
        {'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
        {'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
        {'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
        {'3', {"11111", "00010", "00100", "00010", "00001", "10001", "01110"}},
        {'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
        {'5', {"11111", "10000", "11110", "00001", "00001", "10001", "01110"}},
        {'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
        {'7', {"11111", "00001", "00010", "00100", "01000", "01000", "01000"}},
        {'8', {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}},
        {'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
        {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
        {'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
        {'C', {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}},
        {'D', {"11110", "10001", "10001", "10001", "10001", "10001", "11110"}},
        {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
        {'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
        {'G', {"01110", "10001", "10000", "10111", "10001", "10001", "01111"}},
        {'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
        {'I', {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}},
        {'J', {"00111", "00010", "00010", "00010", "00010", "10010", "01100"}},
        {'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
        {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
        {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
        {'N', {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}},
        {'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
        {'P', {"11110", "10001", "10001", "11110", "10000", "10000", "10000"}},
        {'Q', {"01110", "10001", "10001", "10001", "10101", "10010", "01101"}},
        {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
        {'S', {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
        {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
        {'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
        {'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
        {'W', {"10001", "10001", "10001", "10101", "10101", "10101", "01010"}},
        {'X', {"10001", "10001", "01010", "00100", "01010", "10001", "10001"}},
        {'Y', {"10001", "10001", "01010", "00100", "00100", "00100", "00100"}},
        {'Z', {"11111", "00001", "00010", "00100", "01000", "10000", "11111"}},
        {'/', {"00001", "00010", "00010", "00100", "01000", "01000", "10000"}},
        {':', {"00000", "01100", "01100", "00000", "01100", "01100", "00000"}},
        {'.', {"00000", "00000", "00000", "00000", "00000", "01100", "01100"}},
        {'-', {"00000", "00000", "00000", "11111", "00000", "00000", "00000"}},
        {',', {"00000", "00000", "00000", "00000", "01100", "00100", "01000"}},
        {'!', {"00100", "00100", "00100", "00100", "00100", "00000", "00100"}},
        {'?', {"01110", "10001", "00001", "00010", "00100", "00000", "00100"}},
    };
    constexpr int kDot = 4, kCellW = 20, kCellH = 28, kColumns = 12, kSheetW = 256, kSheetH = 128;
    std::vector<bool> lit(static_cast<size_t>(kSheetW) * kSheetH, false);
    std::map<char, std::pair<int, int>> cells;
    int index = 0;
    for (const auto& [c, rows] : kGlyphs) {
        const int cx = (index % kColumns) * kCellW, cy = (index / kColumns) * kCellH;
        cells[c] = {cx, cy};
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x)
                if (rows[static_cast<size_t>(y / kDot)][x / kDot] == '1')
                    lit[static_cast<size_t>(cy + y) * kSheetW + cx + x] = true;
        ++index;
    }
    std::string hex;
    hex.reserve(lit.size() * 8);
    for (bool on : lit)
        hex += on ? "ffffffff" : "00000000";

    const auto entry = [](char c, int x, int y, int w, int h, int advance) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "\"%c\": {\"id\": 0, \"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d, \"width\": %d, \"height\": %d, "
                      "\"a\": 0, \"b\": 0, \"d\": 0}",
                      c, x, y, w, h, advance, kCellH);
        return std::string(text);
    };
    std::string code;
    for (const auto& [c, cell] : cells) {
        code += entry(c, cell.first, cell.second, kCellW, kCellH, 24) + ",\n";
        if (c >= 'A' && c <= 'Z')
            code += entry(static_cast<char>(c - 'A' + 'a'), cell.first, cell.second, kCellW, kCellH, 24) + ",\n";
    }
    // The space: a transparent pixel of the sheet's corner.
    code += entry(' ', kSheetW - 1, kSheetH - 1, 1, 1, 16) + "\n";
    return "{\"size\": 28, \"maxWidth\": 24, \"maxHeight\": 28, \"code\": {\n" + code +
           "},\n\"source\": [{\"width\": " + std::to_string(kSheetW) + ", \"height\": " + std::to_string(kSheetH) +
           ", \"type\": \"RGBA8\", \"pixel\": {\"$resource\": \"" + hex + "\"}}]}\n";
}

} // namespace list_documents

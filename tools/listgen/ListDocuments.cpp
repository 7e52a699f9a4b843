#include "tools/listgen/ListDocuments.h"

#include <cstdio>
#include <iterator>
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

// ---- The demo game's list motion: a 640 x 480 screen of six slots ----
//
// The list motion (chara "page"): the lower page motion dims the scene and lays a plate under each
// slot; the upper page motion holds the six slot frames, in two rows of three, and the detail
// rectangle under them; the slot template holds the thumbnail, number, comment and date
// rectangles and a frame around the thumbnail that lights up while the slot is selected (its
// opacity follows the slot's variable "frame_param", 0 to 1); the base motion holds the title and
// the four action label rectangles on the bar at the top. The thumbnail is 160 x 120, a quarter of
// the screen each way. Everything is drawn from one 16 x 16 texture of solid colour blocks.

namespace {

constexpr float kSlotX[3] = {-200.0f, 0.0f, 200.0f};
constexpr float kSlotY[2] = {-110.0f, 70.0f};
constexpr float kThumbWidth = 160.0f, kThumbHeight = 120.0f;

// The texture's colour blocks (pixels stored blue, green, red, alpha): each icon is the middle 2 x 2 of a 4 x 4 block, so that smoothing
// never reaches another colour.
struct Block {
    const char* icon;
    unsigned r, g, b;
};
constexpr Block kBlocks[] = {
    {"backdrop", 16, 20, 40}, {"plate", 44, 60, 104}, {"light", 255, 224, 128}, {"bar", 70, 90, 150}};

std::string SourceJson()
{
    std::string icons, pixels;
    for (size_t i = 0; i < std::size(kBlocks); ++i) {
        const int left = static_cast<int>(i % 4) * 4 + 1, top = static_cast<int>(i / 4) * 4 + 1;
        icons += std::string(i ? ", " : "") + "\"" + kBlocks[i].icon +
                 "\": {\"originX\": 1, \"originY\": 1, \"left\": " + std::to_string(left) +
                 ", \"top\": " + std::to_string(top) + ", \"width\": 2, \"height\": 2}";
    }
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const size_t block = static_cast<size_t>((y / 4) * 4 + x / 4);
            char rgba[9] = "00000000";
            if (block < std::size(kBlocks))
                std::snprintf(rgba, sizeof rgba, "%02x%02x%02xff", kBlocks[block].b, kBlocks[block].g,
                              kBlocks[block].r);
            pixels += rgba;
        }
    return "{\"list\": {\"icon\": {" + icons +
           "}, \"texture\": {\"width\": 16, \"height\": 16, \"type\": \"RGBA8\", \"pixel\": {\"$resource\": \"" +
           pixels + "\"}}}}";
}

// An image key frame of `icon` covering (left, top) .. (left + w, top + h) at `opacity`.
std::string PlateFrame(float time, int type, const char* icon, float left, float top, float w, float h, int opacity)
{
    // Coordinates, zoom, colour (neutral), opacity and blend mode, as the character runtime writes.
    const std::string content = "\"src\": \"list\", \"icon\": \"" + std::string(icon) +
                                "\", \"bm\": 16, \"ccc\": 1, \"acc\": 1, \"zcc\": 0, \"scc\": null, \"occ\": 1, "
                                "\"coord\": [" +
                                Number(left + w / 2) + ", " + Number(top + h / 2) +
                                ", 0], \"angle\": 0, \"zx\": " + Number(w / 2) + ", \"zy\": " + Number(h / 2) +
                                ", \"sx\": 0, \"sy\": 0, \"opa\": " + std::to_string(opacity) +
                                ", \"color\": 2155905279";
    return MotionFrameJson(time, type, 196594, content);
}

MotionLayerSpec Plate(const std::string& label, const char* icon, float left, float top, float w, float h,
                      int opacity = 255)
{
    return {label, 0, {{"frameList", MotionJsonList({PlateFrame(0, 2, icon, left, top, w, h, opacity)})}}};
}

// A plate whose opacity goes from 0 to 255 as the clip's first parameter goes from 0 to 1.
MotionLayerSpec Light(const std::string& label, float left, float top, float w, float h)
{
    return {label,
            0,
            {{"parameterize", "0"},
             {"frameList", MotionJsonList({PlateFrame(0, 3, "light", left, top, w, h, 0),
                                           PlateFrame(10, 2, "light", left, top, w, h, 255)})}}};
}

// The clip's draw order: the `count` layers from index `first`, the first on top.
std::string Priority(size_t count, size_t first = 0)
{
    std::string order;
    for (size_t i = count; i-- > 0;)
        order += std::to_string(first + i) + (i ? ", " : "");
    return "[{\"time\": 0, \"type\": 2, \"content\": [" + order + "]}]";
}

// A page motion shows its page where the list puts it: "page_position_param" is 0 for the page the
// cursor is on, -1 and 1 for its neighbours (-2 and 2 further out), and goes from one to the other
// while a page turns. The layer "page" holds the page's layers and stands a screen's width (640)
// to the left or right for each step, so that only the cursor's page is on the screen; every page
// motion of a list of more than one page needs such a placement, or the pages lie on each other and
// the one drawn last hides the rest.
constexpr float kPageWidth = 640.0f;
constexpr int kPageReach = 2;

MotionLayerSpec PageLayer(std::vector<MotionLayerSpec> layers)
{
    const auto at = [](float time, int type, float x) {
        return MotionFrameJson(time, type, kCoordMask, "\"coord\": [" + Number(x) + ", 0, 0]");
    };
    return {"page",
            2,
            {{"parameterize", "0"},
             {"frameList",
              MotionJsonList({at(0, 3, -kPageReach * kPageWidth), at(2 * kPageReach, 2, kPageReach * kPageWidth)})}},
            std::move(layers)};
}

// The clip keys of a page motion whose layers (after "page") are drawn in index order.
MotionJsonKeys PageClip(size_t drawn)
{
    return {{"priority", Priority(drawn, 1)},
            {"parameter", "[{\"id\": \"page_position_param\", \"discretization\": false, \"rangeBegin\": " +
                              std::to_string(-kPageReach) + ", \"rangeEnd\": " + std::to_string(kPageReach) +
                              ", \"division\": " + std::to_string(2 * kPageReach) + "}]"}};
}

} // namespace

std::string DemoListMotionJson()
{
    ListMotionParts parts;
    // The slot template, around the slot's position: the number and the comment above the
    // thumbnail, the date under it, and the lit frame 3 pixels around the thumbnail.
    const float tl = -kThumbWidth / 2, tt = -kThumbHeight / 2 - 6;
    parts.slotTemplate = {
        Light("light_top", tl - 3, tt - 3, kThumbWidth + 6, 3),
        Light("light_bottom", tl - 3, tt + kThumbHeight, kThumbWidth + 6, 3),
        Light("light_left", tl - 3, tt, 3, kThumbHeight),
        Light("light_right", tl + kThumbWidth, tt, 3, kThumbHeight),
        RectLayer("thumbnail_frame", tl, tt, kThumbWidth, kThumbHeight),
        RectLayer("datanumber_frame", tl, tt - 22, 40, 16),
        RectLayer("comment_frame", tl + 40, tt - 20, kThumbWidth - 40, 14),
        RectLayer("date_frame", tl, tt + kThumbHeight + 6, kThumbWidth, 12),
    };
    parts.slotClip = {{"priority", Priority(4)},
                      {"parameter",
                       "[{\"id\": \"frame_param\", \"discretization\": false, \"rangeBegin\": 0, "
                       "\"rangeEnd\": 1, \"division\": 10}]"},
                      {"lastTime", "20"}};

    // The lower page: the scene dimmed and a plate under each slot, placed with the page; the
    // title's bar along the top stands still (it is the same on every page).
    std::vector<MotionLayerSpec> bottom = {Plate("backdrop", "backdrop", -320, -240, 640, 480, 224)};
    for (int i = 0; i < 6; ++i)
        bottom.push_back(
            Plate("plate_" + std::to_string(i), "plate", kSlotX[i % 3] - 90, kSlotY[i / 3] - 92, 180, 176));
    bottom.push_back(Plate("bar", "bar", -320, -240, 640, 32));
    const size_t drawnBelow = bottom.size();
    parts.bottom = {PageLayer(std::vector<MotionLayerSpec>(bottom.begin(), bottom.end() - 1)), bottom.back()};
    parts.bottomClip = PageClip(drawnBelow);

    // The upper page: the slots and the detail line under them, placed with the page.
    std::vector<MotionLayerSpec> top;
    for (int i = 0; i < 6; ++i)
        top.push_back(SlotFrameLayer("frame_" + std::to_string(i), kSlotX[i % 3], kSlotY[i / 3]));
    top.push_back(RectLayer("detail_frame", -290, 158, 580, 64));
    parts.top = {PageLayer(std::move(top))};
    parts.topClip = PageClip(6);

    // The base: the title on the left of the bar and the four action labels on its right.
    parts.base = {RectLayer("page_title_frame", -300, -232, 120, 18), RectLayer("decide", -50, -229, 80, 12),
                  RectLayer("cancel", 40, -229, 80, 12), RectLayer("delete", 130, -229, 80, 12),
                  RectLayer("reset", 220, -229, 80, 12)};

    parts.rootKeys = {{"screenSize", "{\"width\": 640, \"height\": 480, \"originX\": 0, \"originY\": 0}"},
                      {"source", SourceJson()}};
    return ListMotionPartsJson(parts);
}

} // namespace list_documents

// orvek-listgen: the demo game's save and load list screen and its font, as JSON descriptions that
// psbjson turns into documents at build time.
//   orvek-listgen motion OUT.json   the list motion: a 640 x 480 screen of six slots
//   orvek-listgen font OUT.json     the 5 x 7 dot font (tools/listgen/ListDocuments.h)
//
// The list motion (chara "page"): the lower page motion dims the scene and lays a plate under each
// slot; the upper page motion holds the six slot frames, in two rows of three, and the detail
// rectangle under them; the slot template holds the thumbnail, number, comment and date
// rectangles and a frame around the thumbnail that lights up while the slot is selected (its
// opacity follows the slot's variable "frame_param", 0 to 1); the base motion holds the title and
// action label rectangles on the bar at the top. The thumbnail is 160 x 120, a quarter of the
// screen each way. Everything is drawn from one 16 x 16 texture of solid colour blocks.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/listgen/ListDocuments.h"

namespace {

using namespace list_documents;

constexpr float kSlotX[3] = {-200.0f, 0.0f, 200.0f};
constexpr float kSlotY[2] = {-110.0f, 70.0f};
constexpr float kThumbWidth = 160.0f, kThumbHeight = 120.0f;

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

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

// The clip's draw order: layers by index, the first on top.
std::string Priority(size_t count)
{
    std::string order;
    for (size_t i = count; i-- > 0;)
        order += std::to_string(i) + (i ? ", " : "");
    return "[{\"time\": 0, \"type\": 2, \"content\": [" + order + "]}]";
}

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

    // The lower page: the scene dimmed, a plate under each slot, the title's bar along the top.
    parts.bottom.push_back(Plate("backdrop", "backdrop", -320, -240, 640, 480, 224));
    for (int i = 0; i < 6; ++i)
        parts.bottom.push_back(
            Plate("plate_" + std::to_string(i), "plate", kSlotX[i % 3] - 90, kSlotY[i / 3] - 92, 180, 176));
    parts.bottom.push_back(Plate("bar", "bar", -320, -240, 640, 32));
    parts.bottomClip = {{"priority", Priority(parts.bottom.size())}};

    // The upper page: the slots and the detail line under them.
    for (int i = 0; i < 6; ++i)
        parts.top.push_back(SlotFrameLayer("frame_" + std::to_string(i), kSlotX[i % 3], kSlotY[i / 3]));
    parts.top.push_back(RectLayer("detail_frame", -290, 158, 580, 64));
    parts.topClip = {{"priority", Priority(6)}};

    // The base: the title on the left of the bar and the action labels on its right.
    parts.base = {RectLayer("page_title_frame", -300, -232, 120, 18), RectLayer("decide", 40, -229, 80, 12),
                  RectLayer("cancel", 130, -229, 80, 12), RectLayer("delete", 220, -229, 80, 12)};

    parts.rootKeys = {{"screenSize", "{\"width\": 640, \"height\": 480, \"originX\": 0, \"originY\": 0}"},
                      {"source", SourceJson()}};
    return ListMotionPartsJson(parts);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc == 3 ? argv[1] : "";
    if (what != "motion" && what != "font") {
        std::fputs("usage: orvek-listgen motion OUT.json\n       orvek-listgen font OUT.json\n", stderr);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << (what == "motion" ? DemoListMotionJson() : DotFontJson());
    out.close();
    if (!out) {
        std::fprintf(stderr, "orvek-listgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

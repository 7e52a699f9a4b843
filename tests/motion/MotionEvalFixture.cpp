/*
 * Builds the evaluation fixture document and flattens a player's node state or a draw list into
 * `uint32_t` streams, so that two runs can be compared with `==`. `MotionEvalDocument` assembles
 * clip "eval" of character "c" from a mesh layer with nested children, a type 2 "bound" layer and
 * moving layers, until the count reaches `layerCount`. A priority order lists every layer, and the
 * clip also carries a variable and a parameter, both named "v". Both append functions store floats
 * through `std::bit_cast`, so equal vectors mean bit-identical values, signed zeros and NaN
 * payloads included.
 */
#include "tests/motion/MotionEvalFixture.h"

#include <bit>
#include <cstdio>
#include <functional>

#include "tests/motion/MotionClipBuilder.h"

namespace {
// Unused trailing arguments are ignored when the format has fewer conversions. Output longer than
// 255 characters is truncated by `snprintf`.
std::string Format(const char* format, double a, double b, double c = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Sixteen points of a 4 x 4 lattice in row order: u comes from column i & 3 and v from row i >> 2,
// both in thirds. Only the two inner columns are shifted, by `bend` in u and `bend` / 2 in v. For
// example, i = 5 with `bend` 0.15 gives (1/3 + 0.15, 1/3 + 0.075), printed by %g with six
// significant digits.
std::string Grid(float bend)
{
    std::string points;
    for (int i = 0; i < 16; ++i) {
        const double u = (i & 3) / 3.0, v = (i >> 2) / 3.0;
        const bool inner = (i & 3) == 1 || (i & 3) == 2;
        char text[64];
        std::snprintf(text, sizeof text, "%s%g, %g", i ? ", " : "", u + (inner ? bend : 0.0),
                      v + (inner ? bend * 0.5 : 0.0));
        points += text;
    }
    return "[" + points + "]";
}

// The same object is appended to both tween frames, so the two path keys of a moving layer never
// differ.
const char* kPath =
    "\"cp\": {\"x\": [0, 0.3, 0.7, 1], \"y\": [0, 0.4, -0.4, 0], \"t\": [0, 1], "
    "\"s\": [{\"x\": [0, 1], \"y\": [0, 1], \"p\": [0, 0]}]}";

// Tween frames at 0, 30 and a closing frame at 60 for layer k.
std::string MovingFrames(int k, bool path)
{
    // For k = 9: dx 19 and angle 30, so the first frame sits at (19, -19, 0) and the second at
    // (-19, 38, 5) with angle 230. k % 7 keeps the starting angle within 0 to 90.
    const double dx = 10.0 + k, angle = 15.0 * (k % 7);
    // Both tween frames share this mask; only layers built with `path` gain the 0x10000 bit.
    const int tween = 0x2 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 |
                      0x8000 | 0x20000 | (path ? 0x10000 : 0);
    const std::string common =
        "\"src\": \"src\", \"icon\": \"a\", \"bm\": 16, \"ccc\": 1, \"acc\": 1, \"zcc\": 0, "
        "\"scc\": null, \"occ\": 1";
    std::string first = common + Format(", \"coord\": [%g, %g, 0], \"angle\": %g", dx, -dx, angle) +
                        ", \"zx\": 1, \"zy\": 1, \"sx\": 0, \"sy\": 0, \"opa\": 255, \"color\": [4286611711, "
                        "4286611711, 4294967295, 2155905279]";
    std::string second = common + Format(", \"coord\": [%g, %g, 5], \"angle\": %g", -dx, dx * 2, angle + 200) +
                         ", \"zx\": 1.5, \"zy\": 0.5, \"sx\": 0.2, \"sy\": -0.1, \"opa\": 40, \"color\": 2155905279";
    if (path) {
        first += std::string(", ") + kPath;
        second += std::string(", ") + kPath;
    }
    // The closing frame at 60 has type 2 and mask 0, and carries only source and icon.
    return MotionJsonList({MotionFrameJson(0, 3, tween, first), MotionFrameJson(30, 3, tween, second),
                           MotionFrameJson(60, 2, 0, "\"src\": \"src\", \"icon\": \"a\"")});
}
} // namespace

std::string MotionEvalDocument(int layerCount)
{
    // The first two frames tween the mesh grid from `Grid(0)` to `Grid(0.15)`. The third, at 60,
    // sets both mesh keys to null under the lone 0x2000000 bit.
    const int meshMask = 0x2000000 | 0x800 | 0x2;
    const std::string meshFrames = MotionJsonList(
        {MotionFrameJson(0, 3, meshMask,
                         "\"src\": \"src\", \"icon\": \"a\", \"coord\": [0, 0, 0], \"ccc\": 1, \"mesh\": {\"cc\": 1, "
                         "\"bp\": " +
                             Grid(0.0f) + "}"),
         MotionFrameJson(30, 3, meshMask,
                         "\"src\": \"src\", \"icon\": \"a\", \"coord\": [20, 10, 0], \"ccc\": 1, \"mesh\": {\"cc\": "
                         "null, \"bp\": " +
                             Grid(0.15f) + "}"),
         MotionFrameJson(60, 2, 0x2000000,
                         "\"src\": \"src\", \"icon\": \"a\", \"mesh\": {\"cc\": null, \"bp\": null}")});
    // Clamped to 0 through 9. With `layerCount` 30 this gives 9; with 2 or less it gives 0.
    const int children = std::min(9, std::max(0, layerCount - 2));
    std::vector<MotionLayerSpec> meshChildren;
    for (int k = 0; k < children; ++k)
        meshChildren.push_back({"child" + std::to_string(k),
                                0,
                                {{"frameList", MovingFrames(k, false)},
                                 {"inheritMask", std::to_string(0x1fc | 0x400 | (k % 2 ? 0x2000000 : 0))}},
                                {}});
    // The mesh layer comes first and holds the children, so they count toward the total without
    // being top-level layers.
    std::vector<MotionLayerSpec> layers = {{"mesh",
                                            0,
                                            {{"frameList", meshFrames},
                                             {"meshTransform", "1"},
                                             {"meshSyncChildMask", "15"},
                                             {"meshDivision", "8"},
                                             {"meshCombine", "false"}},
                                            meshChildren}};
    const std::string bound = MotionJsonList(
        {MotionFrameJson(0, 3, 0x2, "\"coord\": [0, 0, 0]"), MotionFrameJson(10, 2, 0x2, "\"coord\": [100, 50, 0]")});
    layers.push_back({"bound", 2, {{"frameList", bound}, {"parameterize", "0"}}, {}});
    // The loop starts past the mesh layer, its children and "bound". For 30 it starts at k = 11,
    // adding 19 layers, so 1 + 9 + 1 + 19 = 30. For `layerCount` 1 the loop adds none and two
    // layers remain.
    for (int k = static_cast<int>(layers.size()) + children; k < layerCount; ++k)
        layers.push_back(
            {"layer" + std::to_string(k),
             0,
             {{"frameList", MovingFrames(k, k % 2 == 0)}, {"inheritMask", std::to_string(k % 3 ? 0x1fc : 0x10)}},
             {}});
    const std::string variable =
        "[{\"label\": \"v\", \"scope\": \"\", \"frameList\": [{\"time\": 0, \"type\": 3, \"content\": {\"interval\": "
        "0, "
        "\"value\": 0, \"easing\": 1}}, {\"time\": 60, \"type\": 2, \"content\": {\"interval\": 0, \"value\": 10, "
        "\"easing\": null}}]}]";
    // Every layer in the draw order, so that the draw list takes them all.
    std::function<int(const std::vector<MotionLayerSpec>&)> count = [&](const std::vector<MotionLayerSpec>& list) {
        int n = 0;
        for (const MotionLayerSpec& layer : list)
            n += 1 + count(layer.children);
        return n;
    };
    std::string order;
    // n counts nested children too, so for 30 layers the order reads "0, 1, ..., 29".
    for (int i = 0, n = count(layers); i < n; ++i)
        order += (i ? ", " : "") + std::to_string(i);
    const std::string clip =
        MotionClipJson(layers, {{"priority", "[{\"time\": 0, \"type\": 2, \"content\": [" + order + "]}]"},
                                {"loopTime", "0"},
                                {"lastTime", "60"},
                                {"variable", variable},
                                {"parameter",
                                 "[{\"id\": \"v\", \"discretization\": false, \"rangeBegin\": 0, "
                                 "\"rangeEnd\": 10, \"division\": 10}]"}});
    return MotionDocumentJson({{"c", {{"eval", clip}}}});
}

// Writes the item count, then each item's fields, then a 0 or 1 flag followed by its mask item's
// fields when present.
void MotionAppendDrawItems(const std::vector<MMotionDrawItem*>& items, std::vector<uint32_t>* out)
{
    auto put = [out](float value) { out->push_back(std::bit_cast<uint32_t>(value)); };
    auto fields = [&](const MMotionDrawItem& item) {
        out->push_back(static_cast<uint32_t>(item.blank) | static_cast<uint32_t>(item.active) << 1);
        for (float value : {item.priority, item.blendParam, item.z, item.iconLeft, item.iconTop, item.iconWidth,
                            item.iconHeight, item.scale, item.bias})
            put(value);
        for (uint32_t value : {item.blendMode, static_cast<uint32_t>(item.filterType), item.filterColor,
                               static_cast<uint32_t>(item.textureSlot), static_cast<uint32_t>(item.opacity),
                               item.stencilType, static_cast<uint32_t>(item.members.size())})
            out->push_back(value);
        for (uint32_t corner : item.corners)
            out->push_back(corner);
        // The clip rectangle and the grid are written only when present, with no flag of their
        // own. Items that differ only in whether these exist therefore give streams of different
        // length.
        if (item.clip)
            for (int k = 0; k < 4; ++k)
                put(item.clip[k]);
        if (item.grid) {
            // Packs columns into the high 16 bits and rows into the low ones; 3 columns and 2 rows
            // give 0x00030002.
            out->push_back(static_cast<uint32_t>(item.grid->columns) << 16 | static_cast<uint32_t>(item.grid->rows));
            for (const MotionPoint& p : item.grid->points)
                put(p.x), put(p.y);
        }
    };
    out->push_back(static_cast<uint32_t>(items.size()));
    for (const MMotionDrawItem* item : items) {
        fields(*item);
        out->push_back(item->maskItem != nullptr);
        if (item->maskItem)
            fields(*item->maskItem);
    }
}

// For each node, in `Nodes()` order, writes eight transform floats, the matrix, opacity, a flag
// word, corner colours, previous position, and patch and mesh-buffer points when they exist. No
// length prefix is written, so the stream length per frame stays fixed only while those optional
// parts keep their presence and sizes.
void MotionAppendSnapshot(const MMotionPlayer& player, std::vector<uint32_t>* out)
{
    auto put = [out](float value) { out->push_back(std::bit_cast<uint32_t>(value)); };
    for (const MMotionLayerNode& node : player.Nodes()) {
        const MMotionLayerTransform& v = node.local;
        for (float value : {v.x, v.y, v.z, v.angle, v.zoomX, v.zoomY, v.slantX, v.slantY})
            put(value);
        for (float value : node.matrix)
            put(value);
        out->push_back(static_cast<uint32_t>(v.opacity));
        // Bit 0 is `drawable`, bit 1 `visible`, bit 2 `flipX` and bit 3 `modified`; a visible,
        // drawable node with nothing else set gives 3.
        out->push_back(static_cast<uint32_t>(v.drawable) | static_cast<uint32_t>(v.visible) << 1 |
                       static_cast<uint32_t>(v.flipX) << 2 | static_cast<uint32_t>(node.modified) << 3);
        for (uint32_t colour : node.cornerColors)
            out->push_back(colour);
        put(node.previousPosition.x);
        put(node.previousPosition.y);
        if (node.mesh && node.mesh->patch)
            for (const MotionPoint& p : node.mesh->patch->grid)
                put(p.x), put(p.y);
        if (node.meshBuffer)
            for (const MotionPoint& p : node.meshBuffer->points)
                put(p.x), put(p.y);
    }
}

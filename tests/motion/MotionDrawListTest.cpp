// The draw list: items with their grids, colours and order, label paths, JOIN between clips and
// the pre-baked clip stream.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "src/core/motion/MMotionStream.h"
#include "tests/motion/MotionClipBuilder.h"

namespace {

MotionLayerSpec Layer(const std::string& label, int type, std::vector<std::string> frames, MotionJsonKeys keys = {},
                      std::vector<MotionLayerSpec> children = {})
{
    keys["frameList"] = MotionJsonList(frames);
    return {label, type, std::move(keys), std::move(children)};
}

std::string Hold(float time, const std::string& content, int mask) { return MotionFrameJson(time, 2, mask, content); }
std::string Tween(float time, const std::string& content, int mask) { return MotionFrameJson(time, 3, mask, content); }

// Icon "c" of source "src": 64 x 32 with its origin at the centre.
const MotionJsonKeys kRootKeys = {
    {"source",
     "{\"src\": {\"icon\": {\"a\": {\"originX\": 150, \"originY\": 50, \"left\": 0, \"top\": 0, \"width\": 300, "
     "\"height\": 100}, \"c\": {\"originX\": 32, \"originY\": 16, \"left\": 8, \"top\": 4, \"width\": 64, "
     "\"height\": 32}}, \"texture\": {\"name\": \"src\"}}}"}};

std::string Priority(const std::string& entries)
{
    return "[{\"time\": 0, \"type\": 2, \"content\": " + entries + "}]";
}

// A played, visible player of clip "m" evaluated once.
struct DrawScene {
    DrawScene(const std::vector<MotionLayerSpec>& layers, const std::string& priority, MotionJsonKeys clipKeys = {})
        : scene(MotionDocumentJson({{"c", {{"m", MotionClipJson(layers, WithPriority(clipKeys, priority))}}}},
                                   kRootKeys)),
          player(&scene.host, "c")
    {
        player.Nodes()[0].script.visible = true;
        player.Play("m", 0);
        player.Progress(1.0f);
    }
    static MotionJsonKeys WithPriority(MotionJsonKeys keys, const std::string& priority)
    {
        keys["priority"] = Priority(priority);
        return keys;
    }
    std::vector<MMotionDrawItem*>& List() { return scene.host.DrawItems(); }

    MotionPlayerScene scene;
    MMotionPlayer player;
};

TEST(MotionDrawListTest, AnObjLayerGivesOneItemWithItsGrid)
{
    DrawScene s(
        {Layer("obj", 0,
               {Hold(0, "\"src\": \"src\", \"icon\": \"c\", \"coord\": [100, 50, 3], \"zx\": 2, \"zy\": 1", 0x62)})},
        "[0]");
    s.player.SetPriority(7.0f);
    s.player.SetColorFilter(2, 0x11223344u);

    // Before the first evaluation nothing is drawn.
    MMotionPlayer fresh(&s.scene.host, "c");
    fresh.Nodes()[0].script.visible = true;
    fresh.Play("m", 0);
    fresh.BuildDrawList(kMotionNeutralColor, nullptr);
    EXPECT_TRUE(s.List().empty());

    std::vector<MMotionDrawItem*> mine;
    s.player.BuildDrawList(s.player.ColorWeight(), &mine);
    ASSERT_EQ(s.List().size(), 1u);
    ASSERT_EQ(mine, s.List());
    const MMotionDrawItem& item = *s.List()[0];
    EXPECT_EQ(&item, &s.player.DrawItems()[s.player.Nodes()[1].drawItem]);
    EXPECT_EQ(s.player.Nodes()[1].drawn, 1);
    EXPECT_FALSE(item.blank);
    EXPECT_EQ(item.priority, 7.0f);
    EXPECT_EQ(item.filterType, 2);
    EXPECT_EQ(item.filterColor, 0x11223344u);
    EXPECT_EQ(item.z, 3.0f);
    EXPECT_EQ(item.opacity, 255);
    EXPECT_EQ(item.iconLeft, 8.0f);
    EXPECT_EQ(item.iconTop, 4.0f);
    EXPECT_EQ(item.iconWidth, 64.0f);
    EXPECT_EQ(item.iconHeight, 32.0f);
    EXPECT_EQ(item.textureSlot, 0);
    for (uint32_t corner : item.corners)
        EXPECT_EQ(corner, kMotionNeutralColor);
    ASSERT_NE(item.grid, nullptr);
    ASSERT_EQ(item.grid->points.size(), 4u);
    const MotionPoint expected[4] = {{36, 34}, {164, 34}, {36, 66}, {164, 66}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(item.grid->points[k].x, expected[k].x, 1e-4f) << k;
        EXPECT_NEAR(item.grid->points[k].y, expected[k].y, 1e-4f) << k;
    }
    // The same item is refilled every frame: its identity lasts as long as the clip.
    s.List().clear();
    s.player.Progress(1.0f);
    s.player.BuildDrawList(kMotionNeutralColor, nullptr);
    ASSERT_EQ(s.List().size(), 1u);
    EXPECT_EQ(s.List()[0], &item);
}

TEST(MotionDrawListTest, TheLastEntryOfThePriorityOrderComesFirst)
{
    const std::string frame = Hold(0, "\"src\": \"src\", \"icon\": \"c\"", 0);
    DrawScene s({Layer("a", 0, {frame}), Layer("b", 0, {frame}), Layer("hidden", 0, {MotionFrameJson(0, 0)})},
                "[0, 1, 2, 7, -4]");
    s.player.BuildDrawList(kMotionNeutralColor, nullptr);
    ASSERT_EQ(s.List().size(), 2u);
    EXPECT_EQ(s.List()[0], &s.player.DrawItems()[s.player.Nodes()[2].drawItem]);
    EXPECT_EQ(s.List()[1], &s.player.DrawItems()[s.player.Nodes()[1].drawItem]);
}

TEST(MotionDrawListTest, ColoursFollowWeightOpacityAndBlendWord)
{
    struct Case {
        const char* name;
        std::string content;
        int mask;
        uint32_t weight;
        uint32_t corners[4];
    };
    // 0x40 red, green and blue with full alpha; the weight enters twice at the top level.
    const Case cases[] = {
        {"neutral weight keeps the colours",
         "\"color\": [1077952767, 538976511, 1077952767, 538976511]",
         0x200,
         kMotionNeutralColor,
         {0x404040FFu, 0x202020FFu, 0x404040FFu, 0x202020FFu}},
        {"half weight gives a quarter", "", 0, 0x404040FFu, {0x202020FFu, 0x202020FFu, 0x202020FFu, 0x202020FFu}},
        // A blend word without a colour key makes the layer white.
        {"blend word 2 ignores the weight",
         "\"bm\": 2",
         0x20000,
         0x404040FFu,
         {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
        {"blend word 0x102 does not",
         "\"bm\": 258",
         0x20000,
         0x404040FFu,
         {0x3F3F3FFFu, 0x3F3F3FFFu, 0x3F3F3FFFu, 0x3F3F3FFFu}},
        {"opacity scales alpha",
         "\"opa\": 128",
         0x400,
         kMotionNeutralColor,
         {0x80808080u, 0x80808080u, 0x80808080u, 0x80808080u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = "\"src\": \"src\", \"icon\": \"c\"" + (c.content.empty() ? "" : ", " + c.content);
        DrawScene s({Layer("obj", 0, {Hold(0, content, c.mask)})}, "[0]");
        s.player.SetColorWeight(c.weight);
        s.player.BuildDrawList(s.player.ColorWeight(), nullptr);
        ASSERT_EQ(s.List().size(), 1u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s.List()[0]->corners[k], c.corners[k]) << k;
    }
}

TEST(MotionDrawListTest, ItemsPointAtTheItemOfTheirStencilSource)
{
    const std::string frame = Hold(0, "\"src\": \"src\", \"icon\": \"c\"", 0);
    DrawScene s(
        {Layer("mask", 0, {frame}, {{"stencilType", "1"}}, {Layer("child", 0, {frame})}), Layer("free", 0, {frame})},
        "[0, 1, 2]");
    s.player.BuildDrawList(kMotionNeutralColor, nullptr);
    ASSERT_EQ(s.List().size(), 3u);
    const MMotionDrawItem& mask = s.player.DrawItems()[s.player.Nodes()[1].drawItem];
    EXPECT_EQ(mask.stencilType, 1u);
    EXPECT_EQ(mask.maskItem, nullptr);
    EXPECT_EQ(s.player.DrawItems()[s.player.Nodes()[2].drawItem].maskItem, &mask);
    EXPECT_EQ(s.player.DrawItems()[s.player.Nodes()[3].drawItem].maskItem, nullptr);
}

TEST(MotionDrawListTest, LabelPathsNameTheLayersFromTheRoot)
{
    const std::string frame = Hold(0, "\"src\": \"src\", \"icon\": \"c\"", 0);
    DrawScene s(
        {Layer("a", 2, {frame}, {}, {Layer("b", 2, {frame}, {}, {Layer("c", 0, {frame})})}), Layer("d", 0, {frame})},
        "[0]");
    EXPECT_EQ(s.player.GetLabelPath(0), "");
    EXPECT_EQ(s.player.GetLabelPath(3), "/a/b/c");
    EXPECT_EQ(s.player.GetLabelPath(4), "/d");
    EXPECT_EQ(s.player.GetLabelPath(99), "");
}

// Clip "old" holds "obj" at (100, 0); clip "new" has another layer first, then "obj" tweening
// from (0, 0) at frame 0 to (200, 0) at frame 10, and a "text" layer of another type under the
// path of an OBJ layer of the old clip.
std::string JoinDocument()
{
    const MotionJsonKeys join = {{"joinTarget", "true"}};
    const std::string oldClip = MotionClipJson(
        {Layer("obj", 0, {Hold(0, "\"src\": \"src\", \"icon\": \"c\", \"coord\": [100, 0, 0], \"opa\": 200", 0x402)},
               join),
         Layer("other", 0, {Hold(0, "\"src\": \"src\", \"icon\": \"c\", \"coord\": [5, 5, 0]", 0x2)}, join)},
        {{"priority", Priority("[0, 1]")}, {"variable", "[]"}});
    const std::string newClip = MotionClipJson(
        {Layer("first", 0, {Hold(0, "\"src\": \"src\", \"icon\": \"c\", \"coord\": [1, 1, 0]", 0x2)}, join),
         Layer("obj", 0,
               {Tween(0, "\"src\": \"src\", \"icon\": \"c\", \"coord\": [0, 0, 0]", 0x2),
                Hold(10, "\"src\": \"src\", \"icon\": \"c\", \"coord\": [200, 0, 0]", 0x2)},
               join),
         Layer("other", 2, {Hold(0, "\"coord\": [7, 7, 0]", 0x2)}, join)},
        {{"priority", Priority("[0, 1, 2]")}, {"lastTime", "20"}});
    return MotionDocumentJson({{"c", {{"old", oldClip}, {"new", newClip}}}}, kRootKeys);
}

TEST(MotionDrawListTest, JoinStartsTheNewClipFromTheOldPose)
{
    MotionPlayerScene scene(JoinDocument());
    MMotionPlayer player(&scene.host, "c");
    player.Nodes()[0].script.visible = true;

    // A player that has not been evaluated has no pose to give.
    player.Play("old", 0);
    player.JoinSnapshot();
    EXPECT_EQ(player.PendingJoinSnapshot(), nullptr);

    player.Progress(1.0f);
    player.Play("new", kMotionPlayJoin);
    ASSERT_NE(player.PendingJoinSnapshot(), nullptr);
    EXPECT_EQ(player.PendingJoinSnapshot()->layers.size(), 2u);
    player.Progress(1.0f);
    // Applied once, then gone.
    EXPECT_EQ(player.PendingJoinSnapshot(), nullptr);
    // Matched by path: "/obj" is the second layer of the new clip.
    EXPECT_EQ(player.Nodes()[2].local.x, 100.0f);
    EXPECT_EQ(player.Nodes()[2].local.opacity, 200);
    EXPECT_EQ(player.Nodes()[1].local.x, 1.0f);
    // "/other" changed its type: not applied.
    EXPECT_EQ(player.Nodes()[3].local.x, 7.0f);
    // Then it tweens on from there to the second key frame.
    player.Progress(5.0f);
    EXPECT_NEAR(player.Nodes()[2].local.x, 150.0f, 1e-3f);
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

template <class T>
void Put(std::vector<uint8_t>* out, T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

std::string Resource(const std::vector<uint8_t>& bytes) { return "{\"$resource\": \"" + Hex(bytes) + "\"}"; }

// Two quads (the clip ends at `lastTime`): entry 0 of "layer" (z 1, opacity 200) and entry 1 (z 2, a source index beyond the
// table). Frame 0 draws entry 0, frame 1 entries 1 and 0, frame 2 claims more entries than the
// data has.
std::string StreamClip(const std::string& lastTime = "3")
{
    std::vector<uint8_t> vtx, mesh, color, z, layer, frameIdx, frame;
    for (float v : {0.f, 0.f, 10.f, 0.f, 0.f, 10.f, 10.f, 10.f})
        Put(&vtx, v);
    for (uint16_t v : {0, 4, 1, 1})
        Put(&mesh, v);
    for (uint32_t c : {0x808080FFu, 0x808080FFu, 0x808080FFu, 0x808080FFu})
        Put(&color, c);
    Put(&z, 1.0f);
    Put(&z, 2.0f);
    for (uint16_t v : {0, 0, 0, 0, 0, 0, 200, 5, 0, 0, 0, 0, 1, 255})
        Put(&layer, v);
    for (uint16_t v : {0, 1, 1, 3, 3, 40})
        Put(&frameIdx, v);
    for (uint16_t v : {0, 1, 0})
        Put(&frame, v);
    const std::string stream = "{\"maxLayerCount\": 2, \"vtx\": " + Resource(vtx) + ", \"mesh\": " + Resource(mesh) +
                               ", \"color\": " + Resource(color) + ", \"z\": " + Resource(z) +
                               ", \"layer\": " + Resource(layer) + ", \"frameIdx\": " + Resource(frameIdx) +
                               ", \"frame\": " + Resource(frame) + ", \"src\": [\"src\", \"c\"]}";
    return MotionClipJson({}, {{"stream", stream}, {"lastTime", lastTime}, {"loopTime", "0"}});
}

TEST(MotionDrawListTest, StreamedClipsLookTheirItemsUp)
{
    MotionPlayerScene scene(
        MotionDocumentJson({{"c", {{"s", StreamClip()}, {"plain", MotionClipJson({})}}}}, kRootKeys));
    MMotionPlayer player(&scene.host, "c");
    player.Nodes()[0].script.visible = true;
    player.SetRootPosition(100.0f, 50.0f);
    player.Play("s", 0);
    ASSERT_NE(player.Stream(), nullptr);
    EXPECT_TRUE(player.Stream()->enabled);
    ASSERT_EQ(player.Stream()->items.size(), 2u);
    const MMotionDrawItem* first = &player.Stream()->items[0];

    std::vector<MMotionDrawItem*>& list = scene.host.DrawItems();
    struct Step {
        float tick;
        size_t count;
    };
    // Frame 1 draws its two entries; the second names no icon and is blank.
    player.Progress(0.0f);
    player.BuildDrawList(kMotionNeutralColor, nullptr);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(first->opacity, 200);
    EXPECT_EQ(first->z, 1.0f);
    EXPECT_EQ(first->iconWidth, 64.0f);
    EXPECT_EQ(first->grid->points[3].x, 110.0f);
    EXPECT_EQ(first->grid->points[3].y, 60.0f);
    list.clear();

    player.SetTickCount(1.0f);
    player.Progress(0.0f);
    player.Nodes()[0].script.opacity = 51;
    player.BuildDrawList(kMotionNeutralColor, nullptr);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0]->blank);
    EXPECT_FALSE(list[1]->blank);
    EXPECT_EQ(list[1]->opacity, 200 * 51 / 255);
    EXPECT_EQ(list[1]->corners[0], 0x80808000u | (0xFFu * 51 / 255));
    list.clear();
    player.Nodes()[0].script.opacity = 255;

    // Past the end of the clip: frame trunc(lastTime - 1) = 2, whose count is bounded by
    // maxLayerCount and whose entries lie outside "frame".
    player.SetTickCount(50.0f);
    player.Progress(0.0f);
    player.BuildDrawList(kMotionNeutralColor, nullptr);
    EXPECT_EQ(player.Stream()->count, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0]->blank);
    EXPECT_TRUE(list[1]->blank);
    list.clear();

    // A clip without a stream switches it off.
    player.Play("plain", 0);
    EXPECT_FALSE(player.Stream()->enabled);
}

// A time far past the frame table reads no frame, however large: frame numbers past the 64-bit
// range used to wrap around to frame 0 and draw its entries.
TEST(MotionDrawListTest, StreamTimesPastEveryFrameDrawNothing)
{
    MotionPlayerScene scene(MotionDocumentJson({{"c", {{"s", StreamClip("1e30")}}}}, kRootKeys));
    MMotionPlayer player(&scene.host, "c");
    player.Nodes()[0].script.visible = true;
    player.Play("s", 0);
    player.Progress(0.0f);
    ASSERT_EQ(player.Stream()->count, 1);
    for (float tick : {3.0f, 1e9f, 1e19f, 1e25f, 1e29f}) {
        player.SetTickCount(tick);
        player.Progress(0.0f);
        EXPECT_EQ(player.Stream()->count, 0) << tick;
    }
}

} // namespace

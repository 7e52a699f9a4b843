// Key frames of motion layers: decoding by frame type and content mask, the colour rule, type
// contents, picture sources with mesh divisions, priority frames and variable timelines.

#include <gtest/gtest.h>

#include <functional>

#include "src/core/motion/MotionText.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/psb/PSBTestSupport.h"

namespace {

// A clip with one layer of `type` whose frame list holds `frames`, set up on a player.
struct FrameScene {
    // Builds a one-clip document whose layer "layer" has type `type`, the given layer keys and a
    // "frameList" made from `frames`. The lambda adds the list to the by-value copy of
    // `layerKeys`, so the caller's keys are untouched. The player is created on the scene's host
    // for chara "c", but it is only set up by SetUp.
    FrameScene(int type, const std::vector<std::string>& frames, MotionJsonKeys layerKeys = {},
               MotionJsonKeys clipKeys = {})
        : scene(MotionSingleClipDocument({{"layer", type,
                                           [&] {
                                               layerKeys["frameList"] = MotionJsonList(frames);
                                               return layerKeys;
                                           }()}},
                                         clipKeys)),
          player(std::make_unique<MMotionPlayer>(&scene.host, "c"))
    {}
    void SetUp() { scene.SetUp(*player, "c", "m"); }
    // The clip's one layer is node 1 in the player's node list.
    MMotionLayerNode& Node() { return player->Nodes()[1]; }
    // Decodes frame `index` into record `slot` of the layer.
    MMotionFrameState& Read(int32_t index, int slot = 0)
    {
        // Every Read of a slot overwrites the same record. The tests below rely on this to check
        // what carries over from frame to frame.
        MMotionFrameState& frame = Node().frames[slot];
        // Decoding takes two steps in this order: ReadFrame, then ReadFrameContent on the same
        // record and frame list. The variable-frame test shows the content is not yet marked read
        // after the first step.
        player->ReadFrame(frame, index, Node().frameList);
        player->ReadFrameContent(Node(), frame, Node().frameList);
        return frame;
    }

    // Declared before `player` so it is built first, because the player's constructor takes the
    // address of `scene.host`.
    MotionPlayerScene scene;
    std::unique_ptr<MMotionPlayer> player;
};

TEST(MotionKeyFrameTest, ContentByFrameTypeAndMask)
{
    struct Case {
        const char* name;
        int layerType;
        std::string frame;
        std::function<void(const MMotionFrameState&)> check;
    };
    // Each case gives a layer type, one frame built with MotionFrameJson, and checks on the
    // decoded record. Type 0 is a blank frame, 1 and 2 are holds, and 3 is a tween.
    const Case cases[] = {
        {"blank frame needs no content", 0, MotionFrameJson(4, 0),
         [](const MMotionFrameState& f) {
             // A blank frame is marked read and holds zeroes; only its time, 4, comes from the
             // JSON.
             EXPECT_TRUE(f.blank);
             EXPECT_TRUE(f.contentRead);
             EXPECT_EQ(f.mask, 0);
             EXPECT_EQ(f.time, 4.0f);
             EXPECT_EQ(f.opacity, 0);
             EXPECT_EQ(f.zoomX, 0.0f);
             EXPECT_EQ(f.colors[0], 0u);
         }},
        {"hold frame defaults", 0, MotionFrameJson(1, 2, 0, "\"src\": \"src\", \"icon\": \"a\""),
         [](const MMotionFrameState& f) {
             // A hold frame with no content bits takes the defaults: full opacity, blend 16, unit
             // zoom and neutral grey in every corner, marked uniform and without a colour key.
             EXPECT_FALSE(f.blank);
             EXPECT_FALSE(f.tween);
             EXPECT_EQ(f.opacity, 255);
             EXPECT_EQ(f.blendMode, 16);
             EXPECT_EQ(f.zoomX, 1.0f);
             EXPECT_EQ(f.zoomY, 1.0f);
             EXPECT_EQ(f.colors[3], 0x808080FFu);
             EXPECT_TRUE(f.uniformColor);
             EXPECT_TRUE(f.noColorKey);
             EXPECT_STREQ(f.src, "src");
             EXPECT_STREQ(f.icon, "a");
         }},
        {"hold frame ignores easing keys", 2, MotionFrameJson(0, 2, 0x800 | 0x4000000, "\"ccc\": 1, \"ti\": 3"),
         [](const MMotionFrameState& f) {
             // The easing keys are in the JSON, but a hold frame leaves its easings empty and `ti`
             // at 0.
             EXPECT_TRUE(f.coordEasing.IsEmpty());
             EXPECT_EQ(f.ti, 0);
         }},
        {"tween frame reads easing keys", 2,
         MotionFrameJson(0, 3, 0x800 | 0x8000 | 0x1000 | 0x2000 | 0x4000 | 0x4000000,
                         "\"ccc\": 1, \"occ\": 0, \"acc\": null, \"zcc\": 1, \"scc\": 1, \"ti\": 3"),
         [](const MMotionFrameState& f) {
             // "acc": null leaves the angle easing empty. "ccc" and "zcc" carry the same value, so
             // both refs point at one curve from the cache.
             EXPECT_TRUE(f.tween);
             EXPECT_FALSE(f.coordEasing.IsEmpty());
             EXPECT_FALSE(f.opacityEasing.IsEmpty());
             EXPECT_TRUE(f.angleEasing.IsEmpty());
             EXPECT_EQ(f.coordEasing.curve, f.zoomEasing.curve);
             EXPECT_EQ(f.ti, 3);
         }},
        {"type 1 acts as hold", 2, MotionFrameJson(0, 1, 0x800, "\"ccc\": 1"),
         [](const MMotionFrameState& f) {
             EXPECT_FALSE(f.blank);
             EXPECT_FALSE(f.tween);
             EXPECT_TRUE(f.coordEasing.IsEmpty());
         }},
        {"opacity keeps its low byte", 2, MotionFrameJson(0, 2, 0x400 | 0x20000, "\"opa\": 300, \"bm\": 16"),
         [](const MMotionFrameState& f) { EXPECT_EQ(f.opacity, 44); }},
        {"one colour fills the corners", 2, MotionFrameJson(0, 2, 0x200, "\"color\": 287454207"),
         [](const MMotionFrameState& f) {
             // The single value 287454207 is 0x112233FF, copied into all four corners.
             for (uint32_t c : f.colors)
                 EXPECT_EQ(c, 0x112233FFu);
             EXPECT_TRUE(f.uniformColor);
             EXPECT_FALSE(f.noColorKey);
         }},
        {"colour list in corner order", 2, MotionFrameJson(0, 2, 0x200, "\"color\": [1, 2, 3, 4]"),
         [](const MMotionFrameState& f) {
             // A list of four fills the corners in list order and clears the uniform flag.
             EXPECT_EQ(std::vector<uint32_t>(f.colors, f.colors + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
             EXPECT_FALSE(f.uniformColor);
         }},
        {"blend 0 without colour is white", 2, MotionFrameJson(0, 2, 0x20000, "\"bm\": 0"),
         [](const MMotionFrameState& f) {
             // Under blend mode 0 with no colour key, the corners become white instead of the
             // neutral grey.
             EXPECT_EQ(f.colors[0], 0xFFFFFFFFu);
             EXPECT_EQ(f.blendMode, 0);
         }},
        {"blend 16 without colour stays neutral", 2, MotionFrameJson(0, 2, 0x20000, "\"bm\": 16"),
         [](const MMotionFrameState& f) { EXPECT_EQ(f.colors[2], 0x808080FFu); }},
        {"geometry keys", 2,
         MotionFrameJson(0, 2, 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x80 | 0x40000000 | 0x40000,
                         "\"ox\": 1.5, \"oy\": 2.5, \"coord\": [1, 2, 3], \"fx\": true, \"fy\": false, \"angle\": "
                         "45, \"zx\": 2, \"zy\": 3, \"sx\": 0.5, \"sy\": 0.25, \"bp\": 0.75, \"act\": \"go\""),
         [](const MMotionFrameState& f) {
             EXPECT_EQ(f.originX, 1.5f);
             EXPECT_EQ(f.originY, 2.5f);
             EXPECT_EQ(f.x, 1.0f);
             EXPECT_EQ(f.y, 2.0f);
             EXPECT_EQ(f.z, 3.0f);
             EXPECT_TRUE(f.flipX);
             EXPECT_FALSE(f.flipY);
             EXPECT_EQ(f.angle, 45.0f);
             EXPECT_EQ(f.zoomX, 2.0f);
             EXPECT_EQ(f.zoomY, 3.0f);
             EXPECT_EQ(f.slantX, 0.5f);
             EXPECT_EQ(f.slantY, 0.25f);
             EXPECT_EQ(f.blendParam, 0.75f);
             EXPECT_STREQ(f.action, "go");
             // The blend parameter bit applies the colour rule with the default blend 16.
             EXPECT_EQ(f.colors[0], 0x808080FFu);
         }},
        {"path on a hold frame", 2,
         MotionFrameJson(0, 2, 0x10000,
                         "\"cp\": {\"x\": [0, 1, 2, 3], \"y\": [0, 0, 0, 0], \"t\": [0, 1], \"s\": [{\"x\": [0, 1], "
                         "\"y\": [0, 1], \"p\": [0, 0]}]}"),
         [](const MMotionFrameState& f) { EXPECT_FALSE(f.path.IsEmpty()); }},
        {"nested frame defaults and inner mask", 3,
         MotionFrameJson(0, 2, 0x80000,
                         "\"src\": \"c\", \"icon\": \"m\", \"motion\": {\"mask\": 27, \"flags\": 2, \"dt\": 3, "
                         "\"dofst\": 9, \"docmpl\": true, \"dtgt\": \"t\", \"timeOffset\": 1.5}"),
         [](const MMotionFrameState& f) {
             // `typeContent` holds the alternative that matches the layer type, so std::get would
             // throw if another one had been decoded.
             const auto& n = std::get<MMotionNestedFrame>(*f.typeContent);
             EXPECT_EQ(n.flags, 2);
             EXPECT_EQ(n.dt, 3);
             EXPECT_EQ(n.dofst, 9.0f);
             EXPECT_FALSE(n.docmpl); // bit 0x4 not in 27
             EXPECT_STREQ(n.dtgt, "t");
             EXPECT_EQ(n.timeOffset, 1.5f);
         }},
        {"particle frame", 4,
         MotionFrameJson(0, 2, 0x100000,
                         "\"prt\": {\"mask\": 33, \"trigger\": 4, \"range\": 2.5, \"fmin\": 99, \"fmax\": 99}"),
         [](const MMotionFrameState& f) {
             // With mask 33 the record holds fmin 10, not the 99 in the JSON, and zmax 1, which
             // the JSON leaves out.
             const auto& p = std::get<MMotionParticleFrame>(*f.typeContent);
             EXPECT_EQ(p.trigger, 4);
             EXPECT_EQ(p.range, 2.5f);
             EXPECT_EQ(p.fmin, 10.0f);
             EXPECT_EQ(p.zmax, 1.0f);
         }},
        {"camera frame", 5, MotionFrameJson(0, 2, 0x200000, "\"camera\": {\"fov\": 30, \"target\": \"t\"}"),
         [](const MMotionFrameState& f) {
             EXPECT_EQ(std::get<MMotionCameraFrame>(*f.typeContent).fov, 30.0f);
             EXPECT_STREQ(std::get<MMotionCameraFrame>(*f.typeContent).target, "t");
         }},
        {"model frame", 6,
         MotionFrameJson(0, 2, 0x1000000,
                         "\"src\": \"s\", \"icon\": \"i\", \"model\": {\"timeOffset\": 2, \"loop\": true, \"dt\": 5, "
                         "\"dtgt\": \"d\"}"),
         [](const MMotionFrameState& f) {
             const auto& m = std::get<MMotionModelFrame>(*f.typeContent);
             EXPECT_TRUE(m.loop);
             EXPECT_EQ(m.dt, 5);
             EXPECT_STREQ(m.dtgt, "d");
             EXPECT_EQ(m.timeOffset, 2.0f);
         }},
        {"anchor frame", 9, MotionFrameJson(0, 2, 0x800000, "\"anchor\": {\"target\": \"a\"}"),
         [](const MMotionFrameState& f) { EXPECT_STREQ(std::get<MMotionAnchorFrame>(*f.typeContent).target, "a"); }},
        {"feedback frame", 10, MotionFrameJson(0, 2, 0x8000000, "\"feedback\": {\"timespan\": 12}"),
         [](const MMotionFrameState& f) { EXPECT_EQ(std::get<MMotionFeedbackFrame>(*f.typeContent).timespan, 12.0f); }},
        {"stencil frame", 12,
         MotionFrameJson(0, 2, 0x20000000,
                         "\"src\": \"s\", \"icon\": \"i\", \"stc\": {\"wrv\": true, \"wcc\": 1, \"wrt\": 0.5, "
                         "\"wsf\": 2}"),
         [](const MMotionFrameState& f) {
             // `present` marks that stencil content was read, and "wcc" 1 acquires a curve.
             const auto& s = std::get<MMotionStencilFrame>(*f.typeContent);
             EXPECT_TRUE(s.present);
             EXPECT_TRUE(s.wrv);
             EXPECT_FALSE(s.wcc.IsEmpty());
             EXPECT_EQ(s.wrt, 0.5f);
             EXPECT_EQ(s.wsf, 2.0f);
         }},
        {"type content bit on another layer type is ignored", 2,
         MotionFrameJson(0, 2, 0x200000, "\"camera\": {\"fov\": 30, \"target\": \"t\"}"),
         [](const MMotionFrameState& f) { EXPECT_FALSE(f.typeContent.has_value()); }},
    };
    // Each case gets a fresh scene and player, so no layer record carries from one case to the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScene scene(c.layerType, {c.frame});
        scene.SetUp();
        c.check(scene.Read(0));
    }
}

TEST(MotionKeyFrameTest, CharacterRuntimeHalvesColoursOfBlendModesWithoutBits)
{
    struct Case {
        const char* name;
        std::string frame;
        uint32_t colour;
        int32_t blend;
    };
    // When the character runtime drives the player, blend 0 is read as 16 and its colours are
    // halved per channel with alpha kept. So 541090047 = 0x204060FF becomes 0x102030FF, and the
    // white of a colourless blend-0 frame becomes 0x7F7F7FFF. Blend 32 keeps both its mode and its
    // colour.
    const Case cases[] = {
        {"colour", MotionFrameJson(0, 2, 0x200 | 0x20000, "\"bm\": 0, \"color\": 541090047"), 0x102030FFu, 16},
        {"no colour", MotionFrameJson(0, 2, 0x20000, "\"bm\": 0"), 0x7F7F7FFFu, 16},
        {"blend with bits", MotionFrameJson(0, 2, 0x200 | 0x20000, "\"bm\": 32, \"color\": 541090047"), 0x204060FFu,
         32},
    };
    for (const Case& c : cases) {
        FrameScene scene(2, {c.frame});
        // Set before SetUp, ahead of any decoding.
        scene.player->SetDrivenByCharacterRuntime(true);
        scene.SetUp();
        const MMotionFrameState& frame = scene.Read(0);
        EXPECT_EQ(frame.colors[1], c.colour) << c.name;
        EXPECT_EQ(frame.blendMode, c.blend) << c.name;
    }
}

TEST(MotionKeyFrameTest, RereadingAFrameReleasesItsCurvesAndKeepsTypeContent)
{
    // Frame 0 is a tween with a coordinate easing and nested content. Frame 1 is a hold with
    // neither, so rereading slot 0 shows what is dropped and what stays.
    FrameScene scene(3, {MotionFrameJson(0, 3, 0x800 | 0x80000,
                                         "\"src\": \"c\", \"icon\": \"m\", \"ccc\": 1, \"motion\": {\"mask\": 1, "
                                         "\"flags\": 7, \"timeOffset\": 0}"),
                         MotionFrameJson(5, 2, 0, "\"src\": \"c\", \"icon\": \"m\"")});
    scene.SetUp();
    // The easing cache is shared across players, so the test measures growth from its current size
    // and not an absolute count.
    MMotionCurveCache& easings = MotionSharedCaches().easings;
    const size_t before = easings.Size();
    MMotionFrameState& frame = scene.Read(0);
    ASSERT_FALSE(frame.coordEasing.IsEmpty());
    // This frame is the curve's only user, so releasing it must take the curve out of the cache.
    EXPECT_EQ(frame.coordEasing.curve->useCount, 1);
    EXPECT_EQ(easings.Size(), before + 1);
    // Reads frame 1 into the same slot 0, so the earlier reference `frame` now sees the new
    // contents.
    scene.Read(1);
    EXPECT_TRUE(frame.coordEasing.IsEmpty());
    EXPECT_EQ(easings.Size(), before);
    // Frame 1 has no nested content, so the record keeps frame 0's, while the time is replaced.
    EXPECT_EQ(std::get<MMotionNestedFrame>(*frame.typeContent).flags, 7);
    EXPECT_EQ(frame.time, 5.0f);
}

TEST(MotionKeyFrameTest, MeshContentOfBezierLayers)
{
    std::string points;
    // Thirty-two numbers 0..31 form 16 (x, y) pairs, so point 5 is (10, 11).
    for (int i = 0; i < 32; ++i)
        points += (i ? ", " : "") + std::to_string(i);
    // The layer keys enable the mesh with division 8. In the second frame, the nulls clear both
    // the point list and the curve.
    FrameScene scene(
        0,
        {MotionFrameJson(0, 2, 0x2000000,
                         "\"src\": \"src\", \"icon\": \"a\", \"mesh\": {\"cc\": 1, \"bp\": [" + points + "]}"),
         MotionFrameJson(1, 2, 0x2000000, "\"src\": \"src\", \"icon\": \"a\", \"mesh\": {\"cc\": null, \"bp\": null}")},
        {{"meshTransform", "1"}, {"meshSyncChildMask", "0"}, {"meshDivision", "8"}, {"meshCombine", "false"}});
    scene.SetUp();
    const MMotionFrameState& first = scene.Read(0);
    ASSERT_TRUE(first.mesh.has_value());
    ASSERT_EQ(first.mesh->points.size(), 16u);
    EXPECT_EQ(first.mesh->points[5], (MotionPoint{10.0f, 11.0f}));
    EXPECT_FALSE(first.mesh->cc.IsEmpty());
    // Both reads use slot 0, so `first` and `second` refer to one record.
    const MMotionFrameState& second = scene.Read(1);
    EXPECT_TRUE(second.mesh->points.empty());
    EXPECT_TRUE(second.mesh->cc.IsEmpty());
}

TEST(MotionKeyFrameTest, SplittingTexts)
{
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    };
    // Expected pieces: the text is trimmed at its ends, and each piece loses leading blanks but
    // keeps trailing ones. An empty piece between separators stays, a trailing empty piece is
    // dropped, and a text of only blanks yields none.
    const Case cases[] = {
        {"a : b", ":", {"a ", "b"}},
        {"a::b", ":", {"a", "", "b"}},
        {"a:", ":", {"a"}},
        {"   ", ":", {}},
        {" 320:240:160.5:120 ", ":", {"320", "240", "160.5", "120"}},
        {"arm / hand", "/", {"arm ", "hand"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MotionSplitText(c.text, c.separator), c.pieces) << '"' << c.text << '"';
    EXPECT_EQ(MotionTrimBlanks("  a b  "), "a b");
}

TEST(MotionKeyFrameTest, PictureSourcesAndMeshDivisions)
{
    // Frames 0 and 1 share source texts and frame 2 names another icon. Frame 3 has a "blank"
    // source whose icon text is width:height:originX:originY, and frame 4 is a blank frame. Every
    // read reuses slot 0.
    FrameScene scene(
        0,
        {MotionFrameJson(0, 2, 0, "\"src\": \"src\", \"icon\": \"a\""),
         MotionFrameJson(1, 2, 0, "\"src\": \"src\", \"icon\": \"a\""),
         MotionFrameJson(2, 2, 0, "\"src\": \"src\", \"icon\": \"b\""),
         MotionFrameJson(3, 2, 0, "\"src\": \"blank\", \"icon\": \"320:240:160.5:120\""), MotionFrameJson(4, 0)},
        {{"meshTransform", "1"}, {"meshSyncChildMask", "0"}, {"meshDivision", "8"}, {"meshCombine", "false"}});
    scene.SetUp();
    MMotionLayerNode& node = scene.Node();
    MMotionLayerSource& source = node.source;
    // A reference into the node's mesh patch, so the later checks see each update.
    const MMotionMeshPatch& patch = *node.mesh->patch;

    // The test host resolves "src"/"a" to a 300 × 100 picture and counts its calls.
    scene.player->ResolveFrameSource(node, source, scene.Read(0));
    EXPECT_TRUE(source.resolved);
    EXPECT_FALSE(source.blank);
    EXPECT_EQ(source.picture.width, 300);
    EXPECT_EQ(scene.scene.host.resolveCalls, 1);
    // 300 x 100, division 8: 6 across and 2 down.
    EXPECT_EQ(patch.columns, 7);
    EXPECT_EQ(patch.rows, 3);
    EXPECT_EQ(patch.columnTable.Division(), 6);
    EXPECT_EQ(patch.rowTable.Division(), 2);

    // The same texts again (another frame) ask the host nothing.
    scene.player->ResolveFrameSource(node, source, scene.Read(1));
    EXPECT_EQ(scene.scene.host.resolveCalls, 1);

    // 10 x 1000: 0 across raised to 1, 8 down.
    scene.player->ResolveFrameSource(node, source, scene.Read(2));
    EXPECT_EQ(scene.scene.host.resolveCalls, 2);
    EXPECT_EQ(patch.columns, 2);
    EXPECT_EQ(patch.rows, 9);

    // A "blank" source is parsed from its icon text without asking the host, with attr 0.
    scene.player->ResolveFrameSource(node, source, scene.Read(3));
    EXPECT_EQ(scene.scene.host.resolveCalls, 2);
    EXPECT_TRUE(source.resolved);
    EXPECT_TRUE(source.blank);
    EXPECT_EQ(source.picture.width, 320);
    EXPECT_EQ(source.picture.height, 240);
    EXPECT_EQ(source.picture.originX, 160.5f);
    EXPECT_EQ(source.picture.originY, 120.0f);
    EXPECT_EQ(source.picture.attr, 0);

    // A blank frame changes nothing.
    scene.player->ResolveFrameSource(node, source, scene.Read(4));
    EXPECT_TRUE(source.blank);
    EXPECT_EQ(source.picture.width, 320);
}

TEST(MotionKeyFrameTest, UnresolvedOrSizelessSourcesLeaveTheMeshDivisions)
{
    // Three sources give no usable size: one the host does not resolve, a zero size and a negative
    // width.
    FrameScene scene(
        0,
        {MotionFrameJson(0, 2, 0, "\"src\": \"nothing\", \"icon\": \"a\""),
         MotionFrameJson(1, 2, 0, "\"src\": \"blank\", \"icon\": \"0:0\""),
         MotionFrameJson(2, 2, 0, "\"src\": \"blank\", \"icon\": \"-5:0:1:1\"")},
        {{"meshTransform", "1"}, {"meshSyncChildMask", "0"}, {"meshDivision", "8"}, {"meshCombine", "false"}});
    scene.SetUp();
    MMotionLayerNode& node = scene.Node();
    for (int i = 0; i < 3; ++i) {
        scene.player->ResolveFrameSource(node, node.source, scene.Read(i));
        // The patch keeps its initial empty state: no columns and no column table.
        EXPECT_EQ(node.mesh->patch->columns, 0) << i;
        EXPECT_EQ(node.mesh->patch->columnTable.Table(), nullptr) << i;
    }
}

TEST(MotionKeyFrameTest, PriorityFramesAndVariableTimelines)
{
    // Two entries share the label "blink": one scoped "face" with three frames, and one unscoped
    // with none.
    const std::string variables =
        "[{\"label\": \"blink\", \"scope\": \"face\", \"frameList\": [" +
        std::string(
            "{\"time\": 0, \"type\": 3, \"content\": {\"interval\": 2, \"value\": 1.5, \"easing\": 1}}, "
            "{\"time\": 4, \"type\": 5, \"content\": {\"interval\": 1, \"value\": 3, \"easing\": null}}, "
            "{\"time\": 8, \"type\": 0}") +
        "]}, {\"label\": \"blink\", \"scope\": \"\", \"frameList\": []}]";
    // The layer has no frames; the clip keys carry the priority list and the variable timelines.
    FrameScene scene(0, {}, {},
                     {{"priority", "[{\"time\": 0, \"type\": 2, \"content\": [2, 0, 1]}]"}, {"variable", variables}});
    scene.SetUp();
    // The content list of the priority frame becomes the draw order as given.
    scene.player->ReadPriorityFrame();
    EXPECT_EQ(scene.player->DrawOrder(), (std::vector<int32_t>{2, 0, 1}));

    const auto& timelines = scene.player->VariableTimelines();
    ASSERT_EQ(timelines.size(), 2u);
    // A scoped name is scope, "::", label; an empty scope leaves the label alone.
    EXPECT_EQ(timelines[0].name, "face::blink");
    EXPECT_EQ(timelines[1].name, "blink");
    EXPECT_TRUE(timelines[0].frames[0].end);
    EXPECT_TRUE(timelines[0].frames[1].easing.IsEmpty());

    // One record is reused over all three frames, because type 5 takes its flags from whatever the
    // record held before.
    MMotionVariableFrame frame;
    const PSBValueRef& list = timelines[0].frameList;
    // Reading the time leaves the content unread until ReadVariableFrameContent runs.
    scene.player->ReadVariableFrameTime(frame, 0, list);
    EXPECT_FALSE(frame.contentRead);
    scene.player->ReadVariableFrameContent(frame, list);
    EXPECT_TRUE(frame.contentRead);
    EXPECT_FALSE(frame.end);
    EXPECT_TRUE(frame.tween);
    EXPECT_EQ(frame.interval, 2);
    EXPECT_EQ(frame.value, 1.5f);
    EXPECT_FALSE(frame.easing.IsEmpty());
    // Type 5 keeps the flags of the frame before.
    scene.player->ReadVariableFrameTime(frame, 1, list);
    scene.player->ReadVariableFrameContent(frame, list);
    EXPECT_EQ(frame.time, 4.0f);
    EXPECT_TRUE(frame.tween);
    EXPECT_FALSE(frame.end);
    EXPECT_TRUE(frame.easing.IsEmpty());
    EXPECT_EQ(frame.value, 3.0f);
    // A type 0 frame marks the end of the timeline.
    scene.player->ReadVariableFrameTime(frame, 2, list);
    scene.player->ReadVariableFrameContent(frame, list);
    EXPECT_TRUE(frame.end);
}

TEST(MotionKeyFrameTest, MissingFrameKeysAreFatal)
{
    struct Case {
        const char* key;
        int layerType;
        std::string frame;
    };
    // Each frame lacks one key that its type, layer type or mask bits require, and decoding must
    // stop with the undefined-key message naming that key. Keys read in pairs fail on whichever
    // one is absent, as with "oy", "fy", "zx" and "sy".
    const Case cases[] = {
        {"time", 2, "{\"type\": 2, \"content\": {\"mask\": 0}}"},
        {"type", 2, "{\"time\": 0, \"content\": {\"mask\": 0}}"},
        {"content", 2, "{\"time\": 0, \"type\": 2}"},
        {"mask", 2, "{\"time\": 0, \"type\": 2, \"content\": {}}"},
        {"act", 2, MotionFrameJson(0, 2, 0x40000)},
        {"src", 0, MotionFrameJson(0, 2, 0, "\"icon\": \"a\"")},
        {"icon", 11, MotionFrameJson(0, 2, 0, "\"src\": \"a\"")},
        {"oy", 2, MotionFrameJson(0, 2, 0x1, "\"ox\": 1")},
        {"coord", 2, MotionFrameJson(0, 2, 0x2)},
        {"opa", 2, MotionFrameJson(0, 2, 0x400)},
        {"bm", 2, MotionFrameJson(0, 2, 0x20000)},
        {"bp", 2, MotionFrameJson(0, 2, 0x40000000)},
        {"color", 2, MotionFrameJson(0, 2, 0x200)},
        {"fy", 2, MotionFrameJson(0, 2, 0x4, "\"fx\": true")},
        {"angle", 2, MotionFrameJson(0, 2, 0x10)},
        {"zx", 2, MotionFrameJson(0, 2, 0x40, "\"zy\": 1")},
        {"sy", 2, MotionFrameJson(0, 2, 0x80, "\"sx\": 1")},
        {"ti", 2, MotionFrameJson(0, 3, 0x4000000)},
        {"scc", 2, MotionFrameJson(0, 3, 0x4000)},
        {"cp", 2, MotionFrameJson(0, 2, 0x10000)},
        {"timeOffset", 3, MotionFrameJson(0, 2, 0x80000, "\"src\": \"\", \"icon\": \"\", \"motion\": {\"mask\": 0}")},
        {"mask", 4, MotionFrameJson(0, 2, 0x100000, "\"prt\": {}")},
        {"target", 5, MotionFrameJson(0, 2, 0x200000, "\"camera\": {\"fov\": 1}")},
        {"wsf", 12,
         MotionFrameJson(0, 2, 0x20000000,
                         "\"src\": \"\", \"icon\": \"\", \"stc\": {\"wrv\": true, \"wcc\": null, \"wrt\": 1}")},
    };
    for (const Case& c : cases) {
        FrameScene scene(c.layerType, {c.frame});
        scene.SetUp();
        EXPECT_EQ(FatalMessageOf([&] { scene.Read(0); }),
                  std::string("psb: undefined object key '") + c.key + "' is referenced.")
            << c.key << " of " << c.frame;
    }
    // Lists shorter than the keys need.
    const std::pair<std::string, const char*> shortLists[] = {
        {MotionFrameJson(0, 2, 0x2, "\"coord\": [1, 2]"), "psb: index 2 of 'coord' is out of range."},
        {MotionFrameJson(0, 2, 0x200, "\"color\": [1, 2, 3]"), "psb: index 3 of 'color' is out of range."},
    };
    for (const auto& [frame, message] : shortLists) {
        FrameScene scene(2, {frame});
        scene.SetUp();
        EXPECT_EQ(FatalMessageOf([&] { scene.Read(0); }), message);
    }
    // Variable entries and frames.
    for (const char* key : {"label", "frameList", "scope"}) {
        MotionJsonKeys entry = {{"label", "\"v\""}, {"frameList", "[]"}, {"scope", "\"\""}};
        entry.erase(key);
        std::string json = "[{";
        for (const auto& [k, v] : entry)
            json += (json.size() > 2 ? ", \"" : "\"") + k + "\": " + v;
        FrameScene scene(2, {}, {}, {{"variable", json + "}]"}});
        // Variable entries are read during SetUp, so here the fatal comes from setup and not from
        // a frame read.
        EXPECT_EQ(FatalMessageOf([&] { scene.SetUp(); }),
                  std::string("psb: undefined object key '") + key + "' is referenced.");
    }
}

} // namespace

// Layer evaluation and the mesh pass: matrices from transform orders, inheritance, opacity,
// blank frames, tweens with easing and quantised time, the recompute rule, root velocity,
// variables, ground correction, displacements, stencil visibility and meshes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/motion/MotionClipBuilder.h"

namespace {

MotionLayerSpec Layer(const std::string& label, int type, std::vector<std::string> frames, MotionJsonKeys keys = {},
                      std::vector<MotionLayerSpec> children = {})
{
    keys["frameList"] = MotionJsonList(frames);
    return {label, type, std::move(keys), std::move(children)};
}

std::string Hold(float time, const std::string& content, int mask) { return MotionFrameJson(time, 2, mask, content); }

// A scene whose clip "m" runs 0..10 without loop, its root made visible.
struct CalcScene {
    CalcScene(const std::vector<MotionLayerSpec>& layers, MotionJsonKeys clipKeys = {})
        : scene(MotionSingleClipDocument(layers, clipKeys)),
          player(&scene.host, "c")
    {
        player.Nodes()[0].script.visible = true;
        player.Play("m", 0);
        player.Progress(1.0f);
    }
    MMotionLayerNode& Node(int i) { return player.Nodes()[i]; }

    MotionPlayerScene scene;
    MMotionPlayer player;
};

TEST(MotionCalcTest, MatricesFollowTheTransformOrder)
{
    struct Case {
        const char* name;
        std::array<int32_t, 4> order;
        float angle, zoomX, slantX;
        bool flipX;
        float m[4];
    };
    const Case cases[] = {
        {"identity", {0, 3, 2, 1}, 0, 1, 0, false, {1, 0, 0, 1}},
        {"angle then zoom", {1, 2, 3, 0}, 90, 2, 0, false, {0, -2, 1, 0}},
        {"zoom then angle", {2, 1, 3, 0}, 90, 2, 0, false, {0, -1, 2, 0}},
        {"flip then slant", {0, 3, 2, 1}, 0, 1, 0.5f, true, {-1, 0.5f, 0, 1}},
        {"slant then flip", {3, 0, 2, 1}, 0, 1, 0.5f, true, {-1, -0.5f, 0, 1}},
        {"unknown steps skipped", {7, -3, 2, 99}, 45, 2, 0, false, {2, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        MMotionLayerNode node;
        std::copy(c.order.begin(), c.order.end(), node.transformOrder);
        node.local.angle = c.angle;
        node.local.zoomX = c.zoomX;
        node.local.slantX = c.slantX;
        node.local.flipX = c.flipX;
        MotionBuildLayerMatrix(node);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(node.matrix[k], c.m[k], 1e-6f) << c.name << " m[" << k << "]";
    }
}

TEST(MotionCalcTest, InheritanceThroughTheSourceChain)
{
    const std::string parentFrame =
        Hold(0, "\"coord\": [100, 0, 0], \"angle\": 90, \"opa\": 128, \"bm\": 16", 0x2 | 0x10 | 0x400 | 0x20000);
    const std::string childFrame = Hold(0, "\"coord\": [10, 0, 0], \"angle\": 30", 0x2 | 0x10);
    CalcScene tree({
        Layer("parent", 2, {parentFrame}, {},
              {Layer("full", 2, {childFrame}, {{"inheritMask", std::to_string(0x1fc | 0x400)}}),
               Layer("none", 2, {childFrame}, {{"inheritMask", "0"}}),
               Layer("pass", 2, {Hold(0, "\"coord\": [0, 5, 0]", 0x2)}, {{"inheritMask", std::to_string(0x400000)}},
                     {Layer("grandchild", 2, {childFrame}, {{"inheritMask", "508"}})})}),
    });
    const MMotionLayerNode& parent = tree.Node(1);
    EXPECT_EQ(parent.local.x, 100.0f);
    EXPECT_EQ(parent.local.angle, 90.0f);
    // Full inheritance: the parent's matrix times its own, angles added; the position follows
    // the parent's matrix either way.
    const MMotionLayerNode& full = tree.Node(2);
    EXPECT_EQ(full.local.angle, 120.0f);
    EXPECT_NEAR(full.local.x, 100.0f, 1e-4f);
    EXPECT_NEAR(full.local.y, 10.0f, 1e-4f);
    EXPECT_NEAR(full.matrix[0], std::cos(120.0f * 3.14159265f / 180.0f), 1e-6f);
    EXPECT_EQ(full.local.opacity, 128);
    // No inheritance: the root's matrix (identity) times its own, its own angle only; the
    // opacity is the root's share only.
    const MMotionLayerNode& none = tree.Node(3);
    EXPECT_EQ(none.local.angle, 30.0f);
    EXPECT_NEAR(none.matrix[0], std::cos(30.0f * 3.14159265f / 180.0f), 1e-6f);
    EXPECT_NEAR(none.local.y, 10.0f, 1e-4f);
    EXPECT_EQ(none.local.opacity, 255);
    // A layer with 0x400000 is passed over: the grandchild inherits from "parent".
    EXPECT_EQ(tree.player.SourceOf(5), 1);
    EXPECT_EQ(tree.Node(5).local.angle, 120.0f);
}

TEST(MotionCalcTest, RootPlacementReachesEveryLayerUnlessIndependent)
{
    const std::string frame = Hold(0, "\"coord\": [10, 0, 0]", 0x2);
    CalcScene tree({Layer("a", 2, {frame}, {{"inheritMask", "0"}}), Layer("b", 2, {frame}, {{"inheritMask", "16"}})});
    MMotionLayerTransform& root = tree.Node(0).script;
    root.angle = 90;
    root.opacity = 102;
    root.x = 1;
    root.changed = true;
    tree.player.Progress(1.0f);
    for (int i : {1, 2}) {
        const MMotionLayerNode& node = tree.Node(i);
        EXPECT_NEAR(node.local.x, 1.0f, 1e-4f) << i;
        EXPECT_NEAR(node.local.y, 10.0f, 1e-4f) << i;
        EXPECT_NEAR(node.matrix[2], 1.0f, 1e-6f) << i; // the root's turn in the matrix
        EXPECT_EQ(node.local.opacity, 102) << i;
    }
    EXPECT_EQ(tree.Node(1).local.angle, 0.0f);
    EXPECT_EQ(tree.Node(2).local.angle, 90.0f);

    tree.player.SetIndependentLayerInherit(true);
    tree.player.Progress(1.0f);
    EXPECT_NEAR(tree.Node(1).matrix[0], 1.0f, 1e-6f);
    EXPECT_EQ(tree.Node(1).local.opacity, 255);
}

// Scripts may set any int as an opacity; the shares multiply as ints would, held at the int limits
// where the product would not fit.
TEST(MotionCalcTest, ScriptOpacitiesOfAnySizeScaleWithoutOverflow)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    const struct Case {
        int32_t root, layer; // script opacities
        int32_t expected;
    } cases[] = {
        {102, 255, 102},   {510, 100, 200},    {kMax, 255, kMax}, {255, kMax, kMax},       {kMax, kMax, kMax},
        {kMin, 255, kMin}, {kMin, kMax, kMin}, {-1, 255, -1},     {8421505, 255, 8421505}, // the first root share whose product with 255 passes the int range
    };
    const std::string frame = Hold(0, "\"coord\": [10, 0, 0]", 0x2);
    CalcScene tree({Layer("a", 2, {frame}, {{"inheritMask", "0"}})});
    for (const Case& c : cases) {
        tree.Node(0).script.opacity = c.root;
        tree.Node(0).script.changed = true;
        tree.Node(1).script.opacity = c.layer;
        tree.Node(1).script.changed = true;
        tree.player.Progress(1.0f);
        EXPECT_EQ(tree.Node(1).local.opacity, c.expected) << c.root << " " << c.layer;
    }
}

TEST(MotionCalcTest, BlankFramesTakeTheirSourcesValuesAndDrawNothing)
{
    CalcScene tree({Layer("parent", 2, {Hold(0, "\"coord\": [7, 8, 9]", 0x2)}, {},
                          {Layer("blank", 2, {MotionFrameJson(0, 0)}, {{"inheritMask", "508"}},
                                 {Layer("child", 2, {Hold(0, "", 0)})})})});
    const MMotionLayerNode& blank = tree.Node(2);
    EXPECT_EQ(blank.local.x, 7.0f);
    EXPECT_EQ(blank.local.z, 9.0f);
    EXPECT_FALSE(blank.local.drawable);
    EXPECT_TRUE(blank.local.visible);
    EXPECT_TRUE(tree.Node(3).local.drawable);
    EXPECT_EQ(tree.Node(3).local.y, 8.0f);
}

TEST(MotionCalcTest, TweenWithEasingAndQuantisedTime)
{
    CalcScene tree(
        {Layer("lay", 2,
               {MotionFrameJson(0, 3, 0x2 | 0x400 | 0x800 | 0x4000000 | 0x20000,
                                "\"coord\": [0, 0, 0], \"opa\": 0, \"ccc\": 1, \"ti\": 2, \"bm\": 16"),
                Hold(10, "\"coord\": [100, 0, 0], \"opa\": 255, \"bm\": 16", 0x2 | 0x400 | 0x20000), Hold(20, "", 0)})},
        {{"lastTime", "20"}});
    MMotionLayerNode& node = tree.Node(1);
    tree.player.SetTickCount(3);
    tree.player.Progress(1.0f);
    // t = 3 quantised to 2: u = 0.2; the opacity takes the raw u, the position the eased one.
    MMotionEasingRef easing = node.frames[node.currentFrame].coordEasing;
    const float e = MotionEase(easing, 0.2f);
    EXPECT_NE(e, 0.2f);
    EXPECT_FLOAT_EQ(node.local.x, 100.0f * e);
    EXPECT_EQ(node.local.opacity, 51);
    EXPECT_FLOAT_EQ(node.lastFraction, 0.2f);
}

TEST(MotionCalcTest, LayersAreRecomputedOnlyWhenSomethingMoved)
{
    CalcScene tree(
        {Layer("mover", 2, {MotionFrameJson(0, 3, 0x2, "\"coord\": [0, 0, 0]"), Hold(10, "\"coord\": [10, 0, 0]", 0x2)},
               {}, {Layer("rider", 2, {Hold(0, "\"coord\": [1, 0, 0]", 0x2)})}),
         Layer("still", 2, {Hold(0, "\"coord\": [5, 0, 0]", 0x2)})});
    MMotionLayerNode& mover = tree.Node(1);
    // Within FLT_EPSILON of the last fraction nothing is recomputed.
    EXPECT_FALSE(tree.player.InterpolateLayer(mover, false));
    mover.lastFraction += 0.5f;
    EXPECT_TRUE(tree.player.InterpolateLayer(mover, false));
    EXPECT_TRUE(tree.player.InterpolateLayer(mover, true));

    // Observe the result-changed flags inside Calc through the mesh pass's modified flags.
    tree.player.Progress(1.0f);
    EXPECT_TRUE(mover.modified);
    EXPECT_TRUE(tree.Node(2).modified);
    EXPECT_FALSE(tree.Node(3).modified);
    EXPECT_EQ(tree.Node(2).local.x, 2.0f);
    EXPECT_TRUE(tree.player.GetModified());
}

TEST(MotionCalcTest, RootVelocityDecaysPerSixtyFrames)
{
    CalcScene tree({});
    tree.player.SetRootVelocity(2.0f, 0.0f, -1.0f, 0.25f);
    tree.player.SetTickCount(0);
    tree.player.Progress(1.0f); // a seek: the step is still 1
    EXPECT_EQ(tree.Node(0).script.x, 2.0f);
    EXPECT_EQ(tree.Node(0).script.z, -1.0f);
    const float f = static_cast<float>(std::pow(0.25, 1.0 / 60.0));
    EXPECT_EQ(tree.player.RootVelocity()[0], 2.0f * f);
    EXPECT_EQ(tree.player.RootVelocity()[1], 0.0f);
    EXPECT_EQ(tree.Node(0).local.x, 2.0f);
}

TEST(MotionCalcTest, VariablesGroundCorrectionAndDisplacements)
{
    class GroundHost : public MotionTestHost {
    public:
        void CorrectGround(float* previous, float* position, float* source, int32_t* state) override
        {
            calls.push_back({previous[0], position[0], source[0], static_cast<float>(*state)});
            *state = 1;
            position[1] = 42.0f;
        }
        std::vector<std::array<float, 4>> calls;
    };
    const std::string variable =
        "[{\"label\": \"v\", \"scope\": \"\", \"frameList\": [{\"time\": 0, \"type\": 3, \"content\": {\"interval\": "
        "0, "
        "\"value\": 0, \"easing\": null}}, {\"time\": 10, \"type\": 2, \"content\": {\"interval\": 0, \"value\": 10, "
        "\"easing\": null}}]}]";
    const std::string frames =
        MotionJsonList({MotionFrameJson(0, 3, 0x2, "\"coord\": [0, 0, 0]"), Hold(10, "\"coord\": [10, 0, 0]", 0x2)});
    const std::string document = MotionSingleClipDocument(
        {{"ground", 2, {{"frameList", frames}, {"groundCorrection", "true"}}, {}}}, {{"variable", variable}});
    GroundHost host;
    auto shared = MotionSharedDocument(document);
    host.LoadMotionFile(std::shared_ptr<const PSBObject>(shared));
    MMotionPlayer player(&host, "c");
    player.Play("m", 0);
    player.Progress(1.0f);
    player.Progress(1.0f);
    player.Progress(1.0f);
    EXPECT_EQ(player.GetVariable("v"), 2.0f);
    ASSERT_EQ(host.calls.size(), 3u);
    // The first call passes the position as the previous one (state -1).
    EXPECT_EQ(host.calls[0], (std::array<float, 4>{0, 0, 0, -1}));
    EXPECT_EQ(host.calls[2], (std::array<float, 4>{1, 2, 0, 1}));
    const MMotionLayerNode& node = player.Nodes()[1];
    EXPECT_EQ(node.local.y, 42.0f);
    EXPECT_EQ(node.groundState, 1);
    // The displacement of the last step, and 0 after a jump.
    EXPECT_EQ(node.previousPosition.x, 1.0f);
    player.SetTickCount(8);
    player.Progress(1.0f);
    EXPECT_EQ(node.local.x, 8.0f);
    EXPECT_EQ(node.previousPosition.x, 0.0f);

    player.Nodes()[1].local.x = -5;
    player.RecalcAllLayers();
    EXPECT_EQ(node.local.x, 8.0f);
    EXPECT_TRUE(node.framesChanged);
}

TEST(MotionCalcTest, ClosedStencilCompositeHidesItsChildren)
{
    const std::string stc = MotionFrameJson(
        0, 2, 0x20000000,
        "\"src\": \"blank\", \"icon\": \"1:1:0:0\", \"stc\": {\"wrv\": true, \"wcc\": null, \"wrt\": 1, \"wsf\": 0}");
    const std::string open = MotionFrameJson(
        0, 2, 0x20000000,
        "\"src\": \"blank\", \"icon\": \"1:1:0:0\", \"stc\": {\"wrv\": false, \"wcc\": null, \"wrt\": 0, \"wsf\": 1}");
    for (const auto& [frame, visible] : {std::pair{stc, false}, std::pair{open, true}}) {
        CalcScene tree({Layer("composite", 12, {frame}, {}, {Layer("inside", 2, {Hold(0, "", 0)})})});
        const MMotionStencilPayload* payload = tree.Node(1).As<MMotionStencilPayload>();
        EXPECT_TRUE(payload->active);
        EXPECT_EQ(tree.Node(2).local.visible, visible);
        EXPECT_EQ(tree.Node(2).local.drawable, visible);
    }
}

TEST(MotionCalcTest, DivisionsByZeroLeaveFiniteValues)
{
    // Two key frames at the same time, and a root zoom of 0 under partial inheritance.
    CalcScene tree({Layer("same", 2,
                          {MotionFrameJson(0, 3, 0x2, "\"coord\": [0, 0, 0]"), Hold(0, "\"coord\": [10, 0, 0]", 0x2),
                           Hold(10, "", 0)}),
                    Layer("zoomed", 2, {Hold(0, "\"zx\": 2, \"zy\": 2", 0x20)}, {{"inheritMask", "96"}})});
    EXPECT_EQ(tree.Node(1).local.x, 0.0f);
    MMotionLayerTransform& root = tree.Node(0).script;
    root.zoomX = 0.0f;
    root.zoomY = 0.0f;
    root.changed = true;
    tree.player.Progress(1.0f);
    for (int i : {1, 2})
        for (float value : tree.Node(i).matrix)
            EXPECT_TRUE(std::isfinite(value)) << i;
    EXPECT_EQ(tree.Node(2).local.zoomX, 0.0f);
}

TEST(MotionCalcTest, FractionsOutsideTheKeyFramesGiveTheNearerFramesValues)
{
    // A tween of opacity and colour from frame A to frame B. Times or parameter values outside the
    // pair used to extrapolate far past both ends, and an opacity of 1e13 was converted to int.
    constexpr int32_t kOpacityA = 16, kOpacityB = 240;
    constexpr uint32_t kColourA = 0x11223344u, kColourB = 0x6A7B8C9Du;
    auto frame = [](const std::string& time, int type, int32_t opacity, uint32_t colour) {
        return "{\"time\": " + time + ", \"type\": " + std::to_string(type) +
               ", \"content\": {\"mask\": " + std::to_string(0x400 | 0x200) + ", \"opa\": " + std::to_string(opacity) +
               ", \"color\": " + std::to_string(colour) + "}}";
    };
    struct Case {
        const char* name;
        std::string firstTime, secondTime;
        bool followsParameter; // the layer follows parameter "p", which runs from 0 to 1e12
        bool expectB;
    };
    const Case cases[] = {
        // Parameter value 1e12 against frames 10 apart: u = 1e11.
        {"parameter far past the later frame", "0", "10", true, true},
        // The clip's time 1 against frames at 1e8 and 1e8 + 8: u = -1.25e7.
        {"time far before the earlier frame", "100000000", "100000008", false, false},
        // The clip's time 1 against frames 1e-40 apart: u overflows to infinity.
        {"time past frames a hair apart", "0", "1e-40", false, true},
        {"earlier frame's time not a number", "{\"$float\": \"nan\"}", "10", false, false},
        {"later frame's time infinite", "0", "{\"$float\": \"inf\"}", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionJsonKeys layerKeys, clipKeys;
        if (c.followsParameter) {
            layerKeys["parameterize"] = "0";
            clipKeys["parameter"] =
                "[{\"id\": \"p\", \"discretization\": false, \"rangeBegin\": 0, \"rangeEnd\": 1, \"division\": 1e12}]";
        }
        CalcScene tree({Layer("tween", 2,
                              {frame(c.firstTime, 3, kOpacityA, kColourA), frame(c.secondTime, 2, kOpacityB, kColourB)},
                              layerKeys)},
                       clipKeys);
        tree.player.SetVariable("p", 0, 1.0f);
        tree.player.Progress(1.0f);
        const MMotionLayerNode& node = tree.Node(1);
        EXPECT_GE(node.lastFraction, 0.0f);
        EXPECT_LE(node.lastFraction, 1.0f);
        EXPECT_EQ(node.local.opacity, c.expectB ? kOpacityB : kOpacityA);
        for (uint32_t colour : node.cornerColors)
            EXPECT_EQ(colour, c.expectB ? kColourB : kColourA);
    }

    // A variable timeline whose frames end before the clip's time keeps the later frame's value
    // (u = 2 here gave 20).
    const std::string variable =
        "[{\"label\": \"v\", \"scope\": \"\", \"frameList\": [{\"time\": 0, \"type\": 3, \"content\": "
        "{\"interval\": 0, \"value\": 0, \"easing\": null}}, {\"time\": 0.5, \"type\": 2, \"content\": "
        "{\"interval\": 0, \"value\": 10, \"easing\": null}}]}]";
    CalcScene tree({}, {{"variable", variable}});
    tree.player.Progress(1.0f);
    EXPECT_EQ(tree.player.GetVariable("v"), 10.0f);
}

std::string Grid(float shiftU)
{
    std::string points;
    for (int i = 0; i < 16; ++i) {
        char text[48];
        std::snprintf(text, sizeof text, "%s%g, %g", i ? ", " : "", (i & 3) / 3.0 + shiftU, (i >> 2) / 3.0);
        points += text;
    }
    return "[" + points + "]";
}

// A meshed OBJ layer over icon "a" (300 x 100, origin 150, 50) whose grid is the unit grid
// moved by `shift` in u, with a child OBJ layer at its centre.
std::vector<MotionLayerSpec> MeshTree(int syncMask, float shift, const std::string& childMask = "0")
{
    const std::string meshFrame =
        Hold(0, "\"src\": \"src\", \"icon\": \"a\", \"mesh\": {\"cc\": null, \"bp\": " + Grid(shift) + "}", 0x2000000);
    return {
        Layer("mesh", 0, {meshFrame},
              {{"meshTransform", "1"},
               {"meshSyncChildMask", std::to_string(syncMask)},
               {"meshDivision", "4"},
               {"meshCombine", "false"}},
              {Layer("child", 0, {Hold(0, "\"src\": \"src\", \"icon\": \"b\"", 0)}, {{"inheritMask", childMask}})})};
}

TEST(MotionCalcTest, ChildrenFollowTheDeformedSurface)
{
    struct Case {
        int sync;
        float shift;
        float childX;
    };
    for (const Case& c : {Case{1, 0.1f, 30}, Case{0, 0.1f, 0}, Case{1, 0, 0}, Case{9, 0.1f, 30}}) {
        CalcScene tree(MeshTree(c.sync, c.shift));
        EXPECT_NEAR(tree.Node(2).local.x, c.childX, 1e-3f) << "sync " << c.sync << " shift " << c.shift;
        EXPECT_NEAR(tree.Node(2).local.y, 0.0f, 1e-3f);
    }
}

TEST(MotionCalcTest, MeshPassBuildsGridsAndCarriesDescendants)
{
    // Deforming (0x8): the mesh layer's grid is its divisions (4 over 300 x 100: 3 x 1), the
    // child rides rigidly by its anchor.
    CalcScene tree(MeshTree(8, 0.1f));
    const MMotionLayerNode& mesh = tree.Node(1);
    EXPECT_EQ(mesh.meshFlags[0], 1);
    ASSERT_NE(mesh.meshBuffer, nullptr);
    EXPECT_EQ(mesh.meshBuffer->columns, 3);
    EXPECT_EQ(mesh.meshBuffer->rows, 1);
    ASSERT_EQ(mesh.meshBuffer->points.size(), 8u);
    // Point 0 is the top-left of the picture moved by 0.1 x 300.
    EXPECT_NEAR(mesh.meshBuffer->points[0].x, -150.0f + 30.0f, 1e-3f);
    EXPECT_NEAR(mesh.meshBuffer->points[0].y, -50.0f, 1e-3f);
    EXPECT_NEAR(mesh.meshBuffer->Bounds()[2], 180.0f, 1e-3f);

    const MMotionLayerNode& child = tree.Node(2);
    EXPECT_EQ(child.meshSource, 1);
    EXPECT_EQ(child.meshFlags[1], 1);
    ASSERT_NE(child.meshBuffer, nullptr);
    // Icon "b" is 10 x 1000 with origin (5, 500); carried rigidly by 30 to the right.
    EXPECT_NEAR(child.meshBuffer->points[0].x, -5.0f + 30.0f, 1e-3f);
    EXPECT_NEAR(child.meshBuffer->points[0].y, -500.0f, 1e-3f);

    // Deformed vertex by vertex with 0x2000000.
    CalcScene deformed(MeshTree(8, 0.1f, std::to_string(0x2000000)));
    EXPECT_EQ(deformed.Node(2).meshFlags[1], 0);
    EXPECT_NEAR(deformed.Node(2).meshBuffer->points[0].x, -5.0f + 30.0f, 1e-3f);

    // Nothing changed: nothing is modified and the grid stays.
    const std::vector<MotionPoint> before = mesh.meshBuffer->points;
    tree.player.Progress(1.0f);
    EXPECT_FALSE(mesh.modified);
    EXPECT_FALSE(child.modified);
    EXPECT_FALSE(tree.player.GetModified());
    EXPECT_EQ(mesh.meshBuffer->points, before);
}

TEST(MotionCalcTest, DefaultGridMapsPointsToThemselvesAndDepthShiftsThePlacement)
{
    MMotionBernsteinCache cache;
    MMotionMeshPatch patch(&cache);
    patch.a = 2, patch.d = 3;
    patch.inverse[0] = 0.5f, patch.inverse[3] = 1.0f / 3.0f;
    patch.negTranslation = {-10, -20};
    const MotionControlGrid& unit = MotionDefaultControlGrid();
    for (size_t k = 0; k < 16; ++k)
        patch.movedGrid[k] = {2 * unit[k].x + 10, 3 * unit[k].y + 20};
    std::vector<MotionPoint> points = {{10, 20}, {11, 21.5f}, {12, 23}};
    const std::vector<MotionPoint> expected = points;
    MotionMeshMapVertices(patch, &points);
    for (size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].x, expected[k].x, 1e-4f);
        EXPECT_NEAR(points[k].y, expected[k].y, 1e-4f);
    }

    CalcScene tree({Layer("obj", 0, {Hold(0, "\"src\": \"src\", \"icon\": \"a\", \"coord\": [0, 0, 10]", 0x2)})});
    tree.scene.host.depthOffsetFactor = 0.5f;
    tree.Node(1).script.changed = true;
    tree.player.Progress(1.0f);
    EXPECT_NEAR(tree.Node(1).meshBuffer->points[0].y, -50.0f + 5.0f, 1e-4f);
    EXPECT_EQ(tree.Node(1).meshBuffer->columns, 1);
}

} // namespace

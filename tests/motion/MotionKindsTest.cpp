// The per-type passes of evaluation: anchors shifting the clip, stencil sources, the camera,
// clip rectangles, hit-test shapes, model state and screen-feedback layers.

#include <gtest/gtest.h>

#include <cmath>

#include "src/core/base/DebugLog.h"
#include "tests/motion/MotionClipBuilder.h"

namespace {

// Stores the frames as a JSON list under "frameList", replacing any "frameList" already in keys;
// children are nested in the order given.
MotionLayerSpec Layer(const std::string& label, int type, std::vector<std::string> frames, MotionJsonKeys keys = {},
                      std::vector<MotionLayerSpec> children = {})
{
    keys["frameList"] = MotionJsonList(frames);
    return {label, type, std::move(keys), std::move(children)};
}

// One frame of kind 2 at the given time; mask tells which of the fields in content are set, so it
// must match what content holds.
std::string Hold(float time, int mask, const std::string& content = "")
{
    return MotionFrameJson(time, 2, mask, content);
}

// %g keeps each number short, so three coordinates fit the 96-byte buffer; At(7, 8) gives "coord":
// [7, 8, 0].
std::string At(float x, float y = 0.0f, float z = 0.0f)
{
    char text[96];
    std::snprintf(text, sizeof text, "\"coord\": [%g, %g, %g]", static_cast<double>(x), static_cast<double>(y),
                  static_cast<double>(z));
    return text;
}

// A scene whose clip "m" runs 0..10 without loop, its root made visible, evaluated once.
struct KindScene {
    // scene is declared before player, so it is built first and the player can take the address of
    // its host; swapping the two members would hand the player a host that is not yet built.
    explicit KindScene(const std::vector<MotionLayerSpec>& layers, MotionJsonKeys clipKeys = {})
        : scene(MotionSingleClipDocument(layers, clipKeys)),
          player(&scene.host, "c")
    {
        // The root's script visibility starts false (see NewPlayerHasOnlyAnInvisibleRoot), so
        // without this line no layer in the clip would be shown.
        player.Nodes()[0].script.visible = true;
    }
    // Plays clip "m" from 0 and runs one step of 1, so every layer has been evaluated once before
    // a test reads it; returns the scene so calls can chain.
    KindScene& Start()
    {
        player.Play("m", 0);
        player.Progress(1.0f);
        return *this;
    }
    // Node 0 is the root; the spec's layers follow in pre-order from 1.
    MMotionLayerNode& Node(int i) { return player.Nodes()[i]; }

    MotionPlayerScene scene;
    MMotionPlayer player;
};

// Collects the debug log while alive.
struct LogCapture : MDebugOutput {
    // Installs itself as the one debug output; the destructor sets the output back to null rather
    // than to an earlier sink, so two captures must not overlap.
    LogCapture() { SetDebugOutput(this); }
    ~LogCapture() override { SetDebugOutput(nullptr); }
    void Write(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Frame mask bits used below: kCoord goes with a "coord" field, kFlipX with "fx"/"fy", and kAnchor
// with an "anchor" object.
constexpr int kCoord = 0x2;
constexpr int kFlipX = 0x4;
constexpr int kAnchor = 0x800000;

// An anchor layer (type 9) at x, whose frame names target and whose "anchor" key is code; flipX
// adds the mirror fields together with their mask bit.
MotionLayerSpec AnchorLayer(const std::string& label, int code, float x, const char* target, bool flipX = false)
{
    std::string content = At(x) + ", \"anchor\": {\"target\": \"" + target + "\"}";
    int mask = kCoord | kAnchor;
    if (flipX)
        content += ", \"fx\": true, \"fy\": false", mask |= kFlipX;
    return Layer(label, 9, {Hold(0, mask, content)}, {{"anchor", std::to_string(code)}});
}

// Every case puts layer "t" at x = 100 as node 1 and expects its x to become 100 + shift. A code-0
// anchor at 105 moves the clip by -5, and one at 90 is already met and moves nothing. A code-2
// anchor at 80 moves it by +20. With code-0 anchors at 105 and 110, the larger move of -10 is
// used. A code-1 anchor at 105 (-5) wins over a code-2 one at 80 (+20).
TEST(MotionKindsTest, AnchorsShiftTheClip)
{
    struct Case {
        const char* name;
        std::vector<MotionLayerSpec> anchors;
        float shift;
    };
    const Case cases[] = {
        {"two upper bounds: the farther wins", {AnchorLayer("a", 0, 105, "t"), AnchorLayer("b", 0, 110, "t")}, -10},
        {"the exact code wins over a bound", {AnchorLayer("a", 1, 105, "t"), AnchorLayer("b", 2, 80, "t")}, -5},
        {"a lower bound alone", {AnchorLayer("a", 2, 80, "t")}, 20},
        {"a mirrored upper bound acts as a lower bound", {AnchorLayer("a", 0, 90, "t", true)}, 10},
        {"a satisfied bound shifts nothing", {AnchorLayer("a", 0, 90, "t")}, 0},
        {"a missing target falls back to the root", {AnchorLayer("a", 0, 5, "nowhere")}, -5},
        {"codes above 8 are ignored", {AnchorLayer("a", 9, 105, "t")}, 0},
    };
    for (const Case& c : cases) {
        // The list is rebuilt for each case so every scene starts fresh; when the target is
        // missing, the root at x = 0 is the reference, so an anchor at 5 gives -5.
        std::vector<MotionLayerSpec> layers = {Layer("t", 2, {Hold(0, kCoord, At(100))})};
        layers.insert(layers.end(), c.anchors.begin(), c.anchors.end());
        KindScene scene(layers);
        scene.Start();
        // The shift lands on the local x of the layers, while the check on the root expects it to
        // stay at 0.
        EXPECT_FLOAT_EQ(scene.Node(1).local.x, 100 + c.shift) << c.name;
        // The next Calc evaluates every layer again and shifts once more, never twice.
        scene.player.Progress(1.0f);
        EXPECT_FLOAT_EQ(scene.Node(1).local.x, 100 + c.shift) << c.name << " (second frame)";
        EXPECT_EQ(scene.Node(0).local.x, 0.0f) << c.name << ": the root is not shifted";
    }
}

// Two anchors name the same missing target over two evaluations, yet exactly one log line naming
// it in quotes is expected.
TEST(MotionKindsTest, MissingTargetsAreLoggedOnce)
{
    LogCapture log;
    KindScene scene({AnchorLayer("a", 0, 5, "nowhere"), AnchorLayer("b", 0, 5, "nowhere")});
    scene.Start();
    scene.player.Progress(1.0f);
    // ASSERT stops the test before lines[0] is read when nothing was logged.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("'nowhere'"), std::string::npos) << log.lines[0];
}

// A document's label holding a line end and an escape stays on its line.
TEST(MotionKindsTest, AMissingTargetsLabelStaysOnItsLine)
{
    // In C++ the label holds backslash sequences, which the JSON reading turns into a line end and
    // an escape character; the expected line shows them written back as \n and \x1b, with one line
    // end at the close.
    LogCapture log;
    KindScene scene({AnchorLayer("a", 0, 5, "no\\nwhere\\u001b[2J")});
    scene.Start();
    scene.player.Progress(1.0f);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "motion: layer 'no\\nwhere\\x1b[2J' is not in the clip; the reference is ignored.\n");
}

// Pre-order numbering: 1 mask, 2 kid, 3 inner, 4 deep, 5 hidden, 6 under, 7 unresolved, 8 below, 9
// free; "mask" and "inner" carry stencil types 1 and 2.
TEST(MotionKindsTest, StencilSourcesAreTheNearestActiveStencilAbove)
{
    // The picture fields for the stencil layers; "unresolved" swaps the icon for "missing", which
    // the test expects not to resolve.
    const std::string picture = "\"src\": \"src\", \"icon\": \"a\"";
    KindScene scene({
        Layer("mask", 0, {Hold(0, 0, picture)}, {{"stencilType", "1"}},
              {Layer("kid", 0, {Hold(0, 0, picture)}, {},
                     {Layer("inner", 0, {Hold(0, 0, picture)}, {{"stencilType", "2"}},
                            {Layer("deep", 2, {Hold(0, 0)})})})}),
        Layer("hidden", 0, {MotionFrameJson(0, 0)}, {{"stencilType", "1"}}, {Layer("under", 2, {Hold(0, 0)})}),
        Layer("unresolved", 0, {Hold(0, 0, "\"src\": \"src\", \"icon\": \"missing\"")}, {{"stencilType", "1"}},
              {Layer("below", 2, {Hold(0, 0)})}),
        Layer("free", 2, {Hold(0, 0)}),
    });
    scene.Start();
    const std::vector<MMotionLayerNode>& nodes = scene.player.Nodes();
    // An active stencil with no active stencil above it has no owner.
    EXPECT_TRUE(nodes[1].activeStencil);
    EXPECT_EQ(nodes[1].stencilOwner, nullptr);
    EXPECT_FALSE(nodes[2].activeStencil);
    EXPECT_EQ(nodes[2].stencilOwner, &nodes[1]);
    EXPECT_TRUE(nodes[3].activeStencil);
    EXPECT_EQ(nodes[3].stencilOwner, &nodes[1]);
    // "deep" lies under both stencils and takes "inner", the nearer one, as its owner.
    EXPECT_EQ(nodes[4].stencilOwner, &nodes[3]);
    // A blank stencil layer and one whose picture is not resolved mask nothing.
    EXPECT_FALSE(nodes[5].activeStencil);
    EXPECT_EQ(nodes[6].stencilOwner, nullptr);
    EXPECT_FALSE(nodes[7].activeStencil);
    EXPECT_EQ(nodes[8].stencilOwner, nullptr);
    EXPECT_EQ(nodes[9].stencilOwner, nullptr);
}

// Writes the coord and camera fields under the mask kCoord | 0x200000; target is written into the
// JSON string as given.
std::string CameraFrame(float time, float x, float y, float z, float fov, const char* target)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s, \"camera\": {\"fov\": %g, \"target\": \"%s\"}", At(x, y, z).c_str(),
                  static_cast<double>(fov), target);
    return Hold(time, kCoord | 0x200000, text);
}

// "t" is node 1 and "cam" node 2; the camera's frame at 0 is followed by frames with no fields at
// 5 and 10.
TEST(MotionKindsTest, CameraFollowsItsTargetAndKeepsItsValuesWhenGone)
{
    KindScene scene({
        Layer("t", 2, {Hold(0, kCoord, At(2.5f, 20, 2))}),
        Layer("cam", 5, {CameraFrame(0, 30, 40, 5, 45, "t"), MotionFrameJson(5, 0), MotionFrameJson(10, 0)}),
    });
    scene.Start();
    MMotionPlayer& player = scene.player;
    ASSERT_TRUE(player.CameraAlive());
    // Rounded half away from zero: -2.5 gives -3.
    EXPECT_EQ(player.CameraOffset()[0], -3.0f);
    // In both camera tests the second offset entry equals minus the target's y + z: 20 + 2 here,
    // and 40 + 5 for the camera that aims at itself.
    EXPECT_EQ(player.CameraOffset()[1], -22.0f);
    EXPECT_EQ(player.CameraFov(), 45.0f);
    // Position is the camera's own coord; target is the coord of layer "t".
    EXPECT_EQ((std::vector<float>(player.CameraPosition(), player.CameraPosition() + 3)),
              (std::vector<float>{30, 40, 5}));
    EXPECT_EQ((std::vector<float>(player.CameraTarget(), player.CameraTarget() + 3)),
              (std::vector<float>{2.5f, 20, 2}));
    // No drawable camera: not alive, the values stay.
    player.Progress(5.0f);
    EXPECT_FALSE(player.CameraAlive());
    // Fov, offset and target keep the values from the last frame in which the camera was alive.
    EXPECT_EQ(player.CameraFov(), 45.0f);
    EXPECT_EQ(player.CameraOffset()[0], -3.0f);
    EXPECT_EQ(player.CameraTarget()[1], 20.0f);
}

TEST(MotionKindsTest, CameraWithoutTargetFocusesOnItself)
{
    // An empty target string makes the camera aim at itself.
    KindScene scene({Layer("cam", 5, {CameraFrame(0, 30, 40, 5, 60, "")})});
    scene.Start();
    // The root moves to x = 10 and one more step applies the move: the position x becomes 30 + 10
    // = 40, while the offset x stays -30.
    scene.player.SetRootPosition(10, 0);
    scene.player.Progress(1.0f);
    ASSERT_TRUE(scene.player.CameraAlive());
    // The offset is relative to the root, the position is not.
    EXPECT_EQ(scene.player.CameraOffset()[0], -30.0f);
    EXPECT_EQ(scene.player.CameraOffset()[1], -45.0f);
    EXPECT_EQ(scene.player.CameraPosition()[0], 40.0f);
    // The target keeps its start value.
    EXPECT_EQ(scene.player.CameraTarget()[0], 0.0f);
}

// Pre-order: 1 outer, 2 inner, 3 kid, 4 sibling, 5 hiddenClip, 6 beneath, 7 outside, 8 shifted;
// each rectangle reads min x, min y, max x, max y.
TEST(MotionKindsTest, ClipRectanglesIntersectDownTheTree)
{
    // With zx and zy at 2, the outer rectangle is expected at ±32, twice the ±16 box of the
    // unzoomed "shifted" clip.
    const std::string zoomed = Hold(0, kCoord | 0x60, At(0) + ", \"zx\": 2, \"zy\": 2");
    KindScene scene({
        Layer("outer", 7, {zoomed}, {},
              {Layer("inner", 7, {Hold(0, kCoord, At(10, 10))}, {}, {Layer("kid", 2, {Hold(0, 0)})}),
               Layer("sibling", 2, {Hold(0, 0)}),
               Layer("hiddenClip", 7, {MotionFrameJson(0, 0)}, {}, {Layer("beneath", 2, {Hold(0, 0)})})}),
        Layer("outside", 2, {Hold(0, 0)}),
        Layer("shifted", 7, {Hold(0, kCoord | 0x1, At(0) + ", \"ox\": 4, \"oy\": -4")}),
    });
    scene.Start();
    // Copies the four floats behind clipRect, or gives an empty vector when there is none, so a
    // missing rectangle fails the comparison instead of being read.
    auto rect = [](const MMotionLayerNode& node) {
        return node.clipRect ? std::vector<float>(node.clipRect, node.clipRect + 4) : std::vector<float>{};
    };
    const std::vector<MMotionLayerNode>& nodes = scene.player.Nodes();
    EXPECT_EQ(rect(nodes[1]), (std::vector<float>{-32, -32, 32, 32}));
    // The inner clip sits at (20, 20) in the outer's zoomed plane: (4, 4, 36, 36) cut to the outer.
    EXPECT_EQ(rect(nodes[2]), (std::vector<float>{4, 4, 32, 32}));
    // Children hold the same pointer as the clip above them, not a copy of its values.
    EXPECT_EQ(nodes[3].clipRect, nodes[2].clipRect);
    EXPECT_EQ(nodes[4].clipRect, nodes[1].clipRect);
    // A CLIP layer that is not drawable passes its parent's rectangle on.
    EXPECT_EQ(nodes[5].clipRect, nodes[1].clipRect);
    EXPECT_EQ(nodes[6].clipRect, nodes[1].clipRect);
    // "outside" is a sibling of the clip layers, so no rectangle reaches it.
    EXPECT_EQ(nodes[7].clipRect, nullptr);
    // ox 4 and oy -4 move the ±16 box the opposite way: -16 - 4 = -20, -16 + 4 = -12, 16 - 4 = 12,
    // 16 + 4 = 20.
    EXPECT_EQ(rect(nodes[8]), (std::vector<float>{-20, -12, 12, 20}));
}

// Each case builds one type-1 layer with a "shape" code and compares all eight floats of p. The
// circle at (3, 4) with zx 2 gets radius 16. The rectangle with zx 2 and zy 0.5 spans ±16 by ±4,
// so ±8 unzoomed. The quad is that ±8 square less its origin (8, 8). Code 7 leaves p all zero.
TEST(MotionKindsTest, ShapesFollowTheirLayers)
{
    struct Case {
        const char* name;
        int shape;
        std::string frame;
        std::vector<float> p;
    };
    const Case cases[] = {
        {"point", 0, Hold(0, kCoord, At(7, 8)), {7, 8, 0, 0, 0, 0, 0, 0}},
        {"circle of zoom 2", 1, Hold(0, kCoord | 0x60, At(3, 4) + ", \"zx\": 2, \"zy\": 1"), {3, 4, 16, 0, 0, 0, 0, 0}},
        {"rectangle", 2, Hold(0, 0x60, "\"zx\": 2, \"zy\": 0.5"), {-16, -4, 16, 4, 0, 0, 0, 0}},
        {"quad less its origin", 3, Hold(0, 0x1, "\"ox\": 8, \"oy\": 8"), {-16, -16, 0, -16, 0, 0, -16, 0}},
        {"unknown code untouched", 7, Hold(0, kCoord, At(7, 8)), {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        KindScene scene({Layer("shape", 1, {c.frame}, {{"shape", std::to_string(c.shape)}})});
        scene.Start();
        const MotionShape* shape = scene.Node(1).As<MotionShape>();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(std::vector<float>(shape->p, shape->p + 8), c.p) << c.name;
    }
    // The shape moves with a tweening layer, frame by frame.
    KindScene moving(
        {Layer("shape", 1, {MotionFrameJson(0, 3, kCoord, At(0)), Hold(10, kCoord, At(10))}, {{"shape", "1"}})});
    moving.Start();
    const MotionShape* shape = moving.Node(1).As<MotionShape>();
    moving.player.Progress(1.0f);
    EXPECT_FLOAT_EQ(shape->p[0], 1.0f);
    moving.player.Progress(3.0f);
    EXPECT_FLOAT_EQ(shape->p[0], 4.0f);
    // The unzoomed circle has radius 8 (half of the 16 at zoom 2) and its centre at (4, 0): (4,
    // 7.5) lies inside, (4, 8.5) outside.
    EXPECT_TRUE(moving.player.Contains(4.0f, 7.5f));
    EXPECT_FALSE(moving.player.Contains(4.0f, 8.5f));
}

// "src" names the model, while timeOffset, dt and dtgt fill the "model" object; kCoord joins the
// mask only when more carries a coord, and more must fit the 240-byte buffer.
std::string ModelFrame(float time, const char* src, float timeOffset, int dt = 0, const char* dtgt = "", int type = 2,
                       const std::string& more = "")
{
    char text[240];
    std::snprintf(text, sizeof text,
                  "\"src\": \"%s\", \"icon\": \"\", \"model\": {\"timeOffset\": %g, \"loop\": false, \"dt\": %d, "
                  "\"dtgt\": \"%s\"}%s",
                  src, static_cast<double>(timeOffset), dt, dtgt, more.c_str());
    return MotionFrameJson(time, type, 0x1000000 | (more.empty() ? 0 : kCoord), text);
}

TEST(MotionKindsTest, ModelStateFollowsTheKeyFrames)
{
    // "t" is node 1 at (10, 20, 30) and "model" is node 2; its frames at 0 and 4 use "robot", and
    // the one at 8 has an empty src.
    KindScene scene({
        Layer("t", 2, {Hold(0, kCoord, At(10, 20, 30))}),
        Layer("model", 6,
              {ModelFrame(0, "robot", 2, 4, "t"), ModelFrame(4, "robot", 0, 3, "", 3, ", " + At(0)),
               ModelFrame(8, "", 0, 0, "", 2, ", " + At(8, 4)), MotionFrameJson(10, 0)}),
    });
    scene.Start();
    const MMotionModelPayload* model = scene.Node(2).As<MMotionModelPayload>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->active);
    EXPECT_EQ(model->modelName, "robot");
    // The first frame's timeOffset 2 is the starting model time, and each step of 1 adds 1.
    EXPECT_EQ(model->modelTime, 2.0f);
    ASSERT_TRUE(model->hasDirection);
    // With dt 4 and dtgt "t", the direction is the target's coordinates (10, 20, 30).
    EXPECT_EQ((std::vector<float>(model->direction, model->direction + 3)), (std::vector<float>{10, 20, 30}));
    scene.player.Progress(1.0f);
    EXPECT_EQ(model->modelTime, 3.0f);
    // The same model at a new key frame keeps counting; the path gives the direction.
    scene.player.Progress(3.0f);
    // The second key frame's timeOffset of 0 does not reset the count: 3 + 3 = 6.
    EXPECT_EQ(model->modelTime, 6.0f);
    ASSERT_TRUE(model->hasDirection);
    EXPECT_GT(model->direction[0], 0.0f);
    EXPECT_GT(model->direction[1], 0.0f);
    // A frame without a model name makes the state inactive.
    scene.player.Progress(4.0f);
    EXPECT_FALSE(model->active);
    EXPECT_EQ(model->modelName, "");
    EXPECT_EQ(model->modelTime, 0.0f);
}

// A frame at time 0 of kind 2 with the 0x8000000 bit and a "feedback" timespan; more and mask add
// further fields and their bits.
std::string FeedbackFrame(float timespan, const std::string& more = "", int mask = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, "\"feedback\": {\"timespan\": %g}", static_cast<double>(timespan));
    return Hold(0, 0x8000000 | mask, std::string(text) + more);
}

TEST(MotionKindsTest, ScreenFeedbackUsesTheCaptureOfTheFrameBefore)
{
    const std::string values = ", " + At(60) + ", \"angle\": 270, \"opa\": 128, \"zx\": 1, \"zy\": 1";
    // With no capture ready, the host gets one capture request, the source stays unresolved, and
    // the angle is kept at 270 as read.
    KindScene waiting({Layer("fb", 10, {FeedbackFrame(1, values, kCoord | 0x10 | 0x400 | 0x60)})});
    waiting.Start();
    EXPECT_EQ(waiting.scene.host.captureRequests, 1);
    EXPECT_FALSE(waiting.Node(1).source.resolved);
    EXPECT_EQ(waiting.Node(1).local.angle, 270.0f);

    KindScene ready({Layer("fb", 10, {FeedbackFrame(1, values, kCoord | 0x10 | 0x400 | 0x60)})});
    // With a capture ready, the host's screenSource becomes the layer's picture, which the slot of
    // -2 and width of 1280 show.
    ready.scene.host.captureReady = true;
    ready.scene.host.screenSource.textureSlot = -2;
    ready.scene.host.screenSource.width = 1280;
    ready.Start();
    const MMotionLayerNode& node = ready.Node(1);
    EXPECT_TRUE(node.source.resolved);
    EXPECT_EQ(node.source.picture.textureSlot, -2);
    EXPECT_EQ(node.source.picture.width, 1280);
    // k = 1/60 with timespan 1, speed 1 and a frame delta of 1.
    const float k = 1.0f / 60.0f;
    // Opacity 128 on a 0..1 scale is raised to the power k, multiplied back by 255 and truncated.
    EXPECT_EQ(node.local.opacity, static_cast<int>(std::pow(128.0f / 255.0f, k) * 255.0f));
    for (int frame = 0; frame < 2; ++frame) {
        // 360 - 90·k matches 270 taken as -90, scaled by k and put back in 0..360. The loop checks
        // that a second step gives the same values, so nothing builds up from frame to frame.
        EXPECT_FLOAT_EQ(node.local.angle, 360.0f - 90.0f * k) << "frame " << frame;
        EXPECT_FLOAT_EQ(node.local.x, 60.0f * k) << "frame " << frame;
        EXPECT_FLOAT_EQ(node.local.zoomX, std::pow(32.0f / 40.5f, k)) << "frame " << frame;
        EXPECT_FLOAT_EQ(node.local.zoomY, std::pow(32.0f / 60.0f, k)) << "frame " << frame;
        ready.player.Progress(1.0f);
    }
    // Neutral uniform colour: untouched.
    EXPECT_EQ(node.cornerColors[0], 0x808080FFu);
}

TEST(MotionKindsTest, ScreenFeedbackWithoutAFiniteFraction)
{
    struct Case {
        const char* name;
        float timespan;
        float speed;
    };
    const Case cases[] = {{"timespan 0", 0, 1}, {"player at speed 0", 1, 0}};
    // With timespan 0 or speed 0, k has no finite value; the angle is then left at 90 as read and
    // the matrix stays finite.
    for (const Case& c : cases) {
        KindScene scene({Layer("fb", 10, {FeedbackFrame(c.timespan, ", \"angle\": 90", 0x10)})});
        scene.scene.host.captureReady = true;
        scene.player.SetSpeed(c.speed);
        scene.Start();
        EXPECT_EQ(scene.Node(1).local.angle, 90.0f) << c.name;
        EXPECT_TRUE(std::isfinite(scene.Node(1).matrix[0])) << c.name;
    }
    // A huge k truncates the opacity and the colours to 0: nothing is carried, nothing is NaN.
    KindScene tiny({Layer("fb", 10,
                          {FeedbackFrame(0.001f,
                                         ", \"opa\": 128, \"color\": [4278190335, 4278190335, 4278190335, "
                                         "4278190335], \"bm\": 0",
                                         0x400 | 0x200 | 0x20000)})});
    tiny.scene.host.captureReady = true;
    tiny.Start();
    tiny.player.Progress(1.0f);
    const MMotionLayerNode& node = tiny.Node(1);
    EXPECT_EQ(node.local.opacity, 0);
    const MMotionFeedbackPayload* feedback = node.As<MMotionFeedbackPayload>();
    for (float factor : feedback->factors)
        EXPECT_TRUE(std::isfinite(factor));
    // The first factor is expected to be exactly 1, with every factor finite.
    EXPECT_EQ(feedback->factors[0], 1.0f);
    // Red 0xFF keeps 255; green and blue (0) become (1/255)^k·255, truncated to 0.
    EXPECT_EQ(node.cornerColors[0] & 0x00FFFF00u, 0u);
}

} // namespace

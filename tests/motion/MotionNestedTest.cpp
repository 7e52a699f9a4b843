// Players owned by layers: nested motions switching with their key frames, turned by the five
// direction modes and delivering their events through the parent; particles emitted,
// launched, bounded, followed and deleted, reproducibly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

#include "src/core/motion/MMotionEventListener.h"
#include "tests/motion/MotionClipBuilder.h"

namespace {

// Builds a layer spec whose key frames are stored under "frameList"; that key always replaces any
// "frameList" the caller put in `keys`.
MotionLayerSpec Layer(const std::string& label, int type, std::vector<std::string> frames, MotionJsonKeys keys = {},
                      std::vector<MotionLayerSpec> children = {})
{
    keys["frameList"] = MotionJsonList(frames);
    return {label, type, std::move(keys), std::move(children)};
}

// A tag frame; type 2 ends the tag timeline.
std::string Tag(float time, const char* action, int type = 1)
{
    // The same `action` text fills both the label and the action field of the tag; the tests use
    // type 1 for an ordinary tag and type 2 for the closing one.
    char text[200];
    std::snprintf(text, sizeof text,
                  "{\"time\": %g, \"type\": %d, \"content\": {\"label\": \"%s\", \"align\": false, \"sync\": "
                  "false, \"action\": \"%s\"}}",
                  static_cast<double>(time), type, action, action);
    return text;
}

// A key frame of type 0 with a zero mask, placed after a layer's last real frame; the blank-frame
// test shows the nested player being emptied when the parent reaches one.
std::string End(float time) { return MotionFrameJson(time, 0); }

// Frame mask bits, each paired in these tests with the field a helper writes: kCoord with "coord",
// kAngle with "angle", kMotion with "motion" and kParticle with "prt".
constexpr int kCoord = 0x2;
constexpr int kAngle = 0x10;
constexpr int kMotion = 0x80000;
constexpr int kParticle = 0x100000;

// A MOTION key frame playing `motion` of chara "c".
std::string NestedFrame(float time, const char* motion, float timeOffset = 0, int dt = 0, float dofst = 0,
                        const char* dtgt = "", int type = 2, const std::string& more = "", int moreMask = 0)
{
    // `dt`, `dofst` and `dtgt` are the direction mode, its angle offset and its target layer
    // label; `more` is appended after the motion object, at frame level, and `moreMask` is OR-ed
    // into the frame mask so those extra fields are read.
    char text[320];
    std::snprintf(text, sizeof text,
                  "\"src\": \"c\", \"icon\": \"%s\", \"motion\": {\"mask\": 26, \"dt\": %d, \"dofst\": %g, "
                  "\"dtgt\": \"%s\", \"timeOffset\": %g}%s",
                  motion, dt, static_cast<double>(dofst), dtgt, static_cast<double>(timeOffset), more.c_str());
    return MotionFrameJson(time, type, kMotion | moreMask, text);
}

// Reads the queued actions before dispatching them, so the queue is drained and each call returns
// only the events raised since the previous call.
std::vector<std::string> Actions(MMotionPlayer& player)
{
    std::vector<std::string> actions;
    for (const MMotionEvent& event : player.QueuedEvents())
        actions.push_back(event.action);
    player.DispatchEvents();
    return actions;
}

// Chara "c": the parent clip "m" from `layers`, and the clips the nested layers play: "a1"
// and "b1" (20 frames, tagged at 0..3) and "p" (a particle clip of `particleLast` frames).
std::string NestedDocument(const std::vector<MotionLayerSpec>& layers, MotionJsonKeys parentKeys = {},
                           const std::string& particleKeys = "")
{
    // "b1" is tagged at 0, 1, 2 and 3, and the type-2 tag at 20 closes its tag timeline. "a1" has
    // one inner layer, which gives a nested player two nodes while it plays.
    const std::string tagged = MotionClipJson(
        {}, {{"lastTime", "20"},
             {"tag", MotionJsonList({Tag(0, "B0"), Tag(1, "B1"), Tag(2, "B2"), Tag(3, "B3"), Tag(20, "", 2)})}});
    const std::string plain =
        MotionClipJson({Layer("inside", 2, {MotionFrameJson(0, 2, 0)})},
                       {{"lastTime", "20"}, {"tag", MotionJsonList({Tag(0, "A0"), Tag(3, "A3"), Tag(20, "", 2)})}});
    // A loopTime is written only when the caller passes one; otherwise the particle clip only has
    // its 60-frame lastTime.
    MotionJsonKeys particle = {{"lastTime", "60"}};
    if (!particleKeys.empty())
        particle["loopTime"] = particleKeys;
    // The parent clip gets a lastTime of 100 unless the caller already gave one.
    if (!parentKeys.count("lastTime"))
        parentKeys["lastTime"] = "100";
    // "self" holds a nesting layer that plays "self" again, which gives the unbounded recursion
    // the depth-limit test needs.
    return MotionDocumentJson({{"c",
                                {{"m", MotionClipJson(layers, parentKeys)},
                                 {"a1", plain},
                                 {"b1", tagged},
                                 {"p", MotionClipJson({}, particle)},
                                 {"self", MotionClipJson({Layer("again", 3, {NestedFrame(0, "self")})})}}}});
}

// `scene` is declared before `player`, so it is built first and its host exists when the player
// takes its address; reordering these members would hand the player an unbuilt host.
struct Scene {
    explicit Scene(const std::string& json) : scene(json), player(&scene.host, "c")
    {
        player.Nodes()[0].script.visible = true;
    }
    void Start()
    {
        // A single Progress after Play applies the frame-0 keys, so nested players and particles
        // already exist when a test starts checking.
        player.Play("m", 0);
        player.Progress(1.0f);
    }
    // Node 0 is the root and the layers follow it: with one layer the nested player is on node 1,
    // and with a target layer in front of it, on node 2.
    MMotionPlayer* Nested(int index) { return player.Nodes()[index].NestedPlayer(); }

    MotionPlayerScene scene;
    MMotionPlayer player;
};

TEST(MotionNestedTest, KeyFramesSwitchTheNestedMotion)
{
    // "a1" plays from frame 0, and at frame 5 "b1" takes over with a time offset of 2.
    Scene s(NestedDocument({Layer("nest", 3, {NestedFrame(0, "a1"), NestedFrame(5, "b1", 2), End(30)})}));
    s.Start();
    MMotionPlayer* nested = s.Nested(1);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetMotion(), "a1");
    EXPECT_EQ(Actions(s.player), (std::vector<std::string>{"A0"}));
    // While "a1" plays, only its tag at 3 fires; A0 was already taken after Start.
    for (int frame = 1; frame < 5; ++frame) {
        s.player.Progress(1.0f);
        EXPECT_EQ(Actions(s.player), frame == 3 ? std::vector<std::string>{"A3"} : std::vector<std::string>{})
            << "frame " << frame;
    }
    // At 5 the new motion starts at 5 - 5 + 2 and its events up to there come in this frame.
    s.player.Progress(1.0f);
    EXPECT_EQ(nested->GetMotion(), "b1");
    EXPECT_EQ(nested->Time(), 2.0f);
    EXPECT_EQ(Actions(s.player), (std::vector<std::string>{"B0", "B1", "B2"}));
    // The next frame takes "b1" to time 3, so only B3 arrives.
    s.player.Progress(1.0f);
    EXPECT_EQ(Actions(s.player), (std::vector<std::string>{"B3"}));
}

TEST(MotionNestedTest, AParentJumpPlacesTheNestedPlayerWithoutItsEvents)
{
    Scene s(NestedDocument({Layer("nest", 3, {NestedFrame(0, "a1"), NestedFrame(5, "b1", 2), End(30)})}));
    s.Start();
    Actions(s.player);
    // The nested time of 5 checked below is 8 - 5 + 2, so tick 8 is the frame that gets evaluated
    // here.
    s.player.SetTickCount(8);
    s.player.Progress(1.0f);
    MMotionPlayer* nested = s.Nested(1);
    EXPECT_EQ(nested->GetMotion(), "b1");
    EXPECT_EQ(nested->Time(), 5.0f);
    // Only the tag the seek lands on may act; those before it are passed over.
    for (const std::string& action : Actions(s.player))
        EXPECT_TRUE(action != "B0" && action != "B1" && action != "B2") << action;
}

// Records each action along with the player the listener was called with, so the test can check
// which player delivers the nested events.
struct Recorder : MMotionEventListener {
    void OnAction(MMotionPlayer* player, const char*, const char* action) override
    {
        actions.emplace_back(action);
        players.push_back(player);
    }
    std::vector<std::string> actions;
    std::vector<MMotionPlayer*> players;
};

TEST(MotionNestedTest, NestedEventsReachTheParentsListeners)
{
    Scene s(NestedDocument({Layer("nest", 3, {NestedFrame(0, "a1"), End(30)})}));
    Recorder recorder;
    // The listener is added to the parent only; the nested player's events still reach it.
    s.player.AddListener(&recorder);
    s.Start();
    s.player.FlushEvents();
    EXPECT_EQ(recorder.actions, (std::vector<std::string>{"A0"}));
    // The player that is reported is the parent and not the nested one, and the nested queue is
    // left empty.
    EXPECT_EQ(recorder.players, (std::vector<MMotionPlayer*>{&s.player}));
    EXPECT_TRUE(s.Nested(1)->QueuedEvents().empty());
}

TEST(MotionNestedTest, BlankOrUnknownFramesLeaveTheNestedPlayerEmpty)
{
    // Frames: "a1" at 0, an End at 2, an unknown motion at 4, then "a1" again at 6.
    Scene s(NestedDocument(
        {Layer("nest", 3, {NestedFrame(0, "a1"), End(2), NestedFrame(4, "nothing"), NestedFrame(6, "a1"), End(30)})}));
    s.Start();
    MMotionPlayer* nested = s.Nested(1);
    EXPECT_TRUE(nested->IsPlaying());
    EXPECT_EQ(nested->NodeCount(), 2u);
    // Reaching the End at 2 stops the nested player and drops "a1"'s inner layer, so only the root
    // node is left.
    s.player.Progress(2.0f);
    EXPECT_FALSE(nested->IsPlaying());
    EXPECT_EQ(nested->GetChara(), "");
    EXPECT_EQ(nested->GetMotion(), "");
    EXPECT_EQ(nested->NodeCount(), 1u);
    // At 4 a motion name that does not exist leaves the player empty, the same as a blank frame.
    s.player.Progress(2.0f);
    EXPECT_FALSE(nested->IsPlaying());
    EXPECT_EQ(nested->NodeCount(), 1u);
    // The next frame that names a motion plays it again.
    s.player.Progress(2.0f);
    EXPECT_TRUE(nested->IsPlaying());
    EXPECT_EQ(nested->GetMotion(), "a1");
}

TEST(MotionNestedTest, SelfNestingStopsAtTheDepthLimit)
{
    Scene s(NestedDocument({}));
    s.player.Play("self", 0);
    // Running 8 more frames than the limit gives any further nesting enough room to go past it.
    for (int i = 0; i < MMotionPlayer::kMaxNestingDepth + 8; ++i)
        s.player.Progress(1.0f);
    const size_t players = s.player.AllPlayers().size();
    EXPECT_EQ(players, static_cast<size_t>(MMotionPlayer::kMaxNestingDepth) + 1);
}

TEST(MotionNestedTest, DirectionModesTurnTheNestedPlayer)
{
    // `still` fixes the position and gives the layer an angle of 30. `moving` gives only a start
    // position, so the later frames set the movement.
    const std::string still = ", \"coord\": [0, 0, 0], \"angle\": 30";
    const std::string moving = ", \"coord\": [0, 0, 0]";
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        bool turned;
        float angle;
    };
    // Expected angles follow atan2 of the y and x differences plus the offset. The layer case
    // gives 30 + 10 = 40. Movement to (10, -10) gives -45, which is 315. The tangent along (0, 10)
    // gives 90 + 5 = 95. The target "t" at (-50, 0) seen from the origin gives 180. Mode 0 and a
    // missing target both give 0.
    const Case cases[] = {
        {"none", {NestedFrame(0, "a1", 0, 0, 10, "", 2, still, kCoord | kAngle), End(30)}, false, 0},
        {"the layer's angle", {NestedFrame(0, "a1", 0, 1, 10, "", 2, still, kCoord | kAngle), End(30)}, true, 40},
        {"movement (first frame: the path)",
         {NestedFrame(0, "a1", 0, 2, 0, "", 3, moving, kCoord),
          NestedFrame(10, "a1", 0, 2, 0, "", 2, ", \"coord\": [10, -10, 0]", kCoord), End(30)},
         true,
         315},
        {"path tangent",
         {NestedFrame(0, "a1", 0, 3, 5, "", 3, moving, kCoord),
          NestedFrame(10, "a1", 0, 3, 0, "", 2, ", \"coord\": [0, 10, 0]", kCoord), End(30)},
         true,
         95},
        {"towards a target", {NestedFrame(0, "a1", 0, 4, 0, "t", 2, still, kCoord | kAngle), End(30)}, true, 180},
        {"towards a missing target",
         {NestedFrame(0, "a1", 0, 4, 0, "gone", 2, still, kCoord | kAngle), End(30)},
         false,
         0},
    };
    for (const Case& c : cases) {
        // Layer "t" comes first, so it is the target the mode-4 cases look for, and the nesting
        // layer becomes node 2.
        Scene s(NestedDocument(
            {Layer("t", 2, {MotionFrameJson(0, 2, kCoord, "\"coord\": [-50, 0, 0]")}), Layer("nest", 3, c.frames)}));
        s.Start();
        MMotionPlayer* nested = s.Nested(2);
        const MMotionLayerNode& root = nested->Nodes()[0];
        EXPECT_NEAR(root.script.angle, c.angle, 1e-3f) << c.name;
        if (c.turned && std::string(c.name) == "the layer's angle") {
            // The root's matrix is the layer's turned by the offset: 40 degrees in all.
            EXPECT_NEAR(root.matrix[0], std::cos(40.0f * 3.14159265f / 180.0f), 1e-5f);
            EXPECT_NEAR(root.matrix[2], std::sin(40.0f * 3.14159265f / 180.0f), 1e-5f);
        }
        // Only the movement case takes one more frame, and its angle has to stay 315 once the
        // layer has a displacement.
        if (std::string(c.name).rfind("movement", 0) == 0) {
            // Later frames take the layer's displacement.
            s.player.Progress(1.0f);
            EXPECT_NEAR(root.script.angle, 315.0f, 1e-3f) << c.name << " (moving)";
        }
    }
}

TEST(MotionNestedTest, TheNestedRootSitsOnItsLayer)
{
    // The expected x of 80 matches 100 - 10 x 2, the origin offset ox scaled by zoomX. With oy 0,
    // y stays at 50.
    Scene s(NestedDocument(
        {Layer("nest", 3,
               {NestedFrame(0, "a1", 0, 0, 0, "", 2,
                            ", \"coord\": [100, 50, 0], \"ox\": 10, \"oy\": 0, \"zx\": 2, \"zy\": 3, \"opa\": 128",
                            kCoord | 0x1 | 0x60 | 0x400),
                End(30)})}));
    s.Start();
    const MMotionLayerTransform& root = s.Nested(1)->Nodes()[0].script;
    EXPECT_EQ(root.x, 80.0f);
    EXPECT_EQ(root.y, 50.0f);
    EXPECT_EQ(root.zoomX, 2.0f);
    EXPECT_EQ(root.zoomY, 3.0f);
    EXPECT_EQ(root.opacity, 128);
    EXPECT_TRUE(root.visible);
    // The nested root takes its clip rectangle from the parent's layer node.
    EXPECT_EQ(s.Nested(1)->Nodes()[0].clipRect, s.player.Nodes()[1].clipRect);
}

// A PARTICLE key frame.
std::string ParticleFrame(float time, int trigger, float fmin, float fmax, const std::string& more = "",
                          int innerMask = 0, int type = 2)
{
    // The prt mask always carries 0x3 along with `innerMask`. `more` is spliced inside the prt
    // object, after fmax.
    char text[320];
    std::snprintf(text, sizeof text, "\"prt\": {\"mask\": %d, \"trigger\": %d, \"fmin\": %g, \"fmax\": %g%s}",
                  0x3 | innerMask, trigger, static_cast<double>(fmin), static_cast<double>(fmax), more.c_str());
    return MotionFrameJson(time, type, kParticle, text);
}

MotionLayerSpec Emitter(std::vector<std::string> frames, MotionJsonKeys keys = {})
{
    // emplace leaves keys the caller already set alone, so the defaults apply only where a case
    // did not override them.
    keys.emplace("particleMotionList", "[[\"c\", \"p\"]]");
    keys.emplace("particleMaxNum", "100");
    keys.emplace("particle", "0");
    return Layer("emit", 4, std::move(frames), std::move(keys));
}

std::deque<MMotionParticle>& Particles(MMotionPlayer& player, int index = 1)
{
    // Reaches the emitter layer's particle payload; the emitter is node 1 when it is the only
    // layer.
    return player.Nodes()[index].As<MMotionParticlePayload>()->particles;
}

TEST(MotionNestedTest, EmissionCounts)
{
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        MotionJsonKeys keys;
        std::vector<size_t> counts;
    };
    // Frame 0 is counted right after Start. The burst case emits 5 particles only when its
    // trigger-1 frame at 2 is entered, and does not emit them again on later frames.
    const Case cases[] = {
        {"60 per 60 frames at step 1: one a frame", {ParticleFrame(0, 0, 60, 60), End(99)}, {}, {1, 2, 3, 4}},
        {"fmin 0 without a trigger: none", {ParticleFrame(0, 0, 0, 60), End(99)}, {}, {0, 0, 0, 0}},
        {"a negative rate: none", {ParticleFrame(0, 0, -60, -60), End(99)}, {}, {0, 0, 0, 0}},
        {"a rate whose interval is not finite: none", {ParticleFrame(0, 0, 1e-39f, 1e-39f), End(99)}, {}, {0, 0, 0, 0}},
        {"a burst when its frame is entered",
         {ParticleFrame(0, 0, 0, 0), ParticleFrame(2, 1, 5, 5), End(99)},
         {},
         {0, 0, 5, 5}},
        {"a burst kept to particleMaxNum 3", {ParticleFrame(0, 1, 5, 5), End(99)}, {{"particleMaxNum", "3"}}, {3, 3}},
        {"particleMaxNum 0 keeps none", {ParticleFrame(0, 0, 60, 60), End(99)}, {{"particleMaxNum", "0"}}, {0, 0}},
        {"an empty motion list emits nothing",
         {ParticleFrame(0, 0, 60, 60), End(99)},
         {{"particleMotionList", "[]"}},
         {0, 0}},
        {"an unknown particle motion is removed at once",
         {ParticleFrame(0, 0, 60, 60), End(99)},
         {{"particleMotionList", "[[\"c\", \"nothing\"], [\"c\"]]"}},
         {0, 0}},
    };
    for (const Case& c : cases) {
        Scene s(NestedDocument({Emitter(c.frames, c.keys)}));
        s.Start();
        // Frame 0 checks the state right after Start; each later entry comes after one more
        // one-frame Progress.
        for (size_t frame = 0; frame < c.counts.size(); ++frame) {
            if (frame > 0)
                s.player.Progress(1.0f);
            EXPECT_EQ(Particles(s.player).size(), c.counts[frame]) << c.name << ", frame " << frame;
        }
    }
}

TEST(MotionNestedTest, ATinyIntervalEmitsABoundedCountPerFrame)
{
    // A rate of 1e6 over a single 1e6-frame step would ask for an enormous number of particles.
    // The count stays at particleMaxNum 5, and the emission timer has to stay finite and positive.
    Scene s(NestedDocument({Emitter({ParticleFrame(0, 0, 1e6f, 1e6f), End(1e9f)}, {{"particleMaxNum", "5"}})},
                           {{"lastTime", "1e9"}}));
    s.Start();
    s.player.Progress(1e6f);
    EXPECT_EQ(Particles(s.player).size(), 5u);
    const float timer = s.player.Nodes()[1].As<MMotionParticlePayload>()->timer;
    EXPECT_TRUE(std::isfinite(timer) && timer > 0.0f) << timer;
}

TEST(MotionNestedTest, TheThreeNewestOfABurstRemain)
{
    // Each Scene gives the same random draws, so the five burst angles match between runs. With a
    // cap of 3, the result must equal the last three angles of the uncapped burst, which means the
    // oldest two are the ones dropped.
    auto angles = [](const char* maxNum) {
        Scene s(NestedDocument({Emitter({ParticleFrame(0, 1, 5, 5, ", \"amin\": 0, \"amax\": 360", 0x8), End(99)},
                                        {{"particleMaxNum", maxNum}})}));
        s.Start();
        std::vector<float> out;
        for (MMotionParticle& particle : Particles(s.player))
            out.push_back(particle.player->Nodes()[0].script.angle);
        return out;
    };
    const std::vector<float> all = angles("8");
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(angles("3"), (std::vector<float>(all.begin() + 2, all.end())));
}

TEST(MotionNestedTest, LaunchValuesComeFromTheParentsGenerator)
{
    Scene s(NestedDocument({Emitter(
        {ParticleFrame(0, 0, 60, 60, ", \"vmin\": 2, \"vmax\": 4, \"amin\": 10, \"amax\": 20, \"zmin\": 1, \"zmax\": 3",
                       0x4 | 0x8 | 0x10),
         End(99)},
        {{"particle", "1"}, {"particleAccelRatio", "1"}})}));
    s.player.Play("m", 0);
    // This copy is taken before the emitting Progress, so replaying its draws in the same order
    // reproduces the launch values.
    MXorShift128 generator = s.player.RandomGenerator();
    s.player.Progress(1.0f);
    ASSERT_EQ(Particles(s.player).size(), 1u);
    const MMotionPlayer& particle = *Particles(s.player)[0].player;
    // Draw order: one pick, the direction `a` (0 to 2π), the distance `d`, speed, angle and zoom.
    // sqrt of a uniform value times 16 spreads the start points evenly over the area of a disc of
    // radius 16.
    const float pick = generator.Next01();
    EXPECT_LT(pick, 1.0f);
    const float a = generator.Next01() * 6.2831855f;
    const float d = std::sqrt(generator.Next01()) * 16.0f;
    const float v = 2.0f + generator.Next01() * 2.0f;
    const float angle = 10.0f + generator.Next01() * 10.0f;
    const float zoom = 1.0f + generator.Next01() * 2.0f;
    const MMotionLayerTransform& root = particle.Nodes()[0].script;
    // The particle has made its first step with its velocity.
    float x = std::cos(a) * d;
    // The velocity points along +x (its y part is 0), so one step adds 1 x v to x only.
    x += 1.0f * v;
    EXPECT_FLOAT_EQ(root.x, x);
    EXPECT_EQ(root.y, std::sin(a) * d);
    EXPECT_EQ(particle.RootVelocity()[0], v);
    EXPECT_EQ(particle.RootVelocity()[1], 0.0f);
    EXPECT_EQ(root.angle, angle);
    EXPECT_EQ(root.zoomX, zoom);
    EXPECT_EQ(root.zoomY, zoom);
    EXPECT_TRUE(root.visible);
    // Matching states show that the parent's generator drew exactly these six values and nothing
    // else during the emission.
    EXPECT_EQ(s.player.RandomGenerator().GetState(), generator.GetState());
}

TEST(MotionNestedTest, InwardParticlesReachTheCentreWhenTheirClipEnds)
{
    Scene s(NestedDocument({Emitter({ParticleFrame(0, 1, 1, 1), End(99)},
                                    {{"particle", "2"}, {"particleFlyDirection", "2"}, {"particleAccelRatio", "1"}})}));
    s.Start();
    ASSERT_EQ(Particles(s.player).size(), 1u);
    const MMotionPlayer& particle = *Particles(s.player)[0].player;
    // After its first Progress the particle has moved one step: dist / 60 towards the centre.
    const MMotionLayerTransform& root = particle.Nodes()[0].script;
    const float* velocity = particle.RootVelocity();
    // Subtracting one velocity step recovers the launch position.
    const float x0 = root.x - velocity[0], y0 = root.y - velocity[1];
    const float dist = std::sqrt(x0 * x0 + y0 * y0);
    ASSERT_GT(dist, 0.0f);
    // The speed is dist / 60, so the particle covers its distance in the 60 frames of clip "p". A
    // dot product of -dist x speed means the velocity points straight at the centre.
    EXPECT_NEAR(std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]), dist / 60.0f, 1e-5f);
    EXPECT_NEAR(velocity[0] * x0 + velocity[1] * y0, -dist * dist / 60.0f, 1e-3f);
}

TEST(MotionNestedTest, ParticlesOffScreenLiveUntilTheyHaveEnteredIt)
{
    // The screen is -640..640 wide; the extended one -704..704. Particles fly right at 20 a frame.
    auto lifetime = [](float x) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "\"coord\": [%g, 0, 0], \"prt\": {\"mask\": 7, \"trigger\": 1, \"fmin\": 1, \"fmax\": 1, "
                      "\"vmin\": 20, \"vmax\": 20}",
                      static_cast<double>(x));
        // The emitter layer's coord sets the launch x, and trigger 1 fires a single particle on
        // this first frame.
        const std::string first = MotionFrameJson(0, 2, kParticle | kCoord, text);
        Scene s(NestedDocument(
            {Emitter({first, End(999)}, {{"particleDeleteOutsideScreen", "true"}, {"particleAccelRatio", "1"}})},
            {{"lastTime", "999"}}, "0"));
        s.Start();
        int frames = 0;
        // The 200-frame cap marks a particle that is never deleted.
        while (!Particles(s.player).empty() && frames < 200) {
            s.player.Progress(1.0f);
            ++frames;
        }
        return frames;
    };
    // Launched on the screen at 600: deleted once its left edge passes 704.
    EXPECT_EQ(lifetime(600), 6);
    // Launched beyond the extended screen at 720: never on the screen, so never deleted.
    EXPECT_EQ(lifetime(720), 200);
    // Launched left of the screen at -700: enters, crosses and is deleted on the right.
    EXPECT_EQ(lifetime(-700), 71);
}

TEST(MotionNestedTest, ParticlesFollowTheEmitterAndItsOpacity)
{
    // The emitter moves from 0 to 10 over 10 frames (1 per frame), and its opacity falls from 255
    // to 155 (10 per frame). The second frame emits nothing.
    Scene s(NestedDocument({Emitter({MotionFrameJson(0, 3, kParticle | kCoord | 0x400,
                                                     "\"coord\": [0, 0, 0], \"opa\": 255, \"prt\": {\"mask\": 3, "
                                                     "\"trigger\": 1, \"fmin\": 1, \"fmax\": 1}"),
                                     MotionFrameJson(10, 2, kParticle | kCoord | 0x400,
                                                     "\"coord\": [10, 0, 0], \"opa\": 155, \"prt\": {\"mask\": 3, "
                                                     "\"trigger\": 0, \"fmin\": 0, \"fmax\": 0}"),
                                     End(99)},
                                    {{"particleInheritVelocity", "2"}, {"particleInheritOpacity", "2"}})}));
    s.Start();
    ASSERT_EQ(Particles(s.player).size(), 1u);
    const MMotionPlayer& particle = *Particles(s.player)[0].player;
    const float x0 = particle.Nodes()[0].script.x;
    for (int i = 0; i < 3; ++i)
        s.player.Progress(1.0f);
    // With velocity inheritance, 3 frames move the particle 3 along x, 1 per frame. It also
    // inherits an opacity of 255 - 3 x 10 = 225.
    EXPECT_FLOAT_EQ(particle.Nodes()[0].script.x, x0 + 3.0f);
    EXPECT_EQ(particle.Nodes()[0].script.opacity, 225);
}

TEST(MotionNestedTest, TheColourFilterReachesLiveParticles)
{
    Scene s(NestedDocument({Emitter({ParticleFrame(0, 0, 60, 60), End(99)})}));
    s.Start();
    // The filter is set after the first particle exists, and both particles must carry it,
    // including that earlier one.
    s.player.SetColorFilter(kMotionColorFilterAdd, 0x11223344);
    s.player.Progress(1.0f);
    ASSERT_EQ(Particles(s.player).size(), 2u);
    for (MMotionParticle& particle : Particles(s.player)) {
        EXPECT_EQ(particle.player->ColorFilterType(), kMotionColorFilterAdd);
        EXPECT_EQ(particle.player->ColorFilterColor(), 0x11223344u);
    }
}

TEST(MotionNestedTest, ParticlePositionsAreBitIdenticalAcrossRuns)
{
    auto run = [] {
        // The rate is drawn between 120 and 300, with random speed, angle, zoom and range, so any
        // difference in the random stream or the arithmetic would show up in the bits.
        Scene s(NestedDocument(
            {Emitter(
                {ParticleFrame(0, 0, 120, 300,
                               ", \"vmin\": 1, \"vmax\": 5, \"amin\": 0, \"amax\": 90, \"zmin\": 0.5, \"zmax\": 2, "
                               "\"range\": 45",
                               0x4 | 0x8 | 0x10 | 0x20),
                 End(999)},
                {{"particle", "1"}, {"particleTriVolume", "true"}, {"particleFlyDirection", "1"}})},
            {{"lastTime", "999"}}));
        s.Start();
        std::vector<uint32_t> bits;
        for (int frame = 0; frame < 120; ++frame) {
            s.player.Progress(1.0f);
            for (MMotionParticle& particle : Particles(s.player)) {
                const MMotionLayerTransform& root = particle.player->Nodes()[0].local;
                for (float value : {root.x, root.y, root.z, root.angle, root.zoomX}) {
                    // memcpy compares the exact bit patterns, so a value that differs only in its
                    // last bit, or a NaN, still counts as a difference.
                    uint32_t word;
                    std::memcpy(&word, &value, sizeof word);
                    bits.push_back(word);
                }
            }
        }
        return bits;
    };
    const std::vector<uint32_t> first = run();
    // More than 1000 words ensures that many particles were actually compared.
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, run());
}

} // namespace

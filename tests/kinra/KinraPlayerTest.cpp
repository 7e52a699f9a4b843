// The character player on the recording fake motion player: set-up from the document, the frame
// step, variables, mirroring, stereovision and the state copy.
#include <gtest/gtest.h>

#include <cmath>

#include "character_animation/KPFakeKinraPlayer.h"
#include "tests/kinra/KinraTestSupport.h"
#include "tests/psb/PSBTestSupport.h"

using kinra::KPFakeMotionPort;
using Write = KPFakeMotionPort::Write;

namespace {
// The fatal message raised while loading `json`, or "" when it loads.
std::string LoadFatal(const std::string& json)
{
    // FatalMessageOf runs the lambda and returns the fatal it raised; building the player is
    // enough to make the document be read.
    return FatalMessageOf([&] {
        auto document = KinraDocument(json);
        KPFakeKinraPlayer player(document.get());
    });
}

// The values of the writes, in recording order, for comparison as one vector.
std::vector<float> Values(const std::vector<Write>& writes)
{
    std::vector<float> out;
    for (const Write& write : writes)
        out.push_back(write.value);
    return out;
}
} // namespace

TEST(KinraSetup, RequiredAndOptionalSections)
{
    // Each case edits the default document. A missing required section raises a psb fatal naming
    // the first absent key, while optional sections, another format string or a version load
    // without a fatal.
    const struct {
        const char* name;
        KinraJsonKeys keys;
        const char* fatal;
    } kCases[] = {
        {"complete", {}, ""},
        {"optional sections present",
         {{"selectorControl", "[]"},
          {"instantVariableList", R"(["a"])"},
          {"stereovisionControl", R"({"variableMatchList": []})"},
          {"charaProfile", R"({"height": 1, "pixelMarker": {}})"},
          {"format", R"("kinra")"},
          {"version", "1.0"}},
         ""},
        {"another format", {{"format", R"("other")"}}, ""},
        {"no clampControl", {{"clampControl", ""}}, "psb: undefined object key 'clampControl' is referenced."},
        {"no mirror", {{"mirror", ""}}, "psb: undefined object key 'mirror' is referenced."},
        {"no timelineControl", {{"timelineControl", ""}}, "psb: undefined object key 'timelineControl' is referenced."},
        {"base without motion", {{"base", R"({"chara": "c"})"}}, "psb: undefined object key 'motion' is referenced."},
        {"stereovision without its list",
         {{"stereovisionControl", "{}"}},
         "psb: undefined object key 'variableMatchList' is referenced."},
        {"profile without height",
         {{"charaProfile", R"({"pixelMarker": {}})"}},
         "psb: undefined object key 'height' is referenced."},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LoadFatal(KinraDocumentJson(c.keys)), c.fatal) << c.name;
    // A document with none of the expected keys stops at metadata, the first key that is read.
    EXPECT_EQ(LoadFatal(R"({"other": 1})"), "psb: undefined object key 'metadata' is referenced.");
}

TEST(KinraSetup, InitialStateAndMirroredRoot)
{
    for (bool mirror : {false, true}) {
        auto document = KinraDocument(KinraDocumentJson({{"mirror", mirror ? "true" : "false"}, {"scale", "2"}}));
        KPFakeKinraPlayer player(document.get());
        KPFakeMotionPort& fake = player.Fake();
        EXPECT_TRUE(fake.characterFlag);
        EXPECT_EQ(fake.chara, "c");
        EXPECT_EQ(fake.motion, "m");
        EXPECT_EQ(fake.root.flipX, mirror);
        EXPECT_EQ(fake.rootChanges, mirror ? 1 : 0) << "the root is marked changed only when the flip differs";
        EXPECT_FLOAT_EQ(player.m_inverseScale, 0.5f);
        // After a step the root keeps its default transform, and the colour and filter type hold
        // the player's starting values.
        player.Step(1);
        EXPECT_EQ(fake.root.x, 0.0f);
        EXPECT_EQ(fake.root.scaleX, 1.0f);
        EXPECT_EQ(fake.root.angle, 0.0f);
        EXPECT_EQ(fake.color, 0x808080ffu);
        EXPECT_EQ(fake.colorFilterType, 0);
        // Without stereovision the character drives a single motion player.
        EXPECT_EQ(player.m_motionPlayers.size(), 1u);
    }
}

TEST(KinraSetup, VariableListAndInstantVariables)
{
    auto document = KinraDocument(KinraDocumentJson({
        {"variableList", R"([{"label": "a", "frameList": [{"label": "x", "frame": 1}]},
                             {"label": "b", "frameList": []},
                             {"label": "a", "frameList": [{"label": "y", "frame": 2}, {"label": "z", "frame": 3}]}])"},
        {"instantVariableList", R"(["v", "w", "v"])"},
    }));
    KPFakeKinraPlayer player(document.get());
    // Labels are unique: the second a replaces the first a's frames but keeps its first position,
    // so the list reads a then b.
    ASSERT_EQ(player.m_variableList.size(), 2u);
    EXPECT_EQ(player.m_variableList[0].label, "a");
    ASSERT_EQ(player.m_variableList[0].frames.size(), 2u);
    EXPECT_EQ(player.m_variableList[0].frames[1].first, "z");
    EXPECT_EQ(player.m_variableList[0].frames[1].second, 3.0f);
    // Instant variables are kept in a set, so v, listed twice, is stored once.
    EXPECT_EQ(player.m_instantVariables, (std::set<std::string>{"v", "w"}));
    player.EraseVariableListEntry("a");
    ASSERT_EQ(player.m_variableList.size(), 1u);
    EXPECT_EQ(player.m_variableList[0].label, "b");
}

TEST(KinraSetup, LayerPositionTurnsWithTheBodyAndScales)
{
    auto document = KinraDocument(KinraDocumentJson({{"scale", "2"}}));
    KPFakeKinraPlayer player(document.get(), [](KPFakeMotionPort& fake) {
        fake.shapes["p"] = MotionShape{kMotionShapePoint, {10, 0}};
        fake.shapes["c"] = MotionShape{kMotionShapeCircle, {1, 1, 1}};
    });
    float x = -1, y = -1;
    // Only point layers give a position. A missing name or a circle returns false and leaves x and
    // y as they were.
    EXPECT_FALSE(player.GetLayerPosition("missing", &x, &y));
    EXPECT_FALSE(player.GetLayerPosition("c", &x, &y));
    EXPECT_EQ(x, -1.0f);
    ASSERT_TRUE(player.GetLayerPosition("p", &x, &y));
    // The point at x 10 is multiplied by m_inverseScale 0.5, giving 5.
    EXPECT_FLOAT_EQ(x, 5.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    // Turning the body a quarter turn rotates the scaled point (5, 0) to (0, 5); GetLayerPosition
    // sees the turn without any step.
    player.m_bodyRotation->SetTarget(kinra::kPi / 2, 0, 1, false);
    ASSERT_TRUE(player.GetLayerPosition("p", &x, &y));
    EXPECT_NEAR(x, 0.0f, 1e-4);
    EXPECT_NEAR(y, 5.0f, 1e-4);
}

TEST(KinraStep, SubStepsOfAtMostOnePointOneFrames)
{
    const struct {
        float t;
        std::vector<float> subSteps;
    } kCases[] = {{2.5f, {1.1f, 1.1f, 0.29999995f}}, {1.1f, {1.1f}}, {1.2f, {1.1f, 0.1f}}, {0.0f, {0.0f}}};
    for (const auto& c : kCases) {
        auto document = KinraDocument(KinraDocumentJson());
        KPFakeKinraPlayer player(document.get());
        player.Step(0);
        // SetCoord(100, 0, 100, 0) moves x one unit per frame, so each root write's increase
        // equals its sub-step's length.
        player.SetCoord(100, 0, 100, 0);
        KPFakeMotionPort& fake = player.Fake();
        fake.writes.clear();
        player.Step(c.t);
        // One colour write per sub-step; the root's x shows how far each one went.
        EXPECT_EQ(fake.WritesOf(Write::kColor).size(), c.subSteps.size()) << c.t;
        std::vector<float> xs = Values(fake.WritesOf(Write::kRoot));
        // A zero step still makes one colour write; its root writes are not checked.
        if (c.t == 0.0f)
            continue;
        ASSERT_EQ(xs.size(), c.subSteps.size()) << c.t;
        float previous = 0.0f;
        for (size_t i = 0; i < xs.size(); ++i) {
            EXPECT_NEAR(xs[i] - previous, c.subSteps[i], 1e-4) << c.t << " sub-step " << i;
            previous = xs[i];
        }
        // Progress is written once per step with the whole length, not once per sub-step.
        EXPECT_EQ(Values(fake.WritesOf(Write::kProgress)), std::vector<float>{c.t});
    }
}

TEST(KinraStep, RoundRobinSharesTheFrames)
{
    auto document = KinraDocument(KinraDocumentJson());
    KPFakeKinraPlayer player(document.get());
    KPFakeMotionPort& fake = player.Fake();
    // With count 3 and phase 1, steps run on calls 1, 4 and 7. The first reports 1, and each later
    // one reports the 3 frames gathered since the previous step.
    player.SetRoundRobin(3, 1);
    fake.writes.clear();
    std::vector<int> stepCalls;
    for (int call = 1; call <= 7; ++call) {
        const size_t before = fake.WritesOf(Write::kProgress).size();
        player.Step(1);
        if (fake.WritesOf(Write::kProgress).size() != before)
            stepCalls.push_back(call);
    }
    EXPECT_EQ(stepCalls, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(Values(fake.WritesOf(Write::kProgress)), (std::vector<float>{1, 3, 3}));

    // A count of 0 plays as 1; a phase past the count stops the steps.
    player.SetRoundRobin(0, 0);
    fake.writes.clear();
    player.Step(1);
    player.Step(1);
    EXPECT_EQ(fake.WritesOf(Write::kProgress).size(), 2u);
    player.SetRoundRobin(2, 2);
    fake.writes.clear();
    for (int i = 0; i < 4; ++i)
        player.Step(1);
    EXPECT_TRUE(fake.WritesOf(Write::kProgress).empty());
}

TEST(KinraVariables, RoutingByOwner)
{
    auto document = KinraDocument(KinraDocumentJson({{"transitionControl", R"([{"enabled": true, "label": "t"},
                                                                              {"enabled": false, "label": "off"}])"}}));
    // held is set only in the fake, so reading it checks the fallback to the main motion player.
    KPFakeKinraPlayer player(document.get(), [](KPFakeMotionPort& fake) { fake.variables["held"] = 7; });
    KPFakeMotionPort& fake = player.Fake();
    // A mouth and a bust output, as their loaders register them.
    player.m_mouths.push_back({std::make_unique<kinra::KPMouthControl>(), "mouth", "talk"});
    player.RegisterOwner("mouth", MKinraPlayer::kOwnerMouth, 0);
    player.RegisterOwner("talk", MKinraPlayer::kOwnerMouth, 0);
    player.RegisterOwner("bust_lr", MKinraPlayer::kOwnerBust, 0);
    player.RegisterOwner("t", MKinraPlayer::kOwnerEye, 0); // a second registration is ignored

    // Mouth values reach the mouth control as an int cut toward zero: 2.7 gives 2 and -2.7 gives
    // -2.
    player.SetVariable("mouth", 2.7f, 0, 0);
    EXPECT_EQ(player.m_mouths[0].control->shape, 2);
    player.SetVariable("mouth", -2.7f, 0, 0);
    EXPECT_EQ(player.m_mouths[0].control->shape, -2);
    player.SetVariable("mouth", 1e20f, 0, 0);
    EXPECT_EQ(player.m_mouths[0].control->shape, INT32_MAX) << "saturates";

    player.SetVariable("bust_lr", 5, 0, 0);
    EXPECT_EQ(player.m_values.count("bust_lr"), 0u) << "a physics output drops script values";
    player.SetVariable("plain", 3, 50, 2);
    EXPECT_EQ(player.m_values.at("plain"), 3.0f) << "an unowned name is stored at once, whatever the time";
    EXPECT_EQ(player.GetVariable("held"), 7.0f) << "a name never set reads the main motion player's value";

    // The disabled transition named off is not loaded.
    ASSERT_EQ(player.m_transitions.size(), 1u);
    // Target 10 over 10 frames; after 5 frames the value reads 2.5, and the same value is written
    // to the motion player.
    player.SetVariable("t", 10, 10, 1);
    player.Step(5);
    EXPECT_NEAR(player.GetVariable("t"), 2.5f, 1e-4);
    EXPECT_NEAR(fake.LastWritten("t"), 2.5f, 1e-4);
    EXPECT_TRUE(player.IsAnimating());
    // With settable cleared the script's 0 is dropped. Skip then lands the transition on its
    // target of 10, and the zero step reads it.
    player.m_transitions[0].settable = false;
    player.SetVariable("t", 0, 0, 0);
    player.Skip();
    player.Step(0);
    EXPECT_EQ(player.GetVariable("t"), 10.0f) << "a variable a selector took over ignores the script";
    EXPECT_FALSE(player.IsAnimating());
}

TEST(KinraVariables, MirroredNamesReachThePlayersNegated)
{
    // A variable is mirrored when its name contains a listed fragment: head_lr contains _lr,
    // body_angle_x contains angle, and head_ud contains neither.
    auto document = KinraDocument(
        KinraDocumentJson({{"mirror", "true"}, {"mirrorControl", R"({"variableMatchList": ["_lr", "angle"]})"}}));
    KPFakeKinraPlayer player(document.get());
    const struct {
        const char* name;
        bool mirrored;
    } kCases[] = {{"head_lr", true}, {"body_angle_x", true}, {"head_ud", false}};
    for (const auto& c : kCases)
        player.SetVariable(c.name, 5, 0, 0);
    player.Step(1);
    for (const auto& c : kCases) {
        // Motion players receive -5 for mirrored names, while GetVariable keeps returning the
        // script's 5.
        EXPECT_EQ(player.Fake().LastWritten(c.name), c.mirrored ? -5.0f : 5.0f) << c.name;
        EXPECT_EQ(player.GetVariable(c.name), 5.0f) << c.name;
    }
}

TEST(KinraVariables, ClampedPairsAreRewritten)
{
    // Type 1 limits the pair to a circle of radius max, so (30, 30) becomes 30 / sqrt(2) ≈ 21.2132
    // on each axis, and type 0 gives the same at the corner. When min equals max, both outputs
    // read that value.
    const struct {
        const char* name;
        int type;
        float lr, ud, outLR, outUD;
        int min = -30, max = 30;
    } kCases[] = {
        {"circle corner", 1, 30, 30, 21.2132f, 21.2132f},
        {"circle edge on an axis", 1, 30, 0, 30, 0},
        {"square corner to the circle", 0, 30, 30, 21.2132f, 21.2132f},
        {"inside the circle", 1, 10, 10, 10, 10},
        {"no range: both read min", 1, 30, -7, 5, 5, 5, 5},
        {"no range, square", 0, -3, 8, -2, -2, -2, -2},
    };
    for (const auto& c : kCases) {
        auto document = KinraDocument(KinraDocumentJson(
            {{"clampControl", "[{\"enabled\": true, \"type\": " + std::to_string(c.type) +
                                  R"(, "var_lr": "lr", "var_ud": "ud", "min": )" + std::to_string(c.min) +
                                  ", \"max\": " + std::to_string(c.max) + R"(},
                                  {"enabled": false}])"}}));
        KPFakeKinraPlayer player(document.get());
        // The disabled second entry is skipped.
        ASSERT_EQ(player.m_clamps.size(), 1u);
        player.SetVariable("lr", c.lr, 0, 0);
        player.SetVariable("ud", c.ud, 0, 0);
        player.Step(1);
        EXPECT_NEAR(player.Fake().LastWritten("lr"), c.outLR, 1e-3) << c.name;
        EXPECT_NEAR(player.Fake().LastWritten("ud"), c.outUD, 1e-3) << c.name;
    }
}

TEST(KinraStereo, PairsAndWritesPerPlayer)
{
    auto document = KinraDocument(
        KinraDocumentJson({{"stereovisionControl", R"({"variableMatchList": ["v", "flat", "v", "unknown"]})"}}));
    KPFakeKinraPlayer player(document.get(), [](KPFakeMotionPort& fake) {
        fake.ranges["v"] = {-30, 30};
        fake.ranges["flat"] = {4, 4};
    });
    // The duplicate v is kept once; flat spans 4 to 4 and unknown has no range in the fake, so
    // only v is matched.
    ASSERT_EQ(player.m_stereoMatches.size(), 1u);
    const auto& pairs = player.m_stereoMatches.at("v").pairs;
    ASSERT_EQ(pairs.size(), 2u);
    // For the range -30 to 30, each of the two views scales by 0.8 and shifts by +6 or -6, a tenth
    // of the range.
    EXPECT_NEAR(pairs[0].first, 0.8f, 1e-4);
    EXPECT_NEAR(pairs[0].second, 6.0f, 1e-4);
    EXPECT_NEAR(pairs[1].first, 0.8f, 1e-4);
    EXPECT_NEAR(pairs[1].second, -6.0f, 1e-4);
    EXPECT_EQ(player.GetVariable("v"), 0.0f);
    EXPECT_EQ(player.m_values.count("flat"), 0u);

    // Switched off (as loaded), the character keeps one player.
    player.Step(1);
    EXPECT_EQ(player.m_motionPlayers.size(), 1u);

    // Enabling stereovision makes the next step clone the main player once.
    player.m_stereoEnabled = true;
    player.Step(1);
    ASSERT_EQ(player.m_motionPlayers.size(), 2u);
    EXPECT_EQ(*player.Fake().cloneCount, 1);
    // Each pair is (scale, offset): player 0 gets 4 * 1 + 0 = 4 and player 1 gets 4 * 0.5 + 1 = 3.
    // Mirroring swaps which player gets which pair.
    player.m_stereoMatches.at("v").pairs = {{1, 0}, {0.5f, 1}};
    for (bool mirrored : {false, true}) {
        player.m_mirrored = mirrored;
        player.WriteVariable("v", 4);
        EXPECT_EQ(player.Fake(0).LastWritten("v"), mirrored ? 3.0f : 4.0f);
        EXPECT_EQ(player.Fake(1).LastWritten("v"), mirrored ? 4.0f : 3.0f);
    }
    player.WriteVariable("other", 2);
    EXPECT_EQ(player.Fake(1).LastWritten("other"), 2.0f) << "unmatched names reach every player";

    // Disabling stereovision drops the clone on the next step.
    player.m_stereoEnabled = false;
    player.Step(1);
    EXPECT_EQ(player.m_motionPlayers.size(), 1u);
}

TEST(KinraStereo, FewerThanTwoViewsMapTheWholeRange)
{
    auto document = KinraDocument(KinraDocumentJson({{"stereovisionControl", R"({"variableMatchList": ["v"]})"}}));
    KPFakeKinraPlayer player(document.get(), [](KPFakeMotionPort& fake) { fake.ranges["v"] = {-30, 30}; });
    for (uint32_t n : {0u, 1u}) {
        // With zero or one view, RebuildStereovision leaves a single pair (1, 0), which passes the
        // value through unchanged.
        player.m_stereoPlayerCount = n;
        player.RebuildStereovision();
        const auto& pairs = player.m_stereoMatches.at("v").pairs;
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0], std::make_pair(1.0f, 0.0f));
    }
}

TEST(KinraStereo, ProfileMarkersInStoredOrder)
{
    auto document =
        KinraDocument(KinraDocumentJson({{"charaProfile", R"({"height": 160.5, "pixelMarker": {"b": 2, "a": 1}})"}}));
    KPFakeKinraPlayer player(document.get());
    EXPECT_TRUE(player.m_hasProfile);
    EXPECT_EQ(player.m_profileHeight, 160.5f);
    // Markers come out in the document's stored order, a before b here, even though the JSON text
    // lists b first.
    ASSERT_EQ(player.m_pixelMarkers.size(), 2u);
    EXPECT_EQ(player.m_pixelMarkers[0].name, "a");
    EXPECT_EQ(player.m_pixelMarkers[0].value, 1.0f);
    EXPECT_EQ(player.m_pixelMarkers[1].name, "b");
}

TEST(KinraTransforms, TargetsReachTheRootAfterTheNextStep)
{
    auto document = KinraDocument(KinraDocumentJson());
    KPFakeKinraPlayer player(document.get());
    KPFakeMotionPort& fake = player.Fake();
    player.Step(1);
    player.SetCoord(10, 20, 0, 0);
    player.SetScale(2, 0, 0);
    player.SetColor(0x11223344u, 0, 0);
    // The rotation of pi radians appears on the root as 180 degrees.
    player.SetRotation(kinra::kPi, 0, 0);
    EXPECT_EQ(fake.root.x, 0.0f) << "nothing moves before the step";
    player.Step(1);
    EXPECT_EQ(fake.root.x, 10.0f);
    EXPECT_EQ(fake.root.y, 20.0f);
    EXPECT_EQ(fake.root.scaleX, 2.0f);
    EXPECT_NEAR(fake.root.angle, 180.0f, 1e-4);
    EXPECT_EQ(fake.color, 0x11223344u);
    EXPECT_NEAR(player.GetBodyAngle(), kinra::kPi, 1e-5);
    EXPECT_FLOAT_EQ(player.m_inverseScale, 0.5f);
    const int changes = fake.rootChanges;
    player.Step(1);
    EXPECT_EQ(fake.rootChanges, changes) << "an unchanged root is not marked changed";

    // A player that selects its clips by angle gets the angle in [0, 360) instead.
    fake.selector = true;
    // -pi/2 wraps to 270 degrees for the selector, and the body angle reads 3pi/2 in radians.
    player.SetRotation(-kinra::kPi / 2, 0, 0);
    player.Step(1);
    EXPECT_NEAR(fake.selectionAngle, 270.0f, 1e-3);
    EXPECT_NEAR(player.GetBodyAngle(), 3 * kinra::kPi / 2, 1e-4);
}

TEST(KinraTransforms, QueuedTargetsAndSkip)
{
    auto document = KinraDocument(KinraDocumentJson());
    KPFakeKinraPlayer player(document.get());
    player.m_queuing = true;
    // With queuing on, the second target waits for the first, each over 10 frames, and IsAnimating
    // is true before any step.
    player.SetCoord(10, 0, 10, 0);
    player.SetCoord(20, 0, 10, 0);
    EXPECT_TRUE(player.IsAnimating());
    // The tenth sub-step (0.1) lands the first target and starts the second with the same 0.1.
    player.Step(10);
    EXPECT_NEAR(player.Fake().root.x, 10.1f, 1e-4);
    // Skip ends both targets without moving the root; the next nonzero step places it at the final
    // target, 20.
    player.Skip();
    EXPECT_FALSE(player.IsAnimating());
    player.Step(0);
    EXPECT_NEAR(player.Fake().root.x, 10.1f, 1e-4) << "skip sets no forced step";
    player.Step(1);
    EXPECT_EQ(player.Fake().root.x, 20.0f);
}

TEST(KinraState, CopyByNames)
{
    auto document = KinraDocument(KinraDocumentJson({{"transitionControl", R"([{"enabled": true, "label": "a"},
                                                                              {"enabled": true, "label": "b"}])"}}));
    auto other = KinraDocument(KinraDocumentJson({{"transitionControl", R"([{"enabled": true, "label": "a"}])"}}));
    KPFakeKinraPlayer source(document.get());
    // The copy's document has only transition a, so the source's b has no counterpart there.
    KPFakeKinraPlayer copy(other.get());
    source.m_queuing = true;
    source.SetCoord(10, 0, 10, 0);
    source.SetCoord(0, 10, 10, 0);
    source.SetVariable("a", 8, 4, 0);
    source.SetVariable("b", 8, 4, 0);
    source.m_hairScale = 3;
    source.SetRoundRobin(2, 1);
    source.Step(1); // counter 1: steps
    // AssignState carries the queue, transitions by label, hair scale, queuing and round robin.
    // The copy is marked to rebuild stereovision and gets no wind.
    copy.AssignState(source);
    EXPECT_EQ(copy.m_hairScale, 3.0f);
    EXPECT_TRUE(copy.m_queuing);
    EXPECT_EQ(copy.m_roundRobinCount, 2u);
    EXPECT_TRUE(copy.m_stereoDirty);
    EXPECT_EQ(copy.m_wind, nullptr) << "a source without wind starts none";
    // Both are set to step on every call so they run in lockstep; 25 more frames are more than
    // enough to finish both 10-frame targets.
    copy.SetRoundRobin(1, 0);
    source.SetRoundRobin(1, 0);
    for (int i = 0; i < 25; ++i) {
        source.Step(1);
        copy.Step(1);
        EXPECT_EQ(copy.Fake().root.x, source.Fake().root.x) << i;
        EXPECT_EQ(copy.Fake().root.y, source.Fake().root.y) << i;
        EXPECT_EQ(copy.GetVariable("a"), source.GetVariable("a")) << i;
    }
    EXPECT_EQ(copy.Fake().root.y, 10.0f) << "the queue runs in order";

    // Copying from itself changes nothing.
    const float before = source.GetVariable("a");
    source.AssignState(source);
    source.Step(1);
    EXPECT_EQ(source.GetVariable("a"), before);
}

TEST(KinraState, WindIsStartedAgainOnlyFromASourceWithWind)
{
    auto document = KinraDocument(KinraDocumentJson({{"scale", "2"}}));
    KPFakeKinraPlayer source(document.get());
    KPFakeKinraPlayer copy(document.get());
    copy.StartWind(0, 100, 2, 1, 0);
    copy.AssignState(source);
    EXPECT_NE(copy.m_wind, nullptr) << "the copy keeps its own wind";
    // A source with wind restarts wind in the copy from the source's raw arguments, 100 and 0, not
    // from the scaled path.
    source.StartWind(100, 0, 2, 1, 0);
    copy.AssignState(source);
    ASSERT_NE(copy.m_wind, nullptr);
    EXPECT_EQ(copy.m_windParameters[0], 100.0f);
    EXPECT_EQ(copy.m_windParameters[1], 0.0f);
}

TEST(KinraDraw, OnlyTheSelectedPlayerDraws)
{
    auto document = KinraDocument(KinraDocumentJson({{"stereovisionControl", R"({"variableMatchList": ["v"]})"}}));
    KPFakeKinraPlayer player(document.get(), [](KPFakeMotionPort& fake) { fake.ranges["v"] = {-1, 1}; });
    // The colour set here is the value each draw records.
    player.SetColor(0x10203040u, 0, 0);
    player.m_stereoEnabled = true;
    player.Step(1);
    ASSERT_EQ(player.m_motionPlayers.size(), 2u);
    const struct {
        uint32_t selected;
        size_t drawn;
    } kCases[] = {{0, 0}, {1, 1}, {5, 1}};
    for (const auto& c : kCases) {
        player.Fake(0).draws.clear();
        player.Fake(1).draws.clear();
        // Index 0 draws player 0, while 1 and the out-of-range 5 both draw player 1; only one
        // player draws each time.
        player.m_selectedMotionPlayer = c.selected;
        player.DrawSelected();
        EXPECT_EQ(player.Fake(c.drawn).draws, std::vector<uint32_t>{0x10203040u}) << c.selected;
        EXPECT_TRUE(player.Fake(1 - c.drawn).draws.empty()) << c.selected;
    }
}

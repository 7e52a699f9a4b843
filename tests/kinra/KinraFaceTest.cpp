// The route graph of eye and eyebrow strips, and the eye, eyebrow and mouth controls on the
// recording fake motion player.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <iterator>
#include <vector>

#include "character_animation/KPFakeKinraPlayer.h"
#include "character_animation/KPGraph.h"
#include "tests/base/LogTextCapture.h"
#include "tests/kinra/KinraTestSupport.h"
#include "tests/psb/PSBTestSupport.h"

using kinra::KPFramePair;
using kinra::KPGraph;

namespace {
// The fatal message raised while loading `json`, or "" when it loads.
std::string FatalOf(const std::string& json)
{
    return FatalMessageOf([&] {
        auto document = KinraDocument(json);
        KPFakeKinraPlayer player(document.get());
    });
}

std::string Pairs(const std::deque<KPFramePair>& pairs)
{
    std::string out;
    for (const KPFramePair& pair : pairs) {
        out += "(";
        out += std::to_string(static_cast<int>(pair.from)) + "," + std::to_string(static_cast<int>(pair.to)) + ")";
    }
    return out;
}

// A JSON list of the items given as one text. (Made from a named string: GCC 12 at -O3 warns of
// "[" + a temporary string, wrongly, inside the library.)
std::string JsonList(const std::string& items) { return "[" + items + "]"; }

// An eye item with the blink numbers given and one edge over the open..closed range.
std::string EyeItem(int begin, int end, float count, float wait, bool blink, const std::string& label = "eye")
{
    return "{\"enabled\": true, \"beginFrame\": " + std::to_string(begin) + ", \"endFrame\": " + std::to_string(end) +
           ", \"blinkIntervalMin\": " + std::to_string(wait) + ", \"blinkIntervalMax\": " + std::to_string(wait) +
           ", \"blinkFrameCount\": " + std::to_string(count) + ", \"blinkEnabled\": " + (blink ? "true" : "false") +
           ", \"edge\": [[0, 40]], \"node\": [], \"label\": \"" + label + "\"}";
}

// Three stretches 0-10, 20-30, 40-50 joined by the poses 10 = 20 and 30 = 40.
const char* kBrowStrip = R"([{"enabled": true, "beginFrame": 0, "edge": [[0, 10], [20, 30], [40, 50]],
                             "node": [[10, 20], [30, 40]], "label": "brow"}])";
} // namespace

TEST(KinraGraph, RouteSearch)
{
    const struct {
        const char* name;
        std::vector<KPFramePair> edges;
        std::vector<std::vector<float>> nodes;
        float from, to;
        const char* route;
        float length;
        size_t candidates;
    } kCases[] = {
        {"same edge", {{0, 10}}, {}, 2, 8, "(2,8)", 6, 1},
        {"same edge backwards", {{0, 10}}, {}, 8, 2, "(8,2)", 6, 1},
        {"to outside every edge", {{0, 10}}, {}, 2, 20, "(20,20)", 0, 1},
        {"from outside every edge", {{0, 10}}, {}, 20, 2, "(2,2)", 0, 1},
        {"an edge from above its to holds no frame", {{0, 10}, {30, 20}}, {{10, 20}}, 5, 25, "(25,25)", 0, 1},
        {"nor starts a route", {{0, 10}, {30, 20}}, {{10, 20}}, 25, 5, "(5,5)", 0, 1},
        {"one cut (later walks repeat it and add nothing)",
         {{0, 10}, {20, 30}},
         {{10, 20}},
         5,
         25,
         "(5,10)(20,25)",
         10,
         1},
        {"dead end: backs off and takes the pose's next frame",
         {{0, 10}, {40, 50}, {60, 70}},
         {{10, 40, 60}},
         5,
         65,
         "(5,10)(60,65)",
         10,
         1},
        {"a cut onto a frame in no edge leads nowhere",
         {{0, 10}, {20, 30}},
         {{10, 15, 20}},
         5,
         25,
         "(5,10)(20,25)",
         10,
         1},
        {"two routes of equal length: the first is kept, the failed third walk is recorded",
         {{0, 10}, {20, 30}, {40, 50}, {60, 70}},
         {{10, 20, 40}, {30, 60}, {50, 60}},
         5,
         65,
         "(5,10)(20,30)(60,65)",
         20,
         2},
        {"after a failed walk the shortest earlier route wins",
         {{0, 10}, {20, 30}, {40, 45}, {60, 70}},
         {{10, 20, 40}, {30, 60}, {45, 60}},
         5,
         65,
         "(5,10)(40,45)(60,65)",
         15,
         3},
        {"forward leads nowhere: backward from the start", {{0, 10}, {20, 30}}, {{0, 25}}, 5, 22, "(5,0)(25,22)", 8, 2},
        {"both ends lead nowhere: cut through a pose inside the edge",
         {{0, 10}, {20, 30}},
         {{5, 25}},
         2,
         28,
         "(2,5)(25,28)",
         6,
         2},
        {"no way across", {{0, 10}, {20, 30}}, {}, 5, 25, "(25,25)", 0, 1},
    };
    for (const auto& c : kCases) {
        KPGraph graph(c.edges, c.nodes);
        std::deque<KPFramePair> route = {{99, 99}};
        graph.FindPath(&route, c.from, c.to);
        EXPECT_EQ(Pairs(route), c.route) << c.name;
        EXPECT_FLOAT_EQ(graph.pathLength, c.length) << c.name;
        EXPECT_EQ(graph.candidates.size(), c.candidates) << c.name;
    }
}

TEST(KinraGraph, Lookups)
{
    KPGraph graph({{0, 10}, {5, 15}, {30, 20}}, {{3, 7}, {12, 3}, {40}});
    EXPECT_EQ(graph.FindEdge(5), 0) << "first edge in list order";
    EXPECT_EQ(graph.FindEdge(12), 1);
    EXPECT_EQ(graph.FindEdge(25), -1) << "a reversed edge contains nothing";
    EXPECT_EQ(graph.FindNodeOfFrame(3), 0);
    EXPECT_EQ(graph.FindNodeOfFrame(12), 1);
    EXPECT_EQ(graph.FindNodeOfFrame(3.5f), -1);
    EXPECT_EQ(graph.FindNodeInRange(8, 13), 1);
    EXPECT_EQ(graph.FindNodeInRange(41, 50), -1);
    EXPECT_EQ(graph.FirstUnvisitedFrame(1, {12}), 3);
    EXPECT_EQ(graph.FirstUnvisitedFrame(1, {12, 3}), -1);
    EXPECT_EQ(graph.FirstUnvisitedFrame(7, {}), -1) << "no such node";
    kinra::KPPathCandidate candidate{{{0, 10}, {20, 14}}, 16};
    KPGraph::DropLastPair(&candidate);
    EXPECT_EQ(candidate.pairs.size(), 1u);
    EXPECT_FLOAT_EQ(candidate.cost, 10);
    KPGraph::DropLastPair(&candidate);
    KPGraph::DropLastPair(&candidate);
    EXPECT_FLOAT_EQ(candidate.cost, 0);
}

TEST(KinraEye, BlinkCycle)
{
    auto document = KinraDocument(KinraDocumentJson({{"eyeControl", JsonList(EyeItem(0, 8, 10, 2, true))}}));
    KPFakeKinraPlayer player(document.get());
    ASSERT_EQ(player.m_eyes.size(), 1u);
    const float kExpected[] = {0, 2, 4, 6, 8, 6, 4, 2, 0, 2, 4, 6};
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        player.Step(1);
        EXPECT_NEAR(player.Fake().LastWritten("eye"), kExpected[i], 1e-4) << "after step " << i + 1;
    }
}

TEST(KinraEye, BlinkTimingAndShare)
{
    // The wait runs out in step 1; the closed hold is 2 frames; the next wait is 5.
    kinra::KPEyeControl eye(0, 8, 5, 5, 10, true, KPGraph({{0, 40}}, {}));
    eye.blinkTimer = 1;
    const float kExpected[] = {2, 4, 6, 8, 6, 4, 2, 0};
    for (size_t i = 0; i < std::size(kExpected); ++i)
        EXPECT_NEAR(eye.Step(1), kExpected[i], 1e-4) << "after step " << i + 1;
    EXPECT_EQ(eye.blinkState, kinra::KPEyeControl::kBlinkWaiting);

    // Half closed while the eye stands at frame 4: half of the way from 4 to 8.
    kinra::KPEyeControl half(0, 8, 5, 5, 10, true, KPGraph({{0, 40}}, {}));
    half.blinkTimer = 1;
    half.SetTarget(4, 0, 1, false);
    half.Step(1);
    EXPECT_NEAR(half.Step(1), 4 + 4 * 0.5f, 1e-4);
    // Outside the open..closed range the blink runs on but does not show.
    half.SetTarget(20, 0, 1, false);
    EXPECT_EQ(half.Step(1), 20);
    EXPECT_EQ(half.blinkState, kinra::KPEyeControl::kBlinkClosing);
}

TEST(KinraEye, NoBlink)
{
    const struct {
        const char* name;
        int begin, end;
        float count;
        bool enabled;
    } kCases[] = {
        {"blinking off", 0, 8, 10, false},           {"open and closed frame equal", 4, 4, 10, true},
        {"no blink duration", 0, 8, 0, true},        {"negative blink duration", 0, 8, -5, true},
        {"not a number of frames", 0, 8, NAN, true},
    };
    for (const auto& c : kCases) {
        kinra::KPEyeControl eye(c.begin, c.end, 1, 1, c.count, c.enabled, KPGraph({{0, 40}}, {}));
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(eye.Step(1), static_cast<float>(c.begin)) << c.name << " step " << i;
        if (!c.enabled) {
            EXPECT_EQ(eye.blinkTimer, 1) << "the wait does not run down while blinking is off";
        }
    }
    // Waits of 0 or less cannot make a blink cycle without end within one step.
    kinra::KPEyeControl quick(0, 8, -1, -1, 1, true, KPGraph({{0, 40}}, {}));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(std::isfinite(quick.Step(1.1f)));
}

// An eye that cannot blink is named in one line, its label's control bytes escaped.
TEST(KinraEye, AnEyeThatCannotBlinkIsNamedOnItsLine)
{
    LogTextCapture log;
    auto document =
        KinraDocument(KinraDocumentJson({{"eyeControl", JsonList(EyeItem(4, 4, 10, 2, true, "e\\ny\\u001b[2J"))}}));
    KPFakeKinraPlayer player(document.get());
    EXPECT_EQ(log.Text(),
              "kinra: eye 'e\\ny\\x1b[2J' has no blink (open and closed frame equal or no blink duration).\n");
}

TEST(KinraEyebrow, RouteFollowing)
{
    auto document = KinraDocument(KinraDocumentJson({{"eyebrowControl", kBrowStrip}}));
    KPFakeKinraPlayer player(document.get());
    auto brow = [&] { return player.Fake().LastWritten("brow"); };

    // Inside one stretch: eased over the time (easing 1 is power 2).
    player.SetVariable("brow", 10, 10, 1);
    for (int i = 0; i < 5; ++i)
        player.Step(1);
    EXPECT_NEAR(brow(), 2.5f, 1e-4);
    player.Skip();
    player.Step(1); // the landed value reaches the motion player at the next step
    EXPECT_EQ(brow(), 10);

    // Across one cut: runs to 10, cuts to 20 and runs on; the pair that ends hands the whole
    // step on to the next, so step 10 reaches 21 and the route arrives in step 19.
    player.SetVariable("brow", 0, 0, 0);
    player.SetVariable("brow", 30, 20, 0);
    const struct {
        int step;
        float frame;
    } kPoints[] = {{1, 1}, {5, 5}, {9, 9}, {10, 21}, {11, 22}, {18, 29}, {19, 30}};
    int stepped = 0;
    for (const auto& point : kPoints) {
        while (stepped < point.step) {
            player.Step(1);
            ++stepped;
        }
        EXPECT_NEAR(brow(), point.frame, 1e-4) << "after step " << point.step;
    }
    EXPECT_FALSE(player.IsAnimating());
}

TEST(KinraEyebrow, QueueSameTargetAndSkip)
{
    auto document = KinraDocument(KinraDocumentJson({{"eyebrowControl", kBrowStrip}}));
    KPFakeKinraPlayer player(document.get());
    auto brow = [&] { return player.Fake().LastWritten("brow"); };

    // Two queued targets: the second starts in the step in which the first arrives.
    player.m_queuing = true;
    player.SetVariable("brow", 10, 5, 0);
    player.SetVariable("brow", 0, 5, 0);
    player.m_queuing = false;
    const float kQueued[] = {2, 4, 6, 8, 8, 6, 4, 2, 0};
    for (size_t i = 0; i < std::size(kQueued); ++i) {
        player.Step(1);
        EXPECT_NEAR(brow(), kQueued[i], 1e-4) << "after step " << i + 1;
    }

    // Asking again for the running target with more time than it needs changes nothing; with
    // less, it starts again from where it stands.
    player.SetVariable("brow", 10, 10, 0);
    for (int i = 0; i < 4; ++i)
        player.Step(1);
    player.SetVariable("brow", 10, 20, 0);
    player.Step(1);
    EXPECT_NEAR(brow(), 5, 1e-4);
    player.SetVariable("brow", 10, 2.5f, 0);
    player.Step(1);
    EXPECT_NEAR(brow(), 7, 1e-4);
    player.SetVariable("brow", 0, 0, 0);

    // Skip half way through a route of three pairs lands on its final frame.
    player.SetVariable("brow", 45, 25, 0);
    for (int i = 0; i < 12; ++i)
        player.Step(1);
    EXPECT_EQ(player.m_eyebrows[0].control->path.size(), 1u) << "on the second pair";
    player.Skip();
    player.Step(1); // the landed value reaches the motion player at the next step
    EXPECT_EQ(brow(), 45);
    EXPECT_FALSE(player.IsAnimating());

    // Skip with queued targets lands on the newest one.
    player.m_queuing = true;
    player.SetVariable("brow", 5, 5, 0);
    player.SetVariable("brow", 25, 5, 0);
    player.m_queuing = false;
    player.Skip();
    player.Step(1); // the landed value reaches the motion player at the next step
    EXPECT_EQ(brow(), 25);
}

TEST(KinraEyebrow, EasingNeverReadsOutsideItsRange)
{
    // The first pair ends within the first step and the distance counter falls back below 0; an
    // easing of power 2 then takes a square root of the counter's share.
    kinra::KPEyebrowControl brow(0, KPGraph({{0, 10}, {20, 30}}, {{10, 20}}));
    brow.SetTarget(9.5f, 0, 1, false);
    brow.SetTarget(30, 2, 2, false);
    const float first = brow.Step(1);
    EXPECT_TRUE(std::isfinite(first));
    EXPECT_NEAR(first, 24.75f, 1e-4);
    EXPECT_NEAR(brow.Step(1), 30, 1e-4);
    EXPECT_FALSE(brow.IsMoving());

    // A target the strip cannot reach is cut to at once; a target without a number is ignored.
    brow.SetTarget(100, 10, 1, false);
    EXPECT_EQ(brow.Step(1), 100);
    brow.SetTarget(NAN, 10, 1, false);
    EXPECT_EQ(brow.Step(1), 100);
    EXPECT_FALSE(brow.IsMoving());
}

TEST(KinraMouth, ShapeAndTalk)
{
    auto document = KinraDocument(KinraDocumentJson({{"mouthControl", R"([{"enabled": true, "beginFrame": 3,
                                                     "label": "mouth", "talkLabel": "talk"}])"}}));
    KPFakeKinraPlayer player(document.get());
    player.Step(1);
    EXPECT_EQ(player.Fake().LastWritten("mouth"), 3);
    EXPECT_EQ(player.Fake().LastWritten("talk"), 0);

    player.SetVariable("mouth", 2.7f, 30, 0);
    player.SetVariable("talk", 1, 10, 1);
    for (int i = 0; i < 5; ++i)
        player.Step(1);
    EXPECT_EQ(player.Fake().LastWritten("mouth"), 2) << "the shape changes at once, whatever the time";
    EXPECT_NEAR(player.Fake().LastWritten("talk"), 0.25f, 1e-4);

    // Queued talk: the next target starts in the step the first arrives, with the whole step.
    player.m_queuing = true;
    player.SetVariable("talk", 0, 2, 0);
    player.m_queuing = false;
    for (int i = 0; i < 5; ++i)
        player.Step(1);
    EXPECT_NEAR(player.Fake().LastWritten("talk"), 0.5f, 1e-4);
    player.Skip();
    player.Step(1); // the landed value reaches the motion player at the next step
    EXPECT_EQ(player.Fake().LastWritten("talk"), 0);
    EXPECT_FALSE(player.IsAnimating());
}

TEST(KinraFaceLoad, ItemsAndFailures)
{
    // A disabled item builds nothing and takes no position; a one-frame edge is skipped.
    const std::string eyes = "[{\"enabled\": false}, " + EyeItem(0, 8, 10, 2, false, "e2") + "]";
    auto document = KinraDocument(KinraDocumentJson(
        {{"eyeControl", eyes},
         {"eyebrowControl", R"([{"enabled": false}, {"enabled": true, "beginFrame": 4, "edge": [[7], [0, 10]],
                               "node": [[1, 2]], "label": "b2"}])"}}));
    KPFakeKinraPlayer player(document.get());
    ASSERT_EQ(player.m_eyes.size(), 1u);
    EXPECT_EQ(player.m_owners.at("e2").kind, MKinraPlayer::kOwnerEye);
    EXPECT_EQ(player.m_owners.at("e2").index, 0u);
    ASSERT_EQ(player.m_eyebrows.size(), 1u);
    const KPGraph& graph = player.m_eyebrows[0].control->graph;
    ASSERT_EQ(graph.edges.size(), 1u);
    EXPECT_EQ(graph.edges[0].to, 10);
    ASSERT_EQ(graph.nodes.size(), 1u);
    EXPECT_EQ(graph.nodes[0][1], 2);
    player.SetVariable("b2", 8, 4, 0);
    player.Step(2);
    EXPECT_NEAR(player.Fake().LastWritten("b2"), 6, 1e-4) << "from the begin frame 4";

    const struct {
        const char* name;
        KinraJsonKeys keys;
        const char* fatal;
    } kCases[] = {
        {"eye without blinkEnabled",
         {{"eyeControl", R"([{"enabled": true, "beginFrame": 0, "endFrame": 8, "blinkIntervalMin": 1,
                             "blinkIntervalMax": 2, "blinkFrameCount": 10, "edge": [], "node": [], "label": "e"}])"}},
         "psb: undefined object key 'blinkEnabled' is referenced."},
        {"eyebrow without node",
         {{"eyebrowControl", R"([{"enabled": true, "beginFrame": 0, "edge": [], "label": "b"}])"}},
         "psb: undefined object key 'node' is referenced."},
        {"mouth without talkLabel",
         {{"mouthControl", R"([{"enabled": true, "beginFrame": 0, "label": "m"}])"}},
         "psb: undefined object key 'talkLabel' is referenced."},
        {"disabled item needs nothing else", {{"mouthControl", R"([{"enabled": false}])"}}, ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(FatalOf(KinraDocumentJson(c.keys)), c.fatal) << c.name;
}

TEST(KinraFaceCopy, MovementCopiedBlinkKept)
{
    const std::string json = KinraDocumentJson(
        {{"eyeControl", JsonList(EyeItem(0, 8, 10, 50, false))},
         {"eyebrowControl", kBrowStrip},
         {"mouthControl", R"([{"enabled": true, "beginFrame": 0, "label": "mouth", "talkLabel": "talk"}])"}});
    auto document = KinraDocument(json);
    KPFakeKinraPlayer source(document.get());
    KPFakeKinraPlayer copy(document.get());
    source.SetVariable("eye", 30, 30, 1);
    source.SetVariable("brow", 45, 25, 0);
    source.SetVariable("mouth", 4, 0, 0);
    source.SetVariable("talk", 1, 10, 0);
    for (int i = 0; i < 7; ++i)
        source.Step(1);
    copy.m_eyes[0].control->blinkTimer = 3;
    copy.AssignState(source);
    EXPECT_EQ(copy.m_eyes[0].control->blinkTimer, 3) << "the blink stays the copy's own";
    for (int i = 0; i < 10; ++i) {
        source.Step(1);
        copy.Step(1);
        for (const char* name : {"eye", "brow", "mouth", "talk"})
            ASSERT_EQ(copy.Fake().LastWritten(name), source.Fake().LastWritten(name)) << name << " step " << i;
    }
}

// Motion time: the events of the timelines by tick, loops, sync and align tags, backward play,
// parameter-driven clips and layers, and the guarded ends of loops and timelines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/motion/MotionClipBuilder.h"

namespace {

// The action text fills both the label and the action of the content, and the type is 1 unless
// given; the tests give the tag that closes a timeline type 2 and an empty action.
std::string Tag(float time, const char* action, bool sync = false, bool align = false, int type = 1)
{
    // %g writes the time without trailing zeros, so 5 becomes "5" and 4.5 becomes "4.5".
    char text[200];
    std::snprintf(text, sizeof text,
                  "{\"time\": %g, \"type\": %d, \"content\": {\"label\": \"%s\", \"align\": %s, \"sync\": %s, "
                  "\"action\": \"%s\"}}",
                  static_cast<double>(time), type, action, align ? "true" : "false", sync ? "true" : "false", action);
    return text;
}

// A LAYOUT layer "lay" with hold frames at the given times; a non-empty action is carried.
MotionLayerSpec ActingLayer(const std::vector<std::pair<float, std::string>>& frames)
{
    std::vector<std::string> json;
    // A frame without an action is written with 0 as its third value and no "act" field; one with
    // an action gets 0x40000 there and its text under "act".
    for (const auto& [time, action] : frames)
        json.push_back(action.empty() ? MotionFrameJson(time, 2, 0)
                                      : MotionFrameJson(time, 2, 0x40000, "\"act\": \"" + action + "\""));
    return {"lay", 2, {{"frameList", MotionJsonList(json)}}, {}};
}

using Events = std::vector<std::pair<std::string, std::string>>;

// The events are copied before DispatchEvents, which the tests rely on to empty the queue, so each
// call returns only what the steps since the previous call queued. A sync event is reported as
// ("sync", "") whatever its label and action; as the expected lists show, a tag's event has an
// empty label and a frame's event carries its layer's label.
Events TakeEvents(MMotionPlayer& player)
{
    Events events;
    for (const MMotionEvent& event : player.QueuedEvents())
        events.emplace_back(event.kind == MMotionEvent::kSync ? "sync" : event.label,
                            event.kind == MMotionEvent::kSync ? "" : event.action);
    player.DispatchEvents();
    return events;
}

// The first Progress after Play puts the time at 0 rather than advancing it, so after N steps of 1
// the tick is N - 1; step 11 goes from 9 to lastTime 10, and the seek back to loopTime 0 queues A
// and L0 again.
TEST(MotionTimeTest, EventsByTickOverALoop)
{
    MotionPlayerScene scene(
        MotionSingleClipDocument({ActingLayer({{0, "L0"}, {5, "L5"}, {10, ""}})},
                                 {{"lastTime", "10"},
                                  {"loopTime", "0"},
                                  {"tag", MotionJsonList({Tag(0, "A"), Tag(5, "B"), Tag(10, "", false, false, 2)})}}));
    MMotionPlayer player(&scene.host, "c");
    player.Play("m", 0);
    struct Case {
        int call;
        float tick;
        Events events;
    };
    // Each row gives the number of Progress calls made so far, the tick after the last of them and
    // the events that last call alone queued.
    const Case cases[] = {
        {1, 0, {{"", "A"}, {"lay", "L0"}}},  {2, 1, {}},  {5, 4, {}},
        {6, 5, {{"", "B"}, {"lay", "L5"}}},  {7, 6, {}},  {10, 9, {}},
        {11, 0, {{"", "A"}, {"lay", "L0"}}}, {12, 1, {}}, {16, 5, {{"", "B"}, {"lay", "L5"}}},
    };
    // The count runs across rows, so each row steps on from where the previous one stopped; events
    // keeps the last step's list, and every earlier step within the row must have queued none.
    int call = 0;
    for (const Case& c : cases) {
        Events events;
        while (call < c.call) {
            player.Progress(1.0f);
            ++call;
            events = TakeEvents(player);
            if (call < c.call) {
                EXPECT_TRUE(events.empty()) << "call " << call;
            }
        }
        EXPECT_EQ(player.Time(), c.tick) << "call " << c.call;
        EXPECT_EQ(events, c.events) << "call " << c.call;
        EXPECT_TRUE(player.IsPlaying());
    }
    // One step over the loop end: the events up to lastTime, then those of the seek to
    // loopTime, then those after it.
    player.SetTickCount(4);
    // The expected values fit a time of 4 before the step of 8: 4 + 8 = 12 is 2 past lastTime 10,
    // which lands at 2 past loopTime 0, and tag B and frame L5 at 5 are met before the seek.
    player.Progress(1.0f);
    TakeEvents(player);
    player.Progress(8.0f);
    EXPECT_EQ(player.Time(), 2.0f);
    EXPECT_EQ(TakeEvents(player), (Events{{"", "B"}, {"lay", "L5"}, {"", "A"}, {"lay", "L0"}}));
}

TEST(MotionTimeTest, SyncHoldsTheTickUntilReleasedAndAlignStopsOnce)
{
    // The tag and the frame at 0 carry no action, so the first step queues nothing: the list taken
    // after the step of 5 holds only what the sync tag queued.
    MotionPlayerScene scene(MotionSingleClipDocument(
        {ActingLayer({{0, ""}, {4, "L4"}, {10, ""}})},
        {{"lastTime", "10"},
         {"tag",
          MotionJsonList({Tag(0, ""), Tag(3, "S", true), Tag(6, "G", false, true), Tag(10, "", false, false, 2)})}}));
    MMotionPlayer player(&scene.host, "c");
    player.Play("m", 0);
    player.Progress(1.0f);
    // A step over the sync tag stops on it: the frames after it are not entered.
    player.Progress(5.0f);
    // The step of 5 from 0 would reach 5; the sync tag at 3 stops it there, and the sync event is
    // queued ahead of the tag's own.
    EXPECT_EQ(player.Time(), 3.0f);
    EXPECT_TRUE(player.IsSyncWaiting());
    EXPECT_EQ(TakeEvents(player), (Events{{"sync", ""}, {"", "S"}}));
    // While the wait holds, steps of 1 leave the time at 3 and queue nothing.
    for (int i = 0; i < 3; ++i) {
        player.Progress(1.0f);
        EXPECT_EQ(player.Time(), 3.0f);
    }
    EXPECT_TRUE(TakeEvents(player).empty());
    player.ReleaseSyncWait();
    // After the release the next step moves from 3 to 4 and enters the frame L4.
    player.Progress(1.0f);
    EXPECT_EQ(player.Time(), 4.0f);
    EXPECT_EQ(TakeEvents(player), (Events{{"lay", "L4"}}));
    // The align tag snaps this frame only.
    player.Progress(3.0f);
    // From 4 a step of 3 would reach 7; the align tag at 6 stops it there.
    EXPECT_EQ(player.Time(), 6.0f);
    EXPECT_TRUE(player.IsAlignStop());
    EXPECT_EQ(TakeEvents(player), (Events{{"", "G"}}));
    // The next step of 1 goes on from 6 to 7 and clears the align stop.
    player.Progress(1.0f);
    EXPECT_EQ(player.Time(), 7.0f);
    EXPECT_FALSE(player.IsAlignStop());
}

TEST(MotionTimeTest, BackwardPlayStartsAtTheEndAndStopsAtZero)
{
    MotionPlayerScene scene(
        MotionSingleClipDocument({ActingLayer({{0, "L0"}, {10, "L10"}, {20, ""}})}, {{"lastTime", "20"}}));
    MMotionPlayer player(&scene.host, "c");
    // The speed is set before Play, so the clip starts at lastTime 20 and each step of 1 moves
    // back by 1, reported by Step() as 1 × -1.
    player.SetSpeed(-1.0f);
    player.Play("m", 0);
    player.Progress(1.0f);
    EXPECT_EQ(player.Time(), 20.0f);
    EXPECT_EQ(player.Step(), -1.0f);
    // The events of the start at 20 are dropped, so the list gathered below holds only those of
    // the backward run.
    TakeEvents(player);
    Events events;
    // 21 steps are more than the 20 needed to go from 20 to 0.
    for (int i = 0; i < 21; ++i) {
        player.Progress(1.0f);
        for (auto& event : TakeEvents(player))
            events.push_back(event);
    }
    EXPECT_EQ(player.Time(), 0.0f);
    EXPECT_FALSE(player.IsPlaying());
    // The seek to 20 lands in the segment 10..20 without being at its frame's time; going back,
    // the frame that begins the segment the time falls into becomes current and acts.
    EXPECT_EQ(events, (Events{{"lay", "L0"}}));
    // A step after the clip has stopped leaves the time at 0.
    player.Progress(1.0f);
    EXPECT_EQ(player.Time(), 0.0f);
}

TEST(MotionTimeTest, ClipWithoutLoopStopsAtItsEnd)
{
    MotionPlayerScene scene(MotionSingleClipDocument({ActingLayer({{0, ""}, {2, ""}})}, {{"lastTime", "2"}}));
    MMotionPlayer player(&scene.host, "c");
    player.Play("m", 0);
    // 0 (the start), 1.5, then 3: past the end the time keeps its value and the target stays.
    for (int i = 0; i < 3; ++i)
        player.Progress(1.5f);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.Time(), 3.0f);
    // TargetTime is held at lastTime 2 while Time keeps the 3 reached by the last step.
    EXPECT_EQ(player.TargetTime(), 2.0f);
    player.Progress(1.5f);
    EXPECT_EQ(player.Time(), 3.0f);
}

// Each row checks only that steps from the set tick leave the time inside the row's bounds and the
// target finite.
TEST(MotionTimeTest, LoopEndsThatCannotWrap)
{
    struct Case {
        const char* name;
        float loopTime, lastTime, setTick, speed;
        float low, high; // the time after one more step lies in [low, high]
    };
    // "loop after its end" has loopTime 12 past lastTime 10 and settles at 10; a tick of 1e9 on
    // the loop 2..10 ends inside [2, 9.999], so it is wrapped into the loop rather than held at
    // its end.
    const Case cases[] = {
        {"loop of no length", 10, 10, 12, 1, 10, 10},   {"static pose", 0, 0, 0, 1, 0, 0},
        {"loop after its end", 12, 10, 12, 1, 10, 10},  {"huge tick wraps arithmetically", 2, 10, 1e9f, 1, 2, 9.999f},
        {"huge backward tick", 2, 10, 1, -1e9f, 2, 10},
    };
    for (const Case& c : cases) {
        char loop[32], last[32];
        // %g keeps whole values short, so 10 is written into the clip's fields as "10".
        std::snprintf(loop, sizeof loop, "%g", static_cast<double>(c.loopTime));
        std::snprintf(last, sizeof last, "%g", static_cast<double>(c.lastTime));
        MotionPlayerScene scene(MotionSingleClipDocument({ActingLayer({{0, ""}, {c.lastTime, ""}})},
                                                         {{"loopTime", loop}, {"lastTime", last}}));
        MMotionPlayer player(&scene.host, "c");
        player.Play("m", 0);
        // This first step starts the clip; the speed and the tick are set only after it.
        player.Progress(1.0f);
        player.SetSpeed(c.speed);
        player.SetTickCount(c.setTick);
        player.Progress(1.0f);
        player.Progress(1.0f);
        EXPECT_GE(player.Time(), c.low) << c.name;
        EXPECT_LE(player.Time(), c.high) << c.name;
        EXPECT_TRUE(std::isfinite(player.TargetTime())) << c.name;
    }
}

TEST(MotionTimeTest, NonFiniteStepsDoNotMoveTheTime)
{
    MotionPlayerScene scene(MotionSingleClipDocument({ActingLayer({{0, ""}, {10, ""}})}, {{"loopTime", "0"}}));
    MMotionPlayer player(&scene.host, "c");
    player.Play("m", 0);
    // The first step starts at 0 and the step of 2 takes the time to 2.
    player.Progress(1.0f);
    player.Progress(2.0f);
    // A NaN or infinite delta leaves the time at 2 and reports a step of 0.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        player.Progress(bad);
        EXPECT_EQ(player.Time(), 2.0f);
        EXPECT_EQ(player.Step(), 0.0f);
    }
    // A NaN speed leaves the time at 2 even under a finite delta of 1.
    player.SetSpeed(std::numeric_limits<float>::quiet_NaN());
    player.Progress(1.0f);
    EXPECT_EQ(player.Time(), 2.0f);
}

TEST(MotionTimeTest, TimelinesOfFewerThanTwoFrames)
{
    // "one" has a single frame setting coord 5, 6, 7 and "none" has no frame at all; the tag and
    // the priority entry are also the only entries of their timelines.
    MotionPlayerScene scene(MotionSingleClipDocument(
        {{"one", 2, {{"frameList", MotionJsonList({MotionFrameJson(0, 2, 0x2, "\"coord\": [5, 6, 7]")})}}, {}},
         {"none", 2, {{"frameList", "[]"}}, {}}},
        {{"tag", MotionJsonList({Tag(0, "only")})},
         {"priority", "[{\"time\": 0, \"type\": 2, \"content\": [1, 0]}]"}}));
    MMotionPlayer player(&scene.host, "c");
    player.Nodes()[0].script.visible = true;
    player.Play("m", 0);
    // Twelve steps run well past every entry, so what is checked is what the lone entries leave in
    // place.
    for (int i = 0; i < 12; ++i)
        player.Progress(1.0f);
    // Node 0 comes before the layers, so "one" and "none" are nodes 1 and 2.
    const MMotionLayerNode& one = player.Nodes()[1];
    EXPECT_EQ(one.local.x, 5.0f);
    EXPECT_EQ(one.local.z, 7.0f);
    EXPECT_TRUE(one.local.drawable);
    EXPECT_FALSE(player.Nodes()[2].local.drawable);
    // The priority entry's content [1, 0] is the draw order as given.
    EXPECT_EQ(player.DrawOrder(), (std::vector<int32_t>{1, 0}));
    // With a single tag its index stays 0 after twelve steps.
    EXPECT_EQ(player.TagIndex(), 0);
}

// "p" runs 0..10 over 10 divisions; "lay" is bound to it with hold frames x = 0, 50, 100 at
// 0, 5, 10.
std::string ParameterDocument(const char* clipParameterize)
{
    const std::string frames = MotionJsonList({MotionFrameJson(0, 2, 0x2, "\"coord\": [0, 0, 0]"),
                                               MotionFrameJson(5, 2, 0x2, "\"coord\": [50, 0, 0]"),
                                               MotionFrameJson(10, 2, 0x2, "\"coord\": [100, 0, 0]")});
    // p maps a value v to (v - 0) / (10 - 0) × 10 = v, so a parameter-bound layer reads its frames
    // at the variable's own value.
    return MotionSingleClipDocument(
        {{"lay", 2, {{"frameList", frames}, {"parameterize", "0"}}, {}}},
        {{"lastTime", "2"},
         {"parameterize", clipParameterize},
         {"parameter",
          "[{\"id\": \"p\", \"discretization\": false, \"rangeBegin\": 0, \"rangeEnd\": 10, "
          "\"division\": 10}]"}});
}

TEST(MotionTimeTest, ParameterBoundLayersFollowTheirParameterWhileTheClipStands)
{
    // With "parameterize" null the clip runs on its own clock: five steps pass lastTime 2 and it
    // stops.
    MotionPlayerScene scene(ParameterDocument("null"));
    MMotionPlayer player(&scene.host, "c");
    player.Nodes()[0].script.visible = true;
    player.Play("m", 0);
    for (int i = 0; i < 5; ++i)
        player.Progress(1.0f);
    ASSERT_FALSE(player.IsPlaying());
    const MMotionLayerNode& layer = player.Nodes()[1];
    EXPECT_EQ(layer.local.x, 0.0f);
    struct Case {
        float value, x;
    };
    // The last frame only ends the segment before it: a hold frame before it holds up to 10.
    for (const Case& c : {Case{5, 50}, Case{7, 50}, Case{10, 50}, Case{4.5f, 0}, Case{5, 50}}) {
        player.SetVariable("p", 0, c.value);
        player.Progress(1.0f);
        EXPECT_EQ(layer.local.x, c.x) << c.value;
        EXPECT_TRUE(TakeEvents(player).empty());
    }
}

TEST(MotionTimeTest, ClipBoundToAParameterTakesItsTimeFromIt)
{
    MotionPlayerScene scene(ParameterDocument("0"));
    MMotionPlayer player(&scene.host, "c");
    player.SetSpeed(3.0f);
    player.Play("m", 0);
    // The speed of 3 plays no part: each step sets Time and TargetTime to p's value, so a repeated
    // 7 stays at 7, a drop to 2 goes back, and 7 is taken although it exceeds lastTime 2.
    for (float value : {0.0f, 7.0f, 7.0f, 2.0f}) {
        player.SetVariable("p", 0, value);
        player.Progress(1.0f);
        EXPECT_EQ(player.Time(), value);
        EXPECT_EQ(player.TargetTime(), value);
    }
}

} // namespace

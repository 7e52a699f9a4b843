// Character timelines on the recording fake motion player: main and difference timelines, loops,
// seeking, passing, fading and the damaged-data cases.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "character_animation/KPFakeKinraPlayer.h"
#include "tests/kinra/KinraTestSupport.h"

using kinra::KPTimeline;

namespace {

// One key of a track. A key without a value is written as type 0 with no content, and one with a
// value as type 1 with that value and easing 0.
struct Key {
    float time;
    std::optional<float> value; // none: a key without content
};

// Writes a track as a label and its frameList. std::to_string prints six decimals, so time 30
// becomes 30.000000.
std::string Track(const std::string& label, const std::vector<Key>& keys)
{
    std::string json = "{\"label\": \"" + label + "\", \"frameList\": [";
    for (size_t i = 0; i < keys.size(); ++i) {
        json += i ? ", " : "";
        // A time that is no number is written as a float marker.
        const std::string time = std::isfinite(keys[i].time) ? std::to_string(keys[i].time) : R"({"$float": "nan"})";
        // Type 1 marks a key with content and type 0 one without, matching the optional value.
        json += "{\"time\": " + time + ", \"type\": " + (keys[i].value ? "1" : "0");
        if (keys[i].value)
            json += ", \"content\": {\"value\": " + std::to_string(*keys[i].value) + ", \"easing\": 0}";
        json += "}";
    }
    return json + "]}";
}

// Writes one timeline entry. The tests pass loopBegin -1 with loopEnd 0 for timelines that do not
// loop. lastTime -1 leaves the runtime to take the greatest key time, which
// MainTimelineOnAPlainVariable reads back as 60.
std::string Timeline(const std::string& label, float loopBegin, float loopEnd, float lastTime,
                     const std::vector<std::string>& tracks, bool diff = false)
{
    // A timeline with diff true is listed among the difference timelines rather than the main
    // ones.
    std::string json = "{\"label\": \"" + label + "\", \"diff\": " + (diff ? "true" : "false") +
                       ", \"loopBegin\": " + std::to_string(loopBegin) + ", \"loopEnd\": " + std::to_string(loopEnd) +
                       ", \"lastTime\": " + std::to_string(lastTime) + ", \"variableList\": [";
    for (size_t i = 0; i < tracks.size(); ++i)
        json += (i ? ", " : "") + tracks[i];
    return json + "]}";
}

// The track of the examples: 0 -> 1, 30 -> 2, 60 without content.
const std::vector<Key> kTrack = {{0, 1.0f}, {30, 2.0f}, {60, {}}};

// Puts the timelines into timelineControl and applies the extra keys. timelineControl is written
// last, so it overrides an entry of that name in more.
std::shared_ptr<PSBObject> Document(const std::vector<std::string>& timelines, const KinraJsonKeys& more = {})
{
    std::string list = "[";
    for (size_t i = 0; i < timelines.size(); ++i)
        list += (i ? ", " : "") + timelines[i];
    KinraJsonKeys keys = more;
    keys["timelineControl"] = list + "]";
    return KinraDocument(KinraDocumentJson(keys));
}

} // namespace

TEST(KinraTimeline, MainTimelineOnAPlainVariable)
{
    // A plain variable v, so the keys set it directly instead of easing it.
    auto document = Document({Timeline("tl", -1, 0, -1, {Track("v", kTrack)})});
    KPFakeKinraPlayer player(document.get());
    EXPECT_EQ(player.m_mainTimelineLabels, std::vector<std::string>{"tl"});
    // The tracks are read only at the first play, so before PlayTimeline the timeline is not
    // loaded.
    EXPECT_FALSE(player.m_timelines.at("tl")->loaded) << "read at the first play";
    player.PlayTimeline("tl", 0);
    EXPECT_EQ(player.GetVariable("v"), 1.0f);
    // Played with flags 0, but the flags read back as 1. The other tests show the same pattern: 2
    // reads 3, and 3 reads 7 after a pass.
    EXPECT_EQ(player.GetPlayingTimelineFlags("tl"), 1u);
    // Step 29 reaches time 29, still before the key at 30, so v keeps 1.
    player.Step(29);
    EXPECT_EQ(player.GetVariable("v"), 1.0f);
    player.Step(1);
    EXPECT_EQ(player.GetVariable("v"), 2.0f);
    EXPECT_EQ(player.Fake().LastWritten("v"), 2.0f);
    // At time 59.5 the timeline still plays; it stops only on reaching its last time of 60.
    player.Step(29.5f);
    EXPECT_TRUE(player.IsTimelinePlaying("tl"));
    EXPECT_TRUE(player.IsAnimating());
    player.Step(0.5f);
    // An empty label asks whether any timeline plays.
    EXPECT_FALSE(player.IsTimelinePlaying("")) << "the last time is the greatest key time";
    EXPECT_EQ(player.m_timelines.at("tl")->lastTime, 60.0f);
    EXPECT_EQ(player.GetPlayingTimelineFlags("tl"), 0u);
}

TEST(KinraTimeline, MainTimelineOnATransitionVariable)
{
    // The transitionControl entry makes t a transition variable, so its keys start an eased move
    // instead of setting the value.
    auto document = Document({Timeline("tl", -1, 0, -1, {Track("t", kTrack)})},
                             {{"transitionControl", R"([{"enabled": true, "label": "t"}])"}});
    KPFakeKinraPlayer player(document.get());
    player.PlayTimeline("tl", 0);
    player.Step(1);
    EXPECT_NEAR(player.GetVariable("t"), 1.0f / 29, 1e-4) << "to 1 over 29 frames";
    player.Step(28);
    // After 29 frames the move to 1 has landed, one frame before the key at 30.
    EXPECT_NEAR(player.GetVariable("t"), 1.0f, 1e-4);
    player.Step(1);
    EXPECT_NEAR(player.GetVariable("t"), 1.0f + 1.0f / 29, 1e-4) << "at 30: to 2 over 29 frames";
    player.Step(28);
    EXPECT_NEAR(player.GetVariable("t"), 2.0f, 1e-4);
}

TEST(KinraTimeline, DifferenceTimelineAddsItsWeightedValue)
{
    auto document = Document(
        {Timeline("d", -1, 0, 100, {Track("v", {{0, 4.0f}, {1, 4.0f}}), Track("i", {{0, 9.0f}, {1, {}}})}, true)},
        {{"instantVariableList", R"(["i"])"}});
    KPFakeKinraPlayer player(document.get());
    EXPECT_EQ(player.m_diffTimelineLabels, std::vector<std::string>{"d"});
    // v is set to 10 first, so the difference shows as a write of 10 plus the weighted key value.
    player.SetVariable("v", 10, 0, 0);
    player.PlayTimeline("d", 2);
    EXPECT_EQ(player.GetVariable("i"), 9.0f) << "an instant track sets its variable";
    // Ratio 0.5 with a time of 0 takes effect at once, as the next line reads back.
    player.SetTimelineBlendRatio("d", 0.5f, 0, 0, false);
    EXPECT_EQ(player.GetTimelineBlendRatio("d"), 0.5f);
    player.Step(1);
    EXPECT_NEAR(player.Fake().LastWritten("v"), 12.0f, 1e-4) << "4 x 0.5 added";
    EXPECT_EQ(player.GetVariable("v"), 10.0f) << "the variable itself keeps its value";
    EXPECT_EQ(player.AddTimelineDifferences("i"), 0.0f) << "instant tracks add nothing";
    EXPECT_EQ(player.GetPlayingTimelineFlags("d"), 3u);
    // After the stop, the next step writes the variable's own value of 10 again.
    player.StopTimeline("d");
    player.Step(1);
    EXPECT_EQ(player.Fake().LastWritten("v"), 10.0f) << "a stopped timeline adds nothing";

    // Fading in and out: a difference timeline steps its blend ratio and stops once faded.
    player.FadeInTimeline("d", 10, 0);
    EXPECT_EQ(player.GetTimelineBlendRatio("d"), 0.0f);
    player.Step(5);
    EXPECT_NEAR(player.GetTimelineBlendRatio("d"), 0.5f, 1e-4);
    // The ratio fades to 0 over 2 frames with the stop flag set. The timeline still plays after 1
    // frame and is gone once the ratio reaches 0 after 2.
    player.SetTimelineBlendRatio("d", 0, 2, 0, true);
    player.Step(1);
    EXPECT_TRUE(player.IsTimelinePlaying("d"));
    player.Step(1);
    EXPECT_FALSE(player.IsTimelinePlaying("d"));
}

TEST(KinraTimeline, LoopWrapsAtItsEnd)
{
    // "v" moves to 30 over the frames to its next key; "w" has content only at the loop end.
    const std::vector<std::string> tracks = {Track("v", {{0, 0.0f}, {10, 30.0f}, {41, {}}}),
                                             Track("w", {{0, {}}, {40, 7.0f}, {41, {}}})};
    // Each flag value runs the same steps on a fresh player. Only with flags 2 is v's value read
    // from the added differences.
    for (uint32_t flags : {0u, 2u}) {
        auto document = Document({Timeline("loop", 10, 40, -1, tracks)});
        KPFakeKinraPlayer player(document.get());
        player.PlayTimeline("loop", flags);
        EXPECT_TRUE(player.IsLoopTimeline("loop"));
        player.SeekTimeline("loop", 20);
        // Starting from 20, 35 frames reach 55. That passes the loop end of 40 by 15, so the time
        // wraps to 10 + 15 = 25.
        player.Step(35);
        const KPTimeline& timeline = *player.m_timelines.at("loop");
        EXPECT_FLOAT_EQ(timeline.time, 25.0f) << flags;
        EXPECT_EQ(player.m_values.count("w"), 0u) << "keys at the loop end are not applied";
        EXPECT_TRUE(player.IsTimelinePlaying("loop"));
        if (flags == 2)
            EXPECT_NEAR(player.AddTimelineDifferences("v"), 15.0f, 1e-4) << "the restarted move stepped by 15 of 30";
        else
            EXPECT_EQ(player.GetVariable("v"), 30.0f);
    }

    // A long step over a short loop wraps once and lands where whole loops would.
    auto document = Document({Timeline("short", 10, 10.5f, -1, {Track("v", {{0, 1.0f}, {20, {}}})})});
    KPFakeKinraPlayer player(document.get());
    player.PlayTimeline("short", 0);
    // 1e7 frames over a loop only 0.5 long would wrap millions of times. The time must still land
    // inside [10, 10.5).
    player.StepTimelines(1e7f);
    const float time = player.m_timelines.at("short")->time;
    EXPECT_GE(time, 10.0f);
    EXPECT_LT(time, 10.5f);
}

TEST(KinraTimeline, DamagedDataAndEdgeKeys)
{
    // Three timelines with broken or edge data, played one after another on a single player.
    auto document = Document(
        {
            // Keys after time 0 and a last key with content, on a transition variable.
            Timeline("late", -1, 0, -1, {Track("t", {{5, 1.0f}, {10, 2.0f}, {20, 3.0f}, {30, 5.0f}})}),
            // A loop that ends where it begins, and a non-finite key time.
            Timeline("flat", 10, 10, -1, {Track("f", {{0, 1.0f}, {NAN, 2.0f}, {4, {}}})}),
            // No tracks with keys at all.
            Timeline("empty", -1, 0, -1, {Track("e", {})}),
        },
        {{"transitionControl", R"([{"enabled": true, "label": "t"}])"}});
    KPFakeKinraPlayer player(document.get());
    player.PlayTimeline("late", 0);
    EXPECT_EQ(player.GetVariable("t"), 0.0f) << "seeking before the first key applies nothing";
    player.Step(4);
    EXPECT_EQ(player.GetVariable("t"), 0.0f);
    player.Step(1);
    // At time 5 the first key starts t's move toward 1. It stands a quarter of the way there and
    // arrives at time 9.
    EXPECT_NEAR(player.GetVariable("t"), 0.25f, 1e-4) << "the first key applies when its time comes";
    player.Step(4);
    EXPECT_NEAR(player.GetVariable("t"), 1.0f, 1e-4);
    // This step reaches time 30, the last key.
    player.Step(21);
    EXPECT_NEAR(player.GetVariable("t"), 5.0f, 1e-4) << "a last key with content lands at once";
    EXPECT_FALSE(player.IsTimelinePlaying("late"));

    // A loop whose end equals its begin is treated as no loop.
    player.PlayTimeline("flat", 0);
    EXPECT_FALSE(player.IsLoopTimeline("flat")) << "plays as not looping";
    EXPECT_EQ(player.m_timelines.at("flat")->tracks[0].keys[1].time, 0.0f) << "a NaN time reads 0";
    // The keys run from 0 to 4, so after 4 frames the timeline has ended.
    player.Step(4);
    EXPECT_FALSE(player.IsTimelinePlaying("flat"));

    player.PlayTimeline("empty", 0);
    // A track with no keys is dropped, leaving the timeline with no tracks.
    EXPECT_TRUE(player.m_timelines.at("empty")->tracks.empty());
    player.Step(1);
    EXPECT_FALSE(player.IsTimelinePlaying("empty")) << "last time 0";
    EXPECT_FALSE(player.IsLoopTimeline("never played"));
}

TEST(KinraTimeline, PlayStopPassAndSkip)
{
    // The label a appears twice. Both are listed, yet playing a still gives a single entry.
    auto document = Document({
        Timeline("a", -1, 0, -1, {Track("x", {{0, 1.0f}, {10, 2.0f}, {20, 3.0f}, {30, {}}})}),
        Timeline("b", 0, 50, -1, {Track("y", {{0, 1.0f}, {60, {}}})}),
        Timeline("d", -1, 0, -1, {Track("z", {{0, 1.0f}, {100, {}}})}, true),
        Timeline("a", -1, 0, -1, {}),
    });
    KPFakeKinraPlayer player(document.get());
    EXPECT_EQ(player.m_mainTimelineLabels, (std::vector<std::string>{"a", "b", "a"})) << "repeats listed";
    player.PlayTimeline("a", 0);
    player.PlayTimeline("b", 1);
    player.PlayTimeline("a", 1);
    EXPECT_EQ(player.m_playingTimelines, (std::vector<std::string>{"a", "b"})) << "a replay is not a second entry";
    player.PlayTimeline("nothing", 0);
    EXPECT_FALSE(player.IsTimelinePlaying("")) << "an unknown label without parallel stops every timeline";

    player.PlayTimeline("a", 1);
    player.PlayTimeline("b", 1);
    player.PlayTimeline("d", 3);
    player.Step(5);
    // PassTimelines applies the rest of the non-looping a, so x ends at 3 and a leaves the list.
    // The looping b and the difference d keep playing.
    player.PassTimelines();
    EXPECT_EQ(player.GetVariable("x"), 3.0f) << "the remaining keys applied";
    EXPECT_EQ(player.m_playingTimelines, (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(player.GetPlayingTimelineFlags("d"), 7u);
    // Read together with the next steps: after the pass, d's ratio halves in 10 frames and d is
    // gone 10 frames later.
    player.Step(10);
    player.PassTimelines();
    EXPECT_NEAR(player.GetTimelineBlendRatio("d"), 0.5f, 1e-4) << "a second pass does not restart the fade";
    player.Step(10);
    EXPECT_EQ(player.m_playingTimelines, std::vector<std::string>{"b"});

    // A fade-out of a main timeline never completes with a time; with none it stops at once.
    player.SetTimelineBlendRatio("b", 0, 5, 0, true);
    player.Step(10);
    EXPECT_TRUE(player.IsTimelinePlaying("b"));
    player.SetTimelineBlendRatio("b", 0, 0, 0, true);
    player.Step(1);
    EXPECT_FALSE(player.IsTimelinePlaying("b"));

    // Skip, like the pass, finishes a with its last content and keeps the looping b.
    player.PlayTimeline("a", 1);
    player.PlayTimeline("b", 1);
    player.Skip();
    EXPECT_EQ(player.GetVariable("x"), 3.0f);
    EXPECT_EQ(player.m_playingTimelines, std::vector<std::string>{"b"}) << "a loop keeps playing";
}

TEST(KinraTimeline, StateCopyContinuesThePlayingTimelines)
{
    auto document = Document({Timeline("a", -1, 0, -1, {Track("x", {{0, 1.0f}, {10, 2.0f}, {20, {}}})}),
                              Timeline("d", 0, 40, -1, {Track("z", {{0, 4.0f}, {1, {}}})}, true)});
    KPFakeKinraPlayer source(document.get());
    KPFakeKinraPlayer copy(document.get());
    source.PlayTimeline("a", 1);
    source.PlayTimeline("d", 3);
    source.SetTimelineBlendRatio("d", 0.25f, 0, 0, false);
    // After 12 frames, a stands past its key at 10, so x is 2.
    source.Step(12);
    // AssignState copies the playing list, the times, the blend ratios and the flags into the
    // copy.
    copy.AssignState(source);
    EXPECT_EQ(copy.m_playingTimelines, source.m_playingTimelines);
    EXPECT_EQ(copy.m_timelines.at("a")->time, 12.0f);
    EXPECT_EQ(copy.GetVariable("x"), 2.0f);
    EXPECT_EQ(copy.GetTimelineBlendRatio("d"), 0.25f);
    EXPECT_EQ(copy.GetPlayingTimelineFlags("d"), 3u);

    // A copy whose document lacks one of the playing timelines drops it, and its own playing
    // timelines stop either way.
    auto lacking = Document({Timeline("a", -1, 0, -1, {Track("x", {{0, 5.0f}, {30, {}}})}),
                             Timeline("own", 0, 40, -1, {Track("w", {{0, 1.0f}, {50, {}}})})});
    KPFakeKinraPlayer other(lacking.get());
    other.PlayTimeline("own", 0);
    // other's document has a but not d, so only a carries over, and its own timeline own is
    // stopped.
    other.AssignState(source);
    EXPECT_EQ(other.m_playingTimelines, std::vector<std::string>{"a"});
    EXPECT_FALSE(other.IsTimelinePlaying("own"));
}

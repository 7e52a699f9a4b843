// Playing a motion: play flags, stealth names, charas, selector clips, the clip time moved from
// outside and GetAllPlaying.

#include <gtest/gtest.h>

#include <limits>

#include "tests/motion/MotionClipBuilder.h"
#include "tests/psb/PSBTestSupport.h"

namespace {

// Builds motion documents as JSON with the clip builder's helpers and checks how MMotionPlayer
// plays them. Each test loads a document into a MotionPlayerScene and makes players on its host
// for a chara name. It then drives them with Play, SetChara, SetAngle or SetTickCount and checks
// the results through getters. FlagsDocument and SelectorDocument supply the clips. Generation
// reads the liveness counter, and a change in it is what the tests treat as a restart. Table cases
// run in loops, with the case name or input streamed into each failure; Layer here makes a layer
// spec with no child layers.
MotionLayerSpec Layer(const std::string& label, int type = 0, MotionJsonKeys keys = {})
{
    return {label, type, std::move(keys), {}};
}

// Makes a key frame at the given time and type, passing 0 as the builder's third argument and
// splicing content in as the frame's body. The tests below show that a type 2 frame is passed over
// by both FindTagTime and SkipToSync.
std::string TagFrame(float time, int type, const std::string& content)
{
    return MotionFrameJson(time, type, 0, content);
}

// Flags: chara "c" with plain clips "a" and "b" (lastTime 10, not looping, tags "start" at 0,
// "mid" at 6 with a sync and "late" at 8), a looping clip "loop", a clip of type 2 and a clip
// whose nested player plays "a"; chara "d" with a clip "a" of its own.
std::string FlagsDocument()
{
    // The tags are in time order. "skipped" has sync true at time 3 but is of type 2, so
    // MovingTheTimeFromOutside expects SkipToSync from time 2 to land on "mid" at 6, not on 3.
    const std::string tags = MotionJsonList({
        TagFrame(0, 1, "\"label\": \"start\", \"sync\": false"),
        TagFrame(3, 2, "\"label\": \"skipped\", \"sync\": true"),
        TagFrame(6, 1, "\"label\": \"mid\", \"sync\": true"),
        TagFrame(8, 1, "\"label\": \"late\", \"sync\": false"),
    });
    // One layer "x" plus the tag list. The same JSON serves as both "a" and "b", so PlayFlags can
    // tell them apart only by their names.
    const std::string plain = MotionClipJson({Layer("x")}, {{"tag", tags}});
    // "loop" sets loopTime 0, which is why SkipToSync leaves its time alone. "nests" has a single
    // layer of type 3, so node 1 holds the nested player. "nosync" has only a non-sync tag, so
    // SkipToSync runs to the clip's end.
    return MotionDocumentJson({
        {"c",
         {{"a", plain},
          {"b", plain},
          {"loop", MotionClipJson({}, {{"loopTime", "0"}, {"tag", tags}})},
          {"odd", MotionClipJson({}, {{"type", "2"}})},
          {"nests", MotionClipJson({Layer("n", 3)})},
          {"nosync",
           MotionClipJson({}, {{"tag", MotionJsonList({TagFrame(1, 1, "\"label\": \"x\", \"sync\": false")})}})}}},
        {"d", {{"a", MotionClipJson({})}}},
    });
}

// Selector: chara "s" with the selector "sel" over m0..m3, a selector with an empty division, one
// whose motion list is short, and a plain clip "plain".
std::string SelectorDocument()
{
    // Makes a type 1 clip from a division array and a motion list, both given as raw JSON text.
    auto selector = [](const std::string& division, const std::string& list) {
        return "{\"type\": 1, \"division\": " + division + ", \"motionList\": " + list + "}";
    };
    // "empty" has no division entries. "short" has four sectors but only one motion, so only an
    // angle that lands in slot 0 finds a clip.
    return MotionDocumentJson({{"s",
                                {{"sel", selector("[0, 90, 180, 270]", "[\"m0\", \"m1\", \"m2\", \"m3\"]")},
                                 {"empty", selector("[]", "[\"m0\"]")},
                                 {"short", selector("[0, 90, 180, 270]", "[\"m0\"]")},
                                 {"m0", MotionClipJson({})},
                                 {"m1", MotionClipJson({})},
                                 {"m2", MotionClipJson({})},
                                 {"m3", MotionClipJson({})},
                                 {"plain", MotionClipJson({})}}}});
}

// A change in this count across a call is how these tests detect that the player set up its clip
// again.
uint32_t Generation(const MMotionPlayer& player) { return player.Liveness()->generation.load(); }

// Every case starts with "a" playing at time 5 and then makes one Play call. It then compares the
// restart, the time, the public and effective names and the join snapshots.
TEST(MotionPlayTest, PlayFlags)
{
    struct Case {
        const char* name;
        bool stopFirst; // the player stands stopped (a failed lookup) before the call
        const char* motion;
        int32_t flags;
        // Whether the generation changed, meaning the clip was set up again.
        bool restarts;
        float time; // after the call
        // The name that GetMotion reports.
        const char* publicMotion;
        // The name that GetStealthMotion reports, which is the clip actually in use.
        const char* effectiveMotion;
        int joins;
    };
    // A trace: in "as can while playing", "b" is asked for while "a" runs, so nothing changes and
    // the time stays 5. After the stop caused by a missing name, AsCan restarts "a" at 0. STEALTH
    // "b" keeps "a" as the public name while "b" plays. STEALTH of the name already playing
    // changes nothing.
    const Case cases[] = {
        {"same name", false, "a", 0, false, 5, "a", "a", 0},
        {"other name", false, "b", 0, true, 0, "b", "b", 0},
        {"force", false, "a", kMotionPlayForce, true, 0, "a", "a", 0},
        {"force chain keeps the time", false, "a", kMotionPlayForce | kMotionPlayChain, true, 5, "a", "a", 0},
        {"as can while playing", false, "b", kMotionPlayAsCan, false, 5, "a", "a", 0},
        {"as can and force", false, "a", kMotionPlayAsCan | kMotionPlayForce, true, 0, "a", "a", 0},
        {"as can after a stop", true, "a", kMotionPlayAsCan, true, 0, "a", "a", 0},
        {"join", false, "b", kMotionPlayJoin, true, 0, "b", "b", 1},
        {"stealth", false, "b", kMotionPlayStealth, true, 0, "a", "b", 0},
        {"stealth of the effective name", false, "a", kMotionPlayStealth, false, 5, "a", "a", 0},
    };
    MotionPlayerScene scene(FlagsDocument());
    for (const Case& c : cases) {
        // Each case gets a fresh player, so no state carries over from the previous case.
        MMotionPlayer player(&scene.host, "c");
        player.Play("a", 0);
        ASSERT_TRUE(player.IsPlaying()) << c.name;
        // Time 5 separates cases that keep the time from cases that reset it to 0.
        player.SetTickCount(5);
        if (c.stopFirst) {
            // The failed lookup stops the player but keeps "a" as its motion name, and that name
            // is what AsCan restarts.
            player.Play("missing", 0);
            EXPECT_FALSE(player.IsPlaying()) << c.name;
            EXPECT_EQ(player.GetMotion(), "a") << c.name;
        }
        const uint32_t before = Generation(player);
        player.Play(c.motion, c.flags);
        EXPECT_EQ(Generation(player) != before, c.restarts) << c.name;
        EXPECT_EQ(player.Time(), c.time) << c.name;
        EXPECT_EQ(player.GetMotion(), c.publicMotion) << c.name;
        EXPECT_EQ(player.GetStealthMotion(), c.effectiveMotion) << c.name;
        EXPECT_EQ(player.JoinSnapshotCount(), c.joins) << c.name;
        // A restart must leave the player playing with its start still pending.
        if (c.restarts) {
            EXPECT_TRUE(player.IsPlaying()) << c.name;
            EXPECT_TRUE(player.IsStartPending()) << c.name;
        }
    }
}

TEST(MotionPlayTest, StealthRequestsBeforeAnyChara)
{
    MotionPlayerScene scene(FlagsDocument());
    MMotionPlayer player(&scene.host, "");
    // With no chara set yet, the stealth chara is remembered but neither getter shows it.
    player.SetChara("d", kMotionPlayStealth);
    EXPECT_EQ(player.GetChara(), "");
    EXPECT_EQ(player.GetStealthChara(), "");
    // A stealth play is held back in the same way, and nothing plays yet.
    player.Play("b", kMotionPlayStealth);
    EXPECT_FALSE(player.IsPlaying());

    // Setting the chara applies the remembered stealth chara after it.
    player.SetChara("c", 0);
    EXPECT_EQ(player.GetChara(), "c");
    EXPECT_EQ(player.GetStealthChara(), "d");
    // A STEALTH SetChara with the public chara's name makes it the effective chara again.
    player.SetChara("c", kMotionPlayStealth);
    EXPECT_EQ(player.GetStealthChara(), "c");

    // The next play starts its own motion, then the remembered one with STEALTH.
    player.Play("a", 0);
    EXPECT_EQ(player.GetMotion(), "a");
    EXPECT_EQ(player.GetStealthMotion(), "b");
    EXPECT_TRUE(player.IsPlaying());
    // The effective clip is "b" of chara "c", from the remembered stealth play, and it is compared
    // by its position in the document.
    const PSBValueRef b = scene.Clip("c", "b");
    EXPECT_EQ(player.CurrentClip().Position(), b.Position());

    // A new chara stops the player and forgets both motion names; the same chara changes nothing.
    player.SetChara("d", 0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetMotion(), "");
    EXPECT_EQ(player.GetStealthMotion(), "");
    // Setting the same chara again after a play leaves the player playing.
    player.Play("a", 0);
    player.SetChara("d", 0);
    EXPECT_TRUE(player.IsPlaying());
}

TEST(MotionPlayTest, UnknownNamesAndOddClipTypesPlayNothing)
{
    MotionPlayerScene scene(FlagsDocument());
    MMotionPlayer player(&scene.host, "nobody");
    player.Play("a", 0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(player.CurrentDocument().IsNull());
    EXPECT_EQ(player.GetMotion(), "");
    // Without a current document the time cannot be moved.
    player.SetTickCount(3);
    EXPECT_EQ(player.Time(), 0.0f);

    // A clip of type 2 keeps its name and its document but sets up no clip and does not play.
    MMotionPlayer odd(&scene.host, "c");
    odd.Play("odd", 0);
    EXPECT_EQ(odd.GetMotion(), "odd");
    EXPECT_FALSE(odd.IsPlaying());
    EXPECT_TRUE(odd.CurrentClip().IsNull());
    EXPECT_FALSE(odd.CurrentDocument().IsNull());
}

TEST(MotionPlayTest, SelectorChoosesItsMotionByAngle)
{
    MotionPlayerScene scene(SelectorDocument());
    struct Case {
        float offset;
        float angle;
        const char* motion;
    };
    // These cases show the rule. The host offset is added to the angle, and the result is wrapped
    // into 0..360. The first division entry not below it picks the slot, and slot 0 is used when
    // none is. So 45 picks 90, which gives m1. 300 is above 270, which gives m0. -45 becomes 315,
    // which gives m0. Offset 90 with angle 200 gives 290, which gives m0.
    const Case cases[] = {
        {0, 45, "m1"}, {0, 0, "m0"},   {0, 300, "m0"}, {0, 360, "m0"}, {0, 90, "m1"},
        {0, 91, "m2"}, {0, 270, "m3"}, {0, -45, "m0"}, {90, 0, "m1"},  {90, 200, "m0"},
    };
    for (const Case& c : cases) {
        // The offset lives on the scene's host, so every player in this loop reads the value set
        // for its own case.
        scene.host.selectorAngleOffset = c.offset;
        MMotionPlayer player(&scene.host, "s");
        player.SetAngle(c.angle);
        player.Play("sel", 0);
        EXPECT_TRUE(player.IsSelector());
        EXPECT_EQ(player.CurrentClip().Position(), scene.Clip("s", c.motion).Position())
            << "offset " << c.offset << " angle " << c.angle;
        EXPECT_EQ(player.GetMotion(), "sel");
        // While a selector plays, the root node's angle stays 0. TurningASelector shows the angle
        // moving to the root once a plain clip plays.
        EXPECT_EQ(player.Nodes()[0].script.angle, 0.0f);
    }
    scene.host.selectorAngleOffset = 0;
}

TEST(MotionPlayTest, TurningASelector)
{
    MotionPlayerScene scene(SelectorDocument());
    MMotionPlayer player(&scene.host, "s");
    player.SetAngle(45);
    player.Play("sel", 0);
    // Time 4 shows whether a later sector switch keeps the time.
    player.SetTickCount(4);
    const uint32_t generation = Generation(player);

    // Within the sector nothing restarts.
    player.SetAngle(80);
    EXPECT_EQ(player.SelectorAngle(), 80.0f);
    EXPECT_EQ(Generation(player), generation);
    EXPECT_EQ(player.Time(), 4.0f);
    // 370 wraps to 10, which is still slot 1 (above 0 up to 90), so no new set-up happens.
    player.SetAngle(370);
    EXPECT_EQ(player.SelectorAngle(), 10.0f);
    EXPECT_EQ(player.SelectedSlot(), 1);
    EXPECT_EQ(Generation(player), generation);
    // Another sector switches the clip and keeps the time (CHAIN).
    player.SetAngle(200);
    EXPECT_EQ(player.SelectedSlot(), 3);
    EXPECT_EQ(Generation(player), generation + 1);
    EXPECT_EQ(player.CurrentClip().Position(), scene.Clip("s", "m3").Position());
    EXPECT_EQ(player.Time(), 4.0f);
    EXPECT_TRUE(player.IsStartPending());
    // NaN and infinity both reset the selector angle to 0.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        player.SetAngle(bad);
        EXPECT_EQ(player.SelectorAngle(), 0.0f);
    }
    // Even a huge finite angle is wrapped into [0, 360).
    player.SetAngle(1e30f);
    EXPECT_GE(player.SelectorAngle(), 0.0f);
    EXPECT_LT(player.SelectorAngle(), 360.0f);

    // Back to a plain clip: the selector angle returns to the root.
    player.SetAngle(100);
    player.Play("plain", 0);
    EXPECT_FALSE(player.IsSelector());
    // Playing a plain clip moves the selector angle 100 to the root and clears the selector's own
    // angle.
    EXPECT_EQ(player.Nodes()[0].script.angle, 100.0f);
    EXPECT_EQ(player.SelectorAngle(), 0.0f);
    // A plain clip stores the angle as given.
    player.SetAngle(370);
    EXPECT_EQ(player.Nodes()[0].script.angle, 370.0f);
}

TEST(MotionPlayTest, SelectorsWithoutASlotPlayNothing)
{
    MotionPlayerScene scene(SelectorDocument());
    // "empty" has no sector to pick. "short" has no motion for slot 2, where angle 100 falls
    // (first entry not below 100 is 180). So both stop with no clip.
    for (const char* motion : {"empty", "short"}) {
        MMotionPlayer player(&scene.host, "s");
        player.SetAngle(100);
        player.Play(motion, 0);
        EXPECT_FALSE(player.IsPlaying()) << motion;
        EXPECT_TRUE(player.CurrentClip().IsNull()) << motion;
    }
    // The short list still plays slot 0.
    MMotionPlayer player(&scene.host, "s");
    // With no SetAngle call the angle is 0, which picks slot 0.
    player.Play("short", 0);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.CurrentClip().Position(), scene.Clip("s", "m0").Position());
}

TEST(MotionPlayTest, MovingTheTimeFromOutside)
{
    MotionPlayerScene scene(FlagsDocument());
    MMotionPlayer player(&scene.host, "c");
    player.Play("a", 0);
    struct Case {
        float set;
        float time;
        float target;
    };
    // A negative time clamps to 0. A time past the end stays as set, while the target stops at
    // lastTime 10. Every move holds the player and leaves its start pending.
    for (const Case& c : {Case{-3, 0, 0}, Case{4, 4, 4}, Case{25, 25, 10}}) {
        player.SetTickCount(c.set);
        EXPECT_EQ(player.Time(), c.time) << c.set;
        EXPECT_EQ(player.TargetTime(), c.target) << c.set;
        EXPECT_TRUE(player.IsHolding());
        EXPECT_TRUE(player.IsStartPending());
    }
    // Tag lookups match the label exactly, case included, and skip the type 2 tag.
    EXPECT_EQ(player.FindTagTime("mid"), 6.0f);
    EXPECT_EQ(player.FindTagTime("skipped"), -1.0f);
    EXPECT_EQ(player.FindTagTime("Mid"), -1.0f);
    player.SetTickCountByLabel("late");
    EXPECT_EQ(player.Time(), 8.0f);
    // An unknown label leaves the time where it was.
    player.SetTickCountByLabel("nothing");
    EXPECT_EQ(player.Time(), 8.0f);

    // The next sync at or after the target time, else lastTime.
    player.SetTickCount(2);
    player.SkipToSync();
    EXPECT_EQ(player.Time(), 6.0f);
    EXPECT_EQ(player.TargetTime(), 6.0f);
    // No sync tag lies at or after 7 ("late" at 8 has sync false), so the time goes to lastTime
    // 10.
    player.SetTickCount(7);
    player.SkipToSync();
    EXPECT_EQ(player.Time(), 10.0f);

    // On the looping clip, SkipToSync leaves the time at 2.
    MMotionPlayer looping(&scene.host, "c");
    looping.Play("loop", 0);
    looping.SetTickCount(2);
    looping.SkipToSync();
    EXPECT_EQ(looping.Time(), 2.0f);
    // Before any Play there is no clip, so FindTagTime gives -1.
    MMotionPlayer none(&scene.host, "c");
    EXPECT_EQ(none.FindTagTime("mid"), -1.0f);
    none.Play("nosync", 0);
    // The only tag of "nosync" is not a sync, so the time runs to the clip's end, 10 here.
    none.SkipToSync();
    EXPECT_EQ(none.Time(), 10.0f);
}

TEST(MotionPlayTest, AllPlayingLooksIntoNestedPlayers)
{
    MotionPlayerScene scene(FlagsDocument());
    MMotionPlayer player(&scene.host, "c");
    player.Play("nests", 0);
    MMotionPlayer* nested = player.Nodes()[1].NestedPlayer();
    ASSERT_NE(nested, nullptr);
    // A new chara stops the outer player, but node 1 and its nested player can still be reached.
    // GetAllPlaying stays false until some player below plays.
    player.SetChara("d", 0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.GetAllPlaying());
    nested->SetChara("c", 0);
    // A nested player that is playing is enough to make GetAllPlaying true on the stopped outer
    // player.
    nested->Play("a", 0);
    EXPECT_TRUE(player.GetAllPlaying());
}

TEST(MotionPlayTest, SelectorKeysAreRequired)
{
    for (const char* key : {"division", "motionList"}) {
        MotionJsonKeys keys = {{"type", "1"}, {"division", "[0]"}, {"motionList", "[\"m\"]"}};
        keys.erase(key);
        // Builds the clip by hand from the remaining keys, putting ", " before every key after the
        // first.
        std::string clip = "{";
        for (const auto& [k, v] : keys)
            clip += (clip.size() > 1 ? ", \"" : "\"") + k + "\": " + v;
        MotionPlayerScene scene(MotionDocumentJson({{"s", {{"sel", clip + "}"}}}}));
        MMotionPlayer player(&scene.host, "s");
        // Each missing selector key ends in the document's fatal report, which names that key.
        EXPECT_EQ(FatalMessageOf([&] { player.Play("sel", 0); }),
                  std::string("psb: undefined object key '") + key + "' is referenced.");
    }
}

} // namespace

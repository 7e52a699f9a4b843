// The selector and loop controls on the recording fake motion player.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "character_animation/KPFakeKinraPlayer.h"
#include "tests/kinra/KinraTestSupport.h"

namespace {
// Transition variables a, b, c and a selector "sel" over them (off 0, on 1).
const char* kTransitions = R"([{"enabled": true, "label": "a"}, {"enabled": true, "label": "b"},
                               {"enabled": true, "label": "c"}, {"enabled": true, "label": "free"}])";
// Options 0 to 2 drive transitions a, b and c. "none" names no transition, so its control is null.
// "free" in the transitions belongs to no option.
const char* kSelector = R"([{"enabled": true, "label": "sel", "optionList": [
                              {"offValue": 0, "onValue": 1, "label": "a"},
                              {"offValue": 0, "onValue": 1, "label": "b"},
                              {"offValue": 0, "onValue": 1, "label": "c"},
                              {"offValue": 0, "onValue": 1, "label": "none"}]}])";
} // namespace

// Selecting 1 over 20 frames moves the outgoing and incoming options together. After 10 frames a
// has fallen to 0.5 and b has risen to 0.5, while sel shows 1 at once. Going back from there, each
// option has 0.5 left at 1/20 per frame, so a is at 0.75 after 5 frames and at 1 after 10.
TEST(KinraSelector, SwingsShareTheirTime)
{
    auto document =
        KinraDocument(KinraDocumentJson({{"transitionControl", kTransitions}, {"selectorControl", kSelector}}));
    KPFakeKinraPlayer player(document.get());
    auto& fake = player.Fake();
    ASSERT_EQ(player.m_selectors.size(), 1u);
    EXPECT_EQ(player.m_selectors[0].control->options[3].control, nullptr) << "an option naming no transition";
    player.Step(1);
    EXPECT_EQ(fake.LastWritten("a"), 1) << "option 0 starts on";
    EXPECT_EQ(fake.LastWritten("b"), 0);
    EXPECT_EQ(fake.LastWritten("sel"), 0);

    player.SetVariable("sel", 1, 20, 0);
    for (int i = 0; i < 10; ++i)
        player.Step(1);
    EXPECT_NEAR(fake.LastWritten("a"), 0.5f, 1e-4);
    EXPECT_NEAR(fake.LastWritten("b"), 0.5f, 1e-4);
    EXPECT_EQ(fake.LastWritten("sel"), 1);
    // Back to 0 from half way: each option has half a swing to go, so 10 frames.
    player.SetVariable("sel", 0, 20, 0);
    for (int i = 0; i < 5; ++i)
        player.Step(1);
    EXPECT_NEAR(fake.LastWritten("a"), 0.75f, 1e-4);
    for (int i = 0; i < 5; ++i)
        player.Step(1);
    EXPECT_NEAR(fake.LastWritten("a"), 1, 1e-4);
    EXPECT_NEAR(fake.LastWritten("b"), 0, 1e-4);

    // Time 0 switches at once; 2.9 selects option 2.
    player.SetVariable("sel", 2.9f, 0, 0);
    player.Step(1);
    EXPECT_EQ(fake.LastWritten("sel"), 2);
    EXPECT_EQ(fake.LastWritten("a"), 0);
    EXPECT_EQ(fake.LastWritten("c"), 1);
    // A time that is no number reads as 0.
    player.SetVariable("sel", 1, NAN, 0);
    player.Step(1);
    EXPECT_EQ(fake.LastWritten("b"), 1);

    // Taken-over variables ignore the script; the others still listen.
    player.SetVariable("b", 0, 0, 0);
    player.SetVariable("free", 3, 0, 0);
    player.Step(1);
    EXPECT_EQ(fake.LastWritten("b"), 1);
    EXPECT_EQ(fake.LastWritten("free"), 3);

    // An index beyond the int range saturates and matches no option: all off.
    player.SetVariable("sel", 1e20f, 0, 0);
    player.Step(1);
    EXPECT_EQ(player.m_selectors[0].control->selected, INT_MAX);
    EXPECT_EQ(fake.LastWritten("b"), 0);
    EXPECT_FALSE(player.IsAnimating());
}

TEST(KinraSelector, QueueAndSkip)
{
    auto document =
        KinraDocument(KinraDocumentJson({{"transitionControl", kTransitions}, {"selectorControl", kSelector}}));
    KPFakeKinraPlayer player(document.get());
    auto& fake = player.Fake();
    // With queuing on, the second selection waits for the first to finish. sel shows 1 for nine
    // steps and 2 at the tenth.
    player.m_queuing = true;
    player.SetVariable("sel", 1, 10, 0);
    player.SetVariable("sel", 2, 10, 0);
    player.m_queuing = false;
    for (int i = 1; i <= 10; ++i) {
        player.Step(1);
        EXPECT_EQ(fake.LastWritten("sel"), i < 10 ? 1 : 2) << "after step " << i;
    }
    // The second selection starts before the options step: b, at 0.9, turns back in that step.
    EXPECT_NEAR(fake.LastWritten("b"), 0.8f, 1e-4);
    EXPECT_NEAR(fake.LastWritten("c"), 0.1f, 1e-4);
    // One step of 5 moves c on by 0.5 at 1/10 per frame, from 0.1 to 0.6.
    player.Step(5);
    EXPECT_NEAR(fake.LastWritten("c"), 0.6f, 1e-4);

    // Skip with queued selections lands on the newest at once.
    player.m_queuing = true;
    player.SetVariable("sel", 0, 10, 0);
    player.SetVariable("sel", 1, 10, 0);
    player.m_queuing = false;
    // Skip jumps to the newest queued selection, 1. The next step writes b at 1 and c at 0.
    player.Skip();
    player.Step(1);
    EXPECT_EQ(fake.LastWritten("sel"), 1);
    EXPECT_EQ(fake.LastWritten("b"), 1);
    EXPECT_EQ(fake.LastWritten("c"), 0);
    // Skip while pacing lands the running selection's options.
    player.SetVariable("sel", 0, 10, 0);
    player.Step(2);
    player.Skip();
    player.Step(1);
    EXPECT_EQ(fake.LastWritten("a"), 1);
    EXPECT_EQ(fake.LastWritten("b"), 0);
    EXPECT_FALSE(player.IsAnimating());
}

TEST(KinraSelector, EqualOffAndOnTakeTheGivenTime)
{
    // On and off are both 1 here, and Select is given 10 frames. After 5 of them the value is half
    // way from 1 to 0.
    kinra::KPTransitionControl option(1);
    kinra::KPSelectorControl selector({{&option, 1, 1}});
    float value = 0;
    // A step of 0 writes the option's starting value, 1.
    option.Step(&value, 0);
    EXPECT_EQ(value, 1);
    const float zero = 0;
    option.SetTarget(&zero, false, 0, 1);
    selector.Select(0, 10, 1);
    option.Step(&value, 5);
    EXPECT_NEAR(value, 0.5f, 1e-4);
}

TEST(KinraSelector, LoadDisabledAndTakeOver)
{
    // The selector list opens with a disabled item "off". kSelector + 1 skips kSelector's opening
    // "[", so the enabled selector follows in the same array.
    auto document = KinraDocument(KinraDocumentJson(
        {{"variableList", R"([{"label": "a", "frameList": []}, {"label": "off", "frameList": []},
                             {"label": "keep", "frameList": []}])"},
         {"transitionControl", kTransitions},
         {"selectorControl", std::string("[{\"enabled\": false, \"label\": \"off\"}, ") + (kSelector + 1)}}));
    KPFakeKinraPlayer player(document.get());
    // "a" is dropped because the selector takes transition a, and "off" because it is the disabled
    // item's label, which leaves only "keep".
    ASSERT_EQ(player.m_variableList.size(), 1u) << "the disabled item's label and the taken options are dropped";
    EXPECT_EQ(player.m_variableList[0].label, "keep");
    ASSERT_EQ(player.m_selectors.size(), 1u);
    EXPECT_EQ(player.m_owners.at("sel").kind, MKinraPlayer::kOwnerSelector);
    EXPECT_EQ(player.m_owners.at("sel").index, 0u);
    // Transition 0 (a) belongs to the selector and cannot be set. Transition 3 ("free") can.
    EXPECT_FALSE(player.m_transitions[0].settable);
    EXPECT_TRUE(player.m_transitions[3].settable);
}

TEST(KinraLoop, Cycle)
{
    // Two 30-frame segments, 0 to 1 and then 1 to 0, so a full cycle is 60 frames.
    const char* kLoop = R"([{"enabled": true, "transitionList": [[0, 1, 30], [1, 0, 30]], "var_loop": "breath"}])";
    auto document = KinraDocument(KinraDocumentJson({{"loopControl", kLoop}}));
    KPFakeKinraPlayer player(document.get());
    ASSERT_EQ(player.m_loops.size(), 1u);
    EXPECT_EQ(player.m_owners.at("breath").kind, MKinraPlayer::kOwnerLoop);
    const struct {
        int step;
        float value;
    } kPoints[] = {{15, 0.5f}, {29, 29.0f / 30}, {30, 1}, {45, 0.5f}, {60, 0}, {75, 0.5f}};
    int stepped = 0;
    for (const auto& point : kPoints) {
        while (stepped < point.step) {
            player.Step(1);
            ++stepped;
        }
        EXPECT_NEAR(player.Fake().LastWritten("breath"), point.value, 1e-4) << "after step " << point.step;
    }
    // The loop owns "breath", so the 9 is ignored. Step 76 is 16 frames into the rising segment,
    // 16/30.
    player.SetVariable("breath", 9, 0, 0);
    player.Step(1);
    EXPECT_NEAR(player.Fake().LastWritten("breath"), 16.0f / 30, 1e-4) << "the script cannot set a loop";

    // One step of 75 passes both segments and lands 15 frames into the first again, rising.
    kinra::KPLoopControl loop({{0, 1, 30}, {1, 0, 30}});
    // 75 = 60 + 15: a whole cycle, then 15 frames into segment 0.
    EXPECT_NEAR(loop.Step(75), 0.5f, 1e-4);
    EXPECT_EQ(loop.index, 0u);
    EXPECT_GT(loop.Step(1), 0.5f);
    // A huge step is reduced by whole cycles first.
    EXPECT_TRUE(std::isfinite(loop.Step(1e12f)));
    EXPECT_LT(loop.time, 30);
}

TEST(KinraLoop, UnplayableListsSkipped)
{
    // The cases are an empty list, a segment with time 0, one with negative time, and a segment of
    // only two numbers.
    const struct {
        const char* name;
        const char* list;
    } kCases[] = {
        {"empty", "[]"},
        {"time 0", "[[0, 1, 30], [1, 0, 0]]"},
        {"negative time", "[[0, 1, -5]]"},
        {"a step of two numbers", "[[0, 1]]"},
    };
    for (const auto& c : kCases) {
        const std::string loops =
            std::string(R"([{"enabled": true, "transitionList": )") + c.list +
            R"(, "var_loop": "bad"}, {"enabled": true, "transitionList": [[2, 2, 1]], "var_loop": "ok"}])";
        auto document = KinraDocument(KinraDocumentJson({{"loopControl", loops}}));
        KPFakeKinraPlayer player(document.get());
        // The bad loop is dropped and never owns its variable, so "ok" becomes loop 0. Its segment
        // from 2 to 2 writes 2.
        ASSERT_EQ(player.m_loops.size(), 1u) << c.name;
        EXPECT_EQ(player.m_loops[0].label, "ok") << c.name;
        EXPECT_EQ(player.m_owners.count("bad"), 0u) << c.name;
        EXPECT_EQ(player.m_owners.at("ok").index, 0u) << c.name;
        player.Step(1);
        EXPECT_EQ(player.Fake().LastWritten("ok"), 2) << c.name;
    }
}

TEST(KinraSelector, StateCopyPacesTheSameSelections)
{
    auto document =
        KinraDocument(KinraDocumentJson({{"transitionControl", kTransitions}, {"selectorControl", kSelector}}));
    KPFakeKinraPlayer source(document.get());
    KPFakeKinraPlayer copy(document.get());
    // The source queues two selections and is 4 frames into the first when the copy takes its
    // state.
    source.m_queuing = true;
    source.SetVariable("sel", 1, 10, 0);
    source.SetVariable("sel", 2, 10, 0);
    source.Step(4);
    copy.AssignState(source);
    // The copy takes the pacing state, but its options still point at its own transitions.
    EXPECT_EQ(copy.m_selectors[0].control->options[0].control, copy.m_transitions[0].control.get())
        << "the options stay the copy's";
    // Stepped side by side for 20 frames, the copy writes exactly what the source writes for sel
    // and each option.
    for (int i = 0; i < 20; ++i) {
        source.Step(1);
        copy.Step(1);
        for (const char* name : {"sel", "a", "b", "c"})
            ASSERT_EQ(copy.Fake().LastWritten(name), source.Fake().LastWritten(name)) << name << " step " << i;
    }
}

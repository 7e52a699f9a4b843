// The eased value and the rotation of the character runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "character_animation/KPRotateControl.h"
#include "character_animation/KPTransitionControl.h"

using kinra::EasingToPower;
using kinra::KPRotateControl;
using kinra::KPTransitionControl;
using kinra::KPTransitionState;

namespace {
// Steps a one-value control and returns the value it writes.
float StepOne(KPTransitionControl& control, float dt)
{
    float out = 0.0f;
    control.Step(&out, dt);
    return out;
}
} // namespace

// The cases fit a rule: easing e ≥ 0 gives power e + 1, a negative e gives 1 / (1 − e), and a
// non-finite easing gives 1.
TEST(KinraTransition, EasingRuleGivesPowers)
{
    const struct {
        float easing, power;
    } kCases[] = {{0, 1},
                  {1, 2},
                  {-1, 0.5f},
                  {3, 4},
                  {-3, 0.25f},
                  {std::numeric_limits<float>::quiet_NaN(), 1},
                  {std::numeric_limits<float>::infinity(), 1}};
    for (const auto& c : kCases)
        EXPECT_FLOAT_EQ(EasingToPower(c.easing), c.power) << c.easing;
}

// The values fit 10 · p^power, with p the share of the 10 frames passed. With ease-in power 2,
// step 5 gives 10 · 0.25 = 2.5. With ease-out power 0.5, it gives 10 · √0.5 ≈ 7.071.
TEST(KinraTransition, EasedCurveAfterEachStep)
{
    const struct {
        const char* name;
        float easing;
        int steps;
        float expected;
    } kCases[] = {
        {"ease-in step 1", 1, 1, 0.1f},         {"ease-in step 5", 1, 5, 2.5f},
        {"ease-in step 9", 1, 9, 8.100002f},    {"ease-in lands exactly", 1, 10, 10.0f},
        {"ease-out step 5", -1, 5, 7.0710678f}, {"linear step 3", 0, 3, 3.0f},
    };
    for (const auto& c : kCases) {
        KPTransitionControl control(1);
        const float ten = 10.0f;
        control.SetTarget(&ten, false, 10.0f, EasingToPower(c.easing));
        float value = 0.0f;
        for (int i = 0; i < c.steps; ++i)
            value = StepOne(control, 1.0f);
        EXPECT_NEAR(value, c.expected, 1e-4) << c.name;
        // Only the final step is checked for an exact landing and for a move that has stopped.
        if (c.steps == 10) {
            EXPECT_EQ(value, 10.0f) << c.name;
            EXPECT_FALSE(control.IsMoving()) << c.name;
        }
    }
}

TEST(KinraTransition, StartsOnAZeroStepAndLandsWithinATenThousandth)
{
    KPTransitionControl control(2);
    const float start[2] = {3, 4};
    control.SetTarget(start, false, 0, 1);
    EXPECT_EQ(control.Current(0), 3.0f) << "time 0 applies at once";
    const float target[2] = {13, 24};
    // One frame over a time of 1 / 0.99995 frames reaches progress 0.99995.
    control.SetTarget(target, false, 1.0f / 0.99995f, 1);
    float out[2];
    // A zero step writes the start values unchanged, yet the control already reports running.
    control.Step(out, 0);
    EXPECT_TRUE(control.IsRunning());
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 4.0f);
    control.Step(out, 1.0f);
    EXPECT_EQ(out[0], 13.0f) << "progress 0.99995 counts as arrived";
    EXPECT_EQ(out[1], 24.0f);
}

TEST(KinraTransition, QueueHandsOverWithinOneStep)
{
    KPTransitionControl control(1);
    const float a = 10, b = 20;
    // true queues the target behind the running move. Linear over 10 frames to 10 moves 1 per
    // frame, so two steps of 4 give 4 and 8.
    control.SetTarget(&a, true, 10, 1);
    control.SetTarget(&b, true, 10, 1);
    EXPECT_FLOAT_EQ(StepOne(control, 4), 4);
    EXPECT_FLOAT_EQ(StepOne(control, 4), 8);
    // The first finishes at the third step and the second starts there, already advanced by 4.
    EXPECT_FLOAT_EQ(StepOne(control, 4), 14);
    // The second move has covered 4 of its 10 frames.
    EXPECT_FLOAT_EQ(control.Progress(), 0.4f);
}

TEST(KinraTransition, SameTargetNeverSlowsDownAndShorterTimeRestarts)
{
    KPTransitionControl control(1);
    const float five = 5;
    control.SetTarget(&five, false, 40, 1);
    StepOne(control, 20); // 20 frames left, value 2.5
    control.SetTarget(&five, false, 30, 1);
    EXPECT_FLOAT_EQ(StepOne(control, 10), 3.75f) << "the longer request is ignored";
    control.SetTarget(&five, false, 5, 1);
    // The new 5-frame move starts from 3.75, the value already reached.
    EXPECT_FLOAT_EQ(StepOne(control, 0), 3.75f) << "restarts from where it stands";
    // Half of the 5 frames covers half of the remaining 1.25: 3.75 + 0.625 = 4.375.
    EXPECT_FLOAT_EQ(StepOne(control, 2.5f), 4.375f);
    EXPECT_FLOAT_EQ(StepOne(control, 2.5f), 5.0f);
}

TEST(KinraTransition, ImmediateTargetDropsQueueAndSkipLandsOnNewest)
{
    KPTransitionControl control(1);
    const float a = 10, b = 20, c = -7;
    control.SetTarget(&a, true, 10, 1);
    control.SetTarget(&b, true, 10, 1);
    // With two queued moves, Skip lands on the later target of 20.
    control.Skip();
    EXPECT_EQ(StepOne(control, 0), 20.0f);
    control.SetTarget(&a, true, 10, 1);
    control.SetTarget(&b, true, 10, 1);
    // false drops the queued targets, and a time of -1 sets -7 at once.
    control.SetTarget(&c, false, -1, 1);
    EXPECT_EQ(control.Current(0), -7.0f);
    EXPECT_FALSE(control.IsMoving());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    control.SetTarget(&a, false, nan, 1);
    EXPECT_EQ(StepOne(control, 1), 10.0f) << "a time that is not a number lands at once";
}

TEST(KinraTransition, StateCopyCarriesTheQueue)
{
    KPTransitionControl source(2);
    const float a[2] = {10, 10}, b[2] = {0, 5};
    source.SetTarget(a, true, 10, 1);
    source.SetTarget(b, true, 10, 1);
    float out[2];
    // After 3 frames of the first move, the record holds that move and the queued one.
    source.Step(out, 3);
    KPTransitionState record;
    source.GetState(&record);
    KPTransitionControl copy(2);
    copy.SetState(record);
    float copied[2];
    // Four steps of 3 take both controls across the hand-over at frame 10, so they must agree
    // frame by frame.
    for (int i = 0; i < 4; ++i) {
        source.Step(out, 3);
        copy.Step(copied, 3);
        EXPECT_EQ(out[0], copied[0]);
        EXPECT_EQ(out[1], copied[1]);
    }
    // A shorter record leaves the missing values as they stand.
    KPTransitionControl wide(4);
    const float four[4] = {1, 2, 3, 4};
    wide.SetTarget(four, false, 0, 1);
    // The record holds two values, so only indices 0 and 1 change and index 2 keeps 3.
    wide.SetState(record);
    EXPECT_EQ(wide.Current(2), 3.0f);
    EXPECT_EQ(wide.Current(0), record.current[0]);
}

TEST(KinraRotate, TurnsTheShortWayAndStaysInRange)
{
    KPRotateControl rotation;
    // Time 0 sets 6.1 at once. Going forward through 2π to 0.2 is about 0.3832, far shorter than
    // going back by 5.9.
    rotation.SetTarget(6.1f, 0, 1, false);
    rotation.SetTarget(0.2f, 10, 1, false);
    const struct {
        int step;
        float angle;
    } kExpected[] = {{1, 6.1383185f}, {5, 0.0084071f}, {10, 0.2f}};
    // Each of the 10 frames adds about 0.03832. Step 5 reaches about 6.2916, which wraps past 2π
    // to 0.0084.
    int step = 0;
    for (const auto& e : kExpected) {
        float angle = 0;
        while (step < e.step) {
            angle = rotation.Step(1);
            ++step;
            EXPECT_GE(angle, 0.0f);
            EXPECT_LT(angle, kinra::kTwoPi);
        }
        EXPECT_NEAR(angle, e.angle, 1e-4) << "step " << e.step;
    }
    rotation.SetTarget(-kinra::kPi / 2, 0, 1, false);
    // A target of -π/2 is stored in range as 3π/2.
    EXPECT_NEAR(rotation.Angle(), 3 * kinra::kPi / 2, 1e-6);
    rotation.SetTarget(std::numeric_limits<float>::infinity(), 0, 1, false);
    EXPECT_NEAR(rotation.Angle(), 3 * kinra::kPi / 2, 1e-6) << "non-finite angles are ignored";
    // 1e30 is finite, so it is taken and brought into [0, 2π).
    rotation.SetTarget(1e30f, 0, 1, false);
    EXPECT_GE(rotation.Angle(), 0.0f);
    EXPECT_LT(rotation.Angle(), kinra::kTwoPi);
}

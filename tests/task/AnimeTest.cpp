/*
 * Tests MAnime's integer easing formula, the step sequence its Update hands to Apply across loops
 * and hold, and the value, point, vector and colour animations built on it. Ease maps a step of a
 * resolution to an eased step, and the cases give the expected result for each easing code.
 * StepRecorder overrides Apply so each Update's step can be read back; the tests reset it to -1
 * before an update, so -1 afterwards means nothing was applied. The later tests drive Update until
 * IsActive turns false or for a listed number of updates.
 */
#include <gtest/gtest.h>

#include <memory>

#include "src/core/task/MAnime.h"
#include "src/core/task/MLooper.h"

namespace {

// The last step is resolution - 1, so 161 puts step 80 at exactly half: quadratic in gives 0.5² ×
// 160 = 40, cubic 0.5³ × 160 = 20, quadratic out (1 - 0.5²) × 160 = 120.
TEST(AnimeEase, FormulasForEveryKindOfCode)
{
    struct Case {
        const char* what;
        uint32_t step;
        uint32_t resolution;
        int32_t easing;
        uint32_t expected;
    };
    const Case kCases[] = {
        {"linear", 80, 161, 0, 80},
        {"quadratic in", 80, 161, 1, 40},
        {"cubic in", 80, 161, 2, 20},
        {"in reaches the end", 160, 161, 10, 160},
        {"quadratic out", 80, 161, -1, 120},
        {"out starts at 0", 0, 161, -3, 0},
        {"in-out, first half eases in", 40, 160, 11, 20},
        {"in-out, second half starts at the middle", 80, 160, 11, 80},
        {"in-out, last step", 159, 160, 11, 159},
        {"out-in, first half eases out", 40, 160, -11, 60},
        {"out-in, second half eases in", 120, 160, -11, 100},
        // Resolutions above 65,536 (animations longer than 4,096 frames) once wrapped the
        // 32-bit products: the last step came out wrong and values jumped back.
        {"long quadratic in, last step", 79999, 80000, 1, 79999},
        {"long quadratic in, middle", 40000, 80000, 1, 20000},
        {"long quadratic out, second step", 1, 80000, -1, 2},
        {"long in-out, just past the middle", 100001, 200000, 12, 100003},
        // Resolutions too small for the code ease linearly instead of dividing by zero.
        {"resolution 1, ease in", 0, 1, 5, 0},
        {"resolution 1, in-out", 0, 1, 11, 0},
        {"resolution 2, in-out, last step", 1, 2, 11, 1},
        {"resolution 2, out-in, first step", 0, 2, -12, 0},
        {"resolution 3, in-out, last step", 2, 3, 11, 2},
    };
    for (const auto& c : kCases) {
        // Names the failing case in the test output, since all cases share one loop.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MAnime::Ease(c.step, c.resolution, c.easing), c.expected);
    }
}

// Records the step Update passes to Apply, so a test can see what each update applied.
class StepRecorder : public MAnime {
public:
    StepRecorder(uint32_t duration, uint32_t resolution, uint32_t loops, int32_t easing, bool hold)
    {
        automaticResolution = false;
        Configure(duration, loops, easing, hold);
        // Assigned after Configure, so the case's resolution is the one in force when Update runs.
        this->resolution = resolution;
    }
    void Apply(int32_t step) override { applied = step; }
    int32_t applied = -1;
};

TEST(AnimeUpdate, StepsLoopsAndHold)
{
    struct Case {
        const char* what;
        uint32_t duration, resolution, loops;
        int32_t easing;
        bool hold;
        std::vector<int32_t> appliedPerUpdate; // -1: nothing applied in that update
        int finishesOnUpdate;                  // 0: still running after the listed updates
    };
    // At resolution 16 per frame, a 4-frame run at 64 applies 15, 31, 47 and 63; with 2 loops,
    // duration 4 and resolution 5, the first loop applies 1, 2, 3 and the second wraps to 0 before
    // ending on 4.
    const Case kCases[] = {
        {"duration 0 applies the end at once", 0, 16, 1, 0, false, {15}, 1},
        {"duration 0 with hold finishes one update later", 0, 16, 1, 0, true, {15, -1}, 2},
        {"one frame at resolution 16 shows step 15", 1, 16, 1, 0, false, {15}, 1},
        {"quadratic over 10 frames", 10, 161, 1, 1, false, {1, 6, 14, 25, 40, 57, 78, 102, 129, 160}, 10},
        {"hold keeps the last value one frame", 4, 64, 1, 0, true, {15, 31, 47, 63, -1}, 5},
        {"two loops wrap to step 0 and run again", 4, 5, 2, 0, false, {1, 2, 3, 0, 1, 2, 3, 4}, 8},
        {"forever never finishes", 2, 32, MAnime::kForever, 0, false, {15, 0, 15, 0, 15, 0}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        StepRecorder anime(c.duration, c.resolution, c.loops, c.easing, c.hold);
        int finishedOn = 0;
        for (size_t i = 0; i < c.appliedPerUpdate.size(); ++i) {
            // Reset before each Update, so -1 afterwards means no step was applied in that update.
            anime.applied = -1;
            anime.Update();
            EXPECT_EQ(anime.applied, c.appliedPerUpdate[i]) << "update " << i + 1;
            if (anime.IsFinished() && !finishedOn)
                finishedOn = static_cast<int>(i + 1);
        }
        EXPECT_EQ(finishedOn, c.finishesOnUpdate);
    }
}

TEST(AnimeUpdate, VariableFrameSkipsStepsAndEndsOnTime)
{
    MLooper looper;
    looper.variableFrame = true;
    // With 3 frames per update, 10 frames at resolution 160 apply 47, 95 and 143 (3, 6 and 9
    // frames × 16 - 1), and the fourth update ends exactly on 159.
    looper.frameStep = 3.0f;
    StepRecorder anime(10, 160, 1, 0, false);
    std::vector<int32_t> applied;
    while (anime.IsActive()) {
        anime.Update();
        applied.push_back(anime.applied);
    }
    EXPECT_EQ(applied, (std::vector<int32_t>{47, 95, 143, 159}));
}

TEST(AnimeKinds, ValuesAlongThePath)
{
    // 2 frames at the automatic 16 per frame give resolution 32, so the first update applies step
    // 15 of 31.
    MValueAnime value(10.0f, 20.0f, 2);
    EXPECT_EQ(value.resolution, 32u); // automatic: 16 per frame
    value.Update();
    EXPECT_FLOAT_EQ(value.current, 10.0f * (1.0f - 15.0f / 31.0f) + 20.0f * (15.0f / 31.0f));
    value.Update();
    EXPECT_EQ(value.current, 20.0f);
    EXPECT_TRUE(value.IsFinished());

    MPointAnime point(0.0f, 100.0f, 50.0f, -100.0f, 0);
    point.Update();
    EXPECT_EQ(point.currentX, 50.0f);
    EXPECT_EQ(point.currentY, -100.0f);

    // With hold true, the animation stays active for one more update after reaching its end.
    MVectorAnime vector(0, 0, 0, 1, 2, 3, 1, 1, 0, true);
    vector.Update();
    EXPECT_EQ(vector.currentZ, 3.0f);
    EXPECT_TRUE(vector.IsActive());
    vector.Update();
    EXPECT_TRUE(vector.IsFinished());

    MColor3fAnime color3(0, 0, 0, 1, 0.5f, 0.25f, 4);
    EXPECT_EQ(color3.currentR, 1.0f); // 1.0 until the first step
    color3.Update();
    // 4 frames give resolution 64, so the first update applies step 15 of 63.
    EXPECT_NEAR(color3.currentG, 0.5f * 15.0f / 63.0f, 1e-6);
}

TEST(AnimeKinds, ColourChannelsRoundHalfAwayFromZero)
{
    struct Case {
        uint32_t from, to;
        uint32_t resolution;
        int32_t step;
        uint32_t expected;
    };
    // At resolution 3, step 1 is halfway: 0xFF / 2 = 127.5 rounds to 0x80, and 0x80 / 2 = 64 stays
    // 0x40.
    const Case kCases[] = {
        {0x00000000, 0xFF808080, 3, 1, 0x80404040}, // 127.5 -> 128, 64 -> 64
        {0xFF808080, 0x00000000, 3, 1, 0x80404040}, {0x10203040, 0x10203040, 5, 2, 0x10203040},
        {0x00000000, 0xFFFFFFFF, 3, 2, 0xFFFFFFFF}, // last step: exactly the target
        {0xFFFFFFFF, 0x00000000, 3, 0, 0xFFFFFFFF},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expected);
        MColorAnime anime(c.from, c.to, 10, 1, 0, false, c.resolution);
        // Set again after construction, so Interpolate measures the step against the case's
        // resolution.
        anime.resolution = c.resolution;
        anime.Interpolate(c.step);
        EXPECT_EQ(anime.current, c.expected);
    }
}

TEST(AnimeKinds, LongAnimationNeverJumpsBack)
{
    for (int32_t easing : {1, -1, 2, 11, -12}) {
        SCOPED_TRACE(easing);
        // 6000 frames put the resolution well above 65,536; every update must not decrease the
        // value, and the run must take exactly 6000 updates and end at 1000.
        MValueAnime anime(0.0f, 1000.0f, 6000, 1, easing);
        float previous = -1.0f;
        int updates = 0;
        while (anime.IsActive()) {
            anime.Update();
            ASSERT_GE(anime.current, previous) << "update " << updates;
            previous = anime.current;
            ++updates;
        }
        EXPECT_EQ(updates, 6000);
        EXPECT_EQ(anime.current, 1000.0f);
    }
}

} // namespace

// The movie clock alone: the sound heard and the steady time while the input runs dry, added up
// so that it never goes back, over a table of interleaves and dry spells.
#include <gtest/gtest.h>

#include <vector>

#include "src/core/movie/MMovieClock.h"

namespace {

// One look at the clock: the steady clock moved on by `steady` seconds, the mixer took `taken`
// frames meanwhile, and the input is dry (`dry`) as it is looked at.
struct Look {
    double steady;
    uint64_t taken;
    bool dry;
};

// `count` looks of the same kind.
std::vector<Look> Repeat(int count, Look look) { return std::vector<Look>(static_cast<size_t>(count), look); }

std::vector<Look> Join(std::initializer_list<std::vector<Look>> parts)
{
    std::vector<Look> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(MovieClock, AddsTheSoundHeardAndTheDrySpellsAndNeverGoesBack)
{
    // 1000 frames a second; looks 10 ms apart, as the decode thread's are.
    constexpr uint32_t kRate = 1000;
    const Look sound{0.01, 10, false}; // the mixer takes 10 ms of sound in 10 ms
    const Look dry{0.01, 0, true};     // nothing to take
    const Look held{0.01, 0, false};   // sound waits in the input, the mixer takes none
    const Look last{0.01, 10, true};   // the mixer takes the input's last frames: it is dry
    struct Case {
        const char* name;
        uint32_t rate;
        std::vector<Look> looks;
        double end; // the clock at the last look
    };
    const Case cases[] = {
        {"no sound input: the steady clock", 0, Repeat(250, dry), 2.5},
        {"no sound input, the input said to hold sound", 0, Repeat(250, held), 2.5},
        {"sound throughout", kRate, Repeat(300, sound), 3.0},
        {"the sound comes 0.2 s after the start", kRate, Join({Repeat(20, dry), Repeat(100, sound)}), 1.2},
        // The fault mended: the sound ran dry behind its pictures for 0.5 s, then came again;
        // the clock went back to the sound heard (1 s) and lost the dry spell.
        {"a dry spell of 0.5 s mid-movie", kRate,
         Join({Repeat(99, sound), {last}, Repeat(50, dry), Repeat(100, sound)}), 2.5},
        {"dry spells again and again", kRate,
         Join({Repeat(9, sound), {last}, Repeat(5, dry), Repeat(9, sound), {last}, Repeat(5, dry), Repeat(10, sound)}),
         0.4},
        {"the sound ends before the pictures", kRate, Join({Repeat(99, sound), {last}, Repeat(100, dry)}), 2.0},
        {"sound held in the input is not heard yet", kRate, Join({Repeat(50, sound), Repeat(30, held)}), 0.5},
        // The mixer takes 40 ms at a time every fourth look: the clock goes in steps of 40 ms, and
        // sound held meanwhile adds nothing.
        {"sound taken in larger blocks", kRate,
         Join({{sound}, Repeat(3, held), {{0.01, 40, false}}, Repeat(3, held), {{0.01, 40, false}}}), 0.09},
        // The input ran dry while the mixer took its last frames: that look counts the sound,
        // the next ones the steady time.
        {"the last frames taken as the input runs dry", kRate, Join({Repeat(10, sound), {last}, Repeat(10, dry)}),
         0.21},
        // The steady clock stepped back (a clock set by hand): the movie's clock stands still.
        {"the steady clock steps back", 0, {{1.0, 0, true}, {-0.5, 0, true}, {0.25, 0, true}}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MMovieClock clock;
        double steady = 100.0;
        uint64_t heard = 0;
        clock.Start(steady, c.rate);
        EXPECT_EQ(clock.Now(), 0.0);
        double last = 0.0;
        for (const Look& look : c.looks) {
            steady += look.steady;
            heard += look.taken;
            const double time = clock.Advance(steady, heard, look.dry);
            ASSERT_GE(time, last) << "the clock went back";
            last = time;
        }
        EXPECT_NEAR(last, c.end, 1e-9);
        EXPECT_EQ(clock.Now(), last);
    }
}

// Without sound the clock is the steady clock's own difference from the start, not a sum of
// steps, so that a picture due at a time the test sets exactly falls due at it.
TEST(MovieClock, WithoutSoundItIsTheSteadyTimeSinceTheStartExactly)
{
    MMovieClock clock;
    clock.Start(0.1, 0);
    for (int i = 1; i <= 1000; ++i)
        ASSERT_EQ(clock.Advance(0.1 + i * 0.001, 0, true), (0.1 + i * 0.001) - 0.1) << i;
    // Started again: from 0 at the new start.
    clock.Start(5.0, 48000);
    EXPECT_EQ(clock.Advance(5.5, 0, true), 0.5);
    EXPECT_EQ(clock.Advance(5.75, 24000, false), 1.0); // half a second heard
}

} // namespace

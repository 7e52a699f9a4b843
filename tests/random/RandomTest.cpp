/*
 * Checks the random number generators against independent computations. MT19937 is compared with
 * known reference outputs, with BlockTwister (a whole-block twist fed by GenrandState) and with
 * copies of itself. MSeedGenerator is checked for how it mixes entropy into its pool frame by
 * frame, and MT19937 for how it turns that pool into a key. MXorShift128 is checked for its step,
 * its copy behaviour and its float conversion. The seed-generator tests install an MFakeClock with
 * SetClock before building the generator and reset it to null at the end, so the clock outlives
 * every read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "src/core/base/MFakePlatform.h"
#include "src/core/random/MSeedGenerator.h"
#include "src/core/random/MT19937.h"
#include "src/core/random/MXorShift128.h"

namespace {

// The block-twisting form of the generator, written out independently for comparison.
class BlockTwister {
public:
    // index starts at 624 so the first Next regenerates the whole block before reading word 0.
    explicit BlockTwister(const std::vector<uint32_t>& init) : mt(init), index(624) {}
    uint32_t Next()
    {
        if (index >= 624) {
            for (int i = 0; i < 624; ++i) {
                // y joins the top bit of word i with the low 31 bits of the next word; the modulo
                // wraps i + 1 and i + 397 past 623, so late words read entries already rewritten
                // in this pass, the order a word-at-a-time twist must reproduce.
                uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
                mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
            }
            index = 0;
        }
        uint32_t y = mt[index++];
        // Tempering: four shift-and-mask steps on the output word only; the state is not touched.
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }
    std::vector<uint32_t> mt;
    int index;
};

std::vector<uint32_t> GenrandState(uint32_t seed)
{
    std::vector<uint32_t> mt(624);
    mt[0] = seed;
    // Unsigned arithmetic wraps modulo 2^32, so the product needs no masking; each word depends
    // only on the previous one, so any seed, including 0, fills all 624 words.
    for (uint32_t i = 1; i < 624; ++i)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    return mt;
}

TEST(MT19937, ReferenceOutputs)
{
    MT19937 seeded;
    seeded.Seed(5489);
    // 3499211612 is the first output of the reference generator for seed 5489.
    EXPECT_EQ(seeded.Next(), 3499211612u);

    const uint32_t key[4] = {0x123, 0x234, 0x345, 0x456};
    MT19937 keyed;
    keyed.InitByKey4(key);
    std::vector<uint32_t> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(keyed.Next());
    // These are the first five outputs of the reference key-array initialisation for this
    // four-word key.
    EXPECT_EQ(first, (std::vector<uint32_t>{1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u}));

    MT19937 unseeded; // seeds itself with 5489, as the reference
    EXPECT_EQ(unseeded.Next(), 3499211612u);
}

TEST(MT19937, WordByWordTwistMatchesBlockTwistAcrossRounds)
{
    // 0 and 0xFFFFFFFF are the ends of the seed range; 2000 outputs span four 624-word blocks, so
    // the comparison covers later twists too.
    for (uint32_t seed : {0u, 1u, 5489u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        MT19937 generator;
        generator.Seed(seed);
        BlockTwister reference(GenrandState(seed));
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(generator.Next(), reference.Next()) << "output " << i;
    }
}

TEST(MT19937, CopiesContinueIndependently)
{
    MT19937 a;
    a.Seed(42);
    a.Next();
    // b copies a after one output, so both produce the same next word; a then takes an extra step,
    // so a's fourth output is compared with b's third.
    MT19937 b = a;
    const uint32_t fromA = a.Next();
    EXPECT_EQ(b.Next(), fromA);
    a.Next();
    EXPECT_NE(a.Next(), b.Next());
}

TEST(SeedGenerator, MixesOneWordPerFrameRotatingEachSweep)
{
    MFakeClock clock;
    clock.SetMicros(0x12345678ull * 1000 + 0x9ABC);
    SetClock(&clock);
    const uint32_t ms = clock.GetMilliseconds();
    // The fake clock never moves here, so each OnVSync mixes in this same value: the low 16 bits
    // of milliseconds XOR counter.
    const uint16_t noise = static_cast<uint16_t>((ms ^ static_cast<uint32_t>(clock.GetCounter())) & 0xFFFF);
    {
        MSeedGenerator generator;
        // Construction registers the generator as the instance; its destruction at the end of the
        // block clears it, checked after the block.
        EXPECT_EQ(MSeedGenerator::Instance(), &generator);
        // Only word 0 is seeded from the clock; the rest start at zero, which is why word 1247
        // later equals plain noise.
        EXPECT_EQ(generator.GetPool()[0], static_cast<uint16_t>(ms));
        // 1248 frames touch each pool word once, so the index wraps to 0 and the pass count
        // becomes 1.
        for (int frame = 0; frame < 1248; ++frame)
            generator.OnVSync();
        EXPECT_EQ(generator.GetIndex(), 0u);
        EXPECT_EQ(generator.GetPass(), 1u);
        EXPECT_EQ(generator.GetPool()[0], static_cast<uint16_t>(ms) ^ noise);
        EXPECT_EQ(generator.GetPool()[1247], noise);
        generator.OnVSync(); // frame 1,249: word 0 again, rotated right by 1
        const uint16_t rotated = static_cast<uint16_t>((noise >> 1) | (noise << 15));
        EXPECT_EQ(generator.GetPool()[0], static_cast<uint16_t>(ms ^ noise ^ rotated));

        // Generators seeded in the same frame share a sequence; the pool is only read.
        MT19937 a, b;
        // Seeding reads the pool without advancing it, so a and b get the same key; after the next
        // OnVSync, e is keyed from the changed pool and diverges from f, a copy of a.
        a.InitFromSeedPool();
        b.InitFromSeedPool();
        EXPECT_EQ(a.Next(), b.Next());
        generator.OnVSync();
        MT19937 c;
        c.InitFromSeedPool();
        MT19937 d;
        d.InitFromSeedPool();
        EXPECT_EQ(c.Next(), d.Next());
        MT19937 e;
        e.InitFromSeedPool();
        MT19937 f = a;
        EXPECT_NE(e.Next(), f.Next());
    }
    EXPECT_EQ(MSeedGenerator::Instance(), nullptr);
    SetClock(nullptr);
}

TEST(SeedGenerator, PoolKeyIsLittleEndianWordPairs)
{
    MFakeClock clock;
    SetClock(&clock);
    // At clock 0 the millisecond word is 0 and no frame has run, so the whole pool is zero and
    // must match a 624-word zero key.
    MSeedGenerator generator; // pool: all zero (clock at 0)
    MT19937 fromPool;
    fromPool.InitFromSeedPool();
    std::vector<uint32_t> zeros(624, 0);
    MT19937 fromKey;
    fromKey.InitByKey(zeros.data(), zeros.size());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fromPool.Next(), fromKey.Next());

    clock.SetMicros(0x0001'0002ull * 1000); // ms low word 2; counter low word differs
    generator.OnVSync();
    generator.OnVSync();
    const auto& pool = generator.GetPool();
    std::vector<uint32_t> key(624, 0);
    // Only words 0 and 1 changed in the two frames, so key word 0 packs them with word 0 as the
    // low half and word 1 as the high half; the rest stay zero.
    key[0] = uint32_t{pool[0]} | (uint32_t{pool[1]} << 16);
    MT19937 expected;
    expected.InitByKey(key.data(), key.size());
    MT19937 actual;
    actual.InitFromSeedPool();
    EXPECT_EQ(actual.Next(), expected.Next());
    SetClock(nullptr);
}

} // namespace

TEST(XorShift128Test, SequenceFromTheFixedWordsAndTheSeedWord)
{
    // The seed becomes the fourth word w; x, y and z start from fixed constants, as the expected
    // state shows.
    MXorShift128 generator(0);
    // t = x ^ (x << 11) of the initial x; the first w is t ^ (t >> 8) since w started at 0.
    const uint32_t t = 123456789u ^ (123456789u << 11);
    EXPECT_EQ(generator.NextWord(), t ^ (t >> 8));
    // One step shifts the words down: y and z move to x and y, the old w moves to z and the new
    // word becomes w.
    EXPECT_EQ(generator.GetState(), (MXorShift128::State{362436069u, 521288629u, 0u, t ^ (t >> 8)}));

    MXorShift128 a(7), b(7), c(8);
    const MXorShift128 copy = a;
    EXPECT_EQ(a.NextWord(), b.NextWord());
    // continued copies a from before its step, so its first word equals the one b, with the same
    // seed, just produced.
    MXorShift128 continued = copy;
    EXPECT_EQ(continued.NextWord(), b.GetState().w);
    EXPECT_NE(MXorShift128(7).NextWord(), c.NextWord());
}

TEST(XorShift128Test, FloatsComeFromTheLow23BitsAndZeroStatesAreRefused)
{
    MXorShift128 generator;
    ASSERT_TRUE(generator.SetState({0, 0, 0, 0x3F800000u >> 9}));
    ASSERT_TRUE(generator.SetState({1u << 11, 0, 0, 0}));
    // t = 2048 ^ (2048 << 11), w = t ^ (t >> 8): only bits 0..22 of w reach the float.
    const uint32_t t = 2048u ^ (2048u << 11);
    const uint32_t w = t ^ (t >> 8);
    // With x = 2048: t = 4196352, t >> 8 = 16392, w = 4212744, which is below 2^23, so Next01
    // gives 4212744 / 8388608, about 0.502.
    EXPECT_EQ(generator.Next01(), static_cast<float>(w & 0x7FFFFFu) / 8388608.0f);

    // An all-zero state is refused and the previous state kept; from zero every step would yield
    // zero.
    EXPECT_FALSE(generator.SetState({0, 0, 0, 0}));
    EXPECT_NE(generator.GetState(), (MXorShift128::State{0, 0, 0, 0}));
    // The low 23 bits over 2^23 keep every value in [0, 1), the largest being (2^23 − 1) / 2^23.
    for (int i = 0; i < 100; ++i) {
        const float value = generator.Next01();
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
}

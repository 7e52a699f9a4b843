// The character runtime's shared random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "character_animation/KPSharedRandom.h"
#include "src/core/random/MXorShift128.h"

// SeedForTesting must restart the singleton so that its floats equal, exactly and in order, those
// of a fresh MXorShift128 built from the same seed word, and every value must fall in [0, 1).
TEST(KinraSharedRandom, SeededSequenceIsTheXorshiftOfTheSeedWord)
{
    kinra::SharedRandom& random = kinra::SharedRandom::Instance();
    // Instance hands back the same object on each call, so the seed set here affects every later
    // user of the shared source.
    EXPECT_EQ(&random, &kinra::SharedRandom::Instance());
    random.SeedForTesting(42);
    MXorShift128 reference(42);
    for (int i = 0; i < 100; ++i) {
        const float value = random.NextFloat();
        EXPECT_EQ(value, reference.Next01()) << i;
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
    // Reseeding with the same word returns to the start: the first draw again matches the first
    // value of a new reference.
    random.SeedForTesting(42);
    EXPECT_EQ(random.NextFloat(), MXorShift128(42).Next01()) << "the hook restarts the sequence";
}

// The four threads interleave unpredictably, so both lists are sorted. The 8000 draws must then
// equal the reference's first 8000 values as a multiset, which fails if any draw is lost or
// repeated.
TEST(KinraSharedRandom, DrawsFromSeveralThreadsAreTheSameDrawsInSomeOrder)
{
    kinra::SharedRandom& random = kinra::SharedRandom::Instance();
    random.SeedForTesting(7);
    constexpr int kThreads = 4, kDraws = 2000;
    std::vector<std::vector<float>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i)
                drawn[t].push_back(random.NextFloat());
        });
    // All threads are joined before drawn is read.
    for (std::thread& thread : threads)
        thread.join();
    std::vector<float> all;
    for (const auto& list : drawn)
        all.insert(all.end(), list.begin(), list.end());
    MXorShift128 reference(7);
    std::vector<float> expected;
    for (int i = 0; i < kThreads * kDraws; ++i)
        expected.push_back(reference.Next01());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected) << "no draw is lost or repeated";
}

#pragma once
// The character runtime's one process-wide random source: an xorshift128 generator shared by
// every character's blink timing and wind. Created on first use, seeded from the calendar time
// in seconds, never freed. Characters may step on several pool workers at once, so every draw
// takes the generator's lock.

#include <cstdint>
#include <mutex>

#include "src/core/random/MXorShift128.h"

namespace kinra {

class SharedRandom {
public:
    static SharedRandom& Instance();

    // A float in [0, 1) in steps of 2^-23.
    float NextFloat();
    // Restarts the sequence from a fixed seed word, so tests and benches get the same draws run
    // to run.
    void SeedForTesting(uint32_t seedWord);

private:
    SharedRandom();

    std::mutex m_mutex;
    MXorShift128 m_generator;
};

} // namespace kinra

/*
 * Implements the Mersenne Twister with its 624-word state behind a pointer that is allocated at
 * first seeding, so an unseeded generator holds only a null pointer and a copy duplicates the
 * whole state. Seed, InitByKey and InitFromSeedPool each fill the state and reset the index to 0.
 * Next seeds itself with 5489 when needed, then twists one word and tempers it.
 */
#include "src/core/random/MT19937.h"

#include <algorithm>
#include <vector>

#include "src/core/random/MSeedGenerator.h"

namespace {
constexpr size_t N = MT19937::kStateWords;
constexpr size_t M = 397;
constexpr uint32_t kMatrixA = 0x9908B0DF;
constexpr uint32_t kUpperMask = 0x80000000;
constexpr uint32_t kLowerMask = 0x7FFFFFFF;
} // namespace

MT19937::MT19937(const MT19937& other) : m_index(other.m_index)
{
    if (other.m_state)
        m_state = std::make_unique<std::array<uint32_t, N>>(*other.m_state);
}

MT19937& MT19937::operator=(const MT19937& other)
{
    if (this != &other) {
        // Copying from an unseeded generator leaves this one unseeded too, releasing any state it
        // had.
        m_state = other.m_state ? std::make_unique<std::array<uint32_t, N>>(*other.m_state) : nullptr;
        m_index = other.m_index;
    }
    return *this;
}

void MT19937::Seed(uint32_t seed)
{
    if (!m_state)
        m_state = std::make_unique<std::array<uint32_t, N>>();
    auto& mt = *m_state;
    mt[0] = seed;
    for (uint32_t i = 1; i < N; ++i)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    m_index = 0;
}

void MT19937::InitByKey(const uint32_t* key, size_t length)
{
    static const uint32_t kZero = 0;
    // An empty key becomes a single zero word, so the loops below always have a key word to read.
    if (length == 0) {
        key = &kZero;
        length = 1;
    }
    Seed(19650218u);
    auto& mt = *m_state;
    size_t i = 1, j = 0;
    // Runs max(N, length) steps, so every key word and every state word is used at least once. For
    // example, a 4-word key takes 624 steps and cycles through the key 156 times. On wrapping, i
    // returns to 1 and word 0 takes the value of word N-1.
    for (size_t k = std::max(N, length); k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<uint32_t>(j);
        ++i;
        ++j;
        if (i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
        if (j >= length)
            j = 0;
    }
    for (size_t k = N - 1; k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
        ++i;
        if (i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
    }
    // Word 0 is forced to its top bit so the state can never be all zero.
    mt[0] = 0x80000000u;
    m_index = 0;
}

void MT19937::InitFromSeedPool()
{
    std::array<uint32_t, N> key{};
    if (const MSeedGenerator* generator = MSeedGenerator::Instance()) {
        const auto& pool = generator->GetPool();
        for (size_t w = 0; w < N; ++w)
            key[w] = uint32_t{pool[w * 2]} | (uint32_t{pool[w * 2 + 1]} << 16);
    }
    InitByKey(key.data(), key.size());
}

uint32_t MT19937::Next()
{
    if (!m_state)
        Seed(5489u);
    auto& mt = *m_state;
    // Each word is twisted just before it is output; this gives the reference's sequence,
    // which twists the whole block at once.
    const size_t i = m_index;
    const uint32_t y = (mt[i] & kUpperMask) | (mt[(i + 1) % N] & kLowerMask);
    mt[i] = mt[(i + M) % N] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    m_index = static_cast<uint32_t>((i + 1) % N);

    uint32_t out = mt[i];
    out ^= out >> 11;
    out ^= (out << 7) & 0x9D2C5680u;
    out ^= (out << 15) & 0xEFC60000u;
    out ^= out >> 18;
    return out;
}

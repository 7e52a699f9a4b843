#pragma once
// The Mersenne Twister of Matsumoto and Nishimura (the 2002 reference, 32-bit output),
// bit-identical to the reference: init_genrand (Seed), init_by_array (InitByKey), genrand_int32
// (Next). Each instance belongs to one user and one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class MT19937 {
public:
    static constexpr size_t kStateWords = 624;

    MT19937() = default;
    MT19937(const MT19937& other);
    MT19937& operator=(const MT19937& other);
    MT19937(MT19937&&) noexcept = default;
    MT19937& operator=(MT19937&&) noexcept = default;

    /// The reference init_genrand.
    void Seed(uint32_t seed);
    /// The reference init_by_array with any key length (a zero length is treated as one 0 word).
    void InitByKey(const uint32_t* key, size_t length);
    /// init_by_array with exactly four key words (the archive descrambler's key).
    void InitByKey4(const uint32_t key[4]) { InitByKey(key, 4); }
    /// Seeds from the seed generator's pool (its 2,496 bytes as 624 little-endian words), read
    /// at the moment of the call. Without a seed generator the key is all zero words.
    void InitFromSeedPool();
    /// The next 32-bit output. An unseeded generator first seeds itself with 5489, as the
    /// reference does.
    uint32_t Next();

    bool IsSeeded() const { return m_state != nullptr; }

private:
    std::unique_ptr<std::array<uint32_t, kStateWords>> m_state;
    uint32_t m_index = 0;
};

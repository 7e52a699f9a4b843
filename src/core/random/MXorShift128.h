#pragma once
// The xorshift128 generator of the motion players (and the character runtime, which seeds it
// its own way). Three state words start from fixed non-zero values and the fourth is the seed
// word, so the state is never all zero whatever the seed. Each instance belongs to one user and
// one thread at a time; copies continue the same sequence.

#include <cstdint>

class MXorShift128 {
public:
    static constexpr uint32_t kInitialX = 123456789u;
    static constexpr uint32_t kInitialY = 362436069u;
    static constexpr uint32_t kInitialZ = 521288629u;

    explicit MXorShift128(uint32_t seedWord = 0) { Seed(seedWord); }

    // x, y, z back to their initial values, w = seedWord.
    void Seed(uint32_t seedWord);
    // The next state's w.
    uint32_t NextWord();
    // A float in [0, 1) from the low 23 bits of the next w.
    float Next01();

    // The raw state, for copies across processes and tests.
    struct State {
        uint32_t x, y, z, w;
        bool operator==(const State&) const = default;
    };
    State GetState() const { return m_state; }
    // An all-zero state would only ever give zeros; it is refused (the state stays).
    bool SetState(const State& state);

private:
    State m_state{};
};

/*
 * Advances the four-word xorshift128 state. Next01 is built on NextWord, and SetState refuses the
 * one state that the step can never leave.
 */
#include "src/core/random/MXorShift128.h"

#include <cstring>

void MXorShift128::Seed(uint32_t seedWord) { m_state = {kInitialX, kInitialY, kInitialZ, seedWord}; }

uint32_t MXorShift128::NextWord()
{
    const uint32_t t = m_state.x ^ (m_state.x << 11);
    m_state.x = m_state.y;
    m_state.y = m_state.z;
    m_state.z = m_state.w;
    m_state.w = m_state.w ^ (m_state.w >> 19) ^ t ^ (t >> 8);
    return m_state.w;
}

float MXorShift128::Next01()
{
    // The 23 random bits become the mantissa of a float in [1, 2); subtracting 1 gives [0, 1).
    const uint32_t bits = (NextWord() & 0x7FFFFFu) | 0x3F800000u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value - 1.0f;
}

bool MXorShift128::SetState(const State& state)
{
    if (state.x == 0 && state.y == 0 && state.z == 0 && state.w == 0)
        return false;
    m_state = state;
    return true;
}

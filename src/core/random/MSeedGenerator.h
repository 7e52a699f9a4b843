#pragma once
// The entropy pool that seeds every random generator created without a seed. Once per frame
// (v-sync hook) it mixes 16 bits of timing noise into the next of its 1,248 words; each sweep
// of the pool rotates the noise by one more bit. One instance, made at start-up.
//
// The module (orvek_core_random) also holds MT19937 (MT19937.h) and MXorShift128 (MXorShift128.h),
// the generator of the motion players and the character runtime.

#include <array>
#include <cstdint>

#include "src/core/task/MLooper.h"

class MSeedGenerator : public MLooperVSyncHook {
public:
    static constexpr size_t kPoolWords = 1248;

    /// Registers as an enabled v-sync hook and becomes the instance; word 0 starts as the low
    /// 16 bits of the millisecond clock, the rest 0.
    MSeedGenerator();
    ~MSeedGenerator() override;

    static MSeedGenerator* Instance();

    /// Mixes one word: the low 16 bits of the millisecond clock XOR the low 16 bits of the
    /// high-resolution counter, rotated right by the pass, into pool[index].
    void OnVSync() override;

    const std::array<uint16_t, kPoolWords>& GetPool() const { return m_pool; }
    uint32_t GetPass() const { return m_pass; }
    uint32_t GetIndex() const { return m_index; }

private:
    std::array<uint16_t, kPoolWords> m_pool{};
    uint32_t m_pass = 0;
    uint32_t m_index = 0;
};

/*
 * Fills the process-wide seed pool: construction publishes the instance, and each v-sync XORs one
 * clock-derived word into the next slot, with the rotation growing by one bit after each full
 * sweep.
 */
#include "src/core/random/MSeedGenerator.h"

#include <atomic>

#include "src/core/base/MPlatform.h"

namespace {
std::atomic<MSeedGenerator*> g_instance{nullptr};
}

MSeedGenerator::MSeedGenerator() : MLooperVSyncHook(true)
{
    m_pool[0] = static_cast<uint16_t>(GetClock().GetMilliseconds());
    g_instance.store(this);
}

MSeedGenerator::~MSeedGenerator()
{
    MSeedGenerator* self = this;
    // Unpublishes only if the instance is still this object, so a newer generator stays
    // registered.
    g_instance.compare_exchange_strong(self, nullptr);
}

MSeedGenerator* MSeedGenerator::Instance() { return g_instance.load(); }

void MSeedGenerator::OnVSync()
{
    MClock& clock = GetClock();
    uint32_t w = (clock.GetMilliseconds() ^ static_cast<uint32_t>(clock.GetCounter())) & 0xFFFF;
    if (m_pass != 0)
        w = ((w >> m_pass) | (w << (16 - m_pass))) & 0xFFFF;
    m_pool[m_index] ^= static_cast<uint16_t>(w);
    if (++m_index == kPoolWords) {
        m_index = 0;
        m_pass = (m_pass + 1) & 15;
    }
}

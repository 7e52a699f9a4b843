/*
 * Holds the process-wide clock, sleeper and system-info services as atomic pointers. Each getter
 * falls back to a built-in fake when nothing is installed. The setters only swap the pointer and
 * never delete what they are given, so an installed object must outlive every call that may still
 * reach it.
 */
#include "src/core/base/MPlatform.h"

#include <atomic>

#include "src/core/base/MFakePlatform.h"

namespace {

MFakeClock& DefaultClock()
{
    static MFakeClock* clock = new MFakeClock; // never destroyed: used until the last thread ends
    return *clock;
}

MFakeSystemInfo& DefaultSystemInfo()
{
    static MFakeSystemInfo* info = new MFakeSystemInfo;
    return *info;
}

std::atomic<MClock*> g_clock{nullptr};
std::atomic<MSleeper*> g_sleeper{nullptr};
std::atomic<MSystemInfo*> g_systemInfo{nullptr};

} // namespace

MClock& GetClock()
{
    MClock* clock = g_clock.load(std::memory_order_acquire);
    return clock ? *clock : DefaultClock();
}

void SetClock(MClock* clock) { g_clock.store(clock, std::memory_order_release); }

MSleeper& GetSleeper()
{
    MSleeper* sleeper = g_sleeper.load(std::memory_order_acquire);
    // The fake clock also serves as the default sleeper, so without installed services both
    // lookups reach one object.
    return sleeper ? *sleeper : DefaultClock();
}

void SetSleeper(MSleeper* sleeper) { g_sleeper.store(sleeper, std::memory_order_release); }

MSystemInfo& GetSystemInfo()
{
    MSystemInfo* info = g_systemInfo.load(std::memory_order_acquire);
    return info ? *info : DefaultSystemInfo();
}

void SetSystemInfo(MSystemInfo* info) { g_systemInfo.store(info, std::memory_order_release); }

#pragma once
// The real Linux implementations of the engine's platform interfaces: the steady clock, sleeping,
// processor/affinity facts and thread priorities, the XDG user folders, the locale from the
// environment and the time zone. InstallLinuxPlatform puts them in place at start-up.
//
// The module (orvek_win_platform) also holds, in MLinuxFolders.h, the XDG folders and environment
// the path macros stand for and MLinuxLocaleSource, the locale from LC_ALL/LANG and the time zone.

#include "src/core/base/MPlatform.h"

/// Milliseconds and counter ticks (nanoseconds) from std::chrono::steady_clock.
class MSteadyClock final : public MClock {
public:
    uint32_t GetMilliseconds() override;
    uint64_t GetCounter() override;
    uint64_t GetCounterFrequency() override { return 1000000000; }
};

/// Sleeps the calling thread.
class MThreadSleeper final : public MSleeper {
public:
    void Sleep(uint32_t milliseconds) override;
};

/// Processors from sysconf, the affinity mask from sched_getaffinity; there is no preferred
/// processor (the scheduler places the workers, which the pool may keep off the processor of the
/// thread that wakes them, through pthread_setaffinity_np); priorities map to nice values
/// (+1 -> -5, 0 -> 0, -1 -> 5, -2 -> 10) through setpriority on the thread, which may be refused
/// without privileges.
class MLinuxSystemInfo final : public MSystemInfo {
public:
    uint32_t GetProcessorCount() override;
    uint64_t GetProcessAffinityMask() override;
    bool SetCurrentThreadIdealProcessor(uint32_t processor) override;
    bool SetCurrentThreadPriority(int priority) override;
    int GetCurrentProcessor() override;
    bool SetThreadAffinityMask(std::thread& thread, uint64_t mask) override;
};

/// Installs every real implementation above (and those of the other platform interfaces of
/// this folder). Call once at start-up, before the loop, the pool or any worker exists.
void InstallLinuxPlatform();

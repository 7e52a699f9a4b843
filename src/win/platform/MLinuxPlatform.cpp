#include "src/win/platform/MLinuxPlatform.h"

#include "src/core/base/MPathMacro.h"
#include "src/win/platform/MLinuxFolders.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

uint32_t MSteadyClock::GetMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

uint64_t MSteadyClock::GetCounter()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void MThreadSleeper::Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t MLinuxSystemInfo::GetProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<uint32_t>(count) : 1;
}

uint64_t MLinuxSystemInfo::GetProcessAffinityMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            mask |= uint64_t{1} << cpu;
    }
    return mask;
}

bool MLinuxSystemInfo::SetCurrentThreadIdealProcessor(uint32_t /*processor*/)
{
    // Linux has no soft processor preference. Pinning instead would keep a worker on a busy
    // processor while others idle, and the whole frame waits for the pool's last job.
    return false;
}

int MLinuxSystemInfo::GetCurrentProcessor() { return sched_getcpu(); }

bool MLinuxSystemInfo::SetThreadAffinityMask(std::thread& thread, uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (mask & (uint64_t{1} << cpu))
            CPU_SET(cpu, &set);
    }
    return pthread_setaffinity_np(thread.native_handle(), sizeof set, &set) == 0;
}

bool MLinuxSystemInfo::SetCurrentThreadPriority(int priority)
{
    const int nice = -5 * priority;
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

void InstallLinuxPlatform()
{
    // Never destroyed: the background workers are made at start-up and may only reach their first
    // line (setting their priority) as an early end runs the program's static destructors.
    static MSteadyClock& clock = *new MSteadyClock;
    static MThreadSleeper& sleeper = *new MThreadSleeper;
    static MLinuxSystemInfo& systemInfo = *new MLinuxSystemInfo;
    static MLinuxPathMacroHost& pathMacroHost = *new MLinuxPathMacroHost;
    // Large blocks (decoded voices, pictures) go back to the system when freed. Otherwise glibc
    // raises its threshold after the first such free and serves later ones from the heap, which a
    // cache of them that comes and goes fragments, so resident memory stays at its peak.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Fixing that threshold also fixes when the heap's top goes back to the system: at glibc's
    // starting 128 KB. The GL driver's command memory of a frame (blocks of 64 KB; a software
    // rasteriser takes tens of kilobytes more for each texture change, tens of megabytes for a
    // frame of a picture of a thousand pieces) was then given back as each frame ended and
    // faulted in again by the next, every give-back a TLB flush on every core: seconds a frame.
    // The top is kept up to what glibc's own adjustment would reach (twice its largest mmap
    // threshold); large blocks still go back as they are freed.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    SetClock(&clock);
    SetPathMacroHost(&pathMacroHost);
    SetSleeper(&sleeper);
    SetSystemInfo(&systemInfo);
}

#pragma once
// Small interfaces through which engine logic reaches the operating system: clocks, sleeping
// and processor/thread facts. The real implementations live in src/win/platform
// (InstallLinuxPlatform); the fakes in MFakePlatform.h are the defaults, so a process that
// installs nothing runs deterministically (tests rely on that).
//
// The module (orvek_core_base) also holds: MFakeClock and the other fakes (MFakePlatform.h);
// DebugLog and the log window (DebugLog.h, MLogWindow.h); text encodings (MTextEncoding.h); MD5
// (MD5.h); the path macros and their host MPathMacroHost (MPathMacro.h, MFakePathMacroHost.h);
// calendar times and GUID text (MDateTime.h); the locale record and its source MLocaleSource
// (MLocale.h); angles (MAngle.h).

#include <cstdint>
#include <thread>

/// Time sources of the frame loop and the worker pool.
class MClock {
public:
    virtual ~MClock() = default;
    /// Milliseconds of a free-running 32-bit counter (wraps; only differences matter).
    virtual uint32_t GetMilliseconds() = 0;
    /// High-resolution counter ticks; GetCounterFrequency ticks make one second.
    virtual uint64_t GetCounter() = 0;
    virtual uint64_t GetCounterFrequency() = 0;
};

/// Blocks the calling thread.
class MSleeper {
public:
    virtual ~MSleeper() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

/// Processor and thread facts for the worker pool and the background workers.
class MSystemInfo {
public:
    virtual ~MSystemInfo() = default;
    /// Number of processors of the machine (at least 1).
    virtual uint32_t GetProcessorCount() = 0;
    /// The processes affinity mask: bit n set when processor n may run our threads.
    virtual uint64_t GetProcessAffinityMask() = 0;
    /// Prefers processor `processor` for the calling thread. Failure is ignored by callers.
    virtual bool SetCurrentThreadIdealProcessor(uint32_t processor) = 0;
    /// Priority steps relative to normal: +1 above normal ... -2 lowest. Failure is ignored.
    virtual bool SetCurrentThreadPriority(int priority) = 0;
    /// The processor the calling thread runs on at this moment, or -1 when unknown (the default).
    virtual int GetCurrentProcessor() { return -1; }
    /// Lets `thread` run only on the processors whose bits are set in `mask`. Failure (and the
    /// default, which does nothing) is ignored by callers.
    virtual bool SetThreadAffinityMask(std::thread& /*thread*/, uint64_t /*mask*/) { return false; }
};

/// Process-wide platform services. Setting null restores the built-in fake.
/// Install once at start-up, before the loop, pool or workers exist.
MClock& GetClock();
void SetClock(MClock* clock);
MSleeper& GetSleeper();
void SetSleeper(MSleeper* sleeper);
MSystemInfo& GetSystemInfo();
void SetSystemInfo(MSystemInfo* info);

#pragma once
// First-class fakes of the platform interfaces: a manual clock whose sleeps advance it, and
// a fixed machine description. They are the defaults until a real platform is installed.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "src/core/base/MPlatform.h"

/// A clock that only moves when told to (Advance) or when someone sleeps on it.
/// Counter ticks are microseconds. Thread-safe.
class MFakeClock final : public MClock, public MSleeper {
public:
    uint32_t GetMilliseconds() override { return static_cast<uint32_t>(m_micros.load() / 1000); }
    uint64_t GetCounter() override { return m_micros.load(); }
    uint64_t GetCounterFrequency() override { return 1000000; }
    void Sleep(uint32_t milliseconds) override { Advance(uint64_t{milliseconds} * 1000); }

    void Advance(uint64_t micros) { m_micros.fetch_add(micros); }
    void AdvanceMilliseconds(uint32_t ms) { Advance(uint64_t{ms} * 1000); }
    void SetMicros(uint64_t micros) { m_micros.store(micros); }
    uint64_t GetMicros() const { return m_micros.load(); }

private:
    std::atomic<uint64_t> m_micros{0};
};

/// A machine with a configurable processor count and affinity mask that records the calls.
class MFakeSystemInfo final : public MSystemInfo {
public:
    MFakeSystemInfo(uint32_t processors = 1, uint64_t mask = 1) : m_processors(processors), m_mask(mask) {}
    uint32_t GetProcessorCount() override { return m_processors; }
    uint64_t GetProcessAffinityMask() override { return m_mask; }
    bool SetCurrentThreadIdealProcessor(uint32_t processor) override
    {
        std::lock_guard lock(m_mutex);
        m_idealProcessors.push_back(processor);
        return true;
    }
    bool SetCurrentThreadPriority(int priority) override
    {
        std::lock_guard lock(m_mutex);
        m_priorities.push_back(priority);
        return m_priorityResult;
    }

    std::vector<uint32_t> IdealProcessors()
    {
        std::lock_guard lock(m_mutex);
        return m_idealProcessors;
    }
    std::vector<int> Priorities()
    {
        std::lock_guard lock(m_mutex);
        return m_priorities;
    }
    void SetPriorityResult(bool ok) { m_priorityResult = ok; }

    /// The processor GetCurrentProcessor answers (-1 at start, as on a system that cannot tell).
    void SetCurrentProcessor(int processor) { m_currentProcessor = processor; }
    int GetCurrentProcessor() override { return m_currentProcessor; }
    /// Records the thread's id and the mask.
    bool SetThreadAffinityMask(std::thread& thread, uint64_t mask) override
    {
        std::lock_guard lock(m_mutex);
        m_affinities.push_back({thread.get_id(), mask});
        return true;
    }
    std::vector<std::pair<std::thread::id, uint64_t>> Affinities()
    {
        std::lock_guard lock(m_mutex);
        return m_affinities;
    }

private:
    uint32_t m_processors;
    uint64_t m_mask;
    std::mutex m_mutex;
    std::vector<uint32_t> m_idealProcessors;
    std::vector<int> m_priorities;
    bool m_priorityResult = true;
    std::atomic<int> m_currentProcessor{-1};
    std::vector<std::pair<std::thread::id, uint64_t>> m_affinities;
};

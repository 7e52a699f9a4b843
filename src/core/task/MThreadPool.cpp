#include "src/core/task/MThreadPool.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "src/core/base/MPlatform.h"
#include "src/core/task/MTask.h"

MThreadPool::MThreadPool(MSystemInfo* system) { StartWorkers(system ? *system : GetSystemInfo()); }

MThreadPool::~MThreadPool()
{
    m_gate.store(kGateClosed);
    m_alive.store(false, std::memory_order_release);
    for (size_t w = 0; w < m_wake.size(); ++w)
        Wake(w);
    for (auto& worker : m_workers)
        worker.join();
}

MThreadPool& MThreadPool::Instance()
{
    // Never destroyed: tasks may be deleted (and look for their jobs) until the process ends.
    static MThreadPool* pool = new MThreadPool;
    return *pool;
}

void MThreadPool::StartWorkers(MSystemInfo& system)
{
    const uint32_t processors = std::max<uint32_t>(system.GetProcessorCount(), 1);
    const uint64_t mask = system.GetProcessAffinityMask();
    std::vector<uint32_t> bits;
    for (uint32_t bit = 0; bit < 32 && bits.size() < processors; ++bit)
        if (mask & (uint64_t{1} << bit))
            bits.push_back(bit);
    // A mask without usable low bits would leave the joins waiting forever: keep one worker.
    const size_t count = std::max<size_t>(bits.size(), 1);
    m_system = &system;
    for (uint32_t bit : bits)
        m_processorMask |= uint64_t{1} << bit;
    m_steeredOffOf.assign(count, -1);
    m_runs = std::make_unique<Run[]>(count + 1);
    for (size_t i = 0; i < count; ++i)
        m_wake.push_back(std::make_unique<std::binary_semaphore>(0));
    m_wakePending = std::make_unique<std::atomic<bool>[]>(count);
    m_workers.reserve(count);
    try {
        for (size_t i = 0; i < count; ++i) {
            if (bits.empty())
                m_workers.emplace_back([this, i] { WorkerLoop(nullptr, 0, i); });
            else
                m_workers.emplace_back([this, &system, bit = bits[i], i] { WorkerLoop(&system, bit, i); });
        }
    } catch (const std::exception&) {
        // No thread (or memory for one) to be had, as under a tight address space limit: the pool
        // works with the workers made so far, and without any the joining thread runs every job.
    }
}

namespace {
// One step of a wait loop: tells the processor that this thread spins (it then yields its core's
// resources to the other hardware thread and uses less power).
inline void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Spins until `done` holds or `micros` microseconds have passed (real time: a test's fake clock
// stands still); whether it held.
template <class Done>
bool SpinFor(uint32_t micros, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            SpinPause();
        }
        if (std::chrono::steady_clock::now() >= until)
            return done();
    }
}

// The clock's ticks in `micros` microseconds, without overflow for any frequency.
uint64_t MicrosecondsToTicks(uint32_t micros)
{
    const uint64_t frequency = GetClock().GetCounterFrequency();
    return frequency / 1000000u * micros + frequency % 1000000u * micros / 1000000u;
}

// Measures the jobs one thread runs in a row: one clock reading between two jobs ends the one and
// starts the next (a reading costs tens of nanoseconds on some systems, a job a few microseconds).
class JobTimer {
public:
    JobTimer() : m_clock(GetClock()), m_last(static_cast<uint32_t>(m_clock.GetCounter())) {}
    // Runs one job and folds its duration into the task's cost: a running average in wrapping
    // 32-bit arithmetic where the newest run weighs 1/8.
    void Run(MThreadPool::JobEntry entry, MThreadTask* task, uint32_t* cost)
    {
        entry(task);
        const uint32_t now = static_cast<uint32_t>(m_clock.GetCounter());
        *cost = (*cost * 7u - m_last + now) / 8u;
        m_last = now;
    }

private:
    MClock& m_clock;
    uint32_t m_last;
};
} // namespace

void MThreadPool::WorkerLoop(MSystemInfo* system, uint32_t processor, size_t index)
{
    if (system)
        system->SetCurrentThreadIdealProcessor(processor);
    for (;;) {
        m_wake[index]->acquire();
        m_wakePending[index].store(false);
        if (!m_alive.load(std::memory_order_acquire))
            return;
        // Called and the join did not open in time, or woken for a join that ended before this
        // worker got a processor: nothing to do.
        if (!AwaitOpenGate() || (m_gate.fetch_add(1) & kGateClosed))
            continue;
        // Run 0 is the joining thread's.
        RunShare(index + 1);
        m_left.fetch_add(1, std::memory_order_release);
        m_left.notify_one();
    }
}

bool MThreadPool::AwaitOpenGate() const
{
    const auto open = [this] {
        const uint64_t gate = m_gate.load(std::memory_order_acquire);
        return (gate & kGateClosed) == 0 || (gate & kGateCalled) == 0;
    };
    if (!SpinFor(kCallSpinMicroseconds, open))
        return false;
    return (m_gate.load(std::memory_order_acquire) & kGateClosed) == 0;
}

void MThreadPool::AwaitWorkers(uint32_t entered)
{
    const auto left = [this, entered] { return m_left.load(std::memory_order_acquire) >= entered; };
    if (SpinFor(kEndSpinMicroseconds, left))
        return;
    for (uint32_t now; (now = m_left.load(std::memory_order_acquire)) < entered;)
        m_left.wait(now, std::memory_order_acquire);
}

void MThreadPool::RunJobs()
{
    // Only this thread runs the jobs: no job is taken by another, and the join is timed as a
    // whole (the tasks' costs stay as the last shared join measured them). The clock is read only
    // for a join of another count of jobs than the last one timed (or the first after a shared
    // join) and for one join in kInlineTimingPeriod: two readings are a measurable part of a join
    // of one cheap job, and a count of jobs that stays is judged well enough by a recent time.
    const size_t count = m_jobs.size();
    const bool timed = count != m_inlineJobs || ++m_untimedInline >= kInlineTimingPeriod;
    if (!timed) {
        for (size_t i = 0; i < count; ++i)
            m_jobs[i].entry(m_jobs[i].task);
        return;
    }
    MClock& clock = GetClock();
    const uint64_t start = clock.GetCounter();
    for (size_t i = 0; i < count; ++i)
        m_jobs[i].entry(m_jobs[i].task);
    m_inlineTicks = clock.GetCounter() - start;
    m_inlineJobs = count;
    m_untimedInline = 0;
}

void MThreadPool::ShareOut(size_t threads)
{
    // New tasks have cost 0; a join of only those is cut by count.
    uint64_t total = 0;
    for (const Job& job : m_jobs)
        total += *job.cost;
    const bool byCount = total == 0;
    if (byCount)
        total = m_jobs.size();
    size_t job = 0;
    uint64_t sum = 0;
    for (size_t k = 0; k < threads; ++k) {
        m_runs[k].next.store(job, std::memory_order_relaxed);
        // Run k ends where the running sum reaches its share of the total; the last takes the rest.
        const uint64_t bound = total * (k + 1) / threads;
        while (job < m_jobs.size() && (k + 1 == threads || sum < bound)) {
            sum += byCount ? 1 : *m_jobs[job].cost;
            ++job;
        }
        m_runs[k].end = job;
    }
    m_runCount = threads;
}

void MThreadPool::RunShare(size_t own)
{
    JobTimer timer;
    for (size_t k = 0; k < m_runCount; ++k) {
        Run& run = m_runs[(own + k) % m_runCount];
        for (size_t i; (i = run.next.fetch_add(1, std::memory_order_relaxed)) < run.end;)
            timer.Run(m_jobs[i].entry, m_jobs[i].task, m_jobs[i].cost);
    }
}

void MThreadPool::Wake(size_t worker)
{
    // At most one wake outstanding: a worker still asleep from an earlier wake takes part in
    // the join that is open when it gets a processor.
    if (!m_wakePending[worker].exchange(true))
        m_wake[worker]->release();
}

void MThreadPool::SteerWorkers(size_t helpers)
{
    const int processor = m_system->GetCurrentProcessor();
    if (processor < 0 || processor >= 64)
        return;
    const uint64_t others = m_processorMask & ~(uint64_t{1} << processor);
    if (others == 0)
        return;
    for (size_t w = 0; w < helpers; ++w) {
        if (m_steeredOffOf[w] != processor) {
            m_system->SetThreadAffinityMask(m_workers[w], others);
            m_steeredOffOf[w] = processor;
        }
    }
}

void MThreadPool::Enqueue(JobEntry entry, MThreadTask* task, uint32_t* cost)
{
    if (m_jobs.empty()) {
        // Only a join shared with the workers uses the time of its frame's first job (to call the
        // workers early next frame): while the joins run inline, the clock is not read here. The
        // first shared join after them then calls no worker early; the one after decides again.
        m_firstJobTimed = !m_lastJoinInline;
        if (m_firstJobTimed)
            m_firstJobTicks = GetClock().GetCounter();
        if (m_callHelpers > 0)
            CallWorkers(m_callHelpers);
    }
    // Jobs are in queue order here (only a join sorts them): after the last one, even when jobs
    // were removed since (their count would repeat a place still held).
    m_jobs.push_back({entry, task, cost, m_jobs.empty() ? 0 : m_jobs.back().order + 1});
}

void MThreadPool::CallWorkers(size_t helpers)
{
    if (helpers <= m_called)
        return;
    if (m_called == 0)
        m_gate.store(kGateClosed | kGateCalled);
    SteerWorkers(helpers);
    for (size_t w = m_called; w < helpers; ++w)
        Wake(w);
    m_called = helpers;
}

void MThreadPool::CancelCall()
{
    if (m_called == 0)
        return;
    m_gate.store(kGateClosed);
    m_called = 0;
}

void MThreadPool::EnqueueDeferred(JobEntry entry, MThreadTask* task)
{
    std::lock_guard lock(m_mutex);
    m_deferred.push_back({entry, task, 0});
}

void MThreadPool::RemoveJob(MThreadTask* task)
{
    std::erase_if(m_jobs, [task](const Job& job) { return job.task == task; });
}

void MThreadPool::RemoveDeferred(MThreadTask* task)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_deferred, [task](const Deferred& call) { return call.task == task; });
    // A task deleted by another task's ThreadDone during the join's calls must not be called.
    for (Deferred& call : m_deferredRunning) {
        if (call.task == task)
            call.task = nullptr;
    }
}

size_t MThreadPool::GetDeferredCount() const
{
    std::lock_guard lock(m_mutex);
    return m_deferred.size();
}

bool MThreadPool::ShouldRunInline() const
{
    if (m_jobs.size() <= 1 || m_workers.size() <= 1)
        return true;
    const uint64_t threshold = MicrosecondsToTicks(m_inlineMicroseconds);
    if (m_inlineJobs > 0) {
        // The last join ran inline: its time, for this join's count of jobs. (The tasks' costs
        // would not do: an inline join does not measure them, and new tasks have none yet.)
        return m_inlineTicks * m_jobs.size() < threshold * m_inlineJobs;
    }
    uint64_t total = 0;
    for (const Job& job : m_jobs) {
        total += *job.cost;
        if (total >= threshold)
            return false;
    }
    return true;
}

void MThreadPool::RunAll()
{
    if (m_jobs.empty()) {
        CancelCall();
        m_callHelpers = 0;
    } else {
        m_running = true;
        m_lastJoinInline = ShouldRunInline();
        if (m_lastJoinInline) {
            CancelCall();
            m_callHelpers = 0;
            // Longest first, equal costs in queue order (sorted in place: a stable sort would
            // allocate at every join). Tasks never shared have cost 0 and are in order already.
            const auto longerFirst = [](const Job& a, const Job& b) {
                return *a.cost != *b.cost ? *a.cost > *b.cost : a.order < b.order;
            };
            if (!std::is_sorted(m_jobs.begin(), m_jobs.end(), longerFirst))
                std::sort(m_jobs.begin(), m_jobs.end(), longerFirst);
            RunJobs();
        } else {
            // Calling the workers at the first job of the next frame pays when they would
            // otherwise be woken soon after: its first job came shortly before the join, as in
            // this frame.
            const bool shortLead = m_firstJobTimed && GetClock().GetCounter() - m_firstJobTicks <
                                                          MicrosecondsToTicks(kCallLeadMicroseconds);
            m_inlineJobs = 0;
            // The joining thread takes a processor's share itself. The workers not called yet
            // are woken first: they take tens of microseconds to get a processor.
            const size_t helpers = std::min(m_workers.size() - 1, m_jobs.size() - 1);
            CallWorkers(helpers);
            ShareOut(helpers + 1);
            // No worker is in a join: each that entered the last one had left it.
            m_left.store(0, std::memory_order_relaxed);
            m_gate.store(0); // opens the join, publishing the runs
            m_called = 0;
            m_callHelpers = shortLead ? helpers : 0;
            RunShare(0);
            // Every job has been taken. The workers that entered may still be running their last
            // ones (they read the job list, so it must stay until each is done with it); those
            // that had not entered yet find the gate closed and take no part.
            const uint64_t entered = m_gate.fetch_or(kGateClosed) & kGateCount;
            AwaitWorkers(static_cast<uint32_t>(entered));
        }
        m_running = false;
    }
    // Calls made now may register new deferred calls (for the next join); run the current ones.
    {
        std::lock_guard lock(m_mutex);
        m_deferredRunning.swap(m_deferred);
        // Deferred calls run in the order their tasks were queued, not in the order the workers
        // happened to finish: a frame's callbacks (script events) then come in the task tree's
        // order. Each call's place (its task's job's queue order; the jobs may have been sorted
        // for an inline join) is looked up once, not at every comparison. Tasks that had no job
        // this frame keep their place after those that had one.
        if (m_deferredRunning.size() > 1 && !m_jobs.empty()) {
            for (Deferred& call : m_deferredRunning) {
                const auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
                                             [&call](const Job& job) { return job.task == call.task; });
                call.rank = it != m_jobs.end() ? it->order : SIZE_MAX;
            }
            std::stable_sort(m_deferredRunning.begin(), m_deferredRunning.end(),
                             [](const Deferred& a, const Deferred& b) { return a.rank < b.rank; });
        }
        m_jobs.clear(); // keeps its capacity: later frames queue without allocating
        if (m_deferredRunning.empty())
            return;
    }
    for (size_t i = 0;; ++i) {
        Deferred call;
        {
            std::lock_guard lock(m_mutex);
            if (i >= m_deferredRunning.size()) {
                m_deferredRunning.clear();
                break;
            }
            call = m_deferredRunning[i];
        }
        if (call.task)
            call.entry(call.task);
    }
}

void MThreadPool::RunJobEntry(MThreadTask* task)
{
    task->m_queued.store(false, std::memory_order_relaxed);
    task->ThreadRun();
}

void MThreadPool::DeferredEntry(MThreadTask* task)
{
    task->m_deferred.store(false, std::memory_order_relaxed);
    task->ThreadDone();
}

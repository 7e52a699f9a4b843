#include "src/core/task/MThreadPool.h"

#include <algorithm>

#include "src/core/base/MPlatform.h"
#include "src/core/task/MTask.h"

MThreadPool::MThreadPool(MSystemInfo* system) { StartWorkers(system ? *system : GetSystemInfo()); }

MThreadPool::~MThreadPool()
{
    m_alive.store(false, std::memory_order_release);
    m_start.release(static_cast<std::ptrdiff_t>(m_workers.size()));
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
    m_workers.reserve(processors);
    for (uint32_t bit = 0; bit < 32 && m_workers.size() < processors; ++bit) {
        if (!(mask & (uint64_t{1} << bit)))
            continue;
        m_workers.emplace_back([this, &system, bit] { WorkerLoop(&system, bit); });
    }
    // A mask without usable low bits would leave the joins waiting forever: keep one worker.
    if (m_workers.empty())
        m_workers.emplace_back([this] { WorkerLoop(nullptr, 0); });
}

namespace {
// Runs one job and folds its duration into the task's cost: a running average in wrapping 32-bit
// arithmetic where the newest run weighs 1/8.
void RunMeasured(MThreadPool::JobEntry entry, MThreadTask* task, uint32_t* cost)
{
    MClock& clock = GetClock();
    const uint32_t t0 = static_cast<uint32_t>(clock.GetCounter());
    entry(task);
    const uint32_t t1 = static_cast<uint32_t>(clock.GetCounter());
    *cost = (*cost * 7u - t0 + t1) / 8u;
}
} // namespace

void MThreadPool::WorkerLoop(MSystemInfo* system, uint32_t processor)
{
    if (system)
        system->SetCurrentThreadIdealProcessor(processor);
    for (;;) {
        m_start.acquire();
        if (!m_alive.load(std::memory_order_acquire))
            return;
        // The job list does not change during a join, so taking the front job is one atomic
        // step instead of a mutex shared by every worker.
        const Job job = m_jobs[m_nextJob.fetch_add(1, std::memory_order_relaxed)];
        RunMeasured(job.entry, job.task, job.cost);
        // Only the last job of the join wakes the joining thread: one wake per frame instead of
        // one per job.
        if (m_remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_done.release();
    }
}

void MThreadPool::Enqueue(JobEntry entry, MThreadTask* task, uint32_t* cost) { m_jobs.push_back({entry, task, cost}); }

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
    const uint64_t frequency = GetClock().GetCounterFrequency();
    const uint64_t threshold =
        frequency / 1000000u * m_inlineMicroseconds + frequency % 1000000u * m_inlineMicroseconds / 1000000u;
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
    // Deferred calls run in the order their tasks were queued, not in the order the workers
    // happened to finish: a frame's callbacks (script events) then come in the task tree's order.
    m_queueOrder.clear();
    for (const Job& job : m_jobs)
        m_queueOrder.push_back(job.task);
    if (!m_jobs.empty()) {
        // Longest first; stable, so equal costs keep their queue order.
        std::stable_sort(m_jobs.begin(), m_jobs.end(), [](const Job& a, const Job& b) { return *a.cost > *b.cost; });
        const auto count = static_cast<std::ptrdiff_t>(m_jobs.size());
        m_nextJob = 0;
        m_running = true;
        m_lastJoinInline = ShouldRunInline();
        if (m_lastJoinInline) {
            // Jobs may not queue jobs, so the list stays as it is while they run.
            for (std::ptrdiff_t i = 0; i < count; ++i) {
                m_nextJob.store(static_cast<size_t>(i) + 1, std::memory_order_relaxed);
                RunMeasured(m_jobs[i].entry, m_jobs[i].task, m_jobs[i].cost);
            }
        } else {
            m_remaining.store(count, std::memory_order_relaxed);
            m_start.release(count);
            m_done.acquire();
        }
        m_running = false;
        m_jobs.clear(); // keeps its capacity: later frames queue without allocating
        m_nextJob.store(0, std::memory_order_relaxed);
    }
    // Calls made now may register new deferred calls (for the next join); run the current ones.
    {
        std::lock_guard lock(m_mutex);
        m_deferredRunning.swap(m_deferred);
        if (m_deferredRunning.size() > 1 && !m_queueOrder.empty()) {
            // Each call's place is looked up once, not at every comparison. Tasks that had no
            // job this frame keep their place after those that had one.
            for (Deferred& call : m_deferredRunning) {
                const auto it = std::find(m_queueOrder.begin(), m_queueOrder.end(), call.task);
                call.rank = static_cast<size_t>(it - m_queueOrder.begin());
            }
            std::stable_sort(m_deferredRunning.begin(), m_deferredRunning.end(),
                             [](const Deferred& a, const Deferred& b) { return a.rank < b.rank; });
        }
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

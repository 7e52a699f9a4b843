#pragma once
// The per-frame worker pool. During the tree walk, tasks flagged to run on the pool are only
// queued (MThreadTask::QueueOnPool); the main loop then joins the pool once per frame (RunAll):
// the joining thread and as many workers as leave one processor of the affinity mask to it run
// the queued jobs, the joining thread waits for the workers that took part, then runs the deferred
// ThreadDone calls in the order their tasks' jobs were queued. In a join shared with the
// workers, each run's duration updates the task's cost as a running average (new run weighs 1/8). The joining thread works instead of
// sleeping, so the join keeps one thread per processor busy and no more: on two processors,
// itself and one worker.
//
// Sharing out: the jobs, in queue order, are cut into one run per thread of about equal measured
// cost; thread k (the joining thread, then worker 1, 2, ...) runs run k from its front, then
// helps the others by taking from the fronts of their runs. A task's tree keeps its queue place
// from frame to frame, so it mostly lands on the same thread, whose caches still hold its data;
// handing tasks to whichever thread is free would move every task's data between processors
// each frame, which costs more than the work on a task of a few hundred microseconds.
//
// A woken worker is often queued on the processor of the thread that woke it (some schedulers
// prefer it, or see no idle neighbour there), where it waits until the joining thread has run
// its whole share and the join gains nothing. Before waking them the joining thread therefore
// keeps the workers it wakes off its own processor (their affinity: the pool's processors but
// that one), set again only when it finds itself on another processor than at the last join.
// A worker may still get its processor late (an idle processor of a virtual machine can take
// tens or hundreds of microseconds to come back): the join does not wait for it. The joining
// thread takes what is left of every run; when no job is left it closes the join's gate, waits
// only for the workers that entered before, and a worker that comes to a closed gate goes back to
// sleep. So a join never takes much longer than the joining thread running every job itself.
//
// Calling the workers early: a worker woken at the join arrives when the joining thread has
// already run a good part of its share. So when the last join was shared and the frame's walk
// from its first queued job to the join was short (less than kCallLeadMicroseconds), the first
// job queued calls the workers: the gate goes from closed to called, and a worker that wakes to a
// called gate waits at it, spinning, until the join opens it (or goes back to sleep after
// kCallSpinMicroseconds, or when a join that runs inline or has no job cancels the call). The
// joining thread wakes any worker it still needs before sharing out the jobs. At the end the
// joining thread spins for the workers still running their last job rather than sleeping, since
// being woken would cost it more than the job has left; it sleeps only after kEndSpinMicroseconds.
//
// Waking the workers and waiting for the last of them costs some microseconds, so a join whose
// jobs together cost less than the inline threshold, or that has a single job, or a pool of one
// worker, runs its jobs on the joining thread alone, longest first. Such a join should cost no
// more than calling the tasks directly, so it reads the clock twice at most, not once per job: it
// is timed as a whole, and the next join is judged by that time scaled to its own count of jobs
// (after a shared join, by the tasks' measured costs). A new task, whose cost is 0 until measured,
// therefore sends the next join to the workers as soon as one inline join took the threshold.
// While the count of jobs stays, only one inline join in kInlineTimingPeriod is timed (jobs that
// grow dearer reach the workers that many joins late at most), and the clock is read at a frame's
// first job only when the last join was shared: a run of inline joins reads no clock of its own.
// The jobs must not rely on running on another thread, only on running apart from the main
// thread's other work, which holds either way.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

class MThreadTask;
class MSystemInfo;

class MThreadPool {
public:
    using JobEntry = void (*)(MThreadTask*);

    /// Starts the workers from `system` (the installed platform when null).
    explicit MThreadPool(MSystemInfo* system = nullptr);
    /// Stops and joins the workers. The global instance is never destroyed.
    ~MThreadPool();
    MThreadPool(const MThreadPool&) = delete;
    MThreadPool& operator=(const MThreadPool&) = delete;

    /// The process-wide pool, created on first use.
    static MThreadPool& Instance();

    /// Appends a job. Main thread, outside RunAll; no lock.
    void Enqueue(JobEntry entry, MThreadTask* task, uint32_t* cost);
    /// Appends a deferred call, under the mutex. Any thread.
    void EnqueueDeferred(JobEntry entry, MThreadTask* task);
    /// Removes every job of `task`. Main thread; no lock.
    void RemoveJob(MThreadTask* task);
    /// Removes every deferred call of `task`, under the mutex.
    void RemoveDeferred(MThreadTask* task);
    /// The join: runs every queued job and waits for them, then makes the deferred calls on this
    /// thread. Deferred calls run also when there was no job.
    void RunAll();

    size_t GetWorkerCount() const { return m_workers.size(); }
    /// Joins whose jobs should take less than this many microseconds (by the last inline join's
    /// time, else by the jobs' measured costs) run on the joining thread
    /// (kDefaultInlineMicroseconds at start; 0 shares out every join of two jobs or more). Main
    /// thread, outside RunAll.
    void SetInlineThreshold(uint32_t microseconds) { m_inlineMicroseconds = microseconds; }
    uint32_t GetInlineThreshold() const { return m_inlineMicroseconds; }
    /// Whether the last join ran its jobs on the joining thread.
    bool LastJoinRanInline() const { return m_lastJoinInline; }
    static constexpr uint32_t kDefaultInlineMicroseconds = 250;
    /// An inline join of as many jobs as the last one timed is timed once in this many joins.
    static constexpr uint32_t kInlineTimingPeriod = 8;
    /// The workers are called at a frame's first job when the last frame's first job came less
    /// than this before its join; they wait at the gate for at most kCallSpinMicroseconds.
    static constexpr uint32_t kCallLeadMicroseconds = 150;
    static constexpr uint32_t kCallSpinMicroseconds = 250;
    /// The joining thread spins this long for the workers still in the join before sleeping.
    static constexpr uint32_t kEndSpinMicroseconds = 100;
    /// The workers the first job of the next frame will call (0: none, they are woken at the
    /// join). Main thread.
    size_t GetWorkersToCall() const { return m_callHelpers; }
    /// The jobs queued for the next join.
    size_t GetJobCount() const { return m_jobs.size(); }
    size_t GetDeferredCount() const;
    bool IsRunning() const { return m_running; }

    /// The job entry used by QueueOnPool: clears the queued flag, calls ThreadRun.
    static void RunJobEntry(MThreadTask* task);
    /// The deferred entry used by QueueDeferred: clears the deferred flag, calls ThreadDone.
    static void DeferredEntry(MThreadTask* task);

private:
    struct Job {
        JobEntry entry;
        MThreadTask* task;
        uint32_t* cost;
        size_t order; // grows in queue order, for a sort that keeps it among equal costs
    };
    struct Deferred {
        JobEntry entry;
        MThreadTask* task;
        size_t rank = 0; // the place of the task's job in this join's queue order, for sorting
    };

    // One thread's share of a join: jobs next .. end - 1 of the queue; any thread of the join
    // takes a job by advancing `next`. A line of its own, as every thread writes it.
    struct alignas(64) Run {
        std::atomic<size_t> next{0};
        size_t end = 0;
    };

    void StartWorkers(MSystemInfo& system);
    void WorkerLoop(MSystemInfo* system, uint32_t processor, size_t index);
    // Whether this join's jobs cost too little to wake the workers for.
    bool ShouldRunInline() const;
    // Runs every job of the join on this thread (the join run inline) and times them together.
    void RunJobs();
    // Cuts the queue into `threads` runs of about equal cost.
    void ShareOut(size_t threads);
    // Runs run `own`, then takes what is left of the others.
    void RunShare(size_t own);
    // Releases the worker's wake unless one is still outstanding.
    void Wake(size_t worker);
    // Keeps the first `helpers` workers off the calling thread's processor.
    void SteerWorkers(size_t helpers);
    // Wakes the first `helpers` workers, kept off this thread's processor, to wait at the called
    // gate; more are woken only when the pool has called fewer.
    void CallWorkers(size_t helpers);
    // Ends a call that no shared join follows: the waiting workers go back to sleep.
    void CancelCall();
    // A woken worker: waits while the gate is called; whether it found the join open.
    bool AwaitOpenGate() const;
    // The joining thread: waits until `entered` workers have left the join.
    void AwaitWorkers(uint32_t entered);

    std::vector<Job> m_jobs;       // in queue order; sorted longest first when the join runs inline
    std::unique_ptr<Run[]> m_runs; // one per thread that can join: the joining thread and each worker
    size_t m_runCount = 0;         // runs of the current join
    std::vector<Deferred> m_deferred;
    std::vector<Deferred> m_deferredRunning;
    mutable std::mutex m_mutex;                                 // guards the deferred lists
    std::vector<std::unique_ptr<std::binary_semaphore>> m_wake; // one per worker: called, or its run is ready
    std::unique_ptr<std::atomic<bool>[]> m_wakePending;         // one per worker: woken, not yet awake
    // The workers that entered the current join, with kGateClosed set once the joining thread
    // has taken the last job: a worker that comes later takes no part. kGateCalled is set with
    // kGateClosed while the workers are called and the join has not opened yet.
    static constexpr uint64_t kGateClosed = uint64_t{1} << 63;
    static constexpr uint64_t kGateCalled = uint64_t{1} << 62;
    static constexpr uint64_t kGateCount = kGateCalled - 1;
    std::atomic<uint64_t> m_gate{kGateClosed};
    alignas(64) std::atomic<uint32_t> m_left{0}; // the workers that have left the current join
    std::atomic<bool> m_alive{true};
    bool m_running = false;
    bool m_lastJoinInline = false;
    // The last join, when it ran inline: its count of jobs (0 otherwise) and the clock ticks they
    // took together.
    size_t m_inlineJobs = 0;
    uint64_t m_inlineTicks = 0;
    uint32_t m_untimedInline = 0; // inline joins since the last one timed
    uint32_t m_inlineMicroseconds = kDefaultInlineMicroseconds;
    // Calling the workers early: how many the next first job calls, how many are called now, and
    // the clock reading at this frame's first job.
    size_t m_callHelpers = 0;
    size_t m_called = 0;
    uint64_t m_firstJobTicks = 0;
    bool m_firstJobTimed = false; // whether the clock was read at this frame's first job
    std::vector<std::thread> m_workers;
    MSystemInfo* m_system = nullptr;
    uint64_t m_processorMask = 0;    // the processors the workers were started for
    std::vector<int> m_steeredOffOf; // per worker: the processor it was kept off, -1 for none
};

#pragma once
// The root classes of the task tree. Every unit of work of the engine is a task; the running
// game is one tree of tasks that the main loop (MLooper) updates and draws once per frame.
//
// Ownership: a task belongs to exactly one task set, which deletes it once it has finished
// (state kFinished). Tasks are therefore created with `new` (or handed over as unique_ptr);
// a task never deletes itself.
//
// The module (orvek_core_task) also holds: the task sets (MTaskSet.h); MProcess with its
// sub-process chain (MProcess.h); MCallTask0 and MTimer; the main loop with its hook sets and
// frame pacing (MLooper.h); the frame-sync interfaces MFrameHost and MPresenter with
// MHeadlessFrameHost (MFrameHost.h); the per-frame worker pool (MThreadPool.h); the four
// background workers (MBgTask.h); views (MView.h); MClip and MClipScope over the MClipDisplay
// interface (MClip.h, MClipDisplay.h); eased animations (MAnime.h).

#include <atomic>
#include <cstdint>

class MTaskSet;

/// Root of every unit of work. A task flagged to run on the per-frame worker pool is queued
/// there (QueueOnPool); ThreadRun then runs on a worker thread and ThreadDone, when registered
/// with QueueDeferred, runs on the main thread after the pool has finished the frame's jobs.
class MThreadTask {
public:
    MThreadTask() = default;
    MThreadTask(const MThreadTask&) = delete;
    MThreadTask& operator=(const MThreadTask&) = delete;
    /// Removes any job or deferred call of this task from the worker pool first, so the pool
    /// never runs a deleted task.
    virtual ~MThreadTask();

    /// Runs on a worker-pool thread. Empty here.
    virtual void ThreadRun() {}
    /// Runs on the main thread after the pool join. Empty here.
    virtual void ThreadDone() {}

    /// Appends a job for this task to the worker pool, unless one is already queued for the next
    /// join (a task runs once per join, on one thread). Main thread only, outside the join.
    void QueueOnPool();
    /// Registers a ThreadDone call for after this frame's join. Any thread.
    void QueueDeferred();

    /// Measured run time on the worker pool, in clock counter ticks (a running average).
    uint32_t averageCost = 0;

    bool IsQueued() const { return m_queued.load(std::memory_order_relaxed); }
    bool IsDeferred() const { return m_deferred.load(std::memory_order_relaxed); }

private:
    friend class MThreadPool;
    std::atomic<bool> m_queued{false};
    std::atomic<bool> m_deferred{false};
};

/// A unit of work in a task set: Update once per frame while active, Draw when drawn.
/// State: kActive (0), kFinished (2), anything else is inactive (kInactive, 1, by convention).
/// The state is atomic so that another thread (a background worker) may finish a task.
class MTask : public MThreadTask {
public:
    static constexpr uint32_t kActive = 0;
    static constexpr uint32_t kInactive = 1;
    static constexpr uint32_t kFinished = 2;

    MTask() = default;
    ~MTask() override = default;

    /// Calls Update when the task is active (the worker-pool entry).
    void ThreadRun() override;
    /// The task's work for one frame.
    virtual void Update() = 0;
    /// Draws the task; `arg` is passed down the tree unchanged (the main loop passes 0).
    virtual void Draw(int arg);

    uint32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    void SetState(uint32_t state) { m_state.store(state, std::memory_order_release); }
    bool IsActive() const { return GetState() == kActive; }
    bool IsFinished() const { return GetState() == kFinished; }

    /// One-shot callbacks (see MCallTask0): state 2, 0, 1; hidden false, true.
    void Finish() { SetState(kFinished); }
    void Activate() { SetState(kActive); }
    void Deactivate() { SetState(kInactive); }
    void Show() { hidden = false; }
    void Hide() { hidden = true; }

    /// Not drawn while set.
    bool hidden = false;
    /// The owning set queues this task's update on the worker pool instead of calling Update.
    bool runOnPool = false;

    /// Runs a child as a set does: queued on the pool when flagged, else Update directly.
    static void Run(MTask& task)
    {
        if (task.runOnPool) {
            task.QueueOnPool();
        } else {
            task.Update();
        }
    }

private:
    friend class MTaskSet;
    friend class MParallelTaskSet;
    friend class MSerialTaskSet;
    MTask* m_next = nullptr; // sibling link, owned by the set that holds the task
    std::atomic<uint32_t> m_state{kActive};
};

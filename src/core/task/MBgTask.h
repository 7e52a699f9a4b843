#pragma once
// Background work. An MBgTask is an ordinary task placed in some task set of the main thread:
// its first Update hands it to one of four background workers (MBgTaskManager), whose thread
// runs its Work once and then sets its state to finished; the owning set deletes it on the
// main thread at its next pass. Results are read on the main thread after the task finished.
//
// Workers: index 0 above normal priority, 1 normal, 2 below normal, 3 lowest. Each is a FIFO
// woken once per frame by its post-loop hook when work is waiting.
//
// Beside them, two pools of threads at below normal priority, each sharing one FIFO, for work whose
// length the engine cannot bound. On worker 2 such work would hold up every read and save queued
// behind it; in a pool it holds up nothing of theirs, and several tasks run at once. Tasks start in
// queue order. A pool starts with its first threads, made when the first task is queued there, and
// grows by a thread for each task left waiting while every thread is busy, up to its most:
// - the request workers (index kRequestWorkers, kRequestThreads growing to kRequestThreadsMax):
//   HTTP requests, which last as long as their server keeps sending; requests that never end
//   (servers that trickle) hold up no later one until there are that many of them;
// - the file workers (index kFileWorkers, kFileThreads growing to kFileThreadsMax): the hashes of
//   files (of gigabytes, maybe), which thus never wait behind network transfers either.
//
// Deleting a task that is still queued removes it (its Work never runs), as Remove does for its
// owner before that; deleting one whose Work is running blocks until Work returns. Classes deriving from MBgTask directly must call
// WaitForWork() first thing in their destructor (the MBgCallTask templates do).
//
// Work kept to the end: a task marked with KeepToTheEnd (a save, load or delete the game asked
// for) is not dropped when the game ends. FinishKeptTasks, called by the game's end before the
// tasks' owners go, queues each kept task not yet queued and waits until every one has worked;
// other queued work (file reads, menus) is dropped with its owners as before, unless it lies
// ahead of a kept task on the same worker.
//
// The writes of save slots among the kept work (MKeptWrite below) are what the end's lines count
// and name: how many are left when the end is still writing them some seconds after a signal, and
// which ones an end that does not wait for them loses (DescribeUnfinishedWork in MEndRequest.h).
//
// Queueing allocates nothing: a worker's queue and the kept tasks are lists linked through the
// tasks themselves, so that handing a task over never fails, also when memory has run out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "src/core/base/MEndRequest.h"
#include "src/core/task/MLooper.h"
#include "src/core/task/MTask.h"

class MBgTask;

class MBgTaskManager : public MLooperPostLoopHook {
public:
    static constexpr uint32_t kCount = 4;
    /// The index of the request workers, after the four.
    static constexpr uint32_t kRequestWorkers = kCount;
    /// The threads the request workers start with, and how many they may grow to.
    static constexpr uint32_t kRequestThreads = 4;
    static constexpr uint32_t kRequestThreadsMax = 64;
    /// The index of the file workers, after the request workers, and their threads.
    static constexpr uint32_t kFileWorkers = kCount + 1;
    static constexpr uint32_t kFileThreads = 1;
    static constexpr uint32_t kFileThreadsMax = 4;

    /// Creates the four managers once (later calls do nothing). Thread-safe.
    static void CreateAll();
    /// True once CreateAll has made the managers.
    static bool Created();
    /// Manager `index` (0..3, kRequestWorkers or kFileWorkers); creates it when needed.
    static MBgTaskManager& Get(uint32_t index);

    /// Appends at the end of the queue.
    void Enqueue(MBgTask* task);
    /// Removes the first queue entry equal to `task`, if any: true when it was there, so that no
    /// thread will ever take it (false: one has taken it, or it was never queued).
    bool Remove(MBgTask* task);
    /// Wakes the worker when its queue is not empty (the frame's post-loop hook); a pool whose
    /// threads are all busy first grows by the tasks left waiting.
    void OnPostLoop() override;
    /// Blocks until `task`, queued on this manager, has left the queue and its Work has returned.
    /// The worker must have been woken (by the frame's hook or by OnPostLoop called directly).
    void WaitUntilWorked(MBgTask* task);

    /// Priority steps relative to normal of this worker's threads.
    int GetPriority() const { return m_priority; }
    size_t GetQueuedCount();
    /// The worker's thread (the first of the request workers).
    std::thread::id GetThreadId() const { return m_threads.front().get_id(); }
    /// The threads made so far, with those a pool has handed to the thread maker; on the main
    /// thread, where a pool grows.
    size_t GetThreadCount() const { return m_threads.size() + m_handedThreads; }

private:
    MBgTaskManager(int priority, uint32_t threads, uint32_t maxThreads);
    // Manager `index`, made now when it is not yet (a throw leaves it to the next call).
    static MBgTaskManager& Made(uint32_t index, int priority, uint32_t threads, uint32_t maxThreads);
    ~MBgTaskManager() override; // never called: the managers live until the process ends
    // One more thread, when the pool may have it (handed to the thread maker); the queue mutex is held.
    bool AddThread();
    void WorkerLoop();

    // The queue, linked through the tasks (MBgTask::m_queueNext); guarded by m_queueMutex.
    void PushBack(MBgTask* task);
    MBgTask* PopFront();
    void Unlink(MBgTask* task);

    int m_priority;
    uint32_t m_maxThreads;
    MBgTask* m_head = nullptr;
    MBgTask* m_tail = nullptr;
    size_t m_queued = 0;
    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    bool m_wakeSignalled = false;     // kept until a thread finds the queue empty
    bool m_stopping = false;          // set only when the manager's construction fails
    std::atomic<size_t> m_busy{0};    // threads running a task; counted up under the queue mutex
    std::condition_variable m_worked; // told after each task's Work, for WaitUntilWorked
    // The threads the manager starts with, made by its constructor, whose caller fails when
    // they cannot be had; the first thread's entry never moves.
    std::vector<std::thread> m_threads;
    size_t m_handedThreads = 0; // a pool's threads added since, handed to the thread maker
};

class MBgTask : public MTask {
public:
    /// `managerIndex` 0..3, kRequestWorkers or kFileWorkers (other values use the lowest-priority
    /// worker 3).
    explicit MBgTask(uint32_t managerIndex);
    /// Waits for a running Work as a last resort; derived classes wait earlier (see above).
    ~MBgTask() override;

    /// Queues the task on its manager, once.
    void Update() override;
    /// Queues the task now and wakes its worker, rather than at its first update and the frame's
    /// post-loop hook: work that must start when it is asked for, whatever the main thread does
    /// next (a save asked for just before a script that never waits). Main thread.
    void StartNow();
    /// Runs once on the worker thread. Must not touch the task tree.
    virtual void Work() = 0;

    uint32_t GetManagerIndex() const { return m_managerIndex; }
    bool IsQueued() const { return m_queued; }

    /// Marks the task as work the game's end finishes rather than drops (main thread).
    void KeepToTheEnd();
    bool IsKeptToTheEnd() const { return m_kept; }
    /// The game's end (main thread): marks the end as under way (src/core/base/MEndRequest.h),
    /// queues every kept task not yet queued, in the order they were made, wakes the workers and
    /// waits until each kept task has worked. Returns how many it waited for. The tasks stay with
    /// their owners, which delete them as usual.
    static size_t FinishKeptTasks();
    /// True while FinishKeptTasks waits for kept work: work queued before it that nobody will take
    /// (file reads, MFileReadTask) gives itself up rather than hold the end (any thread).
    static bool IsFinishingKeptTasks();

protected:
    /// Takes the task out of its manager's queue, then waits until a Work in progress returned.
    void WaitForWork();

private:
    friend class MBgTaskManager;
    std::mutex m_taskMutex; // held by the worker while Work runs
    uint32_t m_managerIndex;
    bool m_queued = false;
    bool m_kept = false;
    // The manager's queue (guarded by its queue mutex) and the kept tasks (guarded by theirs).
    MBgTask* m_queuePrev = nullptr;
    MBgTask* m_queueNext = nullptr;
    bool m_inQueue = false;
    MBgTask* m_keptPrev = nullptr;
    MBgTask* m_keptNext = nullptr;
    std::atomic<bool> m_workReturned{false}; // its Work has returned (WaitUntilWorked)
};

// One write of a save slot the game asked for (a save, a delete), which the game's end finishes
// with the task that carries it. It is left from its Keep until it has committed (the step after
// which its slot holds what it asked for: a save's data file renamed into place) or is settled
// otherwise (it failed, or a newer save of its slot took its place); the end's lines count and
// name the writes left (DescribeUnfinishedWork in MEndRequest.h). An end that does not wait for
// them asks which it loses (kLost), and from then on none commits: its commit step is not run, and
// one under way at that moment is waited for and counted by how it ended. The line then names
// exactly the writes whose slots keep what they held.
//
// Kept writes are linked through themselves under one lock, so that keeping one allocates nothing.
// Keep and the destructor (which forgets it) on any thread, the commit on the thread that writes.
class MKeptWrite {
public:
    MKeptWrite() = default;
    ~MKeptWrite() { Forget(); }
    MKeptWrite(const MKeptWrite&) = delete;
    MKeptWrite& operator=(const MKeptWrite&) = delete;

    /// Left from now on, named `label` (cut to 47 bytes) in the line of an end that loses it.
    void Keep(const char* label) noexcept;
    /// No longer left: it has run to its end, or never will run (another write answers for its slot).
    void Settle() noexcept;

    /// The commit of one write: Open is false, and the commit step must not run, when the write is
    /// lost to the game's end; otherwise the step runs and Done says whether it committed. A write
    /// never kept (a tool's, a test's) always opens. Done is said by the destructor otherwise (a
    /// step that threw: not committed).
    class Commit {
    public:
        explicit Commit(MKeptWrite* write) noexcept;
        ~Commit() { Done(false); }
        Commit(const Commit&) = delete;
        Commit& operator=(const Commit&) = delete;
        bool Open() const { return m_open; }
        void Done(bool committed) noexcept;

    private:
        MKeptWrite* m_write;
        bool m_open;
        bool m_done = false;
    };

    /// The describer of the end's lines (MEndRequest.h): the writes left, in the order kept, named
    /// whole (past the room, how many more).
    static size_t Describe(char* text, size_t size, MUnfinishedWork which) noexcept;

private:
    enum State : uint8_t { kNotKept, kLeft, kCommitting, kSettled };
    void Forget() noexcept;
    std::atomic<uint8_t> m_state{kNotKept};
    // The kept writes (guarded by their lock).
    MKeptWrite* m_prev = nullptr;
    MKeptWrite* m_next = nullptr;
    bool m_linked = false;
    char m_label[48] = {};
};

/// Background task calling `(object->*method)()`.
template <class T>
class MBgCallTask0 : public MBgTask {
public:
    using Method = void (T::*)();
    MBgCallTask0(uint32_t managerIndex, T* object, Method method)
        : MBgTask(managerIndex),
          m_object(object),
          m_method(method)
    {}
    ~MBgCallTask0() override { WaitForWork(); }
    void Work() override { (m_object->*m_method)(); }

private:
    T* m_object;
    Method m_method;
};

/// Background task calling `(object->*method)(argument)`. A task works once, so the stored
/// argument is handed to the call, not copied (a save's captured record is large).
template <class T, class A>
class MBgCallTask1 : public MBgTask {
public:
    using Method = void (T::*)(A);
    MBgCallTask1(uint32_t managerIndex, T* object, Method method, A argument)
        : MBgTask(managerIndex),
          m_object(object),
          m_method(method),
          m_argument(std::move(argument))
    {}
    ~MBgCallTask1() override { WaitForWork(); }
    void Work() override { (m_object->*m_method)(std::move(m_argument)); }
    /// The stored argument, for its maker to fill before the task is queued (main thread).
    A& Argument() { return m_argument; }

private:
    T* m_object;
    Method m_method;
    A m_argument;
};

/// Background task calling `(object->*method)(first, second)`, the stored arguments handed to the
/// call as above.
template <class T, class A, class B>
class MBgCallTask2 : public MBgTask {
public:
    using Method = void (T::*)(A, B);
    MBgCallTask2(uint32_t managerIndex, T* object, Method method, A first, B second)
        : MBgTask(managerIndex),
          m_object(object),
          m_method(method),
          m_first(std::move(first)),
          m_second(std::move(second))
    {}
    ~MBgCallTask2() override { WaitForWork(); }
    void Work() override { (m_object->*m_method)(std::move(m_first), std::move(m_second)); }
    /// The first stored argument, for its maker to fill before the task is queued (main thread).
    A& First() { return m_first; }

private:
    T* m_object;
    Method m_method;
    A m_first;
    B m_second;
};

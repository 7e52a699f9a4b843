#include "src/core/task/MBgTask.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "src/core/base/MEndRequest.h"
#include "src/core/base/MPlatform.h"
#include "src/core/base/MThreadMaker.h"

namespace {

std::array<std::atomic<MBgTaskManager*>, MBgTaskManager::kFileWorkers + 1>& Managers()
{
    static std::array<std::atomic<MBgTaskManager*>, MBgTaskManager::kFileWorkers + 1> managers{};
    return managers;
}

// Makes the managers. A manager that could not be made (no memory or thread to be had) leaves its
// place empty and the next need makes it: a mutex rather than a once, which not every runtime
// gives back to the next caller after a throw (ThreadSanitizer's keeps it taken for ever).
std::mutex g_createMutex;
constexpr int kPoolPriority = -1;

bool IsPool(uint32_t index)
{
    return index == MBgTaskManager::kRequestWorkers || index == MBgTaskManager::kFileWorkers;
}

// The kept tasks alive, in the order they were marked, linked through the tasks; guarded by its
// mutex (tasks are made and deleted on the main thread, but a worker's Work may make one).
std::mutex g_keptMutex;
std::atomic<bool> g_finishingKept{false};
MBgTask* g_keptHead = nullptr;
MBgTask* g_keptTail = nullptr;

} // namespace

MBgTaskManager& MBgTaskManager::Made(uint32_t index, int priority, uint32_t threads, uint32_t maxThreads)
{
    if (MBgTaskManager* made = Managers()[index].load())
        return *made;
    std::lock_guard lock(g_createMutex);
    if (!Managers()[index])
        Managers()[index] = new MBgTaskManager(priority, threads, maxThreads);
    return *Managers()[index];
}

void MBgTaskManager::CreateAll()
{
    static constexpr int kPriorities[kCount] = {1, 0, -1, -2};
    // In order: once the last exists, all do (Created).
    for (uint32_t i = 0; i < kCount; ++i)
        Made(i, kPriorities[i], 1, 1);
}

bool MBgTaskManager::Created() { return Managers()[kCount - 1] != nullptr; }

MBgTaskManager& MBgTaskManager::Get(uint32_t index)
{
    // A pool is made on first need (the engine asks for its first threads at start-up, tools and
    // tests when they need them).
    if (index == kRequestWorkers)
        return Made(kRequestWorkers, kPoolPriority, kRequestThreads, kRequestThreadsMax);
    if (index == kFileWorkers)
        return Made(kFileWorkers, kPoolPriority, kFileThreads, kFileThreadsMax);
    CreateAll();
    return *Managers()[std::min(index, kCount - 1)];
}

MBgTaskManager::MBgTaskManager(int priority, uint32_t threads, uint32_t maxThreads)
    : MLooperPostLoopHook(RegisterLater{}),
      m_priority(priority),
      m_maxThreads(maxThreads)
{
    m_threads.reserve(threads);
    try {
        for (uint32_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { WorkerLoop(); });
        // The loop may call OnPostLoop from the next frame on, on the main thread, while this
        // manager may be being built on another: only a complete manager is registered.
        Register();
    } catch (...) {
        // No thread or memory to be had: the threads made so far end before the manager goes,
        // and a later task tries again.
        {
            std::lock_guard lock(m_queueMutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        // A thread the system could not make (its stack found no room under an address space
        // limit) is the same shortage as memory, and fails the need the same way: a script's call
        // meets "not enough memory" rather than an error nothing catches.
        try {
            throw;
        } catch (const std::system_error&) {
            throw std::bad_alloc();
        }
    }
}

MBgTaskManager::~MBgTaskManager()
{
    // Not reached while the program runs; the threads are never stopped.
    for (std::thread& thread : m_threads) {
        if (thread.joinable())
            thread.detach();
    }
}

void MBgTaskManager::PushBack(MBgTask* task)
{
    task->m_queuePrev = m_tail;
    task->m_queueNext = nullptr;
    (m_tail ? m_tail->m_queueNext : m_head) = task;
    m_tail = task;
    task->m_inQueue = true;
    ++m_queued;
}

void MBgTaskManager::Unlink(MBgTask* task)
{
    (task->m_queuePrev ? task->m_queuePrev->m_queueNext : m_head) = task->m_queueNext;
    (task->m_queueNext ? task->m_queueNext->m_queuePrev : m_tail) = task->m_queuePrev;
    task->m_queuePrev = task->m_queueNext = nullptr;
    task->m_inQueue = false;
    --m_queued;
}

MBgTask* MBgTaskManager::PopFront()
{
    MBgTask* task = m_head;
    if (task)
        Unlink(task);
    return task;
}

void MBgTaskManager::Enqueue(MBgTask* task)
{
    std::lock_guard lock(m_queueMutex);
    PushBack(task);
}

bool MBgTaskManager::Remove(MBgTask* task)
{
    std::lock_guard lock(m_queueMutex);
    if (!task->m_inQueue)
        return false;
    Unlink(task);
    return true;
}

bool MBgTaskManager::AddThread()
{
    if (GetThreadCount() >= m_maxThreads)
        return false;
    // Made by the thread maker: a pool grows on the main thread while the game plays, maybe while
    // its first request's worker loads the HTTP module or a movie's thread the FFmpeg module, and
    // the frame must not wait for the loader. The thread serves until the process ends.
    try {
        MThreadMaker::Hand({[this] { WorkerLoop(); }, {}, {}, {}});
    } catch (const std::bad_alloc&) {
        return false; // no memory for the hand-over now: the tasks wait for the threads there are
    }
    ++m_handedThreads;
    return true;
}

void MBgTaskManager::OnPostLoop()
{
    {
        std::lock_guard lock(m_queueMutex);
        if (m_queued == 0)
            return;
        m_wakeSignalled = true;
        // Every task left waiting while the threads are all busy gets a thread of its own: the
        // busy ones may not be free for as long as a server keeps sending.
        while (GetThreadCount() - m_busy < m_queued) {
            if (!AddThread())
                break;
        }
    }
    // Signalled once the mutex is free: a worker woken while this thread still held it would
    // only block on it again and wait for a second wake-up. Every thread of a pool is woken; those
    // that find nothing left go back to sleep.
    if (GetThreadCount() > 1)
        m_wake.notify_all();
    else
        m_wake.notify_one();
}

void MBgTaskManager::WaitUntilWorked(MBgTask* task)
{
    {
        // On the condition rather than the task's mutex: a thread blocked in a lock is not woken by
        // a signal under every runtime (ThreadSanitizer holds the handler back until the lock is
        // had), and the end's waits are what a second signal must come through.
        std::unique_lock lock(m_queueMutex);
        m_worked.wait(lock,
                      [task] { return !task->m_inQueue && task->m_workReturned.load(std::memory_order_acquire); });
    }
    // The worker gives the task's mutex back at once after its Work.
    std::lock_guard wait(task->m_taskMutex);
}

size_t MBgTaskManager::GetQueuedCount()
{
    std::lock_guard lock(m_queueMutex);
    return m_queued;
}

void MBgTaskManager::WorkerLoop()
{
    GetSystemInfo().SetCurrentThreadPriority(m_priority); // failure ignored
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        if (MBgTask* task = PopFront()) {
            // The task mutex is taken before the queue mutex is released: a task handed to the
            // worker is always either queued or locked, so its destructor can wait for it.
            std::unique_lock taskLock(task->m_taskMutex);
            ++m_busy;
            lock.unlock();
            task->Work();
            task->m_workReturned.store(true, std::memory_order_release);
            // Free again before the task shows as finished: a task its owner queues on seeing it
            // finished would otherwise find this thread still busy and grow the pool by a thread
            // nothing waits for. The count is atomic so that the queue mutex is never taken with
            // the task's held (the queue's is always taken first).
            --m_busy;
            task->SetState(MTask::kFinished);
            taskLock.unlock();
            lock.lock();
            m_worked.notify_all();
            continue;
        }
        // The wake is taken back only by a thread that finds the queue empty: the other threads
        // of a pool woken with it still find the tasks it was given for.
        m_wakeSignalled = false;
        m_wake.wait(lock, [this] { return m_wakeSignalled || m_stopping; });
        if (m_stopping)
            return;
    }
}

MBgTask::MBgTask(uint32_t managerIndex)
    : m_managerIndex(IsPool(managerIndex) ? managerIndex : std::min(managerIndex, MBgTaskManager::kCount - 1))
{
    MBgTaskManager::CreateAll();
}

MBgTask::~MBgTask() { WaitForWork(); }

void MBgTask::Update()
{
    if (m_queued)
        return;
    m_queued = true;
    MBgTaskManager::Get(m_managerIndex).Enqueue(this);
}

void MBgTask::StartNow()
{
    Update();
    MBgTaskManager::Get(m_managerIndex).OnPostLoop(); // the wake the frame would give
}

void MBgTask::WaitForWork()
{
    if (m_kept) {
        std::lock_guard lock(g_keptMutex);
        (m_keptPrev ? m_keptPrev->m_keptNext : g_keptHead) = m_keptNext;
        (m_keptNext ? m_keptNext->m_keptPrev : g_keptTail) = m_keptPrev;
        m_keptPrev = m_keptNext = nullptr;
        m_kept = false;
    }
    if (!m_queued)
        return; // never handed to a worker: neither queued nor running
    MBgTaskManager::Get(m_managerIndex).Remove(this);
    std::lock_guard wait(m_taskMutex);
}

void MBgTask::KeepToTheEnd()
{
    if (m_kept)
        return;
    std::lock_guard lock(g_keptMutex);
    m_keptPrev = g_keptTail;
    (g_keptTail ? g_keptTail->m_keptNext : g_keptHead) = this;
    g_keptTail = this;
    m_kept = true;
}

namespace {

// The kept writes alive, in the order they were kept; guarded by their mutex.
std::mutex g_writesMutex;
MKeptWrite* g_writesHead = nullptr;
MKeptWrite* g_writesTail = nullptr;

// How often an end that loses the writes looks at a commit step under way (a rename) that it
// waits for.
constexpr auto kCommitLook = std::chrono::milliseconds(1);

// Writes the decimal digits of `value` at `at`; how many. Only stores, as in the rest of the list:
// the line is made while the main thread may be anywhere, within the allocator too.
size_t WriteDecimal(char* at, size_t value) noexcept
{
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (size_t i = 0; i < count; ++i)
        at[i] = digits[count - 1 - i];
    return count;
}

// The names of the writes, whole, ", " between them, into a text of `size` bytes; past the room,
// how many more there are: "save of a, save of b, and 18 more". A name is never cut: the names
// that leave no room for the count of the rest are taken back.
class NameList {
public:
    NameList(char* text, size_t size) noexcept : m_text(text), m_size(text ? size : 0)
    {
        if (m_size > 0)
            m_text[0] = '\0';
    }
    void Add(const char* name) noexcept
    {
        ++m_count;
        if (m_full || m_size == 0)
            return;
        const size_t length = std::strlen(name);
        const size_t separator = m_named ? 2 : 0;
        if (m_used + separator + length >= m_size) {
            m_full = true;
            return;
        }
        if (separator)
            std::memcpy(m_text + m_used, ", ", 2);
        std::memcpy(m_text + m_used + separator, name, length);
        m_used += separator + length;
        m_text[m_used] = '\0';
        m_ends[m_named % kEnds] = m_used;
        ++m_named;
    }
    // Says how many were left out, once every write has been added.
    void Finish() noexcept
    {
        if (m_size == 0 || m_count == m_named)
            return;
        char tail[48];
        const auto makeTail = [&] {
            size_t at = 0;
            const char* lead = m_named ? ", and " : "and ";
            std::memcpy(tail, lead, std::strlen(lead));
            at += std::strlen(lead);
            at += WriteDecimal(tail + at, m_count - m_named);
            std::memcpy(tail + at, " more", 5);
            return at + 5;
        };
        size_t length = makeTail();
        // The names are taken back from the last until the count fits (as far as their ends are
        // known: some names of a few letters each, far more than the count's room).
        const size_t written = m_named;
        while (m_used + length >= m_size && m_named > 0) {
            const size_t kept = m_named - 1;
            if (kept > 0 && kept - 1 + kEnds < written)
                break;
            m_named = kept;
            m_used = kept ? m_ends[(kept - 1) % kEnds] : 0;
            length = makeTail();
        }
        length = std::min(length, m_size - 1 - std::min(m_used, m_size - 1));
        std::memcpy(m_text + m_used, tail, length);
        m_text[m_used + length] = '\0';
    }
    size_t Count() const { return m_count; }

private:
    // The ends of the last names written: enough to free room for the count after names of a
    // single letter.
    static constexpr size_t kEnds = 16;
    char* m_text;
    size_t m_size;
    size_t m_used = 0;
    size_t m_count = 0;
    size_t m_named = 0;
    bool m_full = false;
    size_t m_ends[kEnds] = {};
};

} // namespace

void MKeptWrite::Keep(const char* label) noexcept
{
    std::snprintf(m_label, sizeof m_label, "%s", label ? label : "a save");
    SetUnfinishedWorkDescriber(&MKeptWrite::Describe);
    std::lock_guard lock(g_writesMutex);
    if (!m_linked) {
        m_prev = g_writesTail;
        m_next = nullptr;
        (g_writesTail ? g_writesTail->m_next : g_writesHead) = this;
        g_writesTail = this;
        m_linked = true;
    }
    m_state.store(kLeft);
}

void MKeptWrite::Settle() noexcept
{
    if (m_state.load() != kNotKept)
        m_state.store(kSettled);
}

void MKeptWrite::Forget() noexcept
{
    std::lock_guard lock(g_writesMutex);
    if (!m_linked)
        return;
    (m_prev ? m_prev->m_next : g_writesHead) = m_next;
    (m_next ? m_next->m_prev : g_writesTail) = m_prev;
    m_prev = m_next = nullptr;
    m_linked = false;
}

MKeptWrite::Commit::Commit(MKeptWrite* write) noexcept : m_write(write), m_open(true)
{
    if (!m_write || m_write->m_state.load() == kNotKept) {
        m_write = nullptr;
        return;
    }
    // Said before the end's loss is looked at, which the end marks before it looks at the writes
    // (both sequentially consistent): either this sees the loss and does not commit, or the end
    // sees the commit under way and waits for it.
    m_write->m_state.store(kCommitting);
    if (IsUnfinishedWorkLost()) {
        m_write->m_state.store(kLeft);
        m_open = false;
        m_done = true;
    }
}

void MKeptWrite::Commit::Done(bool committed) noexcept
{
    if (m_done)
        return;
    m_done = true;
    if (m_write)
        m_write->m_state.store(committed ? kSettled : kLeft);
}

size_t MKeptWrite::Describe(char* text, size_t size, MUnfinishedWork which) noexcept
{
    // Asked when the main thread may be stuck anywhere, also holding this lock: tried for a while,
    // never waited on.
    std::unique_lock lock(g_writesMutex, std::defer_lock);
    for (int tries = 0; !lock.try_lock(); ++tries) {
        if (tries == 50)
            return SIZE_MAX;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    NameList names(text, size);
    for (MKeptWrite* write = g_writesHead; write; write = write->m_next) {
        uint8_t state = write->m_state.load();
        // A commit under way ends as it ends (a rename, whatever the disk takes for it; the
        // process could not end before it anyway): the end that loses the writes waits for it and
        // counts it by how it ended, so that the line names only slots that keep what they held.
        while (which == MUnfinishedWork::kLost && state == kCommitting) {
            std::this_thread::sleep_for(kCommitLook);
            state = write->m_state.load();
        }
        if (state == kLeft || state == kCommitting)
            names.Add(write->m_label);
    }
    names.Finish();
    return names.Count();
}

bool MBgTask::IsFinishingKeptTasks() { return g_finishingKept.load(); }

size_t MBgTask::FinishKeptTasks()
{
    MarkEndUnderWay();
    // Over when the kept work is: a game that goes on after this call (a test's, a driver made
    // again) reads again.
    struct Finishing {
        Finishing() { g_finishingKept.store(true); }
        ~Finishing() { g_finishingKept.store(false); }
    } finishing;
    // The kept tasks stay linked while this runs: only the main thread, this one, deletes tasks. A
    // task a worker makes meanwhile joins at the tail, under the lock.
    const auto next = [](MBgTask* task) {
        std::lock_guard lock(g_keptMutex);
        return task ? task->m_keptNext : g_keptHead;
    };
    bool woken[MBgTaskManager::kFileWorkers + 1] = {};
    for (MBgTask* task = next(nullptr); task; task = next(task)) {
        task->MBgTask::Update(); // queues it unless its first update did
        woken[task->m_managerIndex] = true;
    }
    for (uint32_t index = 0; index <= MBgTaskManager::kFileWorkers; ++index) {
        if (woken[index])
            MBgTaskManager::Get(index).OnPostLoop(); // the wake the frame would give
    }
    size_t count = 0;
    for (MBgTask* task = next(nullptr); task; task = next(task)) {
        // One made by a worker after the wake above is queued and woken here.
        if (!task->m_queued)
            task->StartNow();
        MBgTaskManager::Get(task->m_managerIndex).WaitUntilWorked(task);
        ++count;
    }
    return count;
}

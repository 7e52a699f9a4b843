#include "src/core/task/MBgTask.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "src/core/base/MEndRequest.h"
#include "src/core/base/MPlatform.h"

namespace {

std::array<std::atomic<MBgTaskManager*>, MBgTaskManager::kCount>& Managers()
{
    static std::array<std::atomic<MBgTaskManager*>, MBgTaskManager::kCount> managers{};
    return managers;
}

std::once_flag g_createOnce;

// The kept tasks alive, in the order they were marked; guarded by its mutex (tasks are made and
// deleted on the main thread, but a worker's Work may make one).
std::mutex g_keptMutex;
std::vector<MBgTask*>& KeptTasks()
{
    static std::vector<MBgTask*>* tasks = new std::vector<MBgTask*>;
    return *tasks;
}

} // namespace

void MBgTaskManager::CreateAll()
{
    std::call_once(g_createOnce, [] {
        static constexpr int kPriorities[kCount] = {1, 0, -1, -2};
        for (uint32_t i = 0; i < kCount; ++i)
            Managers()[i] = new MBgTaskManager(kPriorities[i]);
    });
}

bool MBgTaskManager::Created() { return Managers()[0] != nullptr; }

MBgTaskManager& MBgTaskManager::Get(uint32_t index)
{
    CreateAll();
    return *Managers()[std::min(index, kCount - 1)];
}

MBgTaskManager::MBgTaskManager(int priority) : MLooperPostLoopHook(RegisterLater{}), m_priority(priority)
{
    m_thread = std::thread([this] { WorkerLoop(); });
    // The loop may call OnPostLoop from the next frame on, on the main thread, while this
    // manager may be being built on another: only a complete manager is registered.
    Register();
}

MBgTaskManager::~MBgTaskManager()
{
    // Not reached while the program runs; the thread is never stopped.
    if (m_thread.joinable())
        m_thread.detach();
}

void MBgTaskManager::Enqueue(MBgTask* task)
{
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(task);
}

void MBgTaskManager::Remove(MBgTask* task)
{
    std::lock_guard lock(m_queueMutex);
    const auto it = std::find(m_queue.begin(), m_queue.end(), task);
    if (it != m_queue.end())
        m_queue.erase(it);
}

void MBgTaskManager::OnPostLoop()
{
    {
        std::lock_guard lock(m_queueMutex);
        if (m_queue.empty())
            return;
        m_wakeSignalled = true;
    }
    // Signalled once the mutex is free: a worker woken while this thread still held it would
    // only block on it again and wait for a second wake-up.
    m_wake.notify_one();
}

void MBgTaskManager::WaitUntilWorked(MBgTask* task)
{
    {
        std::unique_lock lock(m_queueMutex);
        m_worked.wait(lock, [&] { return std::find(m_queue.begin(), m_queue.end(), task) == m_queue.end(); });
    }
    // Out of the queue: the worker holds the task's mutex until its Work has returned.
    std::lock_guard wait(task->m_taskMutex);
}

size_t MBgTaskManager::GetQueuedCount()
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

void MBgTaskManager::WorkerLoop()
{
    GetSystemInfo().SetCurrentThreadPriority(m_priority); // failure ignored
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        if (!m_queue.empty()) {
            MBgTask* task = m_queue.front();
            m_queue.pop_front();
            // The task mutex is taken before the queue mutex is released: a task handed to the
            // worker is always either queued or locked, so its destructor can wait for it.
            std::unique_lock taskLock(task->m_taskMutex);
            lock.unlock();
            task->Work();
            task->SetState(MTask::kFinished);
            taskLock.unlock();
            lock.lock();
            m_worked.notify_all();
            continue;
        }
        m_wake.wait(lock, [this] { return m_wakeSignalled; });
        m_wakeSignalled = false;
    }
}

MBgTask::MBgTask(uint32_t managerIndex) : m_managerIndex(std::min(managerIndex, MBgTaskManager::kCount - 1))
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

void MBgTask::WaitForWork()
{
    if (m_kept) {
        std::lock_guard lock(g_keptMutex);
        std::erase(KeptTasks(), this);
        m_kept = false;
    }
    MBgTaskManager::Get(m_managerIndex).Remove(this);
    std::lock_guard wait(m_taskMutex);
}

void MBgTask::KeepToTheEnd()
{
    if (m_kept)
        return;
    std::lock_guard lock(g_keptMutex);
    KeptTasks().push_back(this);
    m_kept = true;
}

size_t MBgTask::FinishKeptTasks()
{
    MarkEndUnderWay();
    std::vector<MBgTask*> kept;
    {
        std::lock_guard lock(g_keptMutex);
        kept = KeptTasks();
    }
    if (kept.empty())
        return 0;
    for (MBgTask* task : kept)
        task->MBgTask::Update(); // queues it unless its first update did
    for (uint32_t i = 0; i < MBgTaskManager::kCount; ++i)
        MBgTaskManager::Get(i).OnPostLoop();
    for (MBgTask* task : kept)
        MBgTaskManager::Get(task->m_managerIndex).WaitUntilWorked(task);
    return kept.size();
}

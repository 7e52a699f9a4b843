#include "src/core/task/MBgTask.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "src/core/base/MPlatform.h"

namespace {

std::array<std::atomic<MBgTaskManager*>, MBgTaskManager::kCount>& Managers()
{
    static std::array<std::atomic<MBgTaskManager*>, MBgTaskManager::kCount> managers{};
    return managers;
}

std::once_flag g_createOnce;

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
    MBgTaskManager::Get(m_managerIndex).Remove(this);
    std::lock_guard wait(m_taskMutex);
}

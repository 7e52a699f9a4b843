#include "src/win/Backup/MStandbyThread.h"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <exception>
#include <utility>
#include <vector>

#include "src/core/base/MPlatform.h"

namespace {

// Every standby thread object of the process, for the fork handlers. Never destroyed: objects
// with static storage leave it in their destructors, in any order.
struct Registry {
    std::mutex mutex;
    std::vector<MStandbyThread*> threads;
    bool heldForFork = false; // the mutex is held from BeforeFork to AfterFork
};

Registry& Standbys()
{
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

MStandbyThread::MStandbyThread()
{
    static std::once_flag handlers;
    std::call_once(handlers, [] { pthread_atfork(BeforeFork, AfterFork, AfterFork); });
    Registry& registry = Standbys();
    std::lock_guard lock(registry.mutex);
    registry.threads.push_back(this);
}

MStandbyThread::~MStandbyThread()
{
    {
        Registry& registry = Standbys();
        std::lock_guard lock(registry.mutex);
        registry.threads.erase(std::remove(registry.threads.begin(), registry.threads.end(), this),
                               registry.threads.end());
    }
    std::lock_guard lock(m_mutex);
    StopLocked();
}

// The fork handlers run inside the C library's fork: no exception of ours may cross it. A standby
// thread that cannot be stopped (the system refused a lock or the join) is left as it is, and
// the fork goes on as it would without the handler.
void MStandbyThread::BeforeFork() noexcept
{
    // Held until AfterFork, so that no standby object comes or goes across the fork.
    Registry& registry = Standbys();
    try {
        registry.mutex.lock();
    } catch (...) {
        return; // not held: AfterFork finds it so
    }
    registry.heldForFork = true;
    for (MStandbyThread* standby : registry.threads) {
        try {
            std::lock_guard lock(standby->m_mutex);
            standby->StopLocked();
        } catch (...) {}
    }
}

void MStandbyThread::AfterFork() noexcept
{
    Registry& registry = Standbys();
    if (std::exchange(registry.heldForFork, false))
        registry.mutex.unlock();
}

void MStandbyThread::StopLocked()
{
    if (!m_state)
        return;
    WaitLocked();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_one();
    m_state->thread.join();
    delete m_state;
    m_state = nullptr;
}

bool MStandbyThread::Start(std::function<void()> job, uint64_t affinity)
{
    std::lock_guard lock(m_mutex);
    if (!m_state) {
        // No thread, or no memory for one: the caller runs the job itself.
        try {
            auto state = std::make_unique<State>();
            state->thread = std::thread(Run, state.get());
            m_state = state.release();
        } catch (const std::exception&) {
            return false;
        }
    }
    std::unique_lock stateLock(m_state->mutex);
    if (m_state->busy)
        return false;
    // Set while the thread waits, so that the job runs where it is meant to from its start; only
    // when it changes, as the call costs the caller tens of microseconds on a virtual machine.
    if (affinity != 0 && affinity != m_state->affinity &&
        GetSystemInfo().SetThreadAffinityMask(m_state->thread, affinity))
        m_state->affinity = affinity;
    m_state->busy = true;
    m_state->job = std::move(job);
    stateLock.unlock();
    m_state->wake.notify_one();
    return true;
}

void MStandbyThread::Wait()
{
    std::lock_guard lock(m_mutex);
    WaitLocked();
}

void MStandbyThread::WaitLocked()
{
    if (!m_state)
        return;
    std::unique_lock lock(m_state->mutex);
    m_state->done.wait(lock, [this] { return !m_state->busy; });
}

void MStandbyThread::Run(State* state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [state] { return state->stop || (state->busy && state->job); });
        if (state->stop)
            return;
        std::function<void()> job = std::move(state->job);
        state->job = nullptr;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        state->busy = false;
        state->done.notify_all();
    }
}

#include "src/win/Backup/MStandbyThread.h"

#include <unistd.h>

#include <memory>
#include <system_error>
#include <utility>

#include "src/core/base/MPlatform.h"

MStandbyThread::~MStandbyThread()
{
    if (!m_state || m_state->process != ::getpid())
        return; // the thread of a parent process: nothing of it runs here
    {
        std::unique_lock lock(m_state->mutex);
        m_state->done.wait(lock, [this] { return !m_state->busy; });
        m_state->stop = true;
    }
    m_state->wake.notify_one();
    m_state->thread.join();
    delete m_state;
}

MStandbyThread::State* MStandbyThread::Ready()
{
    const pid_t process = ::getpid();
    if (m_state && m_state->process == process)
        return m_state;
    // After a fork the state is the parent's: its thread object names a thread that does not
    // exist here, so it can be neither joined nor destroyed, and is left as it is.
    auto state = std::make_unique<State>();
    state->process = process;
    try {
        state->thread = std::thread(Run, state.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    m_state = state.release();
    return m_state;
}

bool MStandbyThread::Start(std::function<void()> job, uint64_t affinity)
{
    State* state;
    {
        std::lock_guard lock(m_mutex);
        state = Ready();
    }
    if (!state)
        return false;
    std::unique_lock lock(state->mutex);
    if (state->busy)
        return false;
    // Set while the thread waits, so that the job runs where it is meant to from its start.
    if (affinity != 0)
        GetSystemInfo().SetThreadAffinityMask(state->thread, affinity);
    state->busy = true;
    state->job = std::move(job);
    lock.unlock();
    state->wake.notify_one();
    return true;
}

void MStandbyThread::Wait()
{
    State* state;
    {
        std::lock_guard lock(m_mutex);
        state = m_state;
    }
    if (!state || state->process != ::getpid())
        return;
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [state] { return !state->busy; });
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

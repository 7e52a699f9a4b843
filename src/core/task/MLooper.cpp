#include "src/core/task/MLooper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "src/core/base/MEndRequest.h"
#include "src/core/base/MPlatform.h"
#include "src/core/task/MThreadPool.h"

namespace {

enum class HookKind { PreLoop, PostLoop, VSync };

struct HookEntry {
    HookKind kind;
    MTask* clock;
};

// Every live hook, in construction order. Hooks outlive loops in tests and start-up orders
// differ, so a loop adopts the hooks that exist when it is built, and gives their clocks back
// when it is destroyed (the hook owns its clock).
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<HookEntry>& Registry()
{
    static std::vector<HookEntry>* entries = new std::vector<HookEntry>;
    return *entries;
}

std::atomic<MLooper*> g_instance{nullptr};

MParallelTaskSet& SetFor(MLooper& looper, HookKind kind)
{
    switch (kind) {
    case HookKind::PreLoop: return looper.GetPreLoopSet();
    case HookKind::PostLoop: return looper.GetPostLoopSet();
    case HookKind::VSync: break;
    }
    return looper.GetVSyncSet();
}

void RegisterHook(HookKind kind, MTask* clock)
{
    std::lock_guard lock(RegistryMutex());
    Registry().push_back({kind, clock});
    if (MLooper* looper = g_instance.load())
        SetFor(*looper, kind).Append(clock);
}

void UnregisterHook(HookKind kind, MTask* clock)
{
    {
        std::lock_guard lock(RegistryMutex());
        std::erase_if(Registry(), [clock](const HookEntry& e) { return e.clock == clock; });
        if (MLooper* looper = g_instance.load())
            SetFor(*looper, kind).Remove(clock);
    }
    delete clock;
}

void RunIfActive(MTask& task)
{
    if (task.IsActive())
        MTask::Run(task);
}

} // namespace

MLooper::MLooper()
{
    m_vsyncSet.SetLocked();
    m_preLoopSet.SetLocked();
    m_middleSet.SetLocked();
    m_postLoopSet.SetLocked();
    m_lastMeasureMs = GetClock().GetMilliseconds();
    std::lock_guard lock(RegistryMutex());
    g_instance.store(this);
    for (const HookEntry& entry : Registry())
        SetFor(*this, entry.kind).Append(entry.clock);
}

MLooper::~MLooper()
{
    {
        std::lock_guard lock(RegistryMutex());
        for (const HookEntry& entry : Registry())
            SetFor(*this, entry.kind).Remove(entry.clock);
        MLooper* self = this;
        g_instance.compare_exchange_strong(self, nullptr);
    }
    delete m_applicationTask;
    m_applicationTask = nullptr;
}

MLooper* MLooper::Instance() { return g_instance.load(); }

int MLooper::Loop(MTask* applicationTask)
{
    Begin(applicationTask);
    while (RunFrame()) {}
    return exitCode;
}

void MLooper::Begin(MTask* applicationTask)
{
    if (m_applicationTask != applicationTask)
        delete m_applicationTask;
    m_applicationTask = applicationTask;
}

bool MLooper::RunFrame()
{
    SetMainActivity(MMainActivity::kFrame);
    RunIfActive(m_preLoopSet);
    if (m_applicationTask)
        RunIfActive(*m_applicationTask);
    MThreadPool::Instance().RunAll();
    RunIfActive(m_middleSet);
    if (m_applicationTask && !m_applicationTask->hidden && !m_applicationTask->IsFinished()) {
        m_applicationTask->Draw(0);
    }
    RunIfActive(m_postLoopSet);

    bool deleted = false;
    if (m_applicationTask && m_applicationTask->IsFinished()) {
        MTask* finished = m_applicationTask;
        m_applicationTask = nullptr;
        delete finished;
        deleted = true;
    }

    SyncFrame();

    ++frameCounter;
    totalTime += frameStep;
    RunIfActive(m_vsyncSet);
    {
        std::lock_guard lock(m_loopMutex);
        RunIfActive(m_endOfFrameSet);
    }
    return !deleted && m_applicationTask && m_applicationTask->IsActive();
}

void MLooper::SyncFrame()
{
    for (;;) {
        PumpAndPresent();
        if (m_presenter)
            framesPerSecond = m_presenter->GetFramesPerSecond();
        const bool paused = m_host && m_host->IsPaused();
        const bool lost = m_presenter && m_presenter->IsDeviceLost();
        if (!paused && !lost) {
            MeasureFrameStep();
            break;
        }
        if (m_host && (m_host->IsClosing() || m_host->IsQuit()))
            break;
        GetSleeper().Sleep(16);
        if (m_host)
            m_host->ProcessWindowRequests();
    }
    if (!m_host)
        return;
    if (m_host->IsQuit() && m_applicationTask)
        m_applicationTask->SetState(MTask::kFinished);
    if (m_host->IsClosing())
        m_host->TurnClosingIntoQuitRequest();
    m_host->ProcessWindowRequests();
}

void MLooper::MeasureFrameStep()
{
    const uint32_t now = GetClock().GetMilliseconds();
    const uint32_t elapsed = now - m_lastMeasureMs; // unsigned: a wrap of the counter is harmless
    m_lastMeasureMs = now;
    const float v = static_cast<float>(elapsed) * 60.0f / 1000.0f + m_carry;
    const float step = std::max(std::trunc(v + 0.5f), 1.0f);
    frameStep = step;
    // A debt of more than two frames is dropped, so a stall is not paid back by slow frames.
    m_carry = std::max(v - step, -2.0f);
}

void MLooper::PumpAndPresent()
{
    if (!m_host)
        return;
    m_host->PumpMessages();
    if (m_host->IsPaused() && !m_host->IsClosing() && !m_host->IsQuit())
        return;
    WaitFrameAndPresent();
}

void MLooper::WaitFrameAndPresent()
{
    const bool hardwareVSync = m_presenter && m_presenter->IsHardwareVSync();
    // No wait once the game is closing: its last frames follow at once.
    if (!m_host->IsShiftHeld() && !hardwareVSync && speedPercent > 0 && !m_host->IsEndAsked()) {
        MClock& clock = GetClock();
        MSleeper& sleeper = GetSleeper();
        // One 1/60-second frame at the speed, and the interval's whole wait (an interval below 1
        // counts as 1).
        const double frameTicks =
            static_cast<double>(clock.GetCounterFrequency()) / (static_cast<double>(speedPercent) * 60.0 / 100.0);
        const double intervalTicks = static_cast<double>(std::max<uint32_t>(interval, 1)) * frameTicks;
        double now = static_cast<double>(clock.GetCounter());
        if (m_pacingBase == 0.0)
            m_pacingBase = now;
        // A wait longer than a frame takes the window's events once a frame; a close, a quit or
        // Shift held ends it, so that no interval keeps the window from answering.
        double nextPump = now + frameTicks;
        bool cut = false;
        while (now - m_pacingBase < intervalTicks) {
            sleeper.Sleep(1);
            now = static_cast<double>(clock.GetCounter());
            if (now < nextPump || now - m_pacingBase >= intervalTicks)
                continue;
            m_host->PumpMessagesWhileWaiting();
            if (m_host->IsEndAsked() || m_host->IsShiftHeld()) {
                cut = true;
                break;
            }
            nextPump = now + frameTicks;
        }
        if (cut) {
            m_pacingBase = now; // the next frame's wait counts from here
        } else {
            // Advance by whole intervals: a late frame does not make the following frames hurry.
            double elapsed = now - m_pacingBase;
            do {
                elapsed -= intervalTicks;
                m_pacingBase += intervalTicks;
            } while (elapsed >= intervalTicks);
        }
    }
    if (m_host->HasMainWindow()) {
        m_host->RunWindowTask();
        if (m_presenter)
            m_presenter->Present();
    }
}

float GetFrameStep()
{
    const MLooper* looper = MLooper::Instance();
    if (!looper)
        return 1.0f;
    if (looper->variableFrame)
        return std::max(looper->frameStep, 1.0f);
    return static_cast<float>(looper->interval);
}

// Each hook's clock is its constructor's until the registry holds it: a registry that cannot
// grow frees it with the failed construction.
MLooperPreLoopHook::MLooperPreLoopHook()
{
    auto clock = std::make_unique<MLooperPreLoopHookClock>(this);
    RegisterHook(HookKind::PreLoop, clock.get());
    m_clock = clock.release();
}

MLooperPreLoopHook::~MLooperPreLoopHook() { UnregisterHook(HookKind::PreLoop, m_clock); }

MLooperPostLoopHook::MLooperPostLoopHook()
{
    auto clock = std::make_unique<MLooperPostLoopHookClock>(this);
    RegisterHook(HookKind::PostLoop, clock.get());
    m_clock = clock.release();
}

MLooperPostLoopHook::MLooperPostLoopHook(RegisterLater) : m_clock(new MLooperPostLoopHookClock(this)) {}

void MLooperPostLoopHook::Register() { RegisterHook(HookKind::PostLoop, m_clock); }

MLooperPostLoopHook::~MLooperPostLoopHook() { UnregisterHook(HookKind::PostLoop, m_clock); }

MLooperVSyncHook::MLooperVSyncHook(bool enabled) : enabled(enabled)
{
    auto clock = std::make_unique<MLooperVSyncHookClock>(this);
    RegisterHook(HookKind::VSync, clock.get());
    m_clock = clock.release();
}

MLooperVSyncHook::~MLooperVSyncHook() { UnregisterHook(HookKind::VSync, m_clock); }

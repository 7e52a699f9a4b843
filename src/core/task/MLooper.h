#pragma once
// The main loop. One MLooper runs the frame on the main thread, in this order:
//   1 pre-loop hook set, 2 application task update, 3 worker-pool join (jobs, then deferred
//   ThreadDone calls), 4 middle set, 5 application task draw(0), 6 post-loop hook set,
//   7 deletion of a finished application task, 8 frame sync (pump messages, pacing wait,
//   present, frame-step measurement), 9 frame counter and total time, 10 v-sync hook set,
//   11 end-of-frame set under the loop mutex.
// Every time-based object advances by GetFrameStep().
//
// Platform: time and sleep come from GetClock()/GetSleeper() (src/core/base/MPlatform.h);
// messages and presenting from the MFrameHost and MPresenter installed with SetFrameHost and
// SetPresenter. Without a frame host the sync neither pumps, paces nor presents.

#include <cstdint>
#include <memory>
#include <mutex>

#include "src/core/task/MFrameHost.h"
#include "src/core/task/MTaskSet.h"

class MLooper {
public:
    /// Builds the hook sets (the four hook sets locked), adopts every live hook in construction
    /// order, records the clock for the first frame-step measurement and becomes the instance.
    MLooper();
    /// Deletes the tasks still in its sets (hook clocks are given back to their hooks).
    virtual ~MLooper();
    MLooper(const MLooper&) = delete;
    MLooper& operator=(const MLooper&) = delete;

    /// The one loop, or null.
    static MLooper* Instance();

    /// Takes ownership of `applicationTask` and runs frames until it is no longer active.
    /// Returns the exit code.
    int Loop(MTask* applicationTask);
    /// Frame by frame, for hosts and tests that drive the loop themselves: Begin stores the
    /// application task (owned), each RunFrame runs one whole frame and returns false once the
    /// loop would return.
    void Begin(MTask* applicationTask);
    bool RunFrame();

    /// The frame sync (step 8 of the frame).
    void SyncFrame();

    void SetFrameHost(MFrameHost* host) { m_host = host; }
    MFrameHost* GetFrameHost() const { return m_host; }
    void SetPresenter(MPresenter* presenter) { m_presenter = presenter; }
    MPresenter* GetPresenter() const { return m_presenter; }

    MParallelTaskSet& GetVSyncSet() { return m_vsyncSet; }
    MParallelTaskSet& GetPreLoopSet() { return m_preLoopSet; }
    MParallelTaskSet& GetMiddleSet() { return m_middleSet; }
    MParallelTaskSet& GetPostLoopSet() { return m_postLoopSet; }
    /// Runs under the loop mutex; take GetLoopMutex() to change it from another thread.
    MParallelTaskSet& GetEndOfFrameSet() { return m_endOfFrameSet; }
    std::mutex& GetLoopMutex() { return m_loopMutex; }
    /// The root task, null once it has been deleted.
    MTask* GetApplicationTask() const { return m_applicationTask; }

    /// Measures the frame step from the millisecond clock (called by SyncFrame).
    void MeasureFrameStep();
    float GetCarry() const { return m_carry; }
    /// The millisecond clock's reading at the last frame-step measurement.
    uint32_t GetLastMeasureMilliseconds() const { return m_lastMeasureMs; }

    /// Frames per tick (scripts: "getInterval"/"setInterval").
    uint32_t interval = 1;
    /// Completed frames.
    uint32_t frameCounter = 0;
    /// Sum of all frame steps, in 1/60-second units.
    double totalTime = 0.0;
    /// The last frame's measured duration in 1/60-second units, a whole number of at least 1
    /// (0 until the first frame has been measured).
    float frameStep = 0.0f;
    /// Not measured by anything; reported as 0.
    float cpuLoad = 0.0f;
    float gpuLoad = 0.0f;
    /// Copied from the presenter at every frame sync.
    float framesPerSecond = 0.0f;
    /// Variable-frame mode (scripts: "setVariableFrame").
    bool variableFrame = false;
    int exitCode = 0;
    /// Held for scripts ("setBgMargin"/"getBgMargin").
    float bgMargin = 0.0f;
    /// Speed of the pacing in percent of 60 frames per second (the speed-percent setting).
    uint32_t speedPercent = 100;

private:
    void PumpAndPresent();
    void WaitFrameAndPresent();

    MParallelTaskSet m_vsyncSet{false};
    MParallelTaskSet m_preLoopSet{false};
    MParallelTaskSet m_middleSet{false};
    MParallelTaskSet m_postLoopSet{false};
    MParallelTaskSet m_endOfFrameSet{false};
    std::mutex m_loopMutex;
    MTask* m_applicationTask = nullptr;
    MFrameHost* m_host = nullptr;
    MPresenter* m_presenter = nullptr;

    uint32_t m_lastMeasureMs = 0;
    float m_carry = 0.0f;
    double m_pacingBase = 0.0;
};

/// The step every time-based object advances by: in variable-frame mode the measured frame
/// step but at least 1.0, otherwise the interval. 1.0 when no loop exists.
float GetFrameStep();

/// Called once per frame at the start of the frame (pre-loop set). Runs in construction order.
/// The clock task lives in the loop's pre-loop set while both exist; a hook made before the
/// loop is adopted by the loop when the loop is built. May be constructed on any thread.
class MLooperPreLoopHook {
public:
    MLooperPreLoopHook();
    virtual ~MLooperPreLoopHook();
    MLooperPreLoopHook(const MLooperPreLoopHook&) = delete;
    MLooperPreLoopHook& operator=(const MLooperPreLoopHook&) = delete;
    virtual void OnPreLoop() = 0;
    /// The hook call is made only while set.
    bool enabled = true;
    MTask* GetClockTask() const { return m_clock; }

private:
    MTask* m_clock = nullptr;
};

/// Called once per frame after the draw (post-loop set).
class MLooperPostLoopHook {
public:
    MLooperPostLoopHook();
    virtual ~MLooperPostLoopHook();
    MLooperPostLoopHook(const MLooperPostLoopHook&) = delete;
    MLooperPostLoopHook& operator=(const MLooperPostLoopHook&) = delete;
    virtual void OnPostLoop() = 0;
    bool enabled = true;
    MTask* GetClockTask() const { return m_clock; }

protected:
    // A hook built off the main thread would be called by the loop before its derived part
    // exists: it is constructed with RegisterLater and calls Register once complete.
    struct RegisterLater {};
    explicit MLooperPostLoopHook(RegisterLater);
    void Register();

private:
    MTask* m_clock = nullptr;
};

/// Called once per frame after presenting (v-sync set). May start disabled.
class MLooperVSyncHook {
public:
    explicit MLooperVSyncHook(bool enabled = true);
    virtual ~MLooperVSyncHook();
    MLooperVSyncHook(const MLooperVSyncHook&) = delete;
    MLooperVSyncHook& operator=(const MLooperVSyncHook&) = delete;
    virtual void OnVSync() = 0;
    bool enabled;
    MTask* GetClockTask() const { return m_clock; }

private:
    MTask* m_clock = nullptr;
};

/// The clock tasks: their Update calls the hook when it is enabled.
class MLooperPreLoopHookClock : public MTask {
public:
    explicit MLooperPreLoopHookClock(MLooperPreLoopHook* hook) : m_hook(hook) {}
    void Update() override
    {
        if (m_hook->enabled)
            m_hook->OnPreLoop();
    }

private:
    MLooperPreLoopHook* m_hook;
};

class MLooperPostLoopHookClock : public MTask {
public:
    explicit MLooperPostLoopHookClock(MLooperPostLoopHook* hook) : m_hook(hook) {}
    void Update() override
    {
        if (m_hook->enabled)
            m_hook->OnPostLoop();
    }

private:
    MLooperPostLoopHook* m_hook;
};

class MLooperVSyncHookClock : public MTask {
public:
    explicit MLooperVSyncHookClock(MLooperVSyncHook* hook) : m_hook(hook) {}
    void Update() override
    {
        if (m_hook->enabled)
            m_hook->OnVSync();
    }

private:
    MLooperVSyncHook* m_hook;
};

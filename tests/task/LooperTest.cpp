/*
 * Drives MLooper one frame at a time against a fake clock, with recording hosts, presenters and
 * hooks, and checks several behaviours: the order of a frame's steps, how hooks are adopted, the
 * frame-step rule, pacing, closing, pausing and the interval wait. Each test builds its own loop.
 * The fixture points the global clock and sleeper at one MFakeClock, so the only time that passes
 * is the sum of the loop's sleeps and the test's own explicit advances. RunFrame returns false
 * once the root task has ended, and Loop keeps calling frames until then.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "src/core/base/MFakePlatform.h"
#include "src/core/task/MLooper.h"
#include "src/core/task/MProcess.h"
#include "tests/task/TaskProbe.h"

namespace {

// Installs a fresh fake clock (its sleeps advance it) for one test.
class LooperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(&clock);
        SetSleeper(&clock);
    }
    void TearDown() override
    {
        // Both globals are cleared here because they point at the fixture's clock member, which is
        // destroyed with the fixture; this also drops any sleeper a test installed for itself.
        SetClock(nullptr);
        SetSleeper(nullptr);
    }
    MFakeClock clock;
};

// A window host that records into the event log and can present.
class RecordingHost : public MHeadlessFrameHost {
public:
    explicit RecordingHost(EventLog& log) : log(log) {}
    void PumpMessages() override { log.Add("pump"); }
    // Reports a main window, so the window task is part of each frame's expected log.
    bool HasMainWindow() override { return true; }
    void RunWindowTask() override { log.Add("window"); }
    EventLog& log;
};

// Logs each present and always reports 59 frames per second; vsync chooses what IsHardwareVSync
// answers, and lostChecks sets how many device-lost checks answer true.
class RecordingPresenter : public MPresenter {
public:
    explicit RecordingPresenter(EventLog& log) : log(log) {}
    void Present() override { log.Add("present"); }
    bool IsHardwareVSync() override { return vsync; }
    // Post-decrement: with lostChecks 2 the checks answer true, true, then false, and the counter
    // keeps falling below zero after that.
    bool IsDeviceLost() override { return lostChecks-- > 0; }
    float GetFramesPerSecond() override { return 59.0f; }
    EventLog& log;
    bool vsync = false;
    int lostChecks = 0;
};

template <class Base, void (Base::*)()>
struct HookProbe;

class PreHook : public MLooperPreLoopHook {
public:
    explicit PreHook(EventLog& log) : log(log) {}
    void OnPreLoop() override { log.Add("pre"); }
    EventLog& log;
};
class PostHook : public MLooperPostLoopHook {
public:
    PostHook(EventLog& log, const char* name = "post") : log(log), name(name) {}
    void OnPostLoop() override { log.Add(name); }
    EventLog& log;
    const char* name;
};
class VSyncHook : public MLooperVSyncHook {
public:
    // enabled goes to the base: a disabled hook stays registered, but nothing is logged for it
    // until enabled is set to true.
    VSyncHook(EventLog& log, bool enabled) : MLooperVSyncHook(enabled), log(log) {}
    void OnVSync() override { log.Add("vsync"); }
    EventLog& log;
};

class PoolProbe : public MTask {
public:
    // runOnPool sends Update to a worker; ThreadDone does the logging and reports job.missing if
    // Update never ran first.
    explicit PoolProbe(EventLog& log) : log(log) { runOnPool = true; }
    void Update() override { ran = true; } // on a worker: no shared log here
    void ThreadDone() override { log.Add(ran ? "job.done" : "job.missing"); }
    EventLog& log;
    bool ran = false;
};

TEST_F(LooperTest, OneFrameRunsEveryStepInOrder)
{
    EventLog log;
    MLooper looper;
    RecordingHost host(log);
    RecordingPresenter presenter(log);
    looper.SetFrameHost(&host);
    looper.SetPresenter(&presenter);
    PreHook pre(log);
    PostHook post(log);
    VSyncHook vsync(log, true);
    looper.GetMiddleSet().Append(new ProbeTask(log, "middle"));
    looper.GetEndOfFrameSet().Append(new ProbeTask(log, "end"));

    auto* app = new ProbeTask(log, "app");
    PoolProbe* job = nullptr;
    // The root queues a pool job on its first update and finishes itself on its second, so the
    // test gets one full frame and then one ending frame.
    app->onUpdate = [&](ProbeTask& self) {
        if (self.updates == 1) {
            job = new PoolProbe(log);
            job->QueueOnPool();
            // The expected log puts job.done right after the root's update and before the middle
            // set.
            job->QueueDeferred();
        }
        if (self.updates == 2)
            self.Finish();
    };
    looper.Begin(app);
    EXPECT_TRUE(looper.RunFrame());
    // Expected order: pre-loop hooks, the root, finished pool jobs, the middle set, the root's
    // draw, post-loop hooks, the window pump and task, present, v-sync hooks, and then the
    // end-of-frame set.
    EXPECT_EQ(log.Joined(), "pre app.update job.done middle.update app.draw post pump window present vsync end.update");
    EXPECT_EQ(looper.frameCounter, 1u);
    EXPECT_EQ(looper.framesPerSecond, 59.0f);
    // No set owns the job, so the test deletes it after the frame has reported it done.
    delete job;

    // A root that finishes in its update is not drawn, is deleted, and the frame still ends.
    log.events.clear();
    EXPECT_FALSE(looper.RunFrame());
    // app.deleted comes after the post-loop hooks, and the window, present, v-sync and
    // end-of-frame steps still run.
    EXPECT_EQ(log.Joined(), "pre app.update middle.update post app.deleted pump window present vsync end.update");
    EXPECT_EQ(looper.GetApplicationTask(), nullptr);
    EXPECT_EQ(looper.cpuLoad, 0.0f);
    EXPECT_EQ(looper.gpuLoad, 0.0f);
}

TEST_F(LooperTest, HooksRunInConstructionOrderAndOnlyWhenEnabled)
{
    EventLog log;
    PostHook early(log, "early"); // made before the loop: adopted when the loop is built
    MLooper looper;
    PostHook late(log, "late");
    // Registered but disabled, so it is absent from the first frame's log.
    VSyncHook disabled(log, false);
    looper.Begin(new ProbeTask(log, "app"));
    looper.RunFrame();
    EXPECT_EQ(log.Joined(), "app.update app.draw early late");
    disabled.enabled = true;
    log.events.clear();
    looper.RunFrame();
    EXPECT_EQ(log.Joined(), "app.update app.draw early late vsync");
    // This loop holds exactly one v-sync hook.
    EXPECT_EQ(looper.GetVSyncSet().CountChildren(), 1u);
}

TEST_F(LooperTest, HookOutlivingTheLoopIsAdoptedByTheNext)
{
    EventLog log;
    size_t before = 0; // hooks of other tests in this process (the background workers') live on
    {
        MLooper probe;
        // The baseline counts post-loop hooks that outlive tests, so the checks below look only at
        // the one extra hook.
        before = probe.GetPostLoopSet().CountChildren();
    }
    PostHook hook(log);
    {
        MLooper first;
        // The hook built between the loops is counted by first.
        EXPECT_EQ(first.GetPostLoopSet().CountChildren(), before + 1);
    }
    MLooper second;
    // After first is gone, second adopts the same hook again.
    EXPECT_EQ(second.GetPostLoopSet().CountChildren(), before + 1);
    second.Begin(new ProbeTask(log, "app"));
    second.RunFrame();
    EXPECT_EQ(log.Joined(), "app.update app.draw post");
}

TEST_F(LooperTest, FrameStepRuleWithCarry)
{
    struct Step {
        uint32_t elapsedMs;
        float step;
        float carry;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // One frame is 1/60 s. The elapsed frames plus the carry are rounded to the nearest whole
    // step, which is at least 1, and the carry keeps the remainder but never goes below -2.
    // Example: 25 ms is 1.5 frames, giving step 2 and carry -0.5. Then 16 ms is 0.96 - 0.5 = 0.46,
    // giving step 1 and carry -0.54. With a debt of -0.94, 4016 ms is 240.96 - 0.94 = 240.02,
    // giving step 240 and carry 0.02.
    const Case kCases[] = {
        {"a 50 ms frame is three steps", {{50, 3.0f, 0.0f}}},
        {"25 ms then 16 ms carries the remainder", {{25, 2.0f, -0.5f}, {16, 1.0f, -0.54f}}},
        {"a frame faster than 1/60 s still steps 1", {{5, 1.0f, -0.7f}}},
        {"a stall keeps the carry at -2 at most",
         {{5000, 300.0f, 0.0f}, {1, 1.0f, -0.94f}, {1, 1.0f, -1.88f}, {1, 1.0f, -2.0f}}},
        {"a stall after a debt is rounded to the nearest frame", {{1, 1.0f, -0.94f}, {4016, 240.0f, 0.02f}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Built inside the loop, so each case starts with no carry and takes its base time from
        // the clock as it stands now.
        MLooper looper;
        for (const Step& s : c.steps) {
            clock.AdvanceMilliseconds(s.elapsedMs);
            looper.MeasureFrameStep();
            EXPECT_EQ(looper.frameStep, s.step);
            // The tolerance allows for float rounding of the carried fraction.
            EXPECT_NEAR(looper.GetCarry(), s.carry, 1e-4);
        }
    }
}

TEST_F(LooperTest, MillisecondWrapIsHarmless)
{
    // The loop is built 10 ms before the 32-bit millisecond count wraps, so its base reading and
    // the next reading fall on either side of the wrap.
    clock.SetMicros((uint64_t{0xFFFFFFFF} - 10) * 1000);
    MLooper looper;
    clock.AdvanceMilliseconds(50); // the 32-bit millisecond counter wraps here
    looper.MeasureFrameStep();
    // The result is 3 steps, the same as an unwrapped 50 ms frame, so the elapsed time comes out
    // as 50 ms across the wrap.
    EXPECT_EQ(looper.frameStep, 3.0f);
}

TEST_F(LooperTest, GetFrameStepFollowsTheMode)
{
    EXPECT_EQ(GetFrameStep(), 1.0f); // no loop
    MLooper looper;
    looper.interval = 2;
    looper.frameStep = 4.0f;
    // In fixed-step mode the interval is reported and frameStep is ignored.
    EXPECT_EQ(GetFrameStep(), 2.0f);
    looper.variableFrame = true;
    EXPECT_EQ(GetFrameStep(), 4.0f);
    looper.frameStep = 0.0f;
    // A zero variable step falls back to 1.
    EXPECT_EQ(GetFrameStep(), 1.0f);
}

TEST_F(LooperTest, PacingHoldsSixtyFramesPerSecond)
{
    struct Case {
        const char* what;
        bool shift;
        bool hardwareVSync;
        uint32_t frames;
        uint64_t minMicros;
        uint64_t maxMicros;
    };
    // Sixty frames of 1/60 s make 1,000,000 µs, and the bounds allow 1 ms either way. With Shift
    // held or hardware v-sync the loop makes no sleep, and nothing else moves the fake clock, so
    // exactly 0 µs pass.
    const Case kCases[] = {
        {"paced to 1/60 s", false, false, 60, 999000, 1001000},
        {"shift held: no wait", true, false, 60, 0, 0},
        {"hardware v-sync: no wait", false, true, 60, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        clock.SetMicros(5000);
        EventLog log;
        MLooper looper;
        MHeadlessFrameHost host;
        host.SetShiftHeld(c.shift);
        RecordingPresenter presenter(log);
        presenter.vsync = c.hardwareVSync;
        looper.SetFrameHost(&host);
        looper.SetPresenter(&presenter);
        looper.Begin(new ProbeTask(log, "app"));
        looper.RunFrame(); // the first frame sets the pacing base
        const uint64_t start = clock.GetMicros();
        for (uint32_t i = 0; i < c.frames; ++i)
            looper.RunFrame();
        const uint64_t spent = clock.GetMicros() - start;
        EXPECT_GE(spent, c.minMicros);
        EXPECT_LE(spent, c.maxMicros);
        // frameCounter includes the first, unmeasured frame.
        EXPECT_EQ(looper.frameCounter, c.frames + 1);
        // A measured step never drops below 1, even for a frame that took no time.
        EXPECT_GE(looper.frameStep, 1.0f);
    }
}

TEST_F(LooperTest, SlowFrameIsNotFollowedByHurriedOnes)
{
    EventLog log;
    MLooper looper;
    MHeadlessFrameHost host;
    looper.SetFrameHost(&host);
    int frame = 0;
    looper.Begin(new ProbeTask(log, "app", [&](ProbeTask&) {
        if (++frame == 3)
            clock.AdvanceMilliseconds(50); // the third frame is slow
    }));
    // Variable steps are used so that frameStep shows the measured length of the slow frame.
    looper.variableFrame = true;
    looper.RunFrame();
    looper.RunFrame();
    const uint64_t beforeSlow = clock.GetMicros();
    looper.RunFrame(); // 50 ms of work: no sleep at all
    EXPECT_EQ(clock.GetMicros() - beforeSlow, 50000u);
    // 50 ms at 1/60 s per frame is 3 frames.
    EXPECT_EQ(looper.frameStep, 3.0f);
    const uint64_t afterSlow = clock.GetMicros();
    looper.RunFrame(); // the base jumped by whole intervals: a normal wait again
    const uint64_t waited = clock.GetMicros() - afterSlow;
    EXPECT_GT(waited, 0u);
    // The wait is at most one interval (16.7 ms, bounded by 17000 µs), so the late frame left no
    // backlog that would shorten later waits.
    EXPECT_LE(waited, 17000u);
}

TEST_F(LooperTest, CloseBecomesQuitAndEndsTheRootOneFrameLater)
{
    EventLog log;
    MLooper looper;
    MHeadlessFrameHost host;
    looper.SetFrameHost(&host);
    auto* app = new ProbeTask(log, "app");
    looper.Begin(app);
    EXPECT_TRUE(looper.RunFrame());
    host.SetClosing(true);
    EXPECT_TRUE(looper.RunFrame()); // closing -> quit request -> quit flag
    EXPECT_FALSE(host.IsClosing());
    EXPECT_TRUE(host.IsQuit());
    // Setting quit does not end the root in the same frame.
    EXPECT_TRUE(app->IsActive());
    EXPECT_FALSE(looper.RunFrame()); // the sync turns quit into the root's end
    EXPECT_TRUE(app->IsFinished());
    // A root ended by quit gives exit code 0.
    EXPECT_EQ(looper.exitCode, 0);
}

TEST_F(LooperTest, PausedOrLostWaitsSixteenMillisecondsPerCheck)
{
    class PausingHost : public MHeadlessFrameHost {
    public:
        void ProcessWindowRequests() override
        {
            MHeadlessFrameHost::ProcessWindowRequests();
            // This host clears the pause on its third window-request check; the test expects the
            // paused frame to take three 16 ms waits, which is 48000 µs.
            if (--pausedChecks == 0)
                SetPaused(false);
        }
        int pausedChecks = 3;
    };
    EventLog log;
    MLooper looper;
    PausingHost host;
    host.SetShiftHeld(true); // no pacing wait: only the pause sleeps
    looper.SetFrameHost(&host);
    looper.Begin(new ProbeTask(log, "app"));
    host.SetPaused(true);
    const uint64_t start = clock.GetMicros();
    looper.RunFrame();
    EXPECT_EQ(clock.GetMicros() - start, 48000u);
    EXPECT_EQ(host.pumpCount, 4);

    RecordingPresenter presenter(log);
    // Two true device-lost answers mean two 16 ms waits, which is 32000 µs.
    presenter.lostChecks = 2;
    looper.SetPresenter(&presenter);
    const uint64_t lostStart = clock.GetMicros();
    looper.RunFrame();
    EXPECT_EQ(clock.GetMicros() - lostStart, 32000u);
}

TEST_F(LooperTest, LoopReturnsWhenTheRootFinishes)
{
    class Countdown : public MProcess {
    public:
        void Main() override
        {
            if (++frames == 5)
                Finish();
        }
        int frames = 0;
    };
    MLooper looper;
    // The fifth Main call finishes the root, and Loop returns the exit code 0.
    EXPECT_EQ(looper.Loop(new Countdown), 0);
    EXPECT_EQ(looper.frameCounter, 5u);
    // totalTime is expected to equal five frames of one step each.
    EXPECT_DOUBLE_EQ(looper.totalTime, 5.0);
}

// However long the interval makes a frame, the window's events are taken once every 1/60 second
// while it waits, and a close, a quit or Shift held ends the wait there: the window still closes
// and the game ends. An interval below 1 waits as 1 does. At interval 1 the wait never reaches a
// second pump.
TEST_F(LooperTest, NoIntervalKeepsTheWindowFromAnswering)
{
    // The host asks for the end (or holds Shift) at its fourth pump within a wait.
    class AskingHost : public MHeadlessFrameHost {
    public:
        explicit AskingHost(int what) : m_what(what) {}
        // The base is called first, so its waitingPumpCount already includes this pump when the
        // check runs.
        void PumpMessagesWhileWaiting() override
        {
            MHeadlessFrameHost::PumpMessagesWhileWaiting();
            if (waitingPumpCount != 4)
                return;
            if (m_what == 0)
                SetClosing(true);
            else if (m_what == 1)
                RequestQuit();
            else if (m_what == 2)
                SetShiftHeld(true);
        }

    private:
        int m_what;
    };
    struct Case {
        const char* what;
        uint32_t interval;
        int asks; // 0 close, 1 quit, 2 Shift, 3 nothing
        int waitingPumps;
        uint64_t minMicros;
        uint64_t maxMicros;
    };
    // Four pumps 1/60 s apart take about 66.7 ms, which falls between 66000 and 70000 µs. Ten
    // frames take about 166.7 ms, with nine pumps at the 1/60 s boundaries before the last.
    // Intervals 0 and 1 wait one frame and never pump while waiting.
    const Case kCases[] = {
        {"the longest interval, closed", 2147483647u, 0, 4, 66000, 70000},
        {"the longest interval, quit", 2147483647u, 1, 4, 66000, 70000},
        {"the longest interval, Shift held", 2147483647u, 2, 4, 66000, 70000},
        {"about 2^32 frames (-1 stored as it was)", 0xFFFFFFFFu, 0, 4, 66000, 70000},
        {"ten frames, nothing asked", 10, 3, 9, 166000, 168000},
        {"interval 0 waits one frame", 0, 3, 0, 16000, 17000},
        {"interval 1", 1, 3, 0, 16000, 17000},
    };
    // A wait that never ends (the interval's whole 414 days) fails the case instead of hanging it.
    class BoundedSleeper : public MSleeper {
    public:
        explicit BoundedSleeper(MFakeClock& clock) : m_clock(clock) {}
        void Sleep(uint32_t milliseconds) override
        {
            m_clock.Sleep(milliseconds);
            // 600,000,000 µs is ten minutes of fake time.
            if (m_clock.GetMicros() > 600'000'000)
                throw std::runtime_error("the frame's wait went on for ten minutes");
        }

    private:
        MFakeClock& m_clock;
    };
    BoundedSleeper sleeper(clock);
    // Replaces the fixture's sleeper for the rest of this test; TearDown later clears the global.
    SetSleeper(&sleeper);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case restarts fake time at 5000 µs, so the ten-minute bound and the ranges are
        // measured from the same start.
        clock.SetMicros(5000);
        EventLog log;
        MLooper looper;
        AskingHost host(c.asks);
        looper.SetFrameHost(&host);
        looper.Begin(new ProbeTask(log, "app"));
        looper.RunFrame(); // sets the pacing base
        // The interval is changed only after the first frame, so the pacing base is taken at the
        // default interval.
        looper.interval = c.interval;
        const uint64_t start = clock.GetMicros();
        looper.RunFrame();
        const uint64_t spent = clock.GetMicros() - start;
        EXPECT_GE(spent, c.minMicros);
        EXPECT_LE(spent, c.maxMicros);
        EXPECT_EQ(host.waitingPumpCount, c.waitingPumps);
        // Close and quit end the game, while Shift held only ends this wait, so the later frames
        // of the Shift case are not checked.
        if (c.asks < 2) {
            // The next frames do not wait at all, and the game ends.
            const uint64_t ending = clock.GetMicros();
            while (looper.RunFrame()) {}
            // Once quitting, there are no more sleeps and no more waiting pumps.
            EXPECT_EQ(clock.GetMicros(), ending);
            EXPECT_EQ(host.waitingPumpCount, c.waitingPumps);
        }
    }
}

} // namespace

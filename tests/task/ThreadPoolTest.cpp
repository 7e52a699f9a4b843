#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "src/core/base/MFakePlatform.h"
#include "src/core/task/MThreadPool.h"
#include "src/core/task/MTask.h"
#include "tests/task/ThreadShortage.h"

namespace {

struct OrderLog {
    std::mutex mutex;
    std::vector<std::string> order;
};

class CostTask : public MTask {
public:
    CostTask(OrderLog* log, std::string name, uint32_t cost, MFakeClock* clock = nullptr, uint64_t runTicks = 0)
        : log(log),
          name(std::move(name)),
          clock(clock),
          runTicks(runTicks)
    {
        averageCost = cost;
    }
    void Update() override
    {
        if (log) {
            std::lock_guard lock(log->mutex);
            log->order.push_back(name);
        }
        if (clock)
            clock->Advance(runTicks);
    }
    OrderLog* log;
    std::string name;
    MFakeClock* clock;
    uint64_t runTicks;
};

struct Counter : MTask {
    void Update() override { ++runs; }
    int runs = 0;
};

void Enqueue(MThreadPool& pool, MTask& task) { pool.Enqueue(&MThreadPool::RunJobEntry, &task, &task.averageCost); }

TEST(ThreadPool, JobsStartLongestFirstKeepingQueueOrder)
{
    MFakeSystemInfo oneProcessor(1, 1);
    MThreadPool pool(&oneProcessor);
    OrderLog log;
    CostTask a(&log, "10", 10), b(&log, "30 first", 30), c(&log, "30 second", 30);
    Enqueue(pool, a);
    Enqueue(pool, b);
    Enqueue(pool, c);
    pool.RunAll();
    EXPECT_EQ(log.order, (std::vector<std::string>{"30 first", "30 second", "10"}));
    EXPECT_EQ(pool.GetJobCount(), 0u);
}

// Joins shared with the workers measure each job; only the measured task moves the clock, so its
// runs take 800 ticks whichever thread runs them.
TEST(ThreadPool, CostIsARunningAverage)
{
    MFakeClock clock;
    SetClock(&clock);
    MFakeSystemInfo twoProcessors(2, 3);
    MThreadPool pool(&twoProcessors);
    pool.SetInlineThreshold(0);
    CostTask task(nullptr, "t", 0, &clock, 800), still(nullptr, "still", 0);
    std::vector<uint32_t> costs;
    for (int run = 0; run < 3; ++run) {
        Enqueue(pool, task);
        Enqueue(pool, still);
        pool.RunAll();
        EXPECT_FALSE(pool.LastJoinRanInline());
        costs.push_back(task.averageCost);
    }
    SetClock(nullptr);
    EXPECT_EQ(costs, (std::vector<uint32_t>{100, 187, 263}));
    EXPECT_EQ(still.averageCost, 0u);
}

// An inline join reads the clock twice, not once per job: it leaves the tasks' costs alone and
// judges the next join by its own time, scaled to the next join's count of jobs. New tasks
// (cost 0) that take the threshold together therefore reach the workers at the next join, not
// only once their running averages have crept up to it. After a shared join the measured costs
// decide again.
TEST(ThreadPool, InlineJoinsAreTimedAsAWhole)
{
    MFakeClock clock;
    SetClock(&clock);
    MFakeSystemInfo twoProcessors(2, 3);
    MThreadPool pool(&twoProcessors);
    pool.SetInlineThreshold(100);
    std::vector<std::unique_ptr<CostTask>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(std::make_unique<CostTask>(nullptr, "t", 0, &clock, 40)); // 40 ticks a run
    struct Step {
        const char* what;
        size_t jobs;
        int32_t setCosts; // -1: as the last join left them
        bool inlined;
    };
    const Step kSteps[] = {
        {"new tasks cost nothing yet", 3, -1, true},
        {"the last join took 120", 3, -1, false},
        {"costs of 30 each", 3, 30, true},
        {"the last join took 120 for three jobs: 80 for two", 2, -1, true},
        {"80 for two jobs: 120 for three", 3, -1, false},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        std::vector<uint32_t> before;
        for (auto& task : tasks) {
            if (step.setCosts >= 0)
                task->averageCost = static_cast<uint32_t>(step.setCosts);
            before.push_back(task->averageCost);
        }
        for (size_t i = 0; i < step.jobs; ++i)
            Enqueue(pool, *tasks[i]);
        pool.RunAll();
        EXPECT_EQ(pool.LastJoinRanInline(), step.inlined);
        // Runs on two threads overlap on the one clock: a shared join's costs are known only to
        // have been measured (each run took at least its own 40 ticks).
        for (size_t i = 0; i < step.jobs; ++i)
            if (step.inlined)
                EXPECT_EQ(tasks[i]->averageCost, before[i]) << "task " << i;
            else
                EXPECT_GE(tasks[i]->averageCost, (before[i] * 7 + 40) / 8) << "task " << i;
    }
    SetClock(nullptr);
}

// Two clock readings are a measurable part of a join of one cheap job: a run of inline joins of
// one count of jobs times one join in kInlineTimingPeriod and reads no clock at the first job.
// Jobs that grow dearer still reach the workers within that many joins, and a join of another
// count of jobs is timed at once.
TEST(ThreadPool, SteadyInlineJoinsReadTheClockNowAndThen)
{
    struct CountingClock final : MClock {
        uint32_t GetMilliseconds() override { return static_cast<uint32_t>(micros / 1000); }
        uint64_t GetCounter() override { return ++reads, micros.load(); }
        uint64_t GetCounterFrequency() override { return 1000000; }
        // Shared joins run the jobs and read the clock on several threads.
        std::atomic<uint64_t> micros{0};
        std::atomic<int> reads{0};
    };
    struct Job : MTask {
        void Update() override { clock->micros += runTicks; }
        CountingClock* clock = nullptr;
        uint64_t runTicks = 10;
    };
    CountingClock clock;
    SetClock(&clock);
    MFakeSystemInfo twoProcessors(2, 3);
    MThreadPool pool(&twoProcessors);
    pool.SetInlineThreshold(100);
    std::vector<Job> jobs(4);
    for (Job& job : jobs)
        job.clock = &clock;
    auto join = [&](size_t count) {
        for (size_t i = 0; i < count; ++i)
            Enqueue(pool, jobs[i]);
        pool.RunAll();
    };
    join(3); // the first join reads the clock at its first job, and is timed
    clock.reads = 0;
    const int joins = 2 * static_cast<int>(MThreadPool::kInlineTimingPeriod);
    for (int j = 0; j < joins; ++j) {
        join(3);
        ASSERT_TRUE(pool.LastJoinRanInline());
    }
    EXPECT_EQ(clock.reads, 2 * 2);
    // 50 ticks a job: the three take 150, past the threshold.
    for (Job& job : jobs)
        job.runTicks = 50;
    int inlineJoins = 0;
    for (join(3); pool.LastJoinRanInline(); join(3))
        ++inlineJoins;
    EXPECT_LE(inlineJoins, static_cast<int>(MThreadPool::kInlineTimingPeriod));
    // Back to cheap jobs and inline joins: a join of a fourth job is timed at once.
    for (Job& job : jobs)
        job.runTicks = 10;
    for (Job& job : jobs)
        job.averageCost = 0;
    join(3);
    ASSERT_TRUE(pool.LastJoinRanInline());
    clock.reads = 0;
    join(4);
    ASSERT_TRUE(pool.LastJoinRanInline());
    EXPECT_EQ(clock.reads, 2);
    SetClock(nullptr);
}

TEST(ThreadPool, DeferredCallsRunOnTheJoiningThreadEvenWithoutJobs)
{
    MFakeSystemInfo twoProcessors(2, 3);
    MThreadPool pool(&twoProcessors);
    struct Deferring : MTask {
        void Update() override {}
        void ThreadDone() override { doneOn = std::this_thread::get_id(); }
        std::thread::id doneOn;
    } task;
    task.QueueDeferred(); // the global pool: move it to ours for this test
    MThreadPool::Instance().RemoveDeferred(&task);
    pool.EnqueueDeferred(&MThreadPool::DeferredEntry, &task);
    EXPECT_EQ(pool.GetDeferredCount(), 1u);
    pool.RunAll();
    EXPECT_EQ(task.doneOn, std::this_thread::get_id());
    EXPECT_FALSE(task.IsDeferred());
    EXPECT_EQ(pool.GetDeferredCount(), 0u);
}

TEST(ThreadPool, OneWorkerPerAffinityBitAtLeastOne)
{
    struct Case {
        const char* what;
        uint32_t processors;
        uint64_t mask;
        std::vector<uint32_t> idealProcessors;
        size_t workers;
    };
    const Case kCases[] = {
        {"bits 0 and 2", 8, 0b101, {0, 2}, 2},
        {"capped by the processor count", 2, 0xFF, {0, 1}, 2},
        // A mask without usable low bits once made a pool without workers whose joins never
        // returned; one worker without a preferred processor now runs the jobs.
        {"empty mask", 4, 0, {}, 1},
        {"only bits above 31", 64, uint64_t{0xF} << 40, {}, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        MFakeSystemInfo system(c.processors, c.mask);
        {
            MThreadPool pool(&system);
            pool.SetInlineThreshold(0); // the workers run the jobs
            EXPECT_EQ(pool.GetWorkerCount(), c.workers);
            OrderLog log;
            std::vector<std::unique_ptr<CostTask>> tasks;
            for (int i = 0; i < 5; ++i) {
                tasks.push_back(std::make_unique<CostTask>(&log, std::to_string(i), 0));
                Enqueue(pool, *tasks.back());
            }
            pool.RunAll();
            EXPECT_EQ(log.order.size(), 5u);
        }
        auto ideal = system.IdealProcessors();
        std::sort(ideal.begin(), ideal.end());
        EXPECT_EQ(ideal, c.idealProcessors);
    }
}

// Under a tight address space limit the system may make no worker at all: the pool is still made,
// and every join runs on the joining thread, each job once.
TEST(ThreadPool, APoolWhoseWorkersCannotBeMadeRunsItsJobsOnTheJoiningThread)
{
    MFakeSystemInfo four(4, 0xF);
    std::unique_ptr<MThreadPool> pool;
    {
        ThreadShortage shortage;
        ASSERT_TRUE(shortage.Set());
        ASSERT_THROW(std::thread([] {}).join(), std::system_error) << "threads can still be made";
        pool = std::make_unique<MThreadPool>(&four);
    }
    EXPECT_EQ(pool->GetWorkerCount(), 0u);
    pool->SetInlineThreshold(0); // would share the joins, had it workers
    std::vector<Counter> tasks(6);
    for (int frame = 1; frame <= 3; ++frame) {
        for (auto& t : tasks)
            Enqueue(*pool, t);
        pool->RunAll();
        EXPECT_TRUE(pool->LastJoinRanInline());
        for (const auto& t : tasks)
            ASSERT_EQ(t.runs, frame);
    }
    EXPECT_EQ(pool->GetJobCount(), 0u);
}

TEST(ThreadPool, ManyJobsAllRunOncePerJoin)
{
    MFakeSystemInfo four(4, 0xF);
    MThreadPool pool(&four);
    pool.SetInlineThreshold(0);
    std::vector<Counter> tasks(300);
    for (int frame = 0; frame < 3; ++frame) {
        for (auto& t : tasks)
            Enqueue(pool, t);
        pool.RunAll();
    }
    for (const auto& t : tasks)
        ASSERT_EQ(t.runs, 3);
}

// A task the walk reaches twice before a join (its set and an owner that also runs it) has one
// job: two would run its update on two threads at once.
TEST(ThreadPool, ATaskQueuedTwiceBeforeAJoinRunsOnce)
{
    MThreadPool& pool = MThreadPool::Instance();
    pool.RunAll();
    Counter task;
    task.runOnPool = true;
    for (int frame = 1; frame <= 2; ++frame) {
        MTask::Run(task);
        MTask::Run(task);
        EXPECT_EQ(pool.GetJobCount(), 1u);
        pool.RunAll();
        EXPECT_EQ(task.runs, frame) << "queued again after the join";
    }
}

// Joins so short that the joining thread mostly takes every job before the worker it woke gets a
// processor: the late worker must neither run a job twice, nor run one of the next join's jobs
// under the old join, nor keep the joining thread waiting for ever.
TEST(ThreadPool, LateWorkersTakeNoPartInAJoinThatHasEnded)
{
    MFakeSystemInfo two(2, 0x3);
    MThreadPool pool(&two);
    pool.SetInlineThreshold(0);
    std::vector<Counter> tasks(2);
    for (int frame = 1; frame <= 5000; ++frame) {
        for (auto& t : tasks)
            Enqueue(pool, t);
        pool.RunAll();
        ASSERT_FALSE(pool.LastJoinRanInline());
        for (const auto& t : tasks)
            ASSERT_EQ(t.runs, frame);
    }
}

// A woken worker can be queued behind the thread that woke it on its processor; the pool keeps
// the workers it wakes off the joining thread's processor, and tells the system again only when
// the joining thread has moved.
TEST(ThreadPool, WorkersWokenAreKeptOffTheJoiningThreadsProcessor)
{
    MFakeSystemInfo four(4, 0xF);
    MThreadPool pool(&four);
    pool.SetInlineThreshold(0);
    struct Nothing : MTask {
        void Update() override {}
    };
    std::vector<Nothing> tasks(8);
    auto join = [&](int processor, size_t jobs) {
        four.SetCurrentProcessor(processor);
        for (size_t i = 0; i < jobs; ++i)
            Enqueue(pool, tasks[i]);
        pool.RunAll();
        std::vector<uint64_t> masks;
        for (const auto& [thread, mask] : four.Affinities())
            masks.push_back(mask);
        return masks;
    };
    using Masks = std::vector<uint64_t>;
    // Unknown processor: nothing is set.
    EXPECT_EQ(join(-1, 8), Masks{});
    // Processor 2: the three workers woken may run on 0, 1 and 3.
    EXPECT_EQ(join(2, 8), (Masks{0xB, 0xB, 0xB}));
    EXPECT_EQ(join(2, 8), (Masks{0xB, 0xB, 0xB}));
    // Moved to processor 0, with two jobs after a frame of eight: the three workers the first
    // job calls (as many as the last join had) are moved off it.
    EXPECT_EQ(join(0, 2), (Masks{0xB, 0xB, 0xB, 0xE, 0xE, 0xE}));
    // Moved to processor 1, with two jobs after a frame of two: the one worker woken is moved.
    EXPECT_EQ(join(1, 2), (Masks{0xB, 0xB, 0xB, 0xE, 0xE, 0xE, 0xD}));
    EXPECT_EQ(join(1, 8), (Masks{0xB, 0xB, 0xB, 0xE, 0xE, 0xE, 0xD, 0xD, 0xD}));
    // A processor outside the pool's mask leaves every worker all of it.
    EXPECT_EQ(join(9, 8).size(), 12u);
    EXPECT_EQ(four.Affinities().back().second, 0xFu);
}

// After a shared join whose first job came shortly before it, the next frame's first job calls
// the workers, which wait at the gate: they may come before the jobs are shared out, long after
// (having gone back to sleep, to be woken again by the join), or to a call that a join without
// jobs or run inline cancels. Every job runs once in its own join in each case, and a join that
// runs inline or came long after its first job calls no worker for the next frame.
TEST(ThreadPool, WorkersCalledAtTheFirstJobWaitForTheJoin)
{
    MFakeClock clock;
    SetClock(&clock);
    MFakeSystemInfo four(4, 0xF);
    {
        MThreadPool pool(&four);
        pool.SetInlineThreshold(0);
        std::vector<Counter> tasks(40);
        int joins = 0;
        auto frame = [&](size_t jobs, uint64_t leadMicros, uint32_t sleepMicros) {
            for (size_t i = 0; i < jobs; ++i)
                Enqueue(pool, tasks[i]);
            clock.Advance(leadMicros);
            if (sleepMicros)
                std::this_thread::sleep_for(std::chrono::microseconds(sleepMicros));
            pool.RunAll();
            ++joins;
        };
        EXPECT_EQ(pool.GetWorkersToCall(), 0u);
        frame(40, 0, 0);
        EXPECT_EQ(pool.GetWorkersToCall(), 3u);
        // The workers called wait at the gate, or have gone back to sleep.
        for (uint32_t sleep : {0u, 50u, 2000u})
            frame(40, 0, sleep);
        EXPECT_EQ(pool.GetWorkersToCall(), 3u);
        // Fewer jobs than workers called: the extra workers only help.
        frame(2, 0, 0);
        EXPECT_EQ(pool.GetWorkersToCall(), 1u);
        // A call the join cancels: the task's job is removed, then one join runs inline.
        {
            Counter gone;
            Enqueue(pool, gone);
            pool.RemoveJob(&gone);
            pool.RunAll();
            EXPECT_EQ(pool.GetWorkersToCall(), 0u);
        }
        frame(40, 0, 0);
        pool.SetInlineThreshold(1000000);
        frame(40, 0, 100);
        EXPECT_TRUE(pool.LastJoinRanInline());
        EXPECT_EQ(pool.GetWorkersToCall(), 0u);
        pool.SetInlineThreshold(0);
        // A long walk from the first job to the join: the workers are woken at the join only.
        frame(40, MThreadPool::kCallLeadMicroseconds, 0);
        EXPECT_EQ(pool.GetWorkersToCall(), 0u);
        frame(40, MThreadPool::kCallLeadMicroseconds - 1, 0);
        EXPECT_EQ(pool.GetWorkersToCall(), 3u);
        for (size_t i = 0; i < tasks.size(); ++i)
            EXPECT_EQ(tasks[i].runs, i < 2 ? joins : joins - 1) << "task " << i;
        // Destroyed while its workers are called.
        Enqueue(pool, tasks[0]);
        pool.RemoveJob(&tasks[0]);
    }
    SetClock(nullptr);
}

// Waking the workers costs more than cheap jobs: a join of one job, on a pool of one worker, or
// whose measured costs add up to less than the threshold runs on the joining thread; the others
// go to the workers. Either way every job runs once; the shared joins measure the jobs' costs.
TEST(ThreadPool, CheapJoinsRunOnTheJoiningThread)
{
    struct Case {
        const char* what;
        uint32_t processors;
        std::vector<uint32_t> costs; // microseconds (the fake clock's ticks)
        uint32_t threshold;
        bool inlined;
    };
    const Case kCases[] = {
        {"one job", 2, {500}, 0, true},
        {"one worker", 1, {500, 500}, 0, true},
        {"below the threshold", 2, {30, 30, 39}, 100, true},
        {"new tasks cost nothing yet", 2, {0, 0, 0}, 100, true},
        {"at the threshold", 2, {30, 30, 40}, 100, false},
        {"threshold 0", 2, {0, 0}, 0, false},
    };
    MFakeClock clock;
    SetClock(&clock);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        MFakeSystemInfo system(c.processors, (1u << c.processors) - 1);
        MThreadPool pool(&system);
        pool.SetInlineThreshold(c.threshold);
        struct Job : MTask {
            void Update() override { ranOn = std::this_thread::get_id(); }
            std::thread::id ranOn;
        };
        std::vector<Job> jobs(c.costs.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            jobs[i].averageCost = c.costs[i];
            Enqueue(pool, jobs[i]);
        }
        pool.RunAll();
        EXPECT_EQ(pool.LastJoinRanInline(), c.inlined);
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_FALSE(jobs[i].IsQueued());
            if (c.inlined)
                EXPECT_EQ(jobs[i].ranOn, std::this_thread::get_id()) << "job " << i;
            else
                EXPECT_NE(jobs[i].ranOn, std::thread::id()) << "job " << i;
            // The fake clock stands still: each shared run measured 0 and pulled the cost down
            // by 1/8; an inline join measures no job.
            EXPECT_EQ(jobs[i].averageCost, c.inlined ? c.costs[i] : c.costs[i] * 7 / 8) << "job " << i;
        }
        EXPECT_EQ(pool.GetJobCount(), 0u);
    }
    SetClock(nullptr);
}

} // namespace

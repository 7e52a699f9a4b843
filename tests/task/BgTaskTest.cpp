#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <system_error>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "src/core/base/MEndRequest.h"
#include "src/core/base/MFakePlatform.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MLooper.h"
#include "tests/task/ThreadShortage.h"

namespace {

using namespace std::chrono_literals;

// A one-shot gate that worker code waits on; the wait gives up after 10 s so a broken
// implementation fails the test instead of hanging it.
class Gate {
public:
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 10s, [this] { return m_open; });
    }
    bool IsOpen()
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

struct Job {
    std::mutex mutex;
    std::vector<std::string> ran;
    std::thread::id thread;
    Gate* waitFor = nullptr;
    Gate* started = nullptr;
    std::atomic<bool> finishedWork{false};

    void Run(std::string name)
    {
        if (started)
            started->Open();
        if (waitFor)
            waitFor->Wait();
        std::lock_guard lock(mutex);
        ran.push_back(std::move(name));
        thread = std::this_thread::get_id();
        finishedWork = true;
    }
};

// Drives whole frames until `done` or ~10 s of real time passed.
template <class Pred>
bool RunFramesUntil(MLooper& looper, Pred done)
{
    for (int i = 0; i < 10000 && !done(); ++i) {
        looper.RunFrame();
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

class Root : public MParallelTaskSet {};

TEST(BgTask, WorkersRunAtTheirPriorities)
{
    MFakeSystemInfo system(4, 0xF);
    const bool fresh = !MBgTaskManager::Created();
    SetSystemInfo(&system); // before the workers exist (CTest runs this case in a process of its own)
    MBgTaskManager::CreateAll();
    for (uint32_t i = 0; i < MBgTaskManager::kCount; ++i)
        EXPECT_EQ(MBgTaskManager::Get(i).GetPriority(), 1 - int(i));
    if (!fresh) {
        SetSystemInfo(nullptr);
        GTEST_SKIP() << "the workers were started earlier in this process";
    }
    for (int tries = 0; tries < 1000 && system.Priorities().size() < 4; ++tries)
        std::this_thread::sleep_for(1ms);
    auto priorities = system.Priorities();
    std::sort(priorities.begin(), priorities.end());
    EXPECT_EQ(priorities, (std::vector<int>{-2, -1, 0, 1}));
    SetSystemInfo(nullptr);
}

// A worker thread the system cannot make (no room for its stack) is a shortage of memory like any
// other: the call that needed the workers fails with bad_alloc, which a script's call reports as
// "not enough memory", rather than with an error nothing catches; a later call makes them.
TEST(BgTask, WorkersThatCannotBeMadeFailTheirFirstUseAsMemoryDoes)
{
    // CTest runs this case in a process of its own: the file workers are not made yet.
    {
        ThreadShortage shortage;
        ASSERT_TRUE(shortage.Set());
        ASSERT_THROW(std::thread([] {}).join(), std::system_error) << "threads can still be made";
        EXPECT_THROW(MBgTaskManager::Get(MBgTaskManager::kFileWorkers), std::bad_alloc);
    }
    MLooper looper;
    auto* root = new Root;
    looper.Begin(root);
    Job job;
    root->Append(new MBgCallTask1<Job, std::string>(MBgTaskManager::kFileWorkers, &job, &Job::Run, "later"));
    ASSERT_TRUE(RunFramesUntil(looper, [&] { return root->IsEmpty(); }));
    EXPECT_EQ(job.ran, (std::vector<std::string>{"later"}));
    EXPECT_GE(MBgTaskManager::Get(MBgTaskManager::kFileWorkers).GetThreadCount(), 1u);
}

TEST(BgTask, SameManagerRunsInQueueOrderOnOneThreadAndReportsBack)
{
    MLooper looper;
    auto* root = new Root;
    looper.Begin(root);
    Job job;
    using Call = MBgCallTask1<Job, std::string>;
    root->Append(new Call(1, &job, &Job::Run, "first"));
    root->Append(new Call(1, &job, &Job::Run, "second"));
    ASSERT_TRUE(RunFramesUntil(looper, [&] { return root->IsEmpty(); }));
    EXPECT_EQ(job.ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(job.thread, MBgTaskManager::Get(1).GetThreadId());
}

// A call task runs once, so its stored argument is handed to the call rather than copied: the
// 1 MiB record a save task carries is not copied again on the worker.
TEST(BgTask, TheCallGetsTheStoredArgumentItself)
{
    struct Taker {
        const uint8_t* seen = nullptr;
        void Take(std::vector<uint8_t> bytes) { seen = bytes.data(); }
    };
    MLooper looper;
    auto* root = new Root;
    looper.Begin(root);
    Taker taker;
    std::vector<uint8_t> bytes(1024, 7);
    const uint8_t* given = bytes.data();
    root->Append(new MBgCallTask1<Taker, std::vector<uint8_t>>(1, &taker, &Taker::Take, std::move(bytes)));
    ASSERT_TRUE(RunFramesUntil(looper, [&] { return root->IsEmpty(); }));
    EXPECT_EQ(taker.seen, given);
}

TEST(BgTask, DifferentManagersRunConcurrently)
{
    MLooper looper;
    auto* root = new Root;
    looper.Begin(root);
    Gate aStarted, bStarted;
    Job a, b;
    a.started = &aStarted;
    a.waitFor = &bStarted; // a can only end once b has started: they must overlap
    b.started = &bStarted;
    root->Append(new MBgCallTask1<Job, std::string>(0, &a, &Job::Run, "a"));
    root->Append(new MBgCallTask1<Job, std::string>(3, &b, &Job::Run, "b"));
    ASSERT_TRUE(RunFramesUntil(looper, [&] { return root->IsEmpty(); }));
    EXPECT_EQ(a.ran, (std::vector<std::string>{"a"}));
    EXPECT_EQ(b.ran, (std::vector<std::string>{"b"}));
}

// The request workers' pool: four threads, made at the first request, growing to 64 at most.
constexpr uint32_t kFirstRequestThreads = 4;
constexpr uint32_t kMostRequestThreads = 64;

// Work whose length the engine cannot bound (a request to a slow server) runs on the request
// workers: four at once from the start, and none of it holds up worker 2's reads and saves. The
// pool lives as long as the process and never shrinks: an earlier case (or an earlier run of this
// one) may have grown it, so the case checks that these four made it no bigger than it found it;
// the first threads of a pool are counted by the growth case, which runs in a process of its own.
TEST(BgTask, TheRequestWorkersRunSeveralAtOnceAndHoldUpNoOtherWorker)
{
    const size_t threadsBefore = MBgTaskManager::Get(MBgTaskManager::kRequestWorkers).GetThreadCount();
    EXPECT_GE(threadsBefore, kFirstRequestThreads);
    EXPECT_LE(threadsBefore, kMostRequestThreads);
    MLooper looper;
    auto* root = new Root;
    looper.Begin(root);
    Gate release;
    Gate started[kFirstRequestThreads];
    Job slow[kFirstRequestThreads];
    for (uint32_t i = 0; i < kFirstRequestThreads; ++i) {
        slow[i].started = &started[i];
        slow[i].waitFor = &release;
        root->Append(new MBgCallTask1<Job, std::string>(MBgTaskManager::kRequestWorkers, &slow[i], &Job::Run, "slow"));
    }
    Job read;
    root->Append(new MBgCallTask1<Job, std::string>(2, &read, &Job::Run, "read"));
    looper.RunFrame();
    // Every slow task has started while none has ended: they run at the same time.
    for (Gate& gate : started)
        EXPECT_TRUE(gate.Wait());
    EXPECT_TRUE(RunFramesUntil(looper, [&] { return read.finishedWork.load(); }));
    for (const Job& job : slow)
        EXPECT_FALSE(job.finishedWork.load());
    release.Open();
    ASSERT_TRUE(RunFramesUntil(looper, [&] { return root->IsEmpty(); }));
    const MBgTaskManager& requests = MBgTaskManager::Get(MBgTaskManager::kRequestWorkers);
    EXPECT_EQ(requests.GetThreadCount(), threadsBefore);
    EXPECT_EQ(requests.GetPriority(), -1);
    EXPECT_NE(&requests, &MBgTaskManager::Get(MBgTaskManager::kCount - 1));
}

// More tasks than the request workers have threads, each held as a request to a server that never
// ends is: every one still starts, as the pool grows by a thread for each task left waiting, and a
// task queued after them runs at once. Only past the pool's limit does a task wait for a thread to
// come free. (The pool grows for the whole process: CTest runs this case in a process of its own.)
TEST(BgTask, TheRequestWorkersGrowSoThatNoTaskWaitsBehindBusyOnes)
{
    constexpr uint32_t kMost = kMostRequestThreads;
    constexpr uint32_t kHeld = kFirstRequestThreads + 6;
    // The pool this process makes first has its first threads, no more; one an earlier run of
    // this case grew to its most can show no growth.
    const size_t threadsAtStart = MBgTaskManager::Get(MBgTaskManager::kRequestWorkers).GetThreadCount();
    if (threadsAtStart == kMost)
        GTEST_SKIP() << "the pool grew to its most earlier in this process";
    ASSERT_EQ(threadsAtStart, kFirstRequestThreads);
    MLooper looper;
    auto* root = new Root;
    looper.Begin(root);
    Gate release;
    Gate started[kMost + 1];
    Job held[kMost + 1];
    const auto queueHeld = [&](uint32_t i) {
        held[i].started = &started[i];
        held[i].waitFor = &release;
        root->Append(new MBgCallTask1<Job, std::string>(MBgTaskManager::kRequestWorkers, &held[i], &Job::Run, "held"));
    };
    for (uint32_t i = 0; i < kHeld; ++i)
        queueHeld(i);
    Job quick;
    root->Append(new MBgCallTask1<Job, std::string>(MBgTaskManager::kRequestWorkers, &quick, &Job::Run, "quick"));
    EXPECT_TRUE(RunFramesUntil(looper, [&] { return quick.finishedWork.load(); }));
    for (uint32_t i = 0; i < kHeld; ++i) {
        EXPECT_TRUE(started[i].Wait()) << i;
        EXPECT_FALSE(held[i].finishedWork.load()) << i;
    }

    // Held tasks on every thread the pool may have, and one more, which waits.
    for (uint32_t i = kHeld; i <= kMost; ++i)
        queueHeld(i);
    EXPECT_TRUE(RunFramesUntil(
        looper, [&] { return std::all_of(started, started + kMost, [](Gate& gate) { return gate.IsOpen(); }); }));
    for (int i = 0; i < 100; ++i) {
        looper.RunFrame();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(started[kMost].IsOpen());
    EXPECT_EQ(MBgTaskManager::Get(MBgTaskManager::kRequestWorkers).GetThreadCount(), kMost);
    release.Open();
    ASSERT_TRUE(RunFramesUntil(looper, [&] { return root->IsEmpty(); }));
    EXPECT_TRUE(held[kMost].finishedWork.load());
}

// A worker counts itself free before its task shows finished: an owner that queues its next task
// the moment the last shows finished (a request made on the answer of the one before) finds a
// thread free, and the pool makes none for it. Every thread of the file workers but one is held;
// the last runs 1,000 such tasks in turn, and the pool has as many threads after as before.
TEST(BgTask, ATaskQueuedTheMomentTheLastShowsFinishedFindsItsThreadFree)
{
    constexpr int kTasks = 1000;
    constexpr uint32_t kPool = MBgTaskManager::kFileWorkers;
    MBgTaskManager& pool = MBgTaskManager::Get(kPool);
    const size_t threads = pool.GetThreadCount();
    if (threads >= MBgTaskManager::kFileThreadsMax)
        GTEST_SKIP() << "the pool grew to its most earlier in this process";
    Gate release;
    std::vector<std::unique_ptr<Gate>> started;
    std::vector<std::unique_ptr<Job>> held;
    std::vector<std::unique_ptr<MBgTask>> holding;
    for (size_t i = 0; i + 1 < threads; ++i) {
        started.push_back(std::make_unique<Gate>());
        held.push_back(std::make_unique<Job>());
        held.back()->started = started.back().get();
        held.back()->waitFor = &release;
        holding.push_back(
            std::make_unique<MBgCallTask1<Job, std::string>>(kPool, held.back().get(), &Job::Run, "held"));
        holding.back()->StartNow();
    }
    for (const auto& gate : started)
        ASSERT_TRUE(gate->Wait());
    Job chain;
    // The last task is deleted only once the next is queued: its deletion waits for the worker.
    std::unique_ptr<MBgTask> last;
    for (int i = 0; i < kTasks; ++i) {
        auto task = std::make_unique<MBgCallTask1<Job, std::string>>(kPool, &chain, &Job::Run, "next");
        task->StartNow();
        last = std::move(task);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!last->IsFinished() && std::chrono::steady_clock::now() < deadline) {}
        ASSERT_TRUE(last->IsFinished()) << "task " << i;
    }
    last.reset();
    EXPECT_EQ(pool.GetThreadCount(), threads);
    release.Open();
    holding.clear();
    EXPECT_EQ(chain.ran.size(), static_cast<size_t>(kTasks));
}

// The background managers made from two threads at once: one of each, whichever thread makes it,
// both threads get the same, and no thread of a second one is left running. Runs alone: the
// managers are made once per process.
TEST(BgTask, ManagersMadeFromTwoThreadsAtOnceAreMadeOnce)
{
    ASSERT_FALSE(MBgTaskManager::Created()) << "the managers were made earlier in this process";
    const auto threadsNow = [] {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    };
    // A sanitizer's own thread, made with the process's first one, is there before the count.
    std::thread([] {}).join();
    const size_t before = threadsNow();
    std::atomic<int> ready{0};
    MBgTaskManager* made[2][3] = {};
    const auto make = [&](int side) {
        ready.fetch_add(1);
        while (ready.load() < 2) {}
        made[side][0] = &MBgTaskManager::Get(2);
        made[side][1] = &MBgTaskManager::Get(MBgTaskManager::kRequestWorkers);
        made[side][2] = &MBgTaskManager::Get(MBgTaskManager::kFileWorkers);
    };
    std::thread one(make, 0), two(make, 1);
    one.join();
    two.join();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(made[0][i], made[1][i]) << "manager " << i;
    // The four workers' threads, the request workers' first ones and the file workers' first.
    const size_t expected = MBgTaskManager::kCount + MBgTaskManager::kRequestThreads + MBgTaskManager::kFileThreads;
    EXPECT_EQ(threadsNow(), before + expected);
}

// A write of a slot kept to the end, run on a worker: it waits at its gate, then commits through
// its kept write (the commit step counted), as a save renames its data file into place.
struct KeptWriteJob {
    MKeptWrite write;
    Gate* started = nullptr;
    Gate* waitFor = nullptr;
    std::atomic<int> commits{0};
    std::atomic<bool> opened{false};
    void Run(std::string)
    {
        if (started)
            started->Open();
        if (waitFor)
            waitFor->Wait();
        MKeptWrite::Commit commit(&write);
        opened = commit.Open();
        if (commit.Open()) {
            ++commits;
            commit.Done(true);
        }
        write.Settle();
    }
};

// The writes kept to the end that have not committed are what the end's lines count and name, in
// the order they were kept: one held in its work before its commit and one queued behind it, never
// a kept task that writes nothing (a load) nor a write that committed. Once an end asks which
// writes it loses, none of them commits: the names said are the slots that keep what they held.
TEST(BgTask, KeptWritesNotYetCommittedAreNamedAndAnEndThatLosesThemStopsTheirCommit)
{
    Gate release, started;
    KeptWriteJob held, behind, done;
    held.started = &started;
    held.waitFor = &release;
    Job load;
    using WriteTask = MBgCallTask1<KeptWriteJob, std::string>;
    auto committed = std::make_unique<WriteTask>(3, &done, &KeptWriteJob::Run, "committed");
    done.write.Keep("save of data_000_0000.bin");
    committed->KeepToTheEnd();
    committed->StartNow();
    for (int i = 0; i < 10000 && !committed->IsFinished(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(done.commits.load(), 1);
    auto first = std::make_unique<WriteTask>(3, &held, &KeptWriteJob::Run, "held");
    auto reading = std::make_unique<MBgCallTask1<Job, std::string>>(3, &load, &Job::Run, "load");
    auto second = std::make_unique<WriteTask>(3, &behind, &KeptWriteJob::Run, "behind");
    held.write.Keep("save of data_000_0001.bin");
    behind.write.Keep("delete of data_001_0002.bin");
    for (MBgTask* task : std::initializer_list<MBgTask*>{first.get(), reading.get(), second.get()}) {
        task->KeepToTheEnd();
        task->StartNow();
    }
    ASSERT_TRUE(started.Wait());
    char text[200];
    EXPECT_EQ(DescribeUnfinishedWork(text, sizeof text), 2u);
    EXPECT_STREQ(text, "save of data_000_0001.bin, delete of data_001_0002.bin");
    // Whole names only, as many as leave room for how many more there are; a count without a text.
    char small[40];
    EXPECT_EQ(DescribeUnfinishedWork(small, sizeof small), 2u);
    EXPECT_STREQ(small, "save of data_000_0001.bin, and 1 more");
    char tiny[12];
    EXPECT_EQ(DescribeUnfinishedWork(tiny, sizeof tiny), 2u);
    EXPECT_STREQ(tiny, "and 2 more");
    EXPECT_EQ(DescribeUnfinishedWork(nullptr, 0), 2u);
    EXPECT_FALSE(IsUnfinishedWorkLost());

    // The end that loses them: the same two, and then neither commits.
    EXPECT_EQ(DescribeUnfinishedWork(text, sizeof text, MUnfinishedWork::kLost), 2u);
    EXPECT_STREQ(text, "save of data_000_0001.bin, delete of data_001_0002.bin");
    EXPECT_TRUE(IsUnfinishedWorkLost());
    release.Open();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(first->IsFinished() && second->IsFinished()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(held.commits.load() + behind.commits.load(), 0) << "a write committed after the end lost it";
    EXPECT_EQ(load.ran, (std::vector<std::string>{"load"})) << "the load, no write, ran";
    // Settled now (they ran to their end, failing): no longer left.
    EXPECT_EQ(DescribeUnfinishedWork(text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    ResetEndRequest();

    // A write whose commit is under way as the end asks is waited for, however long it takes (a
    // rename on a slow disk, which the process could not end before anyway), and told by how it
    // ended.
    for (const auto takes : {50ms, 1300ms}) {
        for (const bool commits : {true, false}) {
            SCOPED_TRACE(std::string(commits ? "the commit under way commits" : "the commit under way fails") +
                         " after " + std::to_string(takes.count()) + " ms");
            MKeptWrite write;
            write.Keep("save of data_000_0003.bin");
            auto commit = std::make_unique<MKeptWrite::Commit>(&write);
            ASSERT_TRUE(commit->Open());
            std::thread ender([&] {
                std::this_thread::sleep_for(takes);
                commit->Done(commits);
            });
            EXPECT_EQ(DescribeUnfinishedWork(text, sizeof text, MUnfinishedWork::kLost), commits ? 0u : 1u);
            EXPECT_STREQ(text, commits ? "" : "save of data_000_0003.bin");
            ender.join();
            ResetEndRequest();
        }
    }
}

// The names of the writes left fill the end's line whole: in the 400 bytes the line gives them, 14
// names of a slot's save fit (376 bytes); past them, whole names as long as the count of the rest
// still fits, then that count. Names of a few letters are taken back as far as the count needs.
TEST(BgTask, TheWritesLeftAreNamedWholeAndThoseBeyondTheLineCounted)
{
    const auto name = [](int slot) {
        char text[48];
        std::snprintf(text, sizeof text, "save of data_000_%04d.bin", slot);
        return std::string(text);
    };
    const auto names = [&](int count) {
        std::string list;
        for (int slot = 0; slot < count; ++slot)
            list += (slot ? ", " : "") + name(slot);
        return list;
    };
    struct Case {
        int writes;
        size_t room;
        std::string text;
    };
    const Case kCases[] = {
        {1, 400, name(0)},
        {14, 400, names(14)},
        {15, 400, names(14) + ", and 1 more"},
        {32, 400, names(14) + ", and 18 more"},
        // Room for 15 names, but not for 15 and the count of the 16th: 14 and the count of 2.
        {16, 404, names(14) + ", and 2 more"},
        {15, 405, names(15)},
        {2, 1, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.writes) + " writes in " + std::to_string(c.room) + " bytes");
        std::vector<std::unique_ptr<MKeptWrite>> writes;
        for (int slot = 0; slot < c.writes; ++slot) {
            writes.push_back(std::make_unique<MKeptWrite>());
            writes.back()->Keep(name(slot).c_str());
        }
        std::vector<char> text(c.room, 'x');
        EXPECT_EQ(DescribeUnfinishedWork(text.data(), text.size()), static_cast<size_t>(c.writes));
        EXPECT_EQ(std::string(text.data()), c.text);
    }
    // Short names: as many are taken back as the count needs.
    std::vector<std::unique_ptr<MKeptWrite>> writes;
    for (int i = 0; i < 30; ++i) {
        writes.push_back(std::make_unique<MKeptWrite>());
        writes.back()->Keep("a");
    }
    char text[32];
    EXPECT_EQ(DescribeUnfinishedWork(text, sizeof text), 30u);
    EXPECT_STREQ(text, "a, a, a, a, a, a, and 24 more");
}

TEST(BgTask, DeletingWaitsForRunningWorkAndDropsQueuedWork)
{
    Gate blockerStarted, release;
    Job blocker, dropped;
    blocker.started = &blockerStarted;
    blocker.waitFor = &release;
    auto* running = new MBgCallTask1<Job, std::string>(2, &blocker, &Job::Run, "blocker");
    auto* queued = new MBgCallTask1<Job, std::string>(2, &dropped, &Job::Run, "dropped");
    running->Update();
    queued->Update();
    EXPECT_EQ(MBgTaskManager::Get(2).GetQueuedCount(), 2u);
    MBgTaskManager::Get(2).OnPostLoop();
    ASSERT_TRUE(blockerStarted.Wait());
    delete queued; // still queued: removed, never runs
    EXPECT_EQ(MBgTaskManager::Get(2).GetQueuedCount(), 0u);

    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.Open();
    });
    delete running; // blocks until the blocker's Work returned
    EXPECT_TRUE(blocker.finishedWork.load());
    releaser.join();
    EXPECT_TRUE(dropped.ran.empty());
}

TEST(BgTask, QueuedAfterTheHookRanIsWokenByTheNextFrame)
{
    MLooper looper;
    auto* root = new Root;
    looper.Begin(root);
    Job job;
    struct LateAdder : MLooperPostLoopHook { // constructed after the workers' hooks: runs after them
        void OnPostLoop() override
        {
            if (task) {
                task->Update(); // queued in the post-loop phase, after its manager's hook
                root->Append(task);
                task = nullptr;
            }
        }
        MBgTask* task = nullptr;
        MTaskSet* root = nullptr;
    };
    // Warm up: once a first task has run, the worker is idle and waiting for its wake.
    Job warmUp;
    root->Append(new MBgCallTask1<Job, std::string>(1, &warmUp, &Job::Run, "warm-up"));
    ASSERT_TRUE(RunFramesUntil(looper, [&] { return root->IsEmpty(); }));
    std::this_thread::sleep_for(50ms);
    LateAdder adder;
    auto* task = new MBgCallTask1<Job, std::string>(1, &job, &Job::Run, "late");
    adder.task = task;
    adder.root = root;
    looper.RunFrame();
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(job.ran.empty()); // not woken in that frame
    EXPECT_EQ(MBgTaskManager::Get(1).GetQueuedCount(), 1u);
    ASSERT_TRUE(RunFramesUntil(looper, [&] { return root->IsEmpty(); }));
    EXPECT_EQ(job.ran, (std::vector<std::string>{"late"}));
}

// The game's end finishes the kept work rather than dropping it: a kept task never updated (asked
// for in the end's own frame), one queued behind a running task and one running all work once, in
// the order they were asked for; work not kept is left to its owners, which drop it as before. No
// frame runs meanwhile: the end wakes the workers itself.
TEST(BgTask, TheEndFinishesKeptWorkWithoutAFrame)
{
    Gate blockerStarted, release;
    Job blocker, kept, notKept;
    blocker.started = &blockerStarted;
    blocker.waitFor = &release;
    using Call = MBgCallTask1<Job, std::string>;
    auto* running = new Call(2, &blocker, &Job::Run, "running");
    auto* queued = new Call(2, &kept, &Job::Run, "queued");
    auto* loose = new Call(2, &notKept, &Job::Run, "not kept");
    auto* asked = new Call(2, &kept, &Job::Run, "asked");
    auto* gone = new Call(2, &kept, &Job::Run, "deleted before the end");
    for (Call* task : {running, queued, asked, gone})
        task->KeepToTheEnd();
    running->Update();
    queued->Update();
    loose->Update();
    MBgTaskManager::Get(2).OnPostLoop();
    ASSERT_TRUE(blockerStarted.Wait());
    delete gone; // a kept task its owner deleted is no longer waited for
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.Open();
    });
    EXPECT_EQ(MBgTask::FinishKeptTasks(), 3u);
    releaser.join();
    EXPECT_EQ(blocker.ran, (std::vector<std::string>{"running"}));
    EXPECT_EQ(kept.ran, (std::vector<std::string>{"queued", "asked"}));
    EXPECT_TRUE(running->IsFinished() && queued->IsFinished() && asked->IsFinished());
    EXPECT_TRUE(IsEndUnderWay());
    delete running;
    delete queued;
    delete asked;
    delete loose; // queued ahead of "asked" on the same worker, it ran before it
    EXPECT_EQ(notKept.ran, (std::vector<std::string>{"not kept"}));
    EXPECT_EQ(MBgTask::FinishKeptTasks(), 0u) << "nothing kept is left";
    ResetEndRequest();
}

} // namespace

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "src/win/Backup/MStandbyThread.h"

namespace {

// One job at a time on one kept thread: a second job is refused while the first runs, Wait waits
// for it, and the thread serves job after job.
TEST(StandbyThread, RunsOneJobAtATimeOnTheSameThread)
{
    MStandbyThread standby;
    standby.Wait(); // no job yet: returns at once
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    std::thread::id first;
    ASSERT_TRUE(standby.Start([&] {
        first = std::this_thread::get_id();
        while (!release.load())
            std::this_thread::yield();
        ++runs;
    }));
    EXPECT_FALSE(standby.Start([&] { runs += 100; })) << "refused while the first job runs";
    release = true;
    standby.Wait();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_NE(first, std::this_thread::get_id());
    for (int i = 0; i < 3; ++i) {
        std::thread::id id;
        ASSERT_TRUE(standby.Start([&] { id = std::this_thread::get_id(); }));
        standby.Wait();
        EXPECT_EQ(id, first);
    }
}

// Destroying the object waits for the job that runs.
TEST(StandbyThread, DestructionWaitsForTheRunningJob)
{
    std::atomic<bool> ran{false};
    {
        MStandbyThread standby;
        ASSERT_TRUE(standby.Start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran = true;
        }));
    }
    EXPECT_TRUE(ran.load());
}

// A process made by fork has none of its parent's threads: its jobs run on a thread of its own
// instead of waiting forever for one that does not exist there.
TEST(StandbyThread, AForkedChildGetsAThreadOfItsOwn)
{
    MStandbyThread standby;
    ASSERT_TRUE(standby.Start([] {}));
    standby.Wait();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10); // a hang ends the child with a signal
        bool ran = false;
        const bool started = standby.Start([&] { ran = true; });
        standby.Wait();
        _exit(started && ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's thread serves on.
    bool ran = false;
    ASSERT_TRUE(standby.Start([&] { ran = true; }));
    standby.Wait();
    EXPECT_TRUE(ran);
}

} // namespace

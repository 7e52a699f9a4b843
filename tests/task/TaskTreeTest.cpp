/*
 * Exercises task sets, processes, timers, call tasks and the thread pool one Update or Draw at a
 * time. The children are ProbeTasks whose logs show what ran and what was deleted. Parallel sets
 * update every active child and delete finished ones in the same pass, while serial sets act
 * through their head. Further tests check that the child list stays consistent when children
 * remove or append themselves during a pass, when another thread appends, and when a queued pool
 * task is deleted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "src/core/task/MCallTask0.h"
#include "src/core/task/MProcess.h"
#include "src/core/task/MTaskSet.h"
#include "src/core/task/MThreadPool.h"
#include "src/core/task/MTimer.h"
#include "tests/task/TaskProbe.h"

namespace {

enum class Child { Stays, FinishesInUpdate, Inactive, AlreadyFinished };

// Puts the child into the given state before it is appended; FinishesInUpdate makes it finish
// during its first update.
ProbeTask* MakeChild(EventLog& log, const std::string& name, Child kind)
{
    auto* task = new ProbeTask(log, name);
    switch (kind) {
    case Child::Stays: break;
    case Child::FinishesInUpdate: task->onUpdate = [](ProbeTask& t) { t.Finish(); }; break;
    case Child::Inactive: task->Deactivate(); break;
    case Child::AlreadyFinished: task->Finish(); break;
    }
    return task;
}

// Concatenates the one-letter names along the sibling links, so "ab" means a then b; the cast
// requires every child to be a ProbeTask.
std::string ChildNames(const MTaskSet& set)
{
    std::string out;
    for (MTask* t = set.GetHead(); t; t = MTaskSet::NextSibling(*t))
        out += static_cast<ProbeTask*>(t)->name;
    return out;
}

struct PassCase {
    const char* what;
    bool serial;
    bool finishWhenEmpty;
    std::vector<Child> children;
    const char* events;    // after one Update
    const char* remaining; // children left, by name
    uint32_t setState;
};

// In a parallel pass, a finished child is deleted when reached and an inactive one is skipped and
// kept. A serial pass keeps going while each head ends within the same update, unlinks an inactive
// head without deleting it, and stops at an active head.
const PassCase kPassCases[] = {
    {"parallel: a child finishing in its update is deleted in that pass, later siblings run",
     false,
     false,
     {Child::FinishesInUpdate, Child::Stays},
     "a.update a.deleted b.update",
     "b",
     0},
    {"parallel: an inactive child is neither run nor deleted",
     false,
     false,
     {Child::Inactive, Child::Stays},
     "b.update",
     "ab",
     0},
    {"parallel: a finished child is deleted without running",
     false,
     false,
     {Child::AlreadyFinished, Child::Stays},
     "a.deleted b.update",
     "b",
     0},
    {"parallel: finish-when-empty after the last child ended",
     false,
     true,
     {Child::FinishesInUpdate},
     "a.update a.deleted",
     "",
     2},
    {"parallel: finish-when-empty with an empty set", false, true, {}, "", "", 2},
    {"serial: three one-frame children run in one update, then the set finishes",
     true,
     true,
     {Child::FinishesInUpdate, Child::FinishesInUpdate, Child::FinishesInUpdate},
     "a.update a.deleted b.update b.deleted c.update c.deleted",
     "",
     2},
    {"serial: an active head stays and its successor waits",
     true,
     true,
     {Child::Stays, Child::Stays},
     "a.update",
     "ab",
     0},
    {"serial: an inactive head is unlinked, not deleted, and the next runs",
     true,
     false,
     {Child::Inactive, Child::Stays},
     "b.update",
     "b",
     0},
    {"serial: finish-when-empty with an empty set", true, true, {}, "", "", 2},
    {"serial: without finish-when-empty an emptied set stays active",
     true,
     false,
     {Child::FinishesInUpdate},
     "a.update a.deleted",
     "",
     0},
};

TEST(TaskTreePass, OneUpdateOfEachSetKind)
{
    for (const auto& c : kPassCases) {
        SCOPED_TRACE(c.what);
        EventLog log;
        // Declared after log, so it is destroyed first and any child deleted along with it can
        // still write to log.
        std::unique_ptr<MTaskSet> set;
        if (c.serial) {
            set = std::make_unique<MSerialTaskSet>(c.finishWhenEmpty);
        } else {
            set = std::make_unique<MParallelTaskSet>(c.finishWhenEmpty);
        }
        std::vector<MTask*> unlinked;
        char name = 'a';
        for (Child kind : c.children) {
            MTask* child = MakeChild(log, std::string(1, name++), kind);
            set->Append(child);
            // Only a serial set unlinks an inactive child, and it does not delete it, so the test
            // collects these; in a parallel set the inactive child stays linked.
            if (kind == Child::Inactive && c.serial)
                unlinked.push_back(child);
        }
        set->Update();
        EXPECT_EQ(log.Joined(), c.events);
        EXPECT_EQ(ChildNames(*set), c.remaining);
        EXPECT_EQ(set->GetState(), c.setState);
        log.events.clear();
        for (MTask* t : unlinked)
            delete t; // the serial set gave these back
    }
}

TEST(TaskTreeDraw, DrawsVisibleUnfinishedChildren)
{
    EventLog log;
    MParallelTaskSet parallel;
    parallel.Append(new ProbeTask(log, "a"));
    auto* hidden = new ProbeTask(log, "h");
    hidden->Hide();
    parallel.Append(hidden);
    auto* inactive = new ProbeTask(log, "i");
    inactive->Deactivate();
    parallel.Append(inactive);
    auto* finished = new ProbeTask(log, "f");
    finished->Finish();
    parallel.Append(finished);
    parallel.Draw(7);
    // Inactive children are still drawn but hidden and finished ones are not, and each Draw
    // receives the argument.
    EXPECT_EQ(log.Joined(), "a.draw7 i.draw7");

    log.events.clear();
    MSerialTaskSet serial;
    serial.Append(new ProbeTask(log, "x"));
    serial.Append(new ProbeTask(log, "y"));
    serial.Draw(0);
    // A serial set draws only its head, so y is not drawn.
    EXPECT_EQ(log.Joined(), "x.draw");
    serial.GetHead()->Hide();
    log.events.clear();
    serial.Draw(0);
    // A hidden head draws nothing, and drawing does not move on to the next child.
    EXPECT_EQ(log.Joined(), "");
}

TEST(TaskTreeLists, AppendRemoveAndDeleteAll)
{
    EventLog log;
    MParallelTaskSet set;
    auto* a = new ProbeTask(log, "a");
    auto* b = new ProbeTask(log, "b");
    auto* c = new ProbeTask(log, "c");
    set.Append(a);
    set.Append(b);
    set.Append(c);
    set.Remove(c); // the last node: the tail must move back to b
    set.Remove(c); // not in the list any more: ignored
    EXPECT_EQ(ChildNames(set), "ab");
    set.Append(c);
    EXPECT_EQ(ChildNames(set), "abc");
    set.Remove(a);
    EXPECT_EQ(ChildNames(set), "bc");
    set.Append(a);
    EXPECT_EQ(ChildNames(set), "bca");
    EXPECT_EQ(set.CountChildren(), 3u);

    b->Deactivate();
    c->Finish();
    set.DeleteAll(); // any state
    EXPECT_TRUE(set.IsEmpty());
    // Deletion follows list order b, c, a, whatever each child's state.
    EXPECT_EQ(log.Joined(), "b.deleted c.deleted a.deleted");
    auto* d = new ProbeTask(log, "d");
    set.Append(d);
    // After DeleteAll the set takes appends again, starting from an empty list.
    EXPECT_EQ(ChildNames(set), "d");
}

TEST(TaskTreeLists, ChildrenChangingTheirSetDuringAPass)
{
    struct Case {
        const char* what;
        int removerIndex; // which of a, b, c removes itself during its update
        const char* afterFirstPass;
        const char* secondPassEvents; // after appending d
    };
    const Case kCases[] = {
        // The last child removing itself once left the tail pointing into the removed node,
        // so every later append was lost.
        {"the last child removes itself", 2, "ab", "a.update b.update d.update"},
        {"a middle child removes itself", 1, "ac", "a.update c.update d.update"},
        {"the first child removes itself", 0, "bc", "b.update c.update d.update"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EventLog log;
        MParallelTaskSet set;
        // Takes ownership of the child once it has left the set, and deletes it only after the
        // second pass's log has been checked.
        std::unique_ptr<ProbeTask> removed;
        ProbeTask* children[3];
        for (int i = 0; i < 3; ++i) {
            children[i] = new ProbeTask(log, std::string(1, static_cast<char>('a' + i)));
            set.Append(children[i]);
        }
        children[c.removerIndex]->onUpdate = [&](ProbeTask& self) {
            set.Remove(&self);
            // The removal happens inside the child's own Update, while the set is walking its
            // list.
            removed.reset(&self);
        };
        set.Update();
        EXPECT_EQ(ChildNames(set), c.afterFirstPass);
        // d must land after the survivors and run, which shows that the head and tail still point
        // at live nodes.
        set.Append(new ProbeTask(log, "d"));
        log.events.clear();
        set.Update();
        EXPECT_EQ(log.Joined(), c.secondPassEvents);
        removed.reset();
    }
}

TEST(TaskTreeLists, ChildAppendedDuringAPassRunsInThatPass)
{
    EventLog log;
    MParallelTaskSet set;
    set.Append(new ProbeTask(log, "a", [&](ProbeTask& self) {
        if (self.updates == 1)
            set.Append(new ProbeTask(log, "n", [](ProbeTask& t) { t.Finish(); }));
    }));
    set.Update();
    // n was appended behind a during a's update, ran in the same pass, and was deleted there after
    // finishing.
    EXPECT_EQ(log.Joined(), "a.update n.update n.deleted");
    set.Append(new ProbeTask(log, "z"));
    // z follows a, so the tail moved back to a once n was deleted.
    EXPECT_EQ(ChildNames(set), "az");
}

TEST(TaskTreeLists, LockedSetTakesAppendsFromOtherThreads)
{
    EventLog log; // only the main thread touches it
    MParallelTaskSet set;
    // Locks the set so the producer thread can append while the main thread runs passes.
    set.SetLocked();
    std::atomic<int> ran{0};
    struct Counter : MTask {
        explicit Counter(std::atomic<int>& ran) : ran(ran) {}
        void Update() override
        {
            ran.fetch_add(1);
            // Each counter finishes in its first update, so the pass that runs it also deletes it.
            Finish();
        }
        std::atomic<int>& ran;
    };
    constexpr int kTasks = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kTasks; ++i)
            set.Append(new Counter(ran));
    });
    // Passes continue until every appended counter has run.
    while (ran.load() < kTasks)
        set.Update();
    producer.join();
    // One more pass after the join, so the emptiness check cannot race an append.
    set.Update();
    EXPECT_EQ(ran.load(), kTasks);
    EXPECT_TRUE(set.IsEmpty());
}

class CountingProcess : public MProcess {
public:
    explicit CountingProcess(EventLog& log) : log(log) {}
    // On its second call Main appends sub to the chain; sub finishes on its own second update, and
    // after that Main is called again.
    void Main() override
    {
        ++mainCalls;
        log.Add("main");
        if (mainCalls == 2) {
            AppendToChain(new ProbeTask(log, "sub", [](ProbeTask& t) {
                if (t.updates == 2)
                    t.Finish();
            }));
        }
    }
    EventLog& log;
    int mainCalls = 0;
};

TEST(TaskTreeProcess, MainRunsWhileTheChainIsEmpty)
{
    EventLog log;
    CountingProcess process(log);
    // A regular child runs every frame after Main and the chain, as the expected log shows.
    process.AppendChild(new ProbeTask(log, "kid"));
    for (int frame = 0; frame < 5; ++frame)
        process.Update();
    EXPECT_EQ(log.Joined(),
              "main kid.update "                   // frame 1
              "main sub.update kid.update "        // frame 2: Main appends, sub runs
              "sub.update sub.deleted kid.update " // frame 3: chain busy, no Main
              "main kid.update main kid.update");  // frames 4 and 5
    log.events.clear();
    process.Draw(3);
    // Draw passes its argument on to the child.
    EXPECT_EQ(log.Joined(), "kid.draw3");
    EXPECT_TRUE(process.IsActive());
}

TEST(TaskTreeTimer, FinishesAfterItsFrames)
{
    struct Case {
        float frames;
        int finishesOnUpdate;
    };
    // The expected update counts are floor(frames) + 1: 0 finishes on the first update, 2.5 on the
    // third and 3.0 on the fourth.
    const Case kCases[] = {{0.0f, 1}, {1.0f, 2}, {3.0f, 4}, {2.5f, 3}, {30.0f, 31}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frames);
        MTimer timer(c.frames);
        int updates = 0;
        // The 100-update cap ends the loop if a timer never finishes.
        while (timer.IsActive() && updates < 100) {
            timer.Update();
            ++updates;
        }
        EXPECT_EQ(updates, c.finishesOnUpdate);
    }
}

TEST(TaskTreeCall, CallTasksCallOnceAndFinish)
{
    EventLog log;
    // The target lives on the stack and belongs to no set; the call tasks act on it through its
    // address.
    ProbeTask target(log, "t");
    target.Hide();
    MSerialTaskSet chain(true);
    chain.Append(MakeShower(&target));
    chain.Append(MakeDeactivator(&target));
    // Both call tasks finish in their own update, so one serial pass runs both, and the chain, set
    // to finish when empty, finishes too.
    chain.Update();
    EXPECT_FALSE(target.hidden);
    EXPECT_EQ(target.GetState(), MTask::kInactive);
    EXPECT_EQ(chain.GetState(), MTask::kFinished);

    MParallelTaskSet set;
    set.Append(MakeActivator(&target));
    set.Update();
    EXPECT_TRUE(target.IsActive());
    set.Append(MakeFinisher(&target));
    set.Update();
    EXPECT_TRUE(target.IsFinished());
    // The set is empty because each call task finished and was deleted; the target never belonged
    // to it.
    EXPECT_TRUE(set.IsEmpty());
}

TEST(TaskTreePool, DeletingAQueuedTaskRemovesItsJob)
{
    EventLog log;
    MThreadPool& pool = MThreadPool::Instance();
    pool.RunAll(); // start from an empty job list
    auto* doomed = new ProbeTask(log, "doomed");
    doomed->runOnPool = true;
    auto* kept = new ProbeTask(log, "kept");
    kept->runOnPool = true;
    MParallelTaskSet set;
    set.Append(doomed);
    set.Append(kept);
    set.Update(); // queues both
    EXPECT_TRUE(doomed->IsQueued());
    EXPECT_EQ(pool.GetJobCount(), 2u);
    // Also putting the doomed task on the deferred list means its deletion must clear both the job
    // list and the deferred list.
    doomed->QueueDeferred();
    set.Remove(doomed);
    delete doomed;
    // One job is left and no deferred entry: deleting the task removed both.
    EXPECT_EQ(pool.GetJobCount(), 1u);
    EXPECT_EQ(pool.GetDeferredCount(), 0u);
    pool.RunAll();
    // Only kept's update runs, because doomed's job is gone.
    EXPECT_EQ(log.Joined(), "doomed.deleted kept.update");
    EXPECT_FALSE(kept->IsQueued());
}

TEST(TaskTreePool, PoolRunChildFinishingIsDeletedOnTheNextPass)
{
    EventLog log;
    MParallelTaskSet set;
    auto* child = new ProbeTask(log, "p", [](ProbeTask& t) { t.Finish(); });
    child->runOnPool = true;
    set.Append(child);
    set.Update();
    EXPECT_EQ(set.CountChildren(), 1u); // still active when the pass looked at it
    MThreadPool::Instance().RunAll();
    EXPECT_EQ(log.Joined(), "p.update");
    // The next pass finds the child finished and deletes it.
    set.Update();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(log.Joined(), "p.update p.deleted");
}

} // namespace

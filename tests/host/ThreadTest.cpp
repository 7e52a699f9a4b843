// Script threads and the scheduler, driven frame by frame with a tick step of 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bind/core/SQDriver/SQThread.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

struct Case {
    const char* name;
    const char* script;
    int frames;
    const char* printed;
};

// Each script prints what it observes; `printed` is the whole print ring after `frames` frames.
const Case kCases[] = {
    {"wait 3 returns 3 after 4 ticks",
     "fork(function(){ local t = getCurrentTick(); local r = wait(3); print(r + \":\" + (getCurrentTick() - t) + \" "
     "\"); })",
     8, "3:4 "},
    {"wait 0 resumes next frame",
     "fork(function(){ local t = getCurrentTick(); wait(0); print((getCurrentTick() - t) + \" \"); })", 4, "1 "},
    {"wait without values resumes with null",
     "fork(function(){ local t = getCurrentTick(); local r = wait(); print((r == null) + \":\" + (getCurrentTick() - "
     "t)); })",
     3, "true:1"},
    {"smallest non-negative time wins",
     "fork(function(){ local t = getCurrentTick(); local r = wait(10, 5); print(r + \":\" + (getCurrentTick() - t)); "
     "})",
     12, "5:6"},
    {"negative time ignored",
     "fork(function(){ local t = getCurrentTick(); local r = wait(-1); print((r == null) + \":\" + (getCurrentTick() - "
     "t)); })",
     3, "true:1"},
    {"float time truncated, value kept", "fork(function(){ local r = wait(1.5); print(r); })", 4, "1.5"},
    {"system returns the forked exit code", "fork(function(){ print(system(function(){ return 42; })); })", 5, "42"},
    {"system passes arguments", "fork(function(){ print(system(function(a, b){ return a * b; }, 6, 7)); })", 5, "42"},
    {"trigger before timeout",
     "fork(function(){ print(wait(30, \"go\")); }); fork(function(){ wait(2); notify(\"go\"); })", 6, "go"},
    {"timeout before trigger", "fork(function(){ print(wait(3, \"never\")); })", 8, "3"},
    {"notify wakes every waiter",
     "foreach (n in [\"a\",\"b\"]) fork(function(n){ print(n + wait(\"x\")); }, n); fork(function(){ wait(1); "
     "notify(\"x\"); })",
     5, "axbx"},
    {"equal priorities run in start order",
     "fork(function(){ print(\"1\"); }); fork(function(){ print(\"2\"); }); fork(function(){ print(\"3\"); })", 2,
     "123"},
    {"priority orders the pass",
     "local a = fork(function(){ print(\"a\"); }); local b = fork(function(){ print(\"b\"); }); a.setPriority(20);", 2,
     "ba"},
    {"changed priority takes effect next pass",
     "::a <- fork(function(){ while(true){ print(\"a\"); wait(0);} }); ::b <- fork(function(){ while(true){ "
     "print(\"b\"); ::b.setPriority(0); wait(0);} });",
     3, "abbaba"},
    {"fork during a pass runs next pass",
     "fork(function(){ print(\"p\" + getCurrentTick()); fork(function(){ print(\"c\" + getCurrentTick()); }); })", 3,
     "p1c2"},
    // (the last thread leaves the list, and letting it go runs the destructor of its exit code)
    {"a thread forked by a destructor as the last thread leaves runs",
     "class Late extends Object { function destructor() { fork(function(){ print(\"late\" + getCurrentTick()); }); "
     "} }"
     " fork(function(){ print(\"t\" + getCurrentTick()); return Late(); })",
     4, "t1late2"},
    {"exec abandons the old code",
     "fork(function(){ print(\"x\"); exec(function(){ print(\"y\"); }); print(\"never\"); })", 4, "xy"},
    {"exit ends the thread", "local t = fork(function(){ print(\"a\"); exit(5); print(\"b\"); })", 4, "a"},
    {"system sees exit value", "fork(function(){ print(system(function(){ exit(9); })); })", 5, "9"},
    {"object notify wakes one waiter, notifyAll the rest",
     "::o <- Object(); foreach (n in [\"1\",\"2\",\"3\"]) fork(function(n){ wait(::o); print(n); }, n);"
     "fork(function(){ wait(1); ::o.notify(); print(\"|\"); wait(1); ::o.notifyAll(); })",
     6, "|123"},
    {"wait for an object resumes with the object",
     "::o <- Object(); fork(function(){ print(wait(::o) == ::o); }); fork(function(){ wait(1); ::o.notifyAll(); })", 5,
     "true"},
    {"wait for a thread resumes when it ends",
     "::t <- fork(function(){ wait(2); }); fork(function(){ print(wait(::t) == ::t); })", 6, "true"},
    {"stopped thread keeps counting its timeout",
     "::t <- fork(function(){ print(wait(2)); }); fork(function(){ wait(0); ::t.stop(); wait(5); ::t.run(); })", 9,
     "2"},
    {"status values",
     "::t <- fork(function(){ wait(10); }); print(::t.getStatus()); fork(function(){ wait(1); print(\",\" + "
     "::t.getStatus()); ::t.exit(); print(\",\" + ::t.getStatus()); })",
     4, "2,5,0"},
    {"THREADSTATUS constants",
     "print(THREADSTATUS.NONE + \" \" + THREADSTATUS.RUN + \" \" + THREADSTATUS.WAIT + \" \" + "
     "THREAD_DEFAULT_PRIORITY)",
     0, "0 4 5 10"},
    {"thread list drops ended threads",
     "fork(function(){}); fork(function(){ wait(3); }); fork(function(){ wait(1); print(getThreadList().len()); })", 4,
     "2"},
    {"thread method wait does not suspend the caller",
     "::t <- fork(function(){ print(\"r\" + wait(100)); }); fork(function(){ wait(0); ::t.wait(1); print(\"w\"); })", 6,
     "wr1"},
    {"cancelWait resumes with null",
     "::t <- fork(function(){ print(wait(100) == null); }); fork(function(){ wait(0); ::t.cancelWait(); })", 5, "true"},
    {"getCurrentThread inside a thread", "::t <- fork(function(){ print(getCurrentThread() == ::t); })", 2, "true"},
    {"execOnBase runs to its end",
     "fork(function(){ execOnBase(function(a){ ::gotOnBase <- a; }, 7); print(::gotOnBase); })", 2, "7"},
    // The scheduler remembers where each thread is listed; a script's own change to the list is
    // followed.
    {"ended threads leave the list in one pass, the others in their order",
     "::t <- []; foreach (n in [0, 1, 2, 3, 4]) ::t.append(fork(function(n){ wait(n % 2 ? 0 : 5); }, n));"
     "fork(function(){ wait(2); foreach (x in getThreadList()) { local i = ::t.find(x); print((i == null ? \"-\" : i) "
     "+ \",\"); } })",
     4, "0,2,4,-,"},
    {"a thread is found after a script took threads before it out of the list",
     "::a <- fork(function(){ wait(10); }); ::b <- fork(function(){ wait(10); });"
     "::c <- fork(function(){ wait(1); getThreadList().remove(0); getThreadList().remove(0);"
     " wait(0); print(getCurrentThread() == ::c); })",
     4, "true"},
    {"a thread a script took out of the list is no thread",
     "fork(function(){ local l = getThreadList(); l.remove(l.find(getCurrentThread()));"
     " try { wait(0); } catch (e) { print(e); } })",
     2, "no thread"},
    {"exec of a listed thread does not list it twice",
     "::t <- fork(function(){ wait(10); }); fork(function(){ ::t.exec(function(){ wait(10); });"
     " ::t.exec(function(){ wait(10); }); print(getThreadList().len()); })",
     2, "2"},
    {"notify takes any value as its text",
     "fork(function(){ print(wait(\"5\")); }); fork(function(){ wait(1); notify(5); })", 4, "5"},
    {"an object's waiters keep their order when one stops waiting",
     "::o <- Object(); ::w <- []; foreach (n in [\"1\",\"2\",\"3\"]) ::w.append(fork(function(n){ wait(::o); print(n); "
     "}, n));"
     "fork(function(){ wait(1); ::w[0].cancelWait(); ::o.notify(); wait(1); ::o.notify(); })",
     5, "12"},
};

TEST(ScriptThreads, CasesOverFrames)
{
    for (const Case& c : kCases) {
        ScriptHost host;
        ASSERT_EQ(host.Run(c.script), "") << c.name;
        host.Frames(c.frames);
        EXPECT_EQ(ScriptHost::Printed(), c.printed) << c.name;
    }
}

// However a script lists a thread by hand and starts, ends and starts it again, the thread is
// listed once and steps once a frame. `ticks` holds the tick of each of the thread's steps,
// `listed` how often the list holds it after the frames; `printed` what the script printed
// (how often the list held it right after it was started).
TEST(ScriptThreads, AThreadIsListedOnceAndStepsOnceAFrame)
{
    struct Case {
        const char* name;
        const char* script;
        int frames;
        const char* printed;
        const char* ticks;
        int listed;
    };
    const char* const prelude =
        "::listed <- function(t) { local n = 0; foreach (x in getThreadList()) if (x == t) n++; return n; }\n"
        "::ticks <- \"\";"
        "::body <- function() { while (true) { ::ticks += getCurrentTick() + \" \"; wait(0); } }\n";
    const Case cases[] = {
        {"appended by hand, then started in the same frame",
         "::h <- Thread(null); getThreadList().append(::h); ::h.exec(::body); print(::listed(::h));", 3, "1", "1 2 3 ",
         1},
        {"appended by hand in one frame, started in the next",
         "fork(function(){ ::h <- Thread(null); getThreadList().append(::h); wait(0); ::h.exec(::body);"
         " print(::listed(::h)); })",
         5, "1", "3 4 5 ", 1},
        {"ended, appended by hand and started again",
         "fork(function(){ ::h <- Thread(null); ::h.exec(function(){ ::ticks += \"a\" + getCurrentTick() + \" \"; });"
         " wait(1); getThreadList().append(::h); ::h.exec(::body); print(::listed(::h)); })",
         5, "1", "a2 4 5 ", 1},
        {"ended and started again in the same frame",
         "::h <- fork(::body); fork(function(){ wait(1); ::h.exit(); ::h.exec(::body); print(::listed(::h)); })", 4,
         "1", "1 2 3 4 ", 1},
        {"started, then appended by hand again",
         "::h <- fork(::body); getThreadList().append(::h); print(::listed(::h));", 3, "2", "1 2 3 ", 1},
        {"appended twice by hand, then started",
         "::h <- Thread(null); getThreadList().append(::h); getThreadList().append(::h); ::h.exec(::body);"
         " print(::listed(::h));",
         3, "2", "1 2 3 ", 1},
        {"put first by hand among other threads, then started",
         "fork(function(){ while (true) wait(0); }); ::h <- Thread(null); getThreadList().insert(0, ::h);"
         " ::h.exec(::body); print(::listed(::h));",
         3, "1", "1 2 3 ", 1},
        {"made without its constructor, appended by hand, then constructed with a target",
         "::h <- Thread.instance(); getThreadList().append(::h); ::h.constructor(null, ::body); print(::listed(::h));",
         3, "1", "1 2 3 ", 1},
        {"of a class that lists itself before its base constructor starts it",
         "class Listed extends Thread { constructor() { getThreadList().append(this); ::Thread.constructor(null, "
         "::body); } }"
         " ::h <- Listed(); print(::listed(::h));",
         3, "1", "1 2 3 ", 1},
        {"of a class that lists itself after its base constructor, then starts itself",
         "class Listed extends Thread { constructor() { ::Thread.constructor(null); getThreadList().append(this);"
         " exec(::body); } }"
         " ::h <- Listed(); print(::listed(::h));",
         3, "1", "1 2 3 ", 1},
        {"stored by index over a placeholder, then started",
         "local l = getThreadList(); l.append(null); ::h <- Thread(null); l[l.len() - 1] = ::h; ::h.exec(::body);"
         " print(::listed(::h));",
         3, "1", "1 2 3 ", 1},
        {"stored by index over another thread, then started",
         "fork(function(){ while (true) wait(0); }); local l = getThreadList(); ::h <- Thread(null); l[0] = ::h;"
         " ::h.exec(::body); print(::listed(::h) + \",\" + l.len());",
         3, "1,1", "1 2 3 ", 1},
        {"pushed, then started",
         "::h <- Thread(null); getThreadList().push(::h); ::h.exec(::body); print(::listed(::h));", 3, "1", "1 2 3 ",
         1},
        {"stored by extend, then started",
         "::h <- Thread(null); getThreadList().extend([::h]); ::h.exec(::body); print(::listed(::h));", 3, "1",
         "1 2 3 ", 1},
        {"the fill of a resize over two places, then started",
         "::h <- Thread(null); local l = getThreadList(); l.resize(l.len() + 2, ::h); ::h.exec(::body);"
         " print(::listed(::h));",
         3, "2", "1 2 3 ", 1},
        {"spliced in over a placeholder, then started",
         "::h <- Thread(null); local l = getThreadList(); l.append(null); l.splice(l.len() - 1, 1, ::h);"
         " ::h.exec(::body); print(::listed(::h));",
         3, "1", "1 2 3 ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHost host;
        ASSERT_EQ(host.Run(std::string(prelude) + c.script), "");
        host.Frames(c.frames);
        EXPECT_EQ(ScriptHost::Printed(), c.printed);
        EXPECT_EQ(host.Eval("::ticks"), c.ticks);
        EXPECT_EQ(host.Eval("::listed(::h)"), std::to_string(c.listed));
    }
}

struct ErrorCase {
    const char* name;
    const char* script;
    const char* error;
};

TEST(ScriptThreads, ErrorsOutsideAThread)
{
    const ErrorCase cases[] = {
        {"wait", "wait(1)", "no thread"},
        {"exec", "exec(function(){})", "no thread"},
        {"exit", "exit()", "no thread"},
        {"system", "system(function(){})", "no thread"},
        {"getCurrentThread", "getCurrentThread()", "no thread"},
        {"execOnBase without function", "execOnBase()", "invalid param"},
        {"method exec without target", "Thread().exec()", "invalid param"},
        {"fork of nothing", "fork()", ""},
    };
    for (const ErrorCase& c : cases) {
        ScriptHost host;
        EXPECT_EQ(host.Run(c.script), c.error) << c.name;
    }
}

TEST(ScriptThreads, ErrorInOneThreadEndsOnlyThat)
{
    ScriptHost host;
    ASSERT_EQ(host.Run("fork(function(){ throw \"boom\"; }); fork(function(){ wait(1); print(\"alive\"); })"), "");
    host.Frames(4);
    // The machine's error handler may report too; the thread's own line comes last.
    EXPECT_TRUE(ScriptHost::Printed().ends_with("alive")) << ScriptHost::Printed();
    EXPECT_TRUE(ScriptHost::Errors().ends_with("error::boom\n")) << ScriptHost::Errors();
}

TEST(ScriptThreads, WaiterOfAFailedThreadIsWoken)
{
    ScriptHost host;
    ASSERT_EQ(
        host.Run("fork(function(){ local r = system(function(){ throw \"bad\"; }); print(\"back:\" + (r == null)); })"),
        "");
    host.Frames(5);
    EXPECT_TRUE(ScriptHost::Printed().ends_with("back:true")) << ScriptHost::Printed();
}

// The ticks the thread in the root slot `name` still waits for (-1: none).
int32_t TimeoutOf(const char* name)
{
    HSQUIRRELVM v = sqobject::GetVM();
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_get(v, -2);
    auto* thread =
        static_cast<sqobject::Thread*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<sqobject::Thread>::Tag()));
    sq_pop(v, 2);
    return thread ? thread->Timeout() : -2;
}

// A count past the largest the timeout holds waits that longest, as 2147483647 does (not "at
// once, with null"); NaN counts as 0; a count far below 0 is ignored as any negative one is.
TEST(ScriptThreads, HugeAndOddCountsWaitAsLongAsTheySay)
{
    struct Case {
        const char* count;
        int32_t timeout; // after three frames
        const char* printed;
    };
    constexpr int32_t kLongest = 2147483647 - 2; // two frames counted down since the wait
    const Case kCases[] = {
        {"2147483647", kLongest, ""},
        {"2147483648.0", kLongest, ""},
        {"1.0e30", kLongest, ""},
        {"1.0e30 * 1.0e30", kLongest, ""}, // infinity
        {"-1.0e30", -1, "null"},
        {"(1.0e30 * 1.0e30) - (1.0e30 * 1.0e30)", -1, "-nan"}, // NaN: wait(0), resumed with the value
        {"1.0e30, 5", 3, ""},                                  // the smallest count wins
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.count);
        ScriptHost host;
        ASSERT_EQ(host.Run(std::string("::t <- fork(function(){ local r = wait(") + c.count +
                           "); print(r == null ? \"null\" : \"\" + r); })"),
                  "");
        host.Frames(3);
        EXPECT_EQ(TimeoutOf("t"), c.timeout);
        EXPECT_EQ(ScriptHost::Printed(), c.printed);
    }
}

// Making and starting a thread costs the same however many threads are listed, by every path:
// the constructor with a target, "exec" on a thread made without one and "fork" (which "system"
// uses; the global "exec" starts a thread already listed). For each, 500 threads are made beside
// 1,000 and beside 64,000 listed ones; the cost per thread with 64,000 stays within 5 times that
// with 1,000 (each the best of three tries), where a walk over the list for each thread makes it
// about 30 times.
TEST(ScriptThreads, MakingAThreadCostsTheSameAtAnyListLength)
{
    const struct Path {
        const char* name;
        const char* before; // untimed, makes ::made
        const char* made;   // timed
    } kPaths[] = {
        {"Thread(null, f)", "::made <- [];", "for (local i = 0; i < 500; i++) ::made.append(Thread(null, ::body));"},
        {"exec on a made thread", "::made <- []; for (local i = 0; i < 500; i++) ::made.append(Thread(null));",
         "foreach (h in ::made) h.exec(::body);"},
        {"fork", "::made <- [];", "for (local i = 0; i < 500; i++) ::made.append(fork(::body));"},
    };
    // Seconds per thread made by `path` with `listed` threads listed (none of them run yet), or
    // -1 when listing them already grew with the list: they are listed by the constructor 4,000
    // at a time, and a batch taking 8 times the first (and 50 ms more) ends the test there, within
    // seconds, rather than after minutes of walks.
    const auto secondsPerThread = [](const Path& path, int listed) {
        ScriptHost host;
        EXPECT_EQ(host.Run("::body <- function() { wait(0); }"), "");
        // The thread's processor time: a try of a few milliseconds that the scheduler interrupts on
        // a loaded machine would otherwise read as several times its cost.
        const auto timed = [&](const std::string& script) {
            const double start = ThreadMs();
            EXPECT_EQ(host.Run(script), "");
            return (ThreadMs() - start) / 1e3;
        };
        const int batch = std::min(listed, 4000);
        double first = 0;
        for (int made = 0; made < listed; made += batch) {
            const double seconds =
                timed("for (local i = 0; i < " + std::to_string(batch) + "; i++) Thread(null, ::body);");
            if (made == 0)
                first = seconds;
            else if (seconds > 8 * first + 0.05) {
                ADD_FAILURE() << "listing " << batch << " threads beside " << made << " took " << seconds
                              << " s, the first " << batch << " " << first << " s";
                return -1.0;
            }
        }
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(host.Run(path.before), "");
            best = std::min(best, timed(path.made));
        }
        EXPECT_EQ(host.Eval("getThreadList().len()"), std::to_string(listed + 3 * 500));
        return best / 500;
    };
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const double few = secondsPerThread(path, 1000), many = secondsPerThread(path, 64000);
        if (many < 0)
            break;
        EXPECT_LT(many, 5 * few) << few * 1e6 << " us per thread beside 1,000 listed, " << many * 1e6
                                 << " us beside 64,000";
    }
}

// A thread just made, or started again, is never looked for in the list, whatever a script did
// with the list (read it, held it, changed it) before: 64,000 made after "getThreadList" look at no
// place of it and take about the processor time of 64,000 made without (a walk for each would take
// hundreds of times as long). Only a thread a script stored into the list itself is looked for,
// once, when it starts.
TEST(ScriptThreads, MakingThreadsAfterTheListWasReadNeverSearchesIt)
{
    constexpr int kThreads = 64000, kBatch = 4000;
    const std::string make = "for (local i = 0; i < " + std::to_string(kBatch) + "; i++) Thread(null, ::body);";
    struct Made {
        double ms;
        uint64_t steps;
    };
    // Processor time and list places looked at of making the threads after `before` ran, 4,000 at
    // a time: a batch that looked at the list ends the making there, within seconds, rather than
    // after minutes of walks.
    const auto made = [&](const std::string& before) {
        ScriptHost host;
        EXPECT_EQ(host.Run("::body <- function() { wait(0); }"), "");
        EXPECT_EQ(host.Run(before), "");
        const uint64_t steps = sqobject::Thread::ListSearchSteps();
        Made m{0, 0};
        for (int made = 0; made < kThreads && m.steps == 0; made += kBatch) {
            const double start = ThreadMs();
            EXPECT_EQ(host.Run(make), "");
            m.ms += ThreadMs() - start;
            m.steps = sqobject::Thread::ListSearchSteps() - steps;
            if (m.steps == 0 && made + kBatch == kThreads)
                EXPECT_EQ(host.Eval("getThreadList().len()"), std::to_string(kThreads + 1));
        }
        return m;
    };
    const Made plain = made("Thread(null, ::body);");
    EXPECT_EQ(plain.steps, 0u);
    // The list read, held by the script and changed by it (a thread stored into it and taken out).
    const Made after = made(
        "Thread(null, ::body); ::held <- getThreadList(); ::held.len();"
        "::held.append(Thread(null)); ::held.remove(1);");
    EXPECT_EQ(after.steps, 0u);
    EXPECT_LT(after.ms, 4 * plain.ms + 50) << plain.ms << " ms without the list read, " << after.ms << " after";
    // A thread the script put into the held list itself is looked for once when it starts, and
    // found: it is listed once.
    ScriptHost host;
    ASSERT_EQ(host.Run("::body <- function() { wait(0); }\n::held <- getThreadList();"
                       "for (local i = 0; i < 1000; i++) Thread(null, ::body);"
                       "::h <- Thread(null); ::held.append(::h);"),
              "");
    const uint64_t steps = sqobject::Thread::ListSearchSteps();
    ASSERT_EQ(host.Run("::h.exec(::body); for (local i = 0; i < 1000; i++) Thread(null, ::body);"), "");
    EXPECT_GE(sqobject::Thread::ListSearchSteps() - steps, 1u);
    EXPECT_LE(sqobject::Thread::ListSearchSteps() - steps, 1001u);
    EXPECT_EQ(host.Eval("getThreadList().len()"), "2001");
}

// Threads a script stores into the list itself, in every way it can, and starts at once: each
// looks at its own place only, whatever the list's length. They are made 4,000 at a time, up to
// 64,000 and one more; a batch that looked at more places than it made threads ends the making
// there, within seconds, rather than after minutes of walks. At the end each is listed once, and
// each runs in the next frame.
TEST(ScriptThreads, ThreadsStoredByHandStartWithoutAWalkAtAnyListLength)
{
    ScriptHost host;
    ASSERT_EQ(host.Run(R"(
        ::ran <- 0;
        ::body <- function() { ::ran++; wait(1000000); }
        class ::Before extends Thread {
            constructor(f) { getThreadList().append(this); ::Thread.constructor(null, f); }
        }
        class ::After extends Thread {
            constructor(f) { ::Thread.constructor(null); getThreadList().append(this); exec(f); }
        }
        ::ways <- [
            function(l) { local h = Thread(null); l.append(h); h.exec(::body); },
            function(l) { local h = Thread(null); l.push(h); h.exec(::body); },
            function(l) { local h = Thread(null); l.extend([h]); h.exec(::body); },
            function(l) { local h = Thread(null); l.insert(l.len(), h); h.exec(::body); },
            function(l) { local h = Thread(null); l.insert(0, h); h.exec(::body); },
            function(l) { local h = Thread(null); l.resize(l.len() + 1, h); h.exec(::body); },
            function(l) { local h = Thread(null); l.append(null); l[l.len() - 1] = h; h.exec(::body); },
            function(l) { local h = Thread(null); l.append(null); l.splice(l.len() - 1, 1, h); h.exec(::body); },
            function(l) { ::Before(::body); },
            function(l) { ::After(::body); },
            function(l) { local h = Thread.instance(); l.append(h); h.constructor(null, ::body); },
        ];
        ::made <- 0;
        ::make <- function(n) {
            local l = getThreadList();
            for (local i = 0; i < n; i++)
                ::ways[::made++ % ::ways.len()](l);
        }
        ::duplicates <- function() {
            local seen = {}, twice = 0;
            foreach (t in getThreadList()) {
                if (t in seen)
                    twice++;
                seen[t] <- true;
            }
            return twice;
        }
    )"),
              "");
    constexpr int kThreads = 64000, kBatch = 4000;
    int made = 0;
    for (const int batch : {kBatch, kBatch, kBatch, kBatch, kBatch, kBatch, kBatch, kBatch, kBatch, kBatch, kBatch,
                            kBatch, kBatch, kBatch, kBatch, kBatch, 1}) {
        const uint64_t steps = sqobject::Thread::ListSearchSteps();
        ASSERT_EQ(host.Run("::make(" + std::to_string(batch) + ");"), "");
        made += batch;
        const uint64_t looked = sqobject::Thread::ListSearchSteps() - steps;
        ASSERT_EQ(looked, static_cast<uint64_t>(batch)) << "the batch that made " << made << " threads";
    }
    ASSERT_EQ(made, kThreads + 1);
    EXPECT_EQ(host.Eval("getThreadList().len()"), std::to_string(kThreads + 1));
    EXPECT_EQ(host.Eval("::duplicates()"), "0");
    host.Frames(1);
    EXPECT_EQ(host.Eval("::ran"), std::to_string(kThreads + 1));
    EXPECT_EQ(host.Eval("getThreadList().len()"), std::to_string(kThreads + 1));
}

// A script that changes the order of the list every frame, with threads waiting a frame at a
// time: each change costs one walk over the list at most, however many threads look for their
// places after it. A thread that moved is found by the first walk; stores by index tell the list
// the new places, which costs no walk. The places looked at in a frame are counted: each thread
// looks at its own once, and a walk at every entry; one search per thread would look at about a
// quarter of the list's length squared.
TEST(ScriptThreads, AChangeOfTheListsOrderCostsOneWalk)
{
    const struct Case {
        const char* name;
        const char* changes; // run by each of the changing threads, every frame
        int changers;
        int walks; // the most a frame makes
    } kCases[] = {
        {"reversed", "getThreadList().reverse();", 1, 1},
        {"reversed by two threads", "getThreadList().reverse();", 2, 2},
        {"the first entry moved to the end", "local l = getThreadList(); l.append(l.remove(0));", 1, 1},
        {"an entry put in front", "getThreadList().insert(0, null);", 1, 1},
        {"the first and the last swapped by index",
         "local l = getThreadList(), n = l.len() - 1; local t = l[0]; l[0] = l[n]; l[n] = t;", 1, 0},
    };
    constexpr int kWaiting = 16000, kFrames = 3;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptHost host;
        ASSERT_EQ(host.Run("::ran <- 0; for (local i = 0; i < " + std::to_string(kWaiting) +
                           "; i++) fork(function() { while (true) { ::ran++; wait(0); } });"
                           "for (local i = 0; i < " +
                           std::to_string(c.changers) + "; i++) fork(function() { while (true) { " + c.changes +
                           " wait(0); } });"),
                  "");
        host.Frames(2); // every thread has started and waits
        const uint64_t listed = kWaiting + c.changers;
        for (int frame = 0; frame < kFrames; ++frame) {
            const uint64_t steps = sqobject::Thread::ListSearchSteps();
            host.Frames(1);
            const uint64_t looked = sqobject::Thread::ListSearchSteps() - steps;
            EXPECT_GE(looked, listed);
            // (an entry put in front is a null that the pass takes out again)
            EXPECT_LE(looked, listed + c.walks * (listed + 1)) << "frame " << frame;
        }
        EXPECT_EQ(host.Eval("::ran"), std::to_string(kWaiting * (kFrames + 2)));
        EXPECT_EQ(host.Eval("getThreadList().len()"), std::to_string(listed));
    }
}

} // namespace

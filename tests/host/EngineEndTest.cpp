// End to end: how the engine ends when it is told to from outside, whatever its scripts do (a
// signal; a frame limit or an option it cannot use), and that no interval a script sets keeps a
// frame from coming or the game from ending.
#include "tests/host/EngineRunSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A maker's common mistake: a loop that never waits, so the main thread never comes back to the
// frame loop.
constexpr const char* kSpinning =
    "print(\"t:ready\\n\");\n"
    "local input = InputHub().inputAt(0);\n"
    "while (!input.keyPressed(Input.KEY.B)) {}\n";
constexpr const char* kWaiting =
    "print(\"t:ready\\n\");\n"
    "while (true) wait(0);\n";
// Each frame lasts 2147483647 sixtieths of a second.
constexpr const char* kLongInterval =
    "System.setInterval(2147483647);\n"
    "print(\"t:ready\\n\");\n"
    "while (true) wait(0);\n";

constexpr const char* kTestRun = "ORVEK_TEST_FRAMES=100000000";
constexpr const char* kWindowRun = "SDL_VIDEODRIVER=offscreen";

int SignalOf(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

// The first SIGTERM, SIGINT or SIGHUP ends the game as a quit does, in test runs too; when the main
// thread does not come back to the frame loop, the process ends by itself after a grace of 3 s (the
// engine's clock), as the signal ends a program, with its line; a second signal ends it at once,
// within the grace. The kernel's SIGXCPU at a processor time limit, which comes again each second
// of processor time that the spinning script takes, is no second signal: the grace runs out.
TEST_F(EngineRun, ASignalEndsTheGameWhateverItsScriptDoes)
{
    struct Case {
        const char* name;
        const char* script;
        const char* run;
        std::vector<int> signals; // sent in turn, each half a second after the one before is taken
        const char* firstName;    // the first signal's, as the engine's lines say it
        int endsAs;
        bool byTheWatch; // ended after the grace, the main thread never having come back
    };
    const Case kCases[] = {
        {"a spinning script in a test run", kSpinning, kTestRun, {SIGTERM}, "SIGTERM", SIGTERM, true},
        {"a spinning script on a window", kSpinning, kWindowRun, {SIGINT}, "SIGINT", SIGINT, true},
        {"a waiting game in a test run", kWaiting, kTestRun, {SIGTERM}, "SIGTERM", SIGTERM, false},
        {"a waiting game on a window", kWaiting, kWindowRun, {SIGINT}, "SIGINT", SIGINT, false},
        {"a closed terminal", kWaiting, kWindowRun, {SIGHUP}, "SIGHUP", SIGHUP, false},
        {"the longest interval", kLongInterval, kWindowRun, {SIGTERM}, "SIGTERM", SIGTERM, false},
        {"a second signal", kSpinning, kTestRun, {SIGTERM, SIGINT}, "SIGTERM", SIGINT, false},
        // Two seconds of processor time past what the start took: into the spinning (the limit is
        // set once the script runs).
        {"the kernel's SIGXCPU", kSpinning, kTestRun, {}, "SIGXCPU", SIGXCPU, true},
    };
    // One run of a case. `late` is set when the test's thread, starved on a loaded machine, sent
    // the second signal 2 s or more after the first (by its own clock, which starts before the
    // engine's grace does): then the grace's 3 s may run out first, and the run proves nothing.
    const auto run = [&](const Case& c, bool& late) {
        Pack({{"main.nut", c.script}}, m_key, m_block);
        EngineProcess engine(m_dir, EngineCommand(std::string("SDL_AUDIODRIVER=dummy ") + c.run));
        ASSERT_TRUE(engine.ReadUntil("t:ready\n", 120)) << engine.Err();
        // Into the frame's long wait, for the case that has one (the end of the frame that
        // printed comes within a second, even on a busy machine).
        if (c.script == kLongInterval)
            std::this_thread::sleep_for(std::chrono::seconds(2));
        if (c.signals.empty()) {
            ASSERT_TRUE(LimitProcessorTimeFromNow(engine.Pid(), 2));
        }
        std::chrono::steady_clock::time_point firstSent;
        for (size_t i = 0; i < c.signals.size(); ++i) {
            // The next once the first has been taken (its line is said by its handler): two pending
            // at once would be taken lowest number first.
            if (i > 0) {
                ASSERT_TRUE(engine.ReadUntil("the game ends (a second signal ends it at once)\n", 60)) << engine.Err();
                late = std::chrono::steady_clock::now() - firstSent >= std::chrono::seconds(2);
            } else {
                firstSent = std::chrono::steady_clock::now();
            }
            engine.Signal(c.signals[i]);
        }
        const std::string watchLine = std::string("orvek: the game has not ended within 3 s of ") + c.firstName + ": ";
        const std::string firstLine =
            std::string("orvek: ") + c.firstName + ": the game ends (a second signal ends it at once)\n";
        if (c.signals.empty()) { // the kernel's, at its limit
            ASSERT_TRUE(engine.ReadUntil(firstLine, 60)) << engine.Err();
        }
        int status = 0;
        double seconds = 0;
        // The watch ends the game by its own clock, 3 s after the signal was taken; the test's
        // bound is only the margin of a loaded machine against a game that never ends.
        ASSERT_TRUE(engine.WaitForEnd(60, status, seconds)) << engine.Err();
        if (late && engine.Err().find(watchLine) != std::string::npos)
            return;
        late = false;
        EXPECT_EQ(SignalOf(status), c.endsAs) << "status " << status << "\n" << engine.Err();
        EXPECT_NE(engine.Err().find(firstLine), std::string::npos) << engine.Err();
        // Ended by the watch exactly when the main thread never came back: a second signal ends
        // the process before the watch's grace runs out, by the engine's own clock (it ends as the
        // second signal, not as the first, and the watch says nothing).
        EXPECT_EQ(engine.Err().find(watchLine) != std::string::npos, c.byTheWatch) << engine.Err();
        if (c.byTheWatch) {
            // The test's clock started before the engine's: the grace cannot look shorter.
            EXPECT_GE(seconds, 2.8) << "not before the grace";
            // The spinning script is what the line blames.
            EXPECT_NE(
                engine.Err().find(watchLine + "its main thread does not come back to the frame loop from a script"),
                std::string::npos)
                << engine.Err();
        }
    };
    for (const Case& c : kCases) {
        if (c.script == kSpinning && !kSignalsReachAStuckMainThread)
            continue;
        SCOPED_TRACE(c.name);
        bool late = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
            late = false;
            run(c, late);
            if (HasFatalFailure() || !late)
                break;
        }
        if (HasFatalFailure())
            return;
        EXPECT_FALSE(late) << "three runs in which the second signal came 2 s or more after the first";
    }
}

// Every signal that would end a program from outside it ends the game with its own line and its own
// status, and the line is there however soon the process ends after it: a hundred small games side by
// side, each the load of the others (their frames run flat out), each told to end once its script
// runs or, for one in three, as soon as it has started (its first line said). Each game ends
// within its own bound, and the whole within the test's.
TEST_F(EngineRun, EveryEndSignalSaysItsLineBeforeTheGameEnds)
{
    constexpr int kGames = 100;
    constexpr size_t kSideBySide = 10;
    constexpr double kGameSeconds = 120; // from a game's start to its end
    constexpr double kAllSeconds = 900;
    struct Signal {
        int number;
        const char* name;
    };
    const Signal kSignals[] = {
        {SIGTERM, "SIGTERM"},   {SIGINT, "SIGINT"},           {SIGHUP, "SIGHUP"},           {SIGUSR1, "SIGUSR1"},
        {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},         {SIGVTALRM, "SIGVTALRM"},     {SIGPROF, "SIGPROF"},
        {SIGIO, "SIGIO"},       {SIGPWR, "SIGPWR"},           {SIGSTKFLT, "SIGSTKFLT"},     {SIGXCPU, "SIGXCPU"},
        {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 1, "SIGRTMIN+1"}, {SIGRTMAX - 1, "SIGRTMAX-1"}, {SIGRTMAX, "SIGRTMAX"},
    };
    Pack({{"main.nut", kWaiting}}, m_key, m_block);
    const auto started = std::chrono::steady_clock::now();
    int game = 0;
    while (game < kGames) {
        ASSERT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), kAllSeconds);
        std::vector<std::unique_ptr<EngineProcess>> engines;
        std::vector<int> numbers;
        for (size_t i = 0; i < kSideBySide && game < kGames; ++i, ++game) {
            engines.push_back(std::make_unique<EngineProcess>(
                m_dir, EngineCommand(std::string("SDL_AUDIODRIVER=dummy ") + kTestRun)));
            numbers.push_back(game);
        }
        // Each is told as soon as it is there, so that none runs its frames idly for long.
        std::vector<bool> told(engines.size(), false);
        const auto waveStarted = std::chrono::steady_clock::now();
        for (size_t left = engines.size(); left > 0;) {
            ASSERT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - waveStarted).count(),
                      kGameSeconds);
            for (size_t i = 0; i < engines.size(); ++i) {
                // The engine's first line comes after its signal handling is in place.
                const char* waitFor = numbers[i] % 3 == 0 ? "orvek: " : "t:ready\n";
                if (told[i] || !engines[i]->ReadUntil(waitFor, 0))
                    continue;
                engines[i]->Signal(kSignals[numbers[i] % std::size(kSignals)].number);
                told[i] = true;
                --left;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (size_t i = 0; i < engines.size(); ++i) {
            const Signal& signal = kSignals[numbers[i] % std::size(kSignals)];
            SCOPED_TRACE("game " + std::to_string(numbers[i]) + ", " + signal.name);
            int status = 0;
            double seconds = 0;
            ASSERT_TRUE(engines[i]->WaitForEnd(kGameSeconds, status, seconds)) << engines[i]->Err();
            EXPECT_EQ(SignalOf(status), signal.number) << "status " << status << "\n" << engines[i]->Err();
            EXPECT_NE(engines[i]->Err().find(std::string("orvek: ") + signal.name +
                                             ": the game ends (a second signal ends it at once)\n"),
                      std::string::npos)
                << engines[i]->Err();
            // The script waits each frame: a game too slow to end within the grace (one told while
            // it was still starting, on a loaded machine) is never said to be held by its script.
            EXPECT_EQ(engines[i]->Err().find("from a script"), std::string::npos) << engines[i]->Err();
        }
    }
}

// A signal the game was started with ignored (SIGHUP under nohup, SIGINT in a shell's background
// job, SIGTERM set aside by a launcher) stays ignored: the game runs on through it, saying nothing of
// it, and another signal still ends it as that signal does.
TEST_F(EngineRun, ASignalTheGameWasStartedToIgnoreStaysIgnored)
{
    constexpr const char* kTicking =
        "print(\"t:ready\\n\");\n"
        "for (local i = 1; ; i++) { print(\"t:tick \" + i + \"\\n\"); wait(5); }\n";
    struct Case {
        const char* name; // as env --ignore-signal takes it
        int ignored;
        int ending;
        const char* endingName;
    };
    const Case kCases[] = {
        {"HUP", SIGHUP, SIGTERM, "SIGTERM"},
        {"INT", SIGINT, SIGTERM, "SIGTERM"},
        {"TERM", SIGTERM, SIGINT, "SIGINT"},
    };
    Pack({{"main.nut", kTicking}}, m_key, m_block);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineProcess engine(
            m_dir, EngineCommand(std::string("--ignore-signal=") + c.name + " SDL_AUDIODRIVER=dummy " + kTestRun));
        ASSERT_TRUE(engine.ReadUntil("t:ready\n", 120)) << engine.Err();
        engine.Signal(c.ignored);
        engine.Signal(c.ignored); // a second one would end it at once, were the first taken
        std::this_thread::sleep_for(std::chrono::seconds(1));
        engine.ReadUntil("t:tick 1\n", 60);
        engine.ReadUntil("nothing the game says", 0.2); // what has come meanwhile
        const size_t last = engine.Err().rfind("t:tick ");
        ASSERT_NE(last, std::string::npos) << engine.Err();
        const int tick = std::atoi(engine.Err().c_str() + last + 7);
        // Frames still come after the signals.
        EXPECT_TRUE(engine.ReadUntil("t:tick " + std::to_string(tick + 2) + "\n", 60)) << engine.Err();
        EXPECT_EQ(engine.Err().find("the game ends"), std::string::npos) << engine.Err();
        engine.Signal(c.ending);
        int status = 0;
        double seconds = 0;
        ASSERT_TRUE(engine.WaitForEnd(60, status, seconds)) << engine.Err();
        EXPECT_EQ(SignalOf(status), c.ending) << "status " << status << "\n" << engine.Err();
        EXPECT_NE(engine.Err().find(std::string("orvek: ") + c.endingName + ": the game ends"), std::string::npos)
            << engine.Err();
    }
}

// Standard error a pipe whose reader has stopped reading (the pipe full, the script's own line
// waiting in the write) or has gone: the end by the watch neither waits on the pipe nor ends by
// SIGPIPE; the process ends as the signal ends a program.
TEST_F(EngineRun, ASignalEndsTheGameWhateverBecameOfItsStandardError)
{
    constexpr const char* kFlooding =
        "print(\"t:ready\\n\");\n"
        "while (true) print(\"a line of the log that nobody reads any more, again and again\\n\");\n";
    struct Case {
        const char* name;
        const char* script;
        bool keepOpen; // the reader stays, unreading; else it goes
    };
    const Case kCases[] = {
        {"a reader gone from a spinning script", kSpinning, false},
        {"a reader that stopped reading a flood", kFlooding, true},
    };
    if (!kSignalsReachAStuckMainThread)
        return; // both games' main threads are stuck: one spinning, one in a write to a full pipe
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Pack({{"main.nut", c.script}}, m_key, m_block);
        EngineProcess engine(m_dir, EngineCommand(std::string("SDL_AUDIODRIVER=dummy ") + kTestRun));
        ASSERT_TRUE(engine.ReadUntil("t:ready\n", 120)) << engine.Err();
        engine.StopReading(c.keepOpen);
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the pipe fills
        engine.Signal(SIGTERM);
        int status = 0;
        double seconds = 0;
        ASSERT_TRUE(engine.WaitForEnd(60, status, seconds)) << "still running";
        EXPECT_EQ(SignalOf(status), SIGTERM) << "status " << status;
    }
}

// A frame limit that is no whole number of at least 1 stops the run at its start, with one line
// naming the variable and its value, as a wrong option would: the game would otherwise run
// without end, and a test waiting for a key would hang until its runner gives up.
TEST_F(EngineRun, AFrameLimitThatIsNoNumberStopsTheRun)
{
    Pack({{"main.nut", "print(\"t:ran\\n\");\n"}}, m_key, m_block);
    for (const char* value : {"abc", "5x", "0", "-3", "+5", " 5", "5 ", "", "4294967296", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        const RunResult r = RunIn(m_dir, EngineCommand(std::string("ORVEK_TEST_FRAMES='") + value + "'"));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, std::string("orvek: ORVEK_TEST_FRAMES=") + value +
                             " is not a number of frames (a whole number from 1 to 4294967295)\n");
    }
    for (const char* value : {"0100000", "4294967295"}) {
        SCOPED_TRACE(value);
        const RunResult r = RunIn(m_dir, EngineCommand(std::string("ORVEK_TEST_FRAMES=") + value));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ScriptLines(r.err), "t:ran\n") << r.err;
    }
}

// An option whose value the engine cannot honour stops the program at its start with one line and
// status 2, as a frame limit that is no number does: the game does not run on other settings than
// the ones asked for. Each run ends within a minute (one that waited on the log file would hang).
TEST_F(EngineRun, AnOptionTheEngineCannotUseIsOneLine)
{
    constexpr double kRunSeconds = 60;
    Pack({{"main.nut", "print(\"t:ran\\n\");\n"}}, m_key, m_block);
    ASSERT_EQ(mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string option;
        std::string line;
    };
    const Case kCases[] = {
        {"--window-size=99999999999,10",
         "orvek: --window-size=99999999999,10: 99999999999 is not a size in pixels (a whole number from 1 to "
         "2147483647; 0 keeps the configured side)\n"},
        {"--window-size=10,-3",
         "orvek: --window-size=10,-3: -3 is not a size in pixels (a whole number from 1 to 2147483647; 0 keeps the "
         "configured side)\n"},
        {"--screen-size=99999999999999999999",
         "orvek: --screen-size=99999999999999999999 is not a size in pixels (a whole number from 1 to 2147483647; 0 "
         "keeps the configured side)\n"},
        {"--log-to-file=/nonexistent/x",
         "orvek: --log-to-file=/nonexistent/x: the log file cannot be written (No such file or directory)\n"},
        // A FIFO that nobody reads would hold every line of the log up for good.
        {"--log-to-file=fifo",
         "orvek: --log-to-file=fifo: the log file cannot be written (it is a FIFO that no program reads from)\n"},
        {"--log-to-file=", "orvek: --log-to-file=: the log file cannot be written (no file is named)\n"},
        // A descriptor given open for reading only is no log file, as it is no output of the tools.
        {"--log-to-file=/dev/fd/3 3<read-only.txt",
         "orvek: --log-to-file=/dev/fd/3: the log file cannot be written (it is open for reading only)\n"},
        {"--log-to-file=/proc/self/fd/3 3<read-only.txt",
         "orvek: --log-to-file=/proc/self/fd/3: the log file cannot be written (it is open for reading only)\n"},
        {"--log-to-file=/dev/fd/9 9>&-",
         "orvek: --log-to-file=/dev/fd/9: the log file cannot be written (Bad file "
         "descriptor)\n"},
    };
    WriteFile(m_dir / "read-only.txt", "kept");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.option);
        const RunResult r = RunIn(m_dir, EngineCommand("ORVEK_TEST_FRAMES=100000", c.option), kRunSeconds);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(ReadFile(m_dir / "read-only.txt"), "kept");
    }
    // A log file that can be written gets the log; a size that sets no side keeps the configured one.
    RunResult r = RunIn(m_dir, EngineCommand("ORVEK_TEST_FRAMES=100000", "--log-to-file=log.txt"), kRunSeconds);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadFile(m_dir / "log.txt").find("t:ran\n"), std::string::npos) << r.err;
    r = RunIn(m_dir, EngineCommand("ORVEK_TEST_FRAMES=100000", "--window-size=0,0"), kRunSeconds);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:ran\n") << r.err;
    EXPECT_NE(r.err.find("orvek: --window-size=0,0 sets no side (0 keeps the configured one); the configured size is "
                         "used\n"),
              std::string::npos)
        << r.err;
}

// An interval below 1 reads as 1, so every frame steps the script tick and wait(0) resumes at the
// next frame; the largest is kept, one tick of that many frames. Each run ends within a minute.
TEST_F(EngineRun, EveryIntervalLetsAFrameCome)
{
    constexpr double kRunSeconds = 60;
    struct Case {
        const char* interval;
        const char* printed;
    };
    const Case kCases[] = {
        {"0", "t:1 1\n"},    {"-1", "t:1 1\n"},
        {"null", "t:1 1\n"}, {"sqrt(-1.0)", "t:1 1\n"}, // NaN
        {"2", "t:2 2\n"},    {"2147483647", "t:2147483647 2147483647\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.interval);
        Pack({{"main.nut", std::string("System.setInterval(") + c.interval +
                               ");\n"
                               "local t = getCurrentTick();\n"
                               "wait(0);\n"
                               "print(\"t:\" + System.getInterval() + \" \" + (getCurrentTick() - t) + \"\\n\");\n"}},
             m_key, m_block);
        const RunResult r = Engine(100000, "", kRunSeconds);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ScriptLines(r.err), c.printed) << r.err;
    }
}

} // namespace

#pragma once
// The game asked to end from outside it, and the end once it is under way. The platform's signal
// handling (src/win/platform/MEndSignals.h) records the first signal that asks the game to end
// (SIGTERM, SIGINT, SIGHUP and every other that would end a program from outside it) here; the main
// thread takes the request where it takes the window's events (or, in a test run, after each
// frame) and ends the game as a quit does. The end is under way once the frame loop is over or
// the work kept to the end (the saves asked for, MBgTask::FinishKeptTasks) is being finished;
// from then on the signal handling no longer ends the process by itself.
//
// Every function is lock-free and may be called from any thread; RecordEndRequest also from a
// signal handler.
#include <cstddef>

// Records `signal` as the one that asked the game to end. False, recording nothing, when one has
// asked already.
bool RecordEndRequest(int signal) noexcept;
// The signal that asked the game to end, or 0 while none has.
int EndRequestSignal() noexcept;
// True once, for the first caller after the request was recorded: that caller turns it into the
// game's quit.
bool TakeEndRequest() noexcept;

void MarkEndUnderWay() noexcept;
bool IsEndUnderWay() noexcept;

// The work kept to the end that has not been done yet: the writes of save slots the game asked for
// (its saves and deletes, MKeptWrite in src/core/task/MBgTask.h), never a load, for the end's lines.
// kLeft counts them for the line of an end still writing them (the text may be null); kLost is asked
// by an end that does not wait for them (the signal watch's, when the main thread does not come back
// or a second signal came): from then on no kept write commits (IsUnfinishedWorkLost), so that the
// writes it names are exactly those whose slots keep what they held (a commit under way is waited
// for, however long it takes, and counted by how it ended). Writes the names, whole, ", " between
// them, into `text` (always terminated); when they do not all fit in `size`, as many as leave room
// for how many more there are: "save of a, save of b, and 18 more". Returns how many there are, or
// SIZE_MAX when they cannot be told now. Set by the background workers (MBgTask.h); without one, nothing is
// kept and 0 is returned. Any thread; the describer never blocks for long.
enum class MUnfinishedWork { kLeft, kLost };
using MUnfinishedWorkDescriber = size_t (*)(char* text, size_t size, MUnfinishedWork which) noexcept;
void SetUnfinishedWorkDescriber(MUnfinishedWorkDescriber describer) noexcept;
size_t DescribeUnfinishedWork(char* text, size_t size, MUnfinishedWork which = MUnfinishedWork::kLeft) noexcept;
// True once an end has asked which writes it loses (kLost above).
bool IsUnfinishedWorkLost() noexcept;

// What the main thread is doing, as the end watch tells it when the game has not ended in time
// (src/win/platform/MEndSignals.h): the main thread says so as it goes from one to the next.
enum class MMainActivity : int {
    kStarting,      // the engine is starting: no frame has run yet
    kFrame,         // a frame, outside the scripts
    kReadingScript, // a script thread compiling the file it runs (not yet started)
    kReadingMain,   // the main script's thread compiling the main script
    kScript,        // a script thread running
};
void SetMainActivity(MMainActivity activity) noexcept;
MMainActivity MainActivity() noexcept;
// Sets an activity for a scope and puts the one before back after it.
class MMainActivityScope {
public:
    explicit MMainActivityScope(MMainActivity activity) noexcept : m_before(MainActivity())
    {
        SetMainActivity(activity);
    }
    ~MMainActivityScope() { SetMainActivity(m_before); }
    MMainActivityScope(const MMainActivityScope&) = delete;
    MMainActivityScope& operator=(const MMainActivityScope&) = delete;

private:
    MMainActivity m_before;
};

// For tests: forgets the request, the end and the loss of the work left (and the main thread's
// activity: starting).
void ResetEndRequest() noexcept;

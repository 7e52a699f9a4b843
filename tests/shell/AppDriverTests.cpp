// Application driver, window-state sequence and text entry.

#include "src/core/app/MApplicationDriver.h"
#include "src/core/app/MEditDialog.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/task/MFrameHost.h"
#include "src/core/task/MLooper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Event log that every fake below appends to. Each test clears it first, so the expectations see
// only that run's order of updates, draws, render-state resets and deletions.
std::vector<std::string> g_log;

// Task that finishes itself during its finishAfter-th Update. For example, finishAfter 3 logs
// three updates and finishes in the third. Its destructor logs ":deleted", so a test can see when
// the task's owner frees it relative to the frame's drawing.
class LoggingTask : public MTask {
public:
    LoggingTask(std::string name, int finishAfter) : m_name(std::move(name)), m_left(finishAfter) {}
    ~LoggingTask() override { g_log.push_back(m_name + ":deleted"); }
    void Update() override
    {
        g_log.push_back(m_name + ":update");
        if (--m_left <= 0)
            Finish();
    }
    void Draw(int) override { g_log.push_back(m_name + ":draw"); }

private:
    std::string m_name;
    int m_left;
};

// Scene drawer that logs each reset and each scene draw and records the colour of every DrawScene
// call. When given a task it forwards the draw to it, so one log interleaves driver calls and task
// calls.
class RecordingDrawer : public MSceneDrawer {
public:
    void ResetRenderState() override { g_log.push_back("reset"); }
    void DrawScene(MTask* task, uint32_t colour) override
    {
        g_log.push_back(task ? "scene" : "scene:none");
        colours.push_back(colour);
        if (task)
            task->Draw(0);
    }
    std::vector<uint32_t> colours;
};

// Every method returns null. The tests need only an object whose identity they can compare with
// what the driver hands back.
class NullFactory : public MDialogFactory {
public:
    MProcess* SignalWait(const std::string&, const bool*) override { return nullptr; }
    MProcess* Notice(const std::string&, const std::string&) override { return nullptr; }
    MProcess* YesNo(const std::string&, const std::string&, const std::string&, int*) override { return nullptr; }
    MProcess* Choice(const std::string&, const std::vector<std::string>&, int*) override { return nullptr; }
};

// Counts calls to CountingReader, so a test can check that each CreateFileReadTask call reaches
// the maker function passed to the driver.
int g_readersMade = 0;
MFileReadTask* CountingReader()
{
    ++g_readersMade;
    // Returns a distinct non-null value per call (0x1000, then 0x2000, and so on). The tests only
    // compare these values and never use them as readers.
    return reinterpret_cast<MFileReadTask*>(static_cast<uintptr_t>(0x1000 * g_readersMade));
}

TEST(ShellAppDriver, EndsOneFrameAfterItsLastChildAndLoopReturnsZero)
{
    g_log.clear();
    RecordingDrawer drawer;
    SetSceneDrawer(&drawer);
    MHeadlessFrameHost host;
    MLooper looper;
    looper.SetFrameHost(&host);

    auto factory = std::make_unique<NullFactory>();
    MDialogFactory* factoryPtr = factory.get();
    // The factory function registers the new driver as the instance. The test never deletes the
    // driver, and once Loop returns the instance reads null again.
    MDiskApplicationDriver* driver =
        CreateDiskApplicationDriver(std::move(factory), new LoggingTask("first", 1), "DUDAVEZAZ", CountingReader);
    EXPECT_EQ(MDiskApplicationDriver::Instance(), driver);
    EXPECT_EQ(driver->GetDialogFactory(), factoryPtr);
    EXPECT_EQ(driver->GetDialogFactory(), factoryPtr); // the same object every time
    EXPECT_EQ(driver->Name(), "DUDAVEZAZ");
    MFileReadTask* a = driver->CreateFileReadTask();
    MFileReadTask* b = driver->CreateFileReadTask();
    // Two calls give two different results and two maker calls, so the driver calls the maker each
    // time instead of keeping the first reader.
    EXPECT_NE(a, b);
    EXPECT_EQ(g_readersMade, 2);

    // Loop runs frames through the headless host until the driver ends, and here it returns 0.
    EXPECT_EQ(looper.Loop(driver), 0);
    // Frame 1: the first task runs once and finishes; the children set deletes it in that pass,
    // so the draw finds no scene. Frame 2: Main sees no child and the driver ends.
    const std::vector<std::string> expected = {"first:update", "first:deleted", "reset", "scene:none", "reset"};
    EXPECT_EQ(g_log, expected);
    // One recorded colour means DrawScene ran in a single frame; the frame in which the driver
    // ended drew nothing.
    EXPECT_EQ(drawer.colours, std::vector<uint32_t>{0xFF000000u});
    EXPECT_EQ(MDiskApplicationDriver::Instance(), nullptr);
    SetSceneDrawer(nullptr);
}

TEST(ShellAppDriver, DrawsTheFirstTaskEveryFrame)
{
    g_log.clear();
    RecordingDrawer drawer;
    SetSceneDrawer(&drawer);
    MHeadlessFrameHost host;
    MLooper looper;
    looper.SetFrameHost(&host);
    MDiskApplicationDriver* driver =
        CreateDiskApplicationDriver(std::make_unique<NullFactory>(), new LoggingTask("game", 3), "x", nullptr);
    // With a null maker function, CreateFileReadTask gives null.
    EXPECT_EQ(driver->CreateFileReadTask(), nullptr);
    EXPECT_EQ(looper.Loop(driver), 0);
    // Each drawn frame brackets its scene with a reset before and after it. With finishAfter 3,
    // frames one and two draw the task; in frame three the task finishes and is deleted before the
    // draw, which finds no scene. The frame after that logs nothing as the driver ends.
    const std::vector<std::string> expected = {"game:update", "reset",        "scene", "game:draw",  "reset",
                                               "game:update", "reset",        "scene", "game:draw",  "reset",
                                               "game:update", "game:deleted", "reset", "scene:none", "reset"};
    EXPECT_EQ(g_log, expected);

    // The base driver hands out no dialog factory; without a drawer the task draws directly.
    SetSceneDrawer(nullptr);
    // Smallest driver built straight on MApplicationDriver: it overrides only the file-reader
    // hook, so GetDialogFactory is the base's own.
    struct Base : MApplicationDriver {
        MFileReadTask* CreateFileReadTask() override { return nullptr; }
    } base;
    EXPECT_EQ(base.GetDialogFactory(), nullptr);
    g_log.clear();
    // Made on the stack with no factory and no scene drawer. Draw then calls the first task's Draw
    // directly, without any Update having run.
    MDiskApplicationDriver direct(nullptr, new LoggingTask("t", 5), "d", nullptr);
    direct.Draw(0);
    EXPECT_EQ(g_log, std::vector<std::string>{"t:draw"});
}

// Requests are only queued until ProcessWindowRequests acts on them. The close callback gets the
// reason, and its answer decides: 0 declines, nonzero confirms.
TEST(ShellWinAppState, CloseSequenceAndPause)
{
    MWinAppState state;
    std::vector<int> asked;
    int answer = 0;
    state.SetCloseCallback([&](int reason) {
        asked.push_back(reason);
        return answer;
    });
    int quitCalls = 0;
    state.SetQuitCallback([&] { ++quitCalls; });

    // Declined.
    state.RequestClose(MWinAppState::kCloseButton);
    state.ProcessWindowRequests();
    EXPECT_FALSE(state.IsClosing());
    // kCloseButton reaches the callback as reason 1, and the answer 0 leaves the state not
    // closing.
    EXPECT_EQ(asked, std::vector<int>{1});

    // Minimised, then the close button: still asked at the next processing.
    state.RequestSuspend();
    state.ProcessWindowRequests();
    EXPECT_TRUE(state.IsPaused());
    answer = 1;
    state.RequestClose(MWinAppState::kCloseKey);
    state.ProcessWindowRequests();
    EXPECT_TRUE(state.IsClosing());
    // kCloseKey arrives as reason 2. Being paused does not hold back the close question.
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));

    // The confirmed close becomes a pending quit. Closing clears now; the quit itself, with its
    // single callback, happens at the next processing.
    state.TurnClosingIntoQuitRequest();
    EXPECT_FALSE(state.IsClosing());
    state.ProcessWindowRequests();
    EXPECT_TRUE(state.IsQuit());
    EXPECT_EQ(quitCalls, 1);

    // Restore counts a wake and unpauses at once.
    MWinAppState other;
    other.RequestSuspend();
    other.ProcessWindowRequests();
    other.RequestResume();
    EXPECT_FALSE(other.IsPaused());
    EXPECT_EQ(other.WakeCount(), 1);
    other.ProcessWindowRequests();
    EXPECT_FALSE(other.IsPaused());

    // Without a close callback a close is confirmed.
    other.RequestClose(1);
    other.ProcessWindowRequests();
    EXPECT_TRUE(other.IsClosing());

    // Once quit, requests are not processed any more.
    int suspends = 0;
    state.SetSuspendCallback([&] { ++suspends; });
    state.RequestClose(1);
    state.RequestSuspend();
    state.ProcessWindowRequests();
    // Neither callback runs: no suspend is counted and the close callback is not asked a third
    // time.
    EXPECT_EQ(suspends, 0);
    EXPECT_EQ(asked.size(), 2u);

    other.PublishBackBufferSize(800, 600);
    float w = 0, h = 0;
    uint32_t counter = 0;
    // The read gives back the published size together with a counter of 1 after one publish.
    EXPECT_TRUE(other.ReadBackBufferSize(w, h, counter));
    EXPECT_EQ(counter, 1u);
    EXPECT_FLOAT_EQ(w, 800);
    // The changed flag is taken once: the first take clears it.
    EXPECT_TRUE(other.TakeBackBufferSizeChanged());
    EXPECT_FALSE(other.TakeBackBufferSizeChanged());

    // Resetting clears closing and the wake count counted by the earlier restore.
    other.ResetWindowState();
    EXPECT_FALSE(other.IsClosing());
    EXPECT_EQ(other.WakeCount(), 0);
}

// Host that counts show and hide calls and keeps the last shown rectangle as x, y, width, height.
class FakeBoxHost : public MEditBoxHost {
public:
    void ShowEditBox(int x, int y, int w, int h) override
    {
        ++shows;
        rect[0] = x;
        rect[1] = y;
        rect[2] = w;
        rect[3] = h;
    }
    void HideEditBox() override { ++hides; }
    bool IsMainWindowActive() override { return true; }
    int shows = 0;
    int hides = 0;
    int rect[4] = {};
};

// EditSession and AppSettings are process-wide, so SetUp resets them and fixes the screen at 960
// by 544, which sets the box rectangle the tests check. TearDown drops the dialog's tasks and the
// host, so no claimed box carries over to the next test.
class ShellEditDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEditBoxHost(&host);
        EditSession().Reset();
        AppSettings() = DefaultAppSettings();
        AppSettings().screenWidth = 960;
        AppSettings().screenHeight = 544;
    }
    void TearDown() override
    {
        dialog.Reset();
        EditSession().Reset();
        SetEditBoxHost(nullptr);
    }
    // Runs one frame of the dialog's task tree.
    void Frame() { dialog.Update(); }
    // Start creates the task, which claims the box when it is free, as the CurrentEditTask checks
    // show. AppendChild puts the task among the dialog's children, so Frame updates it.
    MEditDialogTask* StartEntry(MEditDialogState& state)
    {
        MEditDialogTask* task = dialog.Start(&state);
        dialog.AppendChild(task);
        return task;
    }
    FakeBoxHost host;
    MEditDialog dialog;
};

TEST_F(ShellEditDialog, DecideAndCancel)
{
    struct Case {
        const char* name;
        bool edit;
        bool enter;
        int status;
        const char* text;
    };
    // Status 0 is pending, 1 decided and 3 cancelled, as these rows and the later tests expect.
    // The text left in the state differs only in whether it was edited.
    const Case cases[] = {
        {"enter decides with typed text", true, true, 1, "name\xE5\x90\x8D"},
        {"escape cancels and keeps the text", false, false, 3, "start"},
        {"escape after editing returns the edit", true, false, 3, "name\xE5\x90\x8D"},
    };
    for (const Case& c : cases) {
        MEditDialogState state;
        state.text = "start";
        MEditDialogTask* task = StartEntry(state);
        EXPECT_EQ(state.status, 0) << c.name;
        EXPECT_TRUE(EditSession().shown) << c.name;
        EXPECT_EQ(EditSession().text, "start") << c.name;
        // The box sits 28 pixels above the screen's bottom and is 160 narrower than the screen:
        // for 960 by 544 that is y 516 and width 800.
        EXPECT_EQ(host.rect[1], 544 - 28) << c.name;
        EXPECT_EQ(host.rect[2], 960 - 160) << c.name;
        if (c.edit) {
            // Five backspaces delete the five characters of "start". The committed text then
            // replaces the "na" composition instead of following it.
            for (int i = 0; i < 5; ++i)
                EditSession().OnBackspace();
            EditSession().OnComposition("na");
            EditSession().OnTextInput("name\xE5\x90\x8D"); // a Japanese character, in UTF-8
        }
        c.enter ? EditSession().OnEnter() : EditSession().OnEscape();
        Frame(); // Poll sees the flag
        // The first frame after Enter or Escape only records the status; the task stays active
        // until the next frame finishes it.
        EXPECT_EQ(state.status, c.status) << c.name;
        EXPECT_EQ(task->GetState(), MTask::kActive) << c.name;
        Frame(); // Finish: text synced, box gone, task ends
        EXPECT_EQ(state.text, c.text) << c.name;
        EXPECT_FALSE(EditSession().BoxExists()) << c.name;
        EXPECT_EQ(CurrentEditTask(), nullptr) << c.name;
        Frame(); // the children set deletes the finished task
        EXPECT_TRUE(dialog.GetChildren().IsEmpty()) << c.name;
    }
}

// The limit counts UTF-16 units, so the eleven letters are cut to their first 8.
TEST_F(ShellEditDialog, MaximumLengthInUtf16Units)
{
    MEditDialogState state;
    state.maxLength = 8;
    StartEntry(state);
    EditSession().OnTextInput("abcdefghijk");
    EXPECT_EQ(EditSession().text, "abcdefgh");
    EditSession().OnBackspace();
    EditSession().OnBackspace();
    // A character outside the basic plane takes two units.
    EditSession().OnTextInput("\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    // After two backspaces, 6 units remain. The first two-unit character brings the text to 8; the
    // second would make 10 and is dropped whole.
    EXPECT_EQ(EditSession().text, "abcdef\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16Length(EditSession().text), 8);
    // A backspace removes the whole two-unit character, not one unit of it.
    EditSession().OnBackspace();
    EXPECT_EQ(EditSession().text, "abcdef");

    // A start text longer than the limit is clipped when the box opens.
    dialog.Reset();
    EditSession().Reset();
    MEditDialogState longer;
    longer.maxLength = 3;
    longer.text = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88";
    StartEntry(longer);
    // Of four three-byte characters the first three stay, so the limit of 3 counts them as one
    // unit each, not by their bytes.
    EXPECT_EQ(EditSession().text, "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86");
}

// Only one entry owns the box at a time; a later entry waits without touching the session's text
// or limit.
TEST_F(ShellEditDialog, SecondEntryWaitsAndStartsFresh)
{
    MEditDialogState first;
    first.text = "one";
    first.maxLength = 10;
    MEditDialogState second;
    second.text = "two";
    second.maxLength = 4;
    MEditDialogTask* a = StartEntry(first);
    MEditDialogTask* b = StartEntry(second);
    EXPECT_EQ(CurrentEditTask(), a);
    EXPECT_EQ(EditSession().text, "one"); // the waiting entry did not touch the box
    EXPECT_EQ(EditSession().maxLength, 10);

    EditSession().OnEnter();
    Frame();
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(second.status, 0); // waiting, not polling
    Frame();                     // a finishes; b claims the box in the same pass
    EXPECT_EQ(CurrentEditTask(), b);
    EXPECT_EQ(EditSession().text, "two");
    EXPECT_EQ(EditSession().maxLength, 4);
    EXPECT_TRUE(EditSession().BoxExists());
    Frame();
    EXPECT_EQ(second.status, 0); // the first entry's decision is not inherited
    EditSession().OnEscape();
    Frame();
    EXPECT_EQ(second.status, 3);
    Frame();
    EXPECT_EQ(CurrentEditTask(), nullptr);
    // Each entry showed and hid the box exactly once.
    EXPECT_EQ(host.shows, 2);
    EXPECT_EQ(host.hides, 2);
}

TEST_F(ShellEditDialog, EarlyEndsAndDeletion)
{
    MEditDialogState state;
    MEditDialogTask* task = StartEntry(state);
    // Cancel hides the box at once, but the status becomes 3 only when the next frame runs the
    // task.
    task->Cancel();
    EXPECT_FALSE(EditSession().BoxExists());
    EXPECT_TRUE(task->IsCancelled());
    Frame();
    EXPECT_EQ(state.status, 3);
    Frame();

    MEditDialogState closed;
    MEditDialogTask* closing = StartEntry(closed);
    // Close ends the entry as decided, with status 1, not as cancelled.
    closing->Close();
    Frame();
    EXPECT_EQ(closed.status, 1);
    Frame();

    // A task deleted before it finished frees the box for the next entry.
    MEditDialogState dropped;
    MEditDialogTask* gone = dialog.Start(&dropped);
    EXPECT_EQ(CurrentEditTask(), gone);
    // Deleting the task alone releases the box; no frame has to run.
    delete gone;
    EXPECT_EQ(CurrentEditTask(), nullptr);
    EXPECT_FALSE(EditSession().BoxExists());
    MEditDialogState next;
    MEditDialogTask* after = StartEntry(next);
    EXPECT_EQ(CurrentEditTask(), after);

    // Cancelling a task that is still waiting ends it as cancelled once it gets its turn.
    MEditDialogState waiting;
    MEditDialogTask* queued = StartEntry(waiting);
    queued->Cancel();
    EXPECT_TRUE(EditSession().BoxExists()); // the running entry keeps its box
    EditSession().OnEnter();
    Frame();
    Frame();
    // By the third frame the running entry has polled and finished, and the cancelled waiting
    // entry has had its turn and ended with status 3.
    Frame();
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(waiting.status, 3);
}

} // namespace

#include "src/core/app/MPerformanceCounter.h"
#include "src/core/base/MFakePlatform.h"

namespace {

// The fake clock is installed process-wide for this test. The counter lives in an inner scope so
// it is destroyed before the clock is removed.
TEST(ShellPerformanceCounter, MarksSinceRestart)
{
    MFakeClock clock;
    SetClock(&clock);
    {
        MPerformanceCounter counter;
        clock.AdvanceMilliseconds(500);
        // A mark is the time since construction in seconds: 500 ms reads 0.5.
        EXPECT_DOUBLE_EQ(counter.Mark(), 0.5);
        counter.Restart();
        EXPECT_TRUE(counter.Marks().empty());
        for (int i = 0; i < 70; ++i) {
            clock.AdvanceMilliseconds(1);
            counter.Mark();
        }
        EXPECT_EQ(counter.Marks().size(), MPerformanceCounter::kMaxMarks);
        // After Restart the marks come 1 ms apart, so 0.064 is the 64th. The first kMaxMarks marks
        // are kept and marks 65 to 70 are not recorded.
        EXPECT_DOUBLE_EQ(counter.Marks().back(), 0.064);
    }
    SetClock(nullptr);
}

} // namespace

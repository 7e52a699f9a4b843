// The script driver: its states, the print and error rings and the tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/SQDriver/SQDriverLogger.h"
#include "bind/core/resource/ResourceManager.h"
#include "src/core/layer/LayerManager.h"
#include "src/core/layer/MLayerBase.h"
#include "src/core/meter/MResourceMeter.h"
#include "src/core/task/MLooper.h"
#include "src/core/vscreen/MVirtualScreenDriver.h"
#include "tests/base/LogTextCapture.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

// The ring keeps 100 lines: adding "0;" to "149;" pushes out the first 50, so Join gives "50;"
// through "149;" with nothing between them, oldest first.
TEST(ScriptDriverLogger, KeepsTheLastHundredLinesOldestFirst)
{
    SQDriverLogger log;
    // A logger with no lines joins to the empty string.
    EXPECT_EQ(log.Join(), "");
    for (int i = 0; i < 150; ++i)
        log.Add(std::to_string(i) + ";");
    std::string expected;
    for (int i = 50; i < 150; ++i)
        expected += std::to_string(i) + ";";
    EXPECT_EQ(log.Join(), expected);
}

TEST(ScriptDriverLogger, CutsLinesAt255Characters)
{
    SQDriverLogger log;
    log.Add(std::string(300, 'x'));
    // Only the first 255 characters of a 300-character line are kept, and the rest is dropped.
    EXPECT_EQ(log.Join(), std::string(255, 'x'));
}

// Each Update moves the driver one state on, from Init to CreateChildren, then StartMainThread,
// then Tick, so only the fourth Update runs a tick.
TEST(ScriptDriver, StatesReachTheTickOnTheFourthUpdate)
{
    // With no file-read task factory the driver has no resource manager, as
    // NoScreenBeforeTheChildrenExist checks.
    SQDriver::SetFileReadTaskFactory(nullptr);
    auto* driver = new SQDriver("", 0, nullptr);
    EXPECT_TRUE(driver->CurrentState() == &SQDriver::StateInit);
    EXPECT_EQ(SQDriver::GetPrintLog(), "");
    driver->Update();
    EXPECT_TRUE(driver->CurrentState() == &SQDriver::StateCreateChildren);
    // The print logger is made only in the CreateChildren step, so it is still null while that
    // step is pending.
    EXPECT_EQ(driver->GetPrintLogger(), nullptr);
    driver->Update();
    EXPECT_TRUE(driver->CurrentState() == &SQDriver::StateStartMainThread);
    EXPECT_NE(driver->GetPrintLogger(), nullptr);
    EXPECT_NE(driver->GetGameTaskSet(), nullptr);
    driver->Update();
    EXPECT_TRUE(driver->CurrentState() == &SQDriver::StateTick);
    // The tick counter is static and shared by all drivers and tests, so the test compares it with
    // the value read just before rather than with zero.
    const uint32_t before = SQDriver::GetCurrentTick();
    driver->Update();
    EXPECT_EQ(SQDriver::GetCurrentTick(), before + 1);
    EXPECT_EQ(SQDriver::GetLastTickStep(), 1u);
    delete driver;
}

TEST(ScriptDriver, PrintAndErrorReachTheirRings)
{
    ScriptHost host;
    // Run returns the empty string when the script raises no error, and the two prints are joined
    // without a separator.
    ASSERT_EQ(host.Run("print(\"hello\"); print(\"world\")"), "");
    EXPECT_EQ(ScriptHost::Printed(), "helloworld");
    EXPECT_EQ(ScriptHost::Errors(), "");
}

TEST(ScriptDriver, EmptyScriptPathNeverStartsAThread)
{
    ScriptHost host;
    // With an empty script path no thread is made, even after five frames, so the thread list is
    // empty.
    host.Frames(5);
    EXPECT_EQ(host.Run("print(getThreadList().len())"), "");
    EXPECT_EQ(ScriptHost::Printed(), "0");
}

// In a fixed frame the step is the interval and the delta is ignored, as in {false, 2, 0.0, 2}. In
// a variable frame the delta is truncated and raised to at least 1, and the interval is ignored:
// 2.9 gives 2, 0.4 gives 0 and then 1, and {true, 3, 0.0} gives 1.
TEST(ScriptDriver, VariableFrameStepIsTheMeasuredDeltaTruncatedAtLeastOne)
{
    ScriptHost host;
    MLooper looper;
    struct StepCase {
        bool variable;
        uint32_t interval;
        float delta;
        uint32_t step;
    } cases[] = {
        {false, 1, 5.0f, 1}, {false, 2, 0.0f, 2}, {true, 1, 0.4f, 1},
        {true, 1, 2.9f, 2},  {true, 3, 0.0f, 1},  {true, 1, 7.0f, 7},
    };
    for (const StepCase& c : cases) {
        looper.variableFrame = c.variable;
        looper.interval = c.interval;
        looper.frameStep = c.delta;
        const uint32_t before = SQDriver::GetCurrentTick();
        host.Frames(1);
        // The delta is streamed into the message so that a failure shows which case broke.
        EXPECT_EQ(SQDriver::GetLastTickStep(), c.step) << c.delta;
        // The tick advances by exactly the step.
        EXPECT_EQ(SQDriver::GetCurrentTick() - before, c.step) << c.delta;
    }
}

TEST(ScriptDriver, OutputBeforeTheLogsExistIsNotKept)
{
    SQDriver::SetFileReadTaskFactory(nullptr);
    auto* driver = new SQDriver("", 0, nullptr);
    // Neither ring exists before the second Update, so this text is not stored and does not show
    // up in the logs later.
    SQDriverPrintFunc::PrintFunc(nullptr, "%s", "dropped");
    SQDriverPrintFunc::PrintErrFunc(nullptr, "%s", "only to the debug output\n");
    driver->Update();
    driver->Update();
    EXPECT_EQ(SQDriver::GetPrintLog(), "");
    EXPECT_EQ(SQDriver::GetErrorLog(), "");
    // Once the rings exist, the error is formatted printf-style and kept.
    SQDriverPrintFunc::PrintErrFunc(nullptr, "%d-%s", 7, "kept");
    EXPECT_EQ(SQDriver::GetErrorLog(), "7-kept");
    delete driver;
}

// A script's print or error text longer than a log line is cut once, where the log cuts it, and ends
// with the mark that says how long it was and with its line end.
TEST(ScriptDriver, ALongPrintIsCutOnceWithTheMarkAndItsLineEnd)
{
    SQDriver::SetFileReadTaskFactory(nullptr);
    auto* driver = new SQDriver("", 0, nullptr);
    LogTextCapture log;
    // The text is longer than one log line, so each output is cut.
    const std::string text(12000, 'p');
    SQDriverPrintFunc::PrintFunc(nullptr, "%s", text.c_str());
    SQDriverPrintFunc::PrintErrFunc(nullptr, "%s", text.c_str());
    // Each cut line is 9967 'p' characters, then the mark with the full 12000-byte length, then a
    // single newline.
    const std::string line = std::string(9967, 'p') + " [... cut: 12000 bytes in all]\n";
    // The print and the error each write exactly one cut line to the captured log.
    EXPECT_EQ(log.Text(), line + line);
    delete driver;
}

TEST(ScriptDriver, ErrorRingKeepsTheLast100ScriptErrorLines)
{
    ScriptHost host;
    // The script makes 150 errprint calls, and the error ring keeps only the last 100.
    ASSERT_EQ(host.Run("for (local i = 0; i < 150; i++) errprint(i + \";\")"), "");
    std::string expected;
    for (int i = 50; i < 150; ++i)
        expected += std::to_string(i) + ";";
    EXPECT_EQ(ScriptHost::Errors(), expected);
}

TEST(ScriptDriver, ThreadStackInfos)
{
    ScriptHost host;
    ASSERT_EQ(
        host.Run(
            "function deep() { wait(5); }\n::t <- fork(function(){ deep(); });\n"
            "fork(function(){ wait(1); local i = ::t.getstackinfos(0); print(i.func + \",\" + i.src + \",\" + i.line);"
            " print(\"|\" + (::t.getstackinfos(true).func) + \"|\" + (::t.getstackinfos(9) == null)); })"),
        "");
    // Three frames are enough for the second thread to print while t is still waiting inside deep.
    host.Frames(3);
    EXPECT_EQ(ScriptHost::Printed(), "deep,test,1|unknown|true");
}

TEST(ScriptDriver, ChildrenInTheirOrderWithTheMeterHidden)
{
    ScriptHost host;
    SQDriver& driver = host.Driver();
    ASSERT_NE(driver.GetResourceManager(), nullptr);
    ASSERT_NE(driver.GetDefaultLayerManager(), nullptr);
    ASSERT_NE(driver.GetResourceMeter(), nullptr);
    std::vector<MTask*> children;
    // The loop walks the driver's child list from its head through the sibling links.
    for (MTask* t = driver.GetChildren().GetHead(); t; t = MTaskSet::NextSibling(*t))
        children.push_back(t);
    const std::vector<MTask*> expected = {driver.GetResourceManager(), driver.GetGameTaskSet(),
                                          driver.GetScreenTaskSet(), driver.GetDefaultLayerManager(),
                                          driver.GetResourceMeter()};
    // The children are the resource manager, the game set, the screen set, the default layer
    // manager and the meter, in that order.
    EXPECT_EQ(children, expected);
    EXPECT_TRUE(driver.GetDefaultLayerManager()->IsRoot());
    EXPECT_TRUE(driver.GetResourceMeter()->hidden);
    // Game tasks and screen tasks live in two separate sets.
    EXPECT_NE(driver.GetGameTaskSet(), driver.GetScreenTaskSet());
}

// A layer that counts the frames in which it was updated and drawn.
class CountingLayer : public MLayerBase {
public:
    void Main() override { ++updates; }
    // The layer counts the draw, then calls the base Draw so that normal drawing still happens.
    void Draw(int arg) override
    {
        ++draws;
        MLayerBase::Draw(arg);
    }
    int updates = 0;
    int draws = 0;
};

TEST(ScriptDriver, LayersOfTheDefaultManagerRunWithTheDriversFrame)
{
    ScriptHost host;
    CountingLayer layer;
    host.Driver().GetDefaultLayerManager()->Add(&layer);
    // Frames updates the layers but does not draw them, so only the explicit Draw below is
    // counted.
    host.Frames(2);
    host.Driver().Draw(0);
    EXPECT_EQ(layer.updates, 2);
    EXPECT_EQ(layer.draws, 1);
}

TEST(ScriptDriver, CreateScreenRecordsARootManagerDrawnByANewVirtualScreen)
{
    ScriptHost host;
    SQDriver& driver = host.Driver();
    MVirtualScreenDriver* first = driver.CreateScreen(320, 240);
    MVirtualScreenDriver* second = driver.CreateScreen(64, 32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetWidth(), 320);
    EXPECT_EQ(first->GetHeight(), 240);
    EXPECT_EQ(driver.GetScreenCount(), 2u);
    // Each screen's manager is the tree its virtual screen draws.
    LayerManager* manager = driver.GetScreenLayerManager(first);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsRoot());
    // The task a virtual screen draws is its own root manager, one per screen, and it is not the
    // default manager.
    EXPECT_EQ(first->GetTask(), manager);
    EXPECT_NE(driver.GetScreenLayerManager(second), manager);
    EXPECT_NE(manager, driver.GetDefaultLayerManager());
    // The virtual screens are tasks of the screen set, in the order made.
    MTask* head = driver.GetScreenTaskSet()->GetHead();
    EXPECT_EQ(head, first);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(MTaskSet::NextSibling(*head), second);
    // A layer of a screen runs with the driver's frame, through the screen set.
    CountingLayer layer;
    manager->Add(&layer);
    host.Frames(1);
    // A single frame updates the screen's layer once, through the screen task set.
    EXPECT_EQ(layer.updates, 1);
}

TEST(ScriptDriver, RemoveScreenEndsTheScreenAndForgetsItUnknownScreensAreIgnored)
{
    ScriptHost host;
    SQDriver& driver = host.Driver();
    MVirtualScreenDriver* kept = driver.CreateScreen(16, 16);
    MVirtualScreenDriver* removed = driver.CreateScreen(16, 16);
    CountingLayer layer;
    driver.GetScreenLayerManager(removed)->Add(&layer);

    // Not recorded: a virtual screen the driver did not make, and null.
    MVirtualScreenDriver stranger(new LayerManager(true), 8, 8);
    driver.RemoveScreen(&stranger);
    driver.RemoveScreen(nullptr);
    // A screen the driver did not make is left active, and the count stays at 2.
    EXPECT_EQ(stranger.GetState(), MTask::kActive);
    EXPECT_EQ(driver.GetScreenCount(), 2u);

    driver.RemoveScreen(removed);
    // RemoveScreen marks the screen finished and forgets it at once, but the set deletes it only
    // on its next update.
    EXPECT_EQ(removed->GetState(), MTask::kFinished);
    EXPECT_EQ(driver.GetScreenCount(), 1u);
    EXPECT_EQ(driver.GetScreenLayerManager(removed), nullptr);
    EXPECT_NE(driver.GetScreenLayerManager(kept), nullptr);
    // The set deletes it in its next update, its manager with it; the layer is left without one
    // and is no longer updated.
    host.Frames(1);
    EXPECT_EQ(driver.GetScreenTaskSet()->CountChildren(), 1u);
    EXPECT_EQ(driver.GetScreenTaskSet()->GetHead(), kept);
    EXPECT_EQ(layer.GetManager(), nullptr);
    // The layer was cut off before any frame ran, so it was never updated.
    EXPECT_EQ(layer.updates, 0);
    // Removing it again is removing an unknown screen: nothing happens.
    driver.RemoveScreen(removed);
    EXPECT_EQ(driver.GetScreenCount(), 1u);
    EXPECT_EQ(kept->GetState(), MTask::kActive);
}

TEST(ScriptDriver, NoScreenBeforeTheChildrenExist)
{
    SQDriver::SetFileReadTaskFactory(nullptr);
    auto* driver = new SQDriver("", 0, nullptr);
    // The driver has no children before two Updates, so CreateScreen returns null and the default
    // layer manager and meter are still null.
    EXPECT_EQ(driver->CreateScreen(16, 16), nullptr);
    EXPECT_EQ(driver->GetDefaultLayerManager(), nullptr);
    EXPECT_EQ(driver->GetResourceMeter(), nullptr);
    driver->Update();
    driver->Update();
    // Without a file reader there is no resource cache; the other children are there.
    EXPECT_EQ(driver->GetResourceManager(), nullptr);
    EXPECT_NE(driver->GetDefaultLayerManager(), nullptr);
    // Four children remain without the resource manager: the game set, the screen set, the default
    // layer manager and the meter.
    EXPECT_EQ(driver->GetChildren().CountChildren(), 4u);
    EXPECT_NE(driver->CreateScreen(16, 16), nullptr);
    delete driver;
}

TEST(ScriptDriver, LayersOutlivingTheDriverAreLeftWithoutAManager)
{
    CountingLayer onDefault, onScreen;
    {
        ScriptHost host;
        host.Driver().GetDefaultLayerManager()->Add(&onDefault);
        host.Driver().GetScreenLayerManager(host.Driver().CreateScreen(8, 8))->Add(&onScreen);
    }
    // When the host and its driver are destroyed, layers on both the default manager and a screen
    // manager are detached.
    EXPECT_EQ(onDefault.GetManager(), nullptr);
    EXPECT_EQ(onScreen.GetManager(), nullptr);
}

} // namespace

// The script driver: its states, the print and error rings and the tick.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/SQDriver/SQDriverLogger.h"
#include "bind/core/resource/ResourceManager.h"
#include "src/core/task/MLooper.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

TEST(ScriptDriverLogger, KeepsTheLastHundredLinesOldestFirst)
{
    SQDriverLogger log;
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
    EXPECT_EQ(log.Join(), std::string(255, 'x'));
}

TEST(ScriptDriver, StatesReachTheTickOnTheFourthUpdate)
{
    SQDriver::SetFileReadTaskFactory(nullptr);
    auto* driver = new SQDriver("", 0, nullptr);
    EXPECT_TRUE(driver->CurrentState() == &SQDriver::StateInit);
    EXPECT_EQ(SQDriver::GetPrintLog(), "");
    driver->Update();
    EXPECT_TRUE(driver->CurrentState() == &SQDriver::StateCreateChildren);
    EXPECT_EQ(driver->GetPrintLogger(), nullptr);
    driver->Update();
    EXPECT_TRUE(driver->CurrentState() == &SQDriver::StateStartMainThread);
    EXPECT_NE(driver->GetPrintLogger(), nullptr);
    EXPECT_NE(driver->GetGameTaskSet(), nullptr);
    driver->Update();
    EXPECT_TRUE(driver->CurrentState() == &SQDriver::StateTick);
    const uint32_t before = SQDriver::GetCurrentTick();
    driver->Update();
    EXPECT_EQ(SQDriver::GetCurrentTick(), before + 1);
    EXPECT_EQ(SQDriver::GetLastTickStep(), 1u);
    delete driver;
}

TEST(ScriptDriver, PrintAndErrorReachTheirRings)
{
    ScriptHost host;
    ASSERT_EQ(host.Run("print(\"hello\"); print(\"world\")"), "");
    EXPECT_EQ(ScriptHost::Printed(), "helloworld");
    EXPECT_EQ(ScriptHost::Errors(), "");
}

TEST(ScriptDriver, EmptyScriptPathNeverStartsAThread)
{
    ScriptHost host;
    host.Frames(5);
    EXPECT_EQ(host.Run("print(getThreadList().len())"), "");
    EXPECT_EQ(ScriptHost::Printed(), "0");
}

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
        {false, 1, 5.0f, 1}, {false, 2, 0.0f, 2}, {true, 1, 0.4f, 1}, {true, 1, 2.9f, 2}, {true, 3, 0.0f, 1}, {true, 1, 7.0f, 7},
    };
    for (const StepCase& c : cases) {
        looper.variableFrame = c.variable;
        looper.interval = c.interval;
        looper.frameStep = c.delta;
        const uint32_t before = SQDriver::GetCurrentTick();
        host.Frames(1);
        EXPECT_EQ(SQDriver::GetLastTickStep(), c.step) << c.delta;
        EXPECT_EQ(SQDriver::GetCurrentTick() - before, c.step) << c.delta;
    }
}

TEST(ScriptDriver, OutputBeforeTheLogsExistIsNotKept)
{
    SQDriver::SetFileReadTaskFactory(nullptr);
    auto* driver = new SQDriver("", 0, nullptr);
    SQDriverPrintFunc::PrintFunc(nullptr, "%s", "dropped");
    SQDriverPrintFunc::PrintErrFunc(nullptr, "%s", "only to the debug output\n");
    driver->Update();
    driver->Update();
    EXPECT_EQ(SQDriver::GetPrintLog(), "");
    EXPECT_EQ(SQDriver::GetErrorLog(), "");
    SQDriverPrintFunc::PrintErrFunc(nullptr, "%d-%s", 7, "kept");
    EXPECT_EQ(SQDriver::GetErrorLog(), "7-kept");
    delete driver;
}

TEST(ScriptDriver, ErrorRingKeepsTheLast100ScriptErrorLines)
{
    ScriptHost host;
    ASSERT_EQ(host.Run("for (local i = 0; i < 150; i++) errprint(i + \";\")"), "");
    std::string expected;
    for (int i = 50; i < 150; ++i)
        expected += std::to_string(i) + ";";
    EXPECT_EQ(ScriptHost::Errors(), expected);
}

TEST(ScriptDriver, ThreadStackInfos)
{
    ScriptHost host;
    ASSERT_EQ(host.Run("function deep() { wait(5); }\n::t <- fork(function(){ deep(); });\n"
                       "fork(function(){ wait(1); local i = ::t.getstackinfos(0); print(i.func + \",\" + i.src + \",\" + i.line);"
                       " print(\"|\" + (::t.getstackinfos(true).func) + \"|\" + (::t.getstackinfos(9) == null)); })"),
              "");
    host.Frames(3);
    EXPECT_EQ(ScriptHost::Printed(), "deep,test,1|unknown|true");
}

}  // namespace

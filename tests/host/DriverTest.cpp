// The script driver: its states, the print and error rings and the tick.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/SQDriver/SQDriverLogger.h"
#include "bind/core/resource/ResourceManager.h"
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

}  // namespace

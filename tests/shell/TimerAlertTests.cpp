// The timer alert: one-shot, repeating within a window, moved to the next day, weekday masks,
// the 100 ms tick and the calendar conversion under it.

#include "src/core/app/MTimerAlert.h"

#include <gtest/gtest.h>

namespace {

uint64_t At(int y, int mo, int d, int h, int mi, int s)
{
    uint64_t t = 0;
    EXPECT_TRUE(FileTimeFromLocal(y, mo, d, h, mi, s, t));
    return t;
}

constexpr uint64_t Sec(uint64_t s) { return s * kFileTimeSecond; }

struct FakeNow {
    uint64_t now = 0;
    std::function<uint64_t()> Source()
    {
        return [this] { return now; };
    }
};

TEST(ShellTimerAlertCalendar, ConversionAndWeekdays)
{
    EXPECT_EQ(At(1601, 1, 1, 0, 0, 0), 0u);
    EXPECT_EQ(At(1970, 1, 1, 0, 0, 0), 116444736000000000ull); // the well-known epoch difference
    struct Case {
        int y, m, d;
        int weekday;
    };
    for (const Case& c :
         {Case{1601, 1, 1, 1}, Case{1970, 1, 1, 4}, Case{2000, 2, 29, 2}, Case{2026, 12, 14, 1}, Case{2024, 3, 3, 0}}) {
        EXPECT_EQ(WeekdayOfFileTime(At(c.y, c.m, c.d, 12, 0, 0)), c.weekday) << c.y << "-" << c.m << "-" << c.d;
    }
    uint64_t t = 0;
    for (auto bad :
         {std::array{2023, 2, 29, 0, 0, 0}, std::array{2024, 13, 1, 0, 0, 0}, std::array{2024, 1, 1, 24, 0, 0},
          std::array{1600, 12, 31, 0, 0, 0}, std::array{2024, 0, 1, 0, 0, 0}, std::array{2024, 4, 31, 0, 0, 0}})
        EXPECT_FALSE(FileTimeFromLocal(bad[0], bad[1], bad[2], bad[3], bad[4], bad[5], t));
}

TEST(ShellTimerAlert, OneShotAfterSeconds)
{
    FakeNow clock;
    clock.now = At(2026, 12, 14, 10, 0, 0);
    MTimerAlert alert(clock.Source());
    alert.ScheduleAlarmAfter(5, "title", "body", "", 0, 0, 0);
    EXPECT_EQ(alert.Interval(), 60);
    EXPECT_EQ(alert.Window(), 3600);
    EXPECT_TRUE(alert.TimerRunning());
    EXPECT_EQ(alert.NextTime(), clock.now + Sec(5));

    // Ticks every 100 ms of the frame clock; the alert fires on the first tick after 5 s.
    uint32_t ms = 1000;
    alert.OnFrame(ms, false);
    int ticksUntilFired = 0;
    while (!alert.Fired() && ticksUntilFired < 100) {
        ms += 100;
        clock.now += Sec(1) / 10;
        alert.OnFrame(ms, false);
        ++ticksUntilFired;
    }
    EXPECT_TRUE(alert.Fired());
    EXPECT_EQ(ticksUntilFired, 51); // 5.1 s: strictly later than the alert time
    EXPECT_EQ(alert.LastFiredTime(), At(2026, 12, 14, 10, 0, 5));
    EXPECT_FALSE(alert.TimerRunning());

    // Frames closer than 100 ms do not tick.
    alert.ScheduleAlarmAfter(1, "", "", "", 0, 0, 0);
    alert.OnFrame(0, false);
    clock.now += Sec(2);
    alert.OnFrame(99, false);
    EXPECT_FALSE(alert.Fired());
    alert.OnFrame(100, false);
    EXPECT_TRUE(alert.Fired());
}

TEST(ShellTimerAlert, PastAlertWithoutMoveIsNotScheduled)
{
    FakeNow clock;
    clock.now = At(2026, 12, 14, 10, 0, 0);
    MTimerAlert alert(clock.Source());
    EXPECT_TRUE(alert.ScheduleAlarmAt(2026, 12, 14, 9, 0, 0, "", "", "", 0, 60, 180));
    EXPECT_EQ(alert.NextTime(), 0u);
    EXPECT_FALSE(alert.TimerRunning());

    // Moved to the same time tomorrow with bit 1.
    alert.ScheduleAlarmAt(2026, 12, 14, 9, 0, 0, "", "", "", MTimerAlert::kMoveToNextDay, 60, 180);
    EXPECT_EQ(alert.NextTime(), At(2026, 12, 15, 9, 0, 0));
    EXPECT_TRUE(alert.TimerRunning());

    // A date that does not exist schedules nothing and keeps the alert.
    EXPECT_FALSE(alert.ScheduleAlarmAt(2026, 2, 30, 9, 0, 0, "", "", "", 0, 60, 180));
    EXPECT_EQ(alert.NextTime(), At(2026, 12, 15, 9, 0, 0));
}

TEST(ShellTimerAlert, RepeatsWithinWindowThenDaily)
{
    FakeNow clock;
    clock.now = At(2026, 12, 14, 8, 59, 0);
    MTimerAlert alert(clock.Source());
    alert.ScheduleAlarmAt(2026, 12, 14, 9, 0, 0, "", "", "", MTimerAlert::kRepeatInWindow, 60, 180);
    std::vector<uint64_t> fired;
    // Step the clock in one-second ticks over two days and record every firing.
    for (int s = 0; s < 2 * 86400; ++s) {
        clock.now += Sec(1);
        alert.AlertTick(false);
        if (alert.Fired()) {
            fired.push_back(alert.LastFiredTime());
            alert.ClearFired();
        }
    }
    const std::vector<uint64_t> expected = {
        At(2026, 12, 14, 9, 0, 0), At(2026, 12, 14, 9, 1, 0), At(2026, 12, 14, 9, 2, 0), At(2026, 12, 14, 9, 3, 0),
        At(2026, 12, 15, 9, 0, 0), At(2026, 12, 15, 9, 1, 0), At(2026, 12, 15, 9, 2, 0), At(2026, 12, 15, 9, 3, 0),
    };
    EXPECT_EQ(fired, expected);
}

TEST(ShellTimerAlert, WeekdayMask)
{
    FakeNow clock;
    clock.now = At(2026, 12, 15, 12, 0, 0); // a Tuesday
    ASSERT_EQ(WeekdayOfFileTime(clock.now), 2);
    MTimerAlert alert(clock.Source());
    const uint32_t monday = 1u << (MTimerAlert::kWeekdayShift + 1);
    alert.ScheduleAlarmAt(2026, 12, 15, 9, 30, 0, "", "", "", monday, 0, 0);
    EXPECT_EQ(alert.NextTime(), At(2026, 12, 21, 9, 30, 0)); // the coming Monday

    // Tuesday and Thursday with repeats: later today is still possible inside the window.
    const uint32_t tueThu = (1u << (MTimerAlert::kWeekdayShift + 2)) | (1u << (MTimerAlert::kWeekdayShift + 4));
    alert.ScheduleAlarmAt(2026, 12, 15, 11, 0, 0, "", "", "", tueThu | MTimerAlert::kRepeatInWindow, 1200, 7200);
    EXPECT_EQ(alert.NextTime(), At(2026, 12, 15, 12, 20, 0));

    // At most seven tries per day: with a 60 s interval and a long window the seventh try is 6 min in.
    alert.ScheduleAlarmAt(2026, 12, 15, 11, 50, 0, "", "", "", tueThu | MTimerAlert::kRepeatInWindow, 60, 7200);
    EXPECT_EQ(alert.NextTime(), At(2026, 12, 17, 11, 50, 0));
}

TEST(ShellTimerAlert, SoundOnlyWhenMinimisedAndKnown)
{
    FakeNow clock;
    clock.now = At(2026, 12, 14, 10, 0, 0);
    std::vector<int> played;
    MTimerAlert alert(clock.Source(), [&](int id) { played.push_back(id); });
    alert.ScheduleAlarmAfter(1, "", "", "bell", 0, 0, 0);
    clock.now += Sec(2);
    alert.AlertTick(true);
    EXPECT_TRUE(alert.Fired());
    EXPECT_TRUE(played.empty()); // this build carries no alert sound table

    alert.Clear();
    EXPECT_FALSE(alert.TimerRunning());
    EXPECT_EQ(alert.NextTime(), 0u);
}

} // namespace

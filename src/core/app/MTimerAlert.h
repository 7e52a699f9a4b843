#pragma once
// The timer alert: one alarm at a local date and time, or some seconds from now, optionally
// repeating at an interval within a window and optionally only on chosen weekdays. The
// application checks it ten times a second from the frame loop, records when it fires and
// plays the alert sound while the window is minimised.
//
// Times are local-time file times: 100-nanosecond units since 1601-01-01 00:00 local time.

#include "src/core/config/MWinResCfg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

constexpr uint64_t kFileTimeSecond = 10000000ull;
constexpr uint64_t kFileTimeDay = 86400ull * kFileTimeSecond;

// Local calendar <-> file time. FileTimeFromLocal returns false for a date or time that does
// not exist (month 13, February 30, hour 24, a year before 1601 ...).
bool FileTimeFromLocal(int year, int month, int day, int hour, int minute, int second, uint64_t& out);
// 0 Sunday .. 6 Saturday.
int WeekdayOfFileTime(uint64_t fileTime);
// The current local time as a file time, from the system clock and the local time zone.
uint64_t CurrentLocalFileTime();

class MTimerAlert {
public:
    static constexpr uint32_t kRepeatInWindow = 0x1; // repeat at the interval within the window
    static constexpr uint32_t kMoveToNextDay = 0x2;  // a past alert time moves to today or tomorrow
    static constexpr uint32_t kWeekdayShift = 8;     // bits 8..14: Sunday .. Saturday
    static constexpr uint32_t kWeekdayMask = 0x7Fu << kWeekdayShift;
    static constexpr uint32_t kTickMilliseconds = 100;

    // `now` gives the local file time (defaults to CurrentLocalFileTime); `playSound` plays the
    // alert sound with the given id (no sound when not set).
    explicit MTimerAlert(std::function<uint64_t()> now = {}, std::function<void(int)> playSound = {});

    // Schedules at a local date and time (milliseconds 0). False, and nothing changes, when the
    // date or time does not exist.
    bool ScheduleAlarmAt(int year, int month, int day, int hour, int minute, int second, const std::string& firstText,
                         const std::string& secondText, const std::string& soundKey, uint32_t flags, int interval,
                         int window);
    // Schedules the given number of seconds from now.
    void ScheduleAlarmAfter(int64_t seconds, const std::string& firstText, const std::string& secondText,
                            const std::string& soundKey, uint32_t flags, int interval, int window);
    // Replaces any earlier alert. An interval or window of 0 or less becomes 60 or 3600 seconds.
    void ScheduleAlarm(uint64_t alertTime, const std::string& firstText, const std::string& secondText,
                       const std::string& soundKey, uint32_t flags, int interval, int window);

    // One tick of the alert timer: fires when the next time has passed, then computes the next
    // one; the timer stops when there is none.
    void AlertTick(bool windowMinimised);
    // Called every frame with a millisecond clock: runs AlertTick every 100 ms while the timer runs.
    void OnFrame(uint32_t nowMilliseconds, bool windowMinimised);

    // The next firing time after now, or 0.
    uint64_t NextAlertTime(bool first);

    // Script-side state.
    bool Fired() const { return m_fired; }
    uint64_t LastFiredTime() const { return m_lastFiredTime; }
    // Clears the fired value and the time it last fired.
    void ClearFired()
    {
        m_fired = false;
        m_lastFiredTime = 0;
    }
    // Forgets the alert and stops the timer.
    void Clear();

    bool TimerRunning() const { return m_timerRunning; }
    uint64_t AlertTime() const { return m_alertTime; }
    uint64_t NextTime() const { return m_nextTime; }
    int Interval() const { return m_interval; }
    int Window() const { return m_window; }
    const std::string& FirstText() const { return m_firstText; }
    const std::string& SecondText() const { return m_secondText; }
    const std::string& SoundKey() const { return m_soundKey; }

private:
    uint64_t Now() const;
    void StartTimer();
    void StopTimer() { m_timerRunning = false; }

    std::function<uint64_t()> m_now;
    std::function<void(int)> m_playSound;
    uint64_t m_alertTime = 0;
    uint64_t m_nextTime = 0;
    std::string m_firstText;
    std::string m_secondText;
    std::string m_soundKey;
    int m_interval = 60;
    int m_window = 3600;
    uint32_t m_flags = 0;
    bool m_fired = false;
    uint64_t m_lastFiredTime = 0;

    bool m_timerRunning = false;
    bool m_tickClockStarted = false;
    uint32_t m_lastTickMs = 0;
    std::unique_ptr<MWinResCfg> m_soundTable; // created the first time the timer starts
};

#include "src/core/app/MTimerAlert.h"

#include <chrono>
#include <ctime>

namespace {

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDays1601 = 134774;

uint64_t TimeOfDay(uint64_t t) { return t % kFileTimeDay; }

uint64_t StartOfDay(uint64_t t) { return t - t % kFileTimeDay; }

} // namespace

bool FileTimeFromLocal(int year, int month, int day, int hour, int minute, int second, uint64_t& out)
{
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const int64_t days = DaysFromCivil(year, month, day) + kEpochDays1601;
    out = static_cast<uint64_t>(days) * kFileTimeDay +
          static_cast<uint64_t>(hour * 3600 + minute * 60 + second) * kFileTimeSecond;
    return true;
}

int WeekdayOfFileTime(uint64_t fileTime)
{
    // 1601-01-01 was a Monday.
    return static_cast<int>((fileTime / kFileTimeDay + 1) % 7);
}

uint64_t CurrentLocalFileTime()
{
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    const int64_t unixSeconds = duration_cast<seconds>(sinceEpoch).count();
    const int64_t subSecondTicks = duration_cast<nanoseconds>(sinceEpoch).count() % 1000000000 / 100;
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    const int64_t localSeconds = unixSeconds + local.tm_gmtoff;
    return static_cast<uint64_t>(localSeconds + kEpochDays1601 * 86400) * kFileTimeSecond +
           static_cast<uint64_t>(subSecondTicks);
}

MTimerAlert::MTimerAlert(std::function<uint64_t()> now, std::function<void(int)> playSound)
    : m_now(std::move(now)),
      m_playSound(std::move(playSound))
{}

uint64_t MTimerAlert::Now() const { return m_now ? m_now() : CurrentLocalFileTime(); }

void MTimerAlert::StartTimer()
{
    if (!m_soundTable)
        m_soundTable = std::make_unique<MWinResCfg>(kAlertSoundResourceId);
    m_timerRunning = true;
    m_tickClockStarted = false;
}

bool MTimerAlert::ScheduleAlarmAt(int year, int month, int day, int hour, int minute, int second,
                                  const std::string& firstText, const std::string& secondText,
                                  const std::string& soundKey, uint32_t flags, int interval, int window)
{
    uint64_t alertTime = 0;
    if (!FileTimeFromLocal(year, month, day, hour, minute, second, alertTime))
        return false;
    ScheduleAlarm(alertTime, firstText, secondText, soundKey, flags, interval, window);
    return true;
}

void MTimerAlert::ScheduleAlarmAfter(int64_t seconds, const std::string& firstText, const std::string& secondText,
                                     const std::string& soundKey, uint32_t flags, int interval, int window)
{
    const uint64_t now = Now();
    const uint64_t offset = static_cast<uint64_t>(seconds) * kFileTimeSecond; // wraps for negative seconds
    ScheduleAlarm(now + offset, firstText, secondText, soundKey, flags, interval, window);
}

void MTimerAlert::ScheduleAlarm(uint64_t alertTime, const std::string& firstText, const std::string& secondText,
                                const std::string& soundKey, uint32_t flags, int interval, int window)
{
    StopTimer();
    m_fired = false;
    m_lastFiredTime = 0;
    m_interval = interval <= 0 ? 60 : interval;
    m_window = window <= 0 ? 3600 : window;
    m_nextTime = 0;
    m_alertTime = alertTime;
    m_firstText = firstText;
    m_secondText = secondText;
    m_soundKey = soundKey;
    m_flags = flags;
    const uint64_t next = NextAlertTime(true);
    if (next != 0) {
        m_nextTime = next;
        StartTimer();
    }
}

void MTimerAlert::Clear()
{
    StopTimer();
    m_nextTime = 0;
}

void MTimerAlert::AlertTick(bool windowMinimised)
{
    const uint64_t now = Now();
    if (now <= m_nextTime)
        return;
    m_fired = true;
    m_lastFiredTime = m_nextTime;
    if (windowMinimised && !m_soundKey.empty() && m_soundTable && m_soundTable->Find(m_soundKey) >= 0 && m_playSound)
        m_playSound(m_soundTable->GetInt(m_soundKey) & 0xFFFF);
    m_nextTime = NextAlertTime(false);
    if (m_nextTime == 0)
        StopTimer();
}

void MTimerAlert::OnFrame(uint32_t nowMilliseconds, bool windowMinimised)
{
    if (!m_timerRunning)
        return;
    if (!m_tickClockStarted) {
        m_tickClockStarted = true;
        m_lastTickMs = nowMilliseconds;
        return;
    }
    if (nowMilliseconds - m_lastTickMs < kTickMilliseconds)
        return;
    m_lastTickMs = nowMilliseconds;
    AlertTick(windowMinimised);
}

uint64_t MTimerAlert::NextAlertTime(bool first)
{
    const uint64_t now = Now();
    const uint64_t intervalTicks = static_cast<uint64_t>(m_interval) * kFileTimeSecond;
    const uint64_t windowTicks = static_cast<uint64_t>(m_window) * kFileTimeSecond;
    const int64_t limit = (m_flags & kRepeatInWindow) != 0 ? m_window : 1;
    uint64_t a = m_alertTime;

    if ((m_flags & kWeekdayMask) == 0) {
        bool moveToToday;
        if (first) {
            if ((m_flags & kMoveToNextDay) != 0) {
                moveToToday = true;
            } else {
                if (a <= now)
                    return 0;
                moveToToday = false;
            }
        } else {
            moveToToday = !(a + windowTicks > now);
        }
        if (moveToToday && a <= now) {
            a = StartOfDay(now) + TimeOfDay(a);
            if (a <= now)
                a += kFileTimeDay;
            m_alertTime = a;
        }
        int64_t k = 0;
        while (a <= now) {
            a += intervalTicks;
            k += m_interval;
            if (k > limit)
                return 0;
        }
        return a;
    }

    if (first || a + windowTicks <= now) {
        const uint64_t today = StartOfDay(now) + TimeOfDay(a);
        if (m_alertTime < today)
            m_alertTime = today;
        a = m_alertTime;
    }
    const int days = a < now ? 8 : 7;
    for (int d = 0; d < days; ++d) {
        const uint64_t dayTime = a + static_cast<uint64_t>(d) * kFileTimeDay;
        if (dayTime + windowTicks <= now)
            continue;
        if ((m_flags & (1u << (kWeekdayShift + static_cast<uint32_t>(WeekdayOfFileTime(dayTime))))) == 0)
            continue;
        int64_t offset = 0;
        for (int attempt = 0; attempt < 7 && offset <= limit; ++attempt, offset += m_interval) {
            const uint64_t t = dayTime + static_cast<uint64_t>(offset) * kFileTimeSecond;
            if (t > now)
                return t;
        }
    }
    return 0;
}

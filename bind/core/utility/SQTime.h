#pragma once
// The script class "Time": an instant in seconds since 1970-01-01 00:00:00 UTC with its calendar
// fields, either in UTC or in the local time zone. Scripts cannot construct it: they make Times
// through the static functions ("now", "at", "mkutc", ...) and do arithmetic and comparisons with
// the metamethods, which always make new Times. Natives hand Times in and out through PushTime
// and GetTimeArgument.
//
// Invariant: the fields are always the breakdown of the time (local or UTC by the flag); every
// operation that sets the time or the flag recomputes them.
#include <cstdint>
#include <memory>
#include <string>
#include "bind/core/sqbind/Object.h"
#include "src/core/base/MDateTime.h"

/// An instant in whole seconds since 1970-01-01 00:00:00 UTC, with its calendar fields read in the
/// local time zone or in UTC. Scripts get one from `now`, `utctime`, `at`, `mkutc` or `mklocal`;
/// `time + seconds` and `time - seconds` make new Times, `time1 - time2` gives the seconds between
/// two Times, comparisons compare the instants, and `tostring()` gives the seconds as text.
class SQTime : public sqobject::Object {
public:
    SQTime() = default;
    SQTime(int64_t time, bool local) : m_dateTime(time, local) {}

    static void Register(HSQUIRRELVM v);

    const MDateTime& DateTime() const { return m_dateTime; }
    int64_t Time() const { return m_dateTime.time; }
    bool IsLocal() const { return m_dateTime.local; }

    /// The second of the minute, 0 to 59 (60 on a leap second).
    int32_t GetSec() { return m_dateTime.fields.second; }
    /// The minute of the hour, 0 to 59.
    int32_t GetMin() { return m_dateTime.fields.minute; }
    /// The hour of the day, 0 to 23.
    int32_t GetHour() { return m_dateTime.fields.hour; }
    /// The day of the month, 1 to 31.
    int32_t GetMday() { return m_dateTime.fields.day; }
    /// The month, 1 (January) to 12.
    int32_t GetMon() { return m_dateTime.fields.month; }
    /// The full year, such as 2024.
    int32_t GetYear() { return m_dateTime.fields.year; }
    /// The day of the week, 0 (Sunday) to 6 (Saturday).
    int32_t GetWday() { return m_dateTime.fields.dayOfWeek; }
    /// The day of the year, 0 (1 January) to 365.
    int32_t GetYday() { return m_dateTime.fields.dayOfYear; }
    /// True when the fields are local time with daylight saving in force.
    bool GetIsdst() { return m_dateTime.fields.daylightSaving > 0; }
    /// True when the fields are read in UTC.
    bool GetIsutc() { return !m_dateTime.local; }
    /// True when the fields are read in the local time zone.
    bool GetIslocal() { return m_dateTime.local; }
    // The low 32 bits of the time.
    /// The seconds since 1970-01-01 00:00:00 UTC (their low 32 bits).
    int32_t ToInteger() { return static_cast<int32_t>(static_cast<uint32_t>(m_dateTime.time)); }
    /// Makes this Time read its fields in UTC; the instant stays.
    void SetUtc() { m_dateTime = MDateTime(m_dateTime.time, false); }
    /// Makes this Time read its fields in the local time zone; the instant stays.
    void SetLocal() { m_dateTime = MDateTime(m_dateTime.time, true); }
    std::string ToString();

    /// toutc() -> Time
    /// A new Time of the same instant read in UTC; an argument raises "invalid argument.".
    SQInteger ToUtc(HSQUIRRELVM v);
    /// tolocal() -> Time
    /// A new Time of the same instant read in the local time zone; an argument raises "invalid
    /// argument.".
    SQInteger ToLocal(HSQUIRRELVM v);
    SQInteger Add(HSQUIRRELVM v);
    SQInteger Sub(HSQUIRRELVM v);
    SQInteger Cmp(HSQUIRRELVM v);

private:
    MDateTime m_dateTime;
};

// Pushes a new "Time" instance that owns `time`; pushes null when given none or when the instance
// cannot be made (the object is then deleted).
void PushTime(HSQUIRRELVM v, SQTime* time);
// Pushes a new "Time" of that time, local or UTC.
void PushTime(HSQUIRRELVM v, int64_t time, bool local);
// The Time behind the value on top of the stack (or at `idx`) when it is a "Time" instance, else
// null.
SQTime* GetTimeArgument(HSQUIRRELVM v);
SQTime* GetTimeArgument(HSQUIRRELVM v, SQInteger idx);

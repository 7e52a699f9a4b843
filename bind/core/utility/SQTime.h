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

class SQTime : public sqobject::Object {
public:
    SQTime() = default;
    SQTime(int64_t time, bool local) : m_dateTime(time, local) {}

    static void Register(HSQUIRRELVM v);

    const MDateTime& DateTime() const { return m_dateTime; }
    int64_t Time() const { return m_dateTime.time; }
    bool IsLocal() const { return m_dateTime.local; }

    int32_t GetSec() { return m_dateTime.fields.second; }
    int32_t GetMin() { return m_dateTime.fields.minute; }
    int32_t GetHour() { return m_dateTime.fields.hour; }
    int32_t GetMday() { return m_dateTime.fields.day; }
    int32_t GetMon() { return m_dateTime.fields.month; }
    int32_t GetYear() { return m_dateTime.fields.year; }
    int32_t GetWday() { return m_dateTime.fields.dayOfWeek; }
    int32_t GetYday() { return m_dateTime.fields.dayOfYear; }
    bool GetIsdst() { return m_dateTime.fields.daylightSaving > 0; }
    bool GetIsutc() { return !m_dateTime.local; }
    bool GetIslocal() { return m_dateTime.local; }
    // The low 32 bits of the time.
    int32_t ToInteger() { return static_cast<int32_t>(static_cast<uint32_t>(m_dateTime.time)); }
    void SetUtc() { m_dateTime = MDateTime(m_dateTime.time, false); }
    void SetLocal() { m_dateTime = MDateTime(m_dateTime.time, true); }
    std::string ToString();

    SQInteger ToUtc(HSQUIRRELVM v);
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

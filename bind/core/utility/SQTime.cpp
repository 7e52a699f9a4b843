#include "bind/core/utility/SQTime.h"

#include <cctype>
#include <cmath>

#include "bind/core/sqbind/SQBind.h"
#include "src/core/base/MSaturatingInt.h"

using namespace sqobject;

namespace {

constexpr const char* kInvalidArgument = "invalid argument.";

// A signed decimal number: leading blanks, an optional sign, digits up to the first other
// character; no digits read as 0. Too many digits wrap (in unsigned arithmetic) rather than
// overflow.
int64_t ParseSeconds(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<uint64_t>(*text - '0');
    return static_cast<int64_t>(negative ? 0u - value : value);
}

// The seconds of an integer, a float or a decimal string; false for any other value.
bool ReadSeconds(HSQUIRRELVM v, SQInteger idx, int64_t& seconds)
{
    switch (sq_gettype(v, idx)) {
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(v, idx, &i);
        seconds = i;
        return true;
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, idx, &f);
        seconds = SaturatingInt<int64_t>(f);
        return true;
    }
    case OT_STRING: {
        const SQChar* s = nullptr;
        sq_getstring(v, idx, &s);
        seconds = ParseSeconds(s ? s : "");
        return true;
    }
    default: return false;
    }
}

// The calendar fields of "mkutc" and "mklocal": each read as an integer (floats truncated,
// bools as 0 or 1, anything else 0); missing ones keep their defaults.
MDateTimeFields ReadCalendarFields(HSQUIRRELVM v)
{
    MDateTimeFields fields;
    fields.month = 1;
    fields.day = 1;
    int32_t* const targets[] = {&fields.year, &fields.month, &fields.day, &fields.hour, &fields.minute, &fields.second};
    const SQInteger top = sq_gettop(v);
    for (SQInteger i = 2; i <= top && i - 2 < 6; ++i)
        *targets[i - 2] = ReadInt(v, i);
    return fields;
}

// Wrapping 64-bit arithmetic: a sum or difference past the range wraps instead of overflowing.
int64_t WrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

SQInteger PushCurrent(HSQUIRRELVM v, bool local)
{
    if (sq_gettop(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    PushTime(v, CurrentEpochSeconds(), local);
    return 1;
}

/// now() -> Time
/// localtime() -> Time
/// The current moment as a Time read in the local time zone; an argument raises "invalid
/// argument.".
SQInteger Now(HSQUIRRELVM v) { return PushCurrent(v, true); }
/// utctime() -> Time
/// The current moment as a Time read in UTC; an argument raises "invalid argument.".
SQInteger UtcTime(HSQUIRRELVM v) { return PushCurrent(v, false); }

/// at(seconds: integer or float or string) -> Time
/// The local Time `seconds` after 1970-01-01 00:00:00 UTC (a float is truncated, a text read as a
/// whole decimal number); anything but one such argument raises "invalid argument.".
SQInteger At(HSQUIRRELVM v)
{
    int64_t seconds = 0;
    if (sq_gettop(v) != 2 || !ReadSeconds(v, 2, seconds))
        return sq_throwerror(v, kInvalidArgument);
    PushTime(v, seconds, true);
    return 1;
}

/// mkutc(year: integer, month: integer = 1, day: integer = 1, hour: integer = 0, minute: integer = 0, second: integer = 0) -> Time
/// The Time of that date and time taken as UTC, its fields read in UTC; a field past its range carries over (month
/// 13 is January of the next year), and no argument or more than six raise "invalid argument.".
SQInteger MakeUtc(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    if (top < 2 || top > 7)
        return sq_throwerror(v, kInvalidArgument);
    PushTime(v, DateTimeToEpochSeconds(ReadCalendarFields(v)), false);
    return 1;
}

/// mklocal(year: integer, month: integer = 1, day: integer = 1, hour: integer = 0, minute: integer = 0, second: integer = 0) -> Time
/// The Time of that date and time taken in the local time zone, its fields read locally; a field past its range
/// carries over, a date the system cannot convert gives the instant −1, and no argument or more
/// than six raise "invalid argument.".
SQInteger MakeLocal(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    if (top < 2 || top > 7)
        return sq_throwerror(v, kInvalidArgument);
    int64_t seconds = -1;
    if (!LocalFieldsToEpochSeconds(ReadCalendarFields(v), seconds))
        seconds = -1;
    PushTime(v, seconds, true);
    return 1;
}

} // namespace

void SQTime::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQTime>(v, "Time", ConstructorPolicy::NOConstructor)
        .StaticRaw("now", &Now)
        .StaticRaw("localtime", &Now)
        .StaticRaw("utctime", &UtcTime)
        .StaticRaw("at", &At)
        .StaticRaw("mkutc", &MakeUtc)
        .StaticRaw("mklocal", &MakeLocal)
        .Method("getSec", &SQTime::GetSec)
        .Method("getMin", &SQTime::GetMin)
        .Method("getHour", &SQTime::GetHour)
        .Method("getMday", &SQTime::GetMday)
        .Method("getMon", &SQTime::GetMon)
        .Method("getYear", &SQTime::GetYear)
        .Method("getWday", &SQTime::GetWday)
        .Method("getYday", &SQTime::GetYday)
        .Method("getIsdst", &SQTime::GetIsdst)
        .Method("getIsutc", &SQTime::GetIsutc)
        .Method("getIslocal", &SQTime::GetIslocal)
        .Method("tointeger", &SQTime::ToInteger)
        .Method("setutc", &SQTime::SetUtc)
        .Method("setlocal", &SQTime::SetLocal)
        .RawMethod("toutc", &SQTime::ToUtc)
        .RawMethod("tolocal", &SQTime::ToLocal)
        .RawMethod("_add", &SQTime::Add)
        .RawMethod("_sub", &SQTime::Sub)
        .RawMethod("_cmp", &SQTime::Cmp)
        .Method("_tostring", &SQTime::ToString);
}

std::string SQTime::ToString() { return Int64ToString(m_dateTime.time); }

SQInteger SQTime::ToUtc(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    PushTime(v, m_dateTime.time, false);
    return 1;
}

SQInteger SQTime::ToLocal(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    PushTime(v, m_dateTime.time, true);
    return 1;
}

SQInteger SQTime::Add(HSQUIRRELVM v)
{
    int64_t seconds = 0;
    if (sq_gettop(v) != 2 || !ReadSeconds(v, 2, seconds))
        return sq_throwerror(v, kInvalidArgument);
    PushTime(v, WrapAdd(m_dateTime.time, seconds), m_dateTime.local);
    return 1;
}

SQInteger SQTime::Sub(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, kInvalidArgument);
    if (const SQTime* other = GetTimeArgument(v, 2)) {
        sq_pushinteger(v, static_cast<SQInteger>(static_cast<uint32_t>(WrapSub(m_dateTime.time, other->Time()))));
        return 1;
    }
    int64_t seconds = 0;
    if (!ReadSeconds(v, 2, seconds))
        return sq_throwerror(v, kInvalidArgument);
    PushTime(v, WrapSub(m_dateTime.time, seconds), m_dateTime.local);
    return 1;
}

SQInteger SQTime::Cmp(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, kInvalidArgument);
    int64_t other = 0;
    if (const SQTime* time = GetTimeArgument(v, 2))
        other = time->Time();
    else if (!ReadSeconds(v, 2, other))
        return sq_throwerror(v, kInvalidArgument);
    const int64_t self = m_dateTime.time;
    sq_pushinteger(v, self < other ? -1 : (self > other ? 1 : 0));
    return 1;
}

void PushTime(HSQUIRRELVM v, SQTime* time) { PushNew(v, std::unique_ptr<SQTime>(time)); }

void PushTime(HSQUIRRELVM v, int64_t time, bool local) { PushTime(v, new SQTime(time, local)); }

SQTime* GetTimeArgument(HSQUIRRELVM v) { return GetTimeArgument(v, -1); }

SQTime* GetTimeArgument(HSQUIRRELVM v, SQInteger idx)
{
    return static_cast<SQTime*>(Object::Native(v, idx, ClassTag<SQTime>::Tag()));
}

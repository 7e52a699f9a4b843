#include "src/core/base/MDateTime.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

bool FromTm(bool ok, const std::tm& tm, MDateTimeFields& fields)
{
    if (!ok) {
        fields = {};
        return false;
    }
    fields.second = tm.tm_sec;
    fields.minute = tm.tm_min;
    fields.hour = tm.tm_hour;
    fields.day = tm.tm_mday;
    fields.month = tm.tm_mon + 1;
    fields.year = tm.tm_year + 1900;
    fields.dayOfWeek = tm.tm_wday;
    fields.dayOfYear = tm.tm_yday;
    fields.daylightSaving = tm.tm_isdst > 0 ? 1 : 0;
    return true;
}

bool FitsTimeT(int64_t time)
{
    // Years beyond what the calendar fields hold in 32 bits cannot be converted.
    constexpr int64_t kLimit = int64_t{67767976233316800};
    return time > -kLimit && time < kLimit;
}

} // namespace

MDateTime::MDateTime(int64_t t, bool isLocal) : local(isLocal), time(t)
{
    if (local) {
        BreakDownLocalTime(time, fields);
    } else {
        BreakDownUtcTime(time, fields);
    }
}

bool BreakDownLocalTime(int64_t time, MDateTimeFields& fields)
{
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(time);
    return FromTm(FitsTimeT(time) && localtime_r(&t, &tm) != nullptr, tm, fields);
}

bool BreakDownUtcTime(int64_t time, MDateTimeFields& fields)
{
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(time);
    return FromTm(FitsTimeT(time) && gmtime_r(&t, &tm) != nullptr, tm, fields);
}

void DateTimeToEpochSeconds(const MDateTimeFields& fields, int64_t& result)
{
    int64_t y = fields.year;
    int64_t m = fields.month;
    if (m < 3) {
        y -= 1;
        m += 12;
    }
    // Integer divisions truncate toward zero, as the formula is defined.
    const int64_t days = 365 * y + ((979 * m - 1033) >> 5) + y / 4 - y / 100 + y / 400 + fields.day - 719528;
    result = days * 86400 + int64_t{fields.hour} * 3600 + int64_t{fields.minute} * 60 + fields.second;
}

int64_t DateTimeToEpochSeconds(const MDateTimeFields& fields)
{
    int64_t result = 0;
    DateTimeToEpochSeconds(fields, result);
    return result;
}

bool LocalFieldsToEpochSeconds(const MDateTimeFields& fields, int64_t& result)
{
    // The platform record counts years from 1900 and months from 0; fields whose shifted values do
    // not fit its integers cannot be converted.
    const int64_t year = int64_t{fields.year} - 1900;
    const int64_t month = int64_t{fields.month} - 1;
    if (year < INT_MIN || year > INT_MAX || month < INT_MIN)
        return false;
    std::tm tm{};
    tm.tm_sec = fields.second;
    tm.tm_min = fields.minute;
    tm.tm_hour = fields.hour;
    tm.tm_mday = fields.day;
    tm.tm_mon = static_cast<int>(month);
    tm.tm_year = static_cast<int>(year);
    tm.tm_isdst = -1;
    const std::time_t time = std::mktime(&tm);
    if (time == static_cast<std::time_t>(-1))
        return false;
    result = static_cast<int64_t>(time);
    return true;
}

int64_t CurrentEpochSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string Int64ToString(int64_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
    return buffer;
}

std::string MakeGuidString()
{
    std::random_device device;
    uint8_t bytes[16];
    for (int i = 0; i < 16; i += 4) {
        const uint32_t word = device();
        for (int j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4 (random)
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // the standard variant
    const uint32_t data1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    const unsigned data2 = unsigned{bytes[4]} << 8 | bytes[5];
    const unsigned data3 = unsigned{bytes[6]} << 8 | bytes[7];
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(data1), data2, data3, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12],
                  bytes[13], bytes[14], bytes[15]);
    return text;
}

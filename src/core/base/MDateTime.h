#pragma once
// Times and calendar fields, a 64-bit number's text and GUID text.

#include <cstdint>
#include <string>

/// Calendar fields of a 64-bit time (seconds since 1970-01-01 00:00 UTC).
struct MDateTimeFields {
    int32_t second = 0;
    int32_t minute = 0;
    int32_t hour = 0;
    int32_t day = 0;       // of the month, 1..31
    int32_t month = 0;     // 1..12
    int32_t year = 0;      // full, e.g. 2017
    int32_t dayOfWeek = 0; // 0 Sunday
    int32_t dayOfYear = 0; // 0..365
    int32_t daylightSaving = 0;
    bool operator==(const MDateTimeFields&) const = default;
};

class MDateTime {
public:
    MDateTime() = default;
    /// Fills the fields from `time`, as local time or as UTC; all fields 0 when the time
    /// cannot be converted.
    MDateTime(int64_t time, bool local);

    bool local = false;
    int64_t time = 0;
    MDateTimeFields fields;
};

/// The local calendar fields of `time`; false (all fields 0) when it cannot be converted.
bool BreakDownLocalTime(int64_t time, MDateTimeFields& fields);
/// The UTC calendar fields of `time`; false (all fields 0) when it cannot be converted.
bool BreakDownUtcTime(int64_t time, MDateTimeFields& fields);
/// Seconds since 1970 of the second..year fields taken as UTC. Fields are not limited to their
/// ranges: month 13 is January of the next year.
void DateTimeToEpochSeconds(const MDateTimeFields& fields, int64_t& result);
int64_t DateTimeToEpochSeconds(const MDateTimeFields& fields);
/// The seconds since 1970 of the local calendar fields second..year (the daylight-saving state is
/// decided by the platform); false when the platform cannot convert them.
bool LocalFieldsToEpochSeconds(const MDateTimeFields& fields, int64_t& result);
/// The current time in seconds since 1970.
int64_t CurrentEpochSeconds();
/// "%lld" of the value.
std::string Int64ToString(int64_t value);
/// A new random GUID as upper-case text without braces, e.g. "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB".
std::string MakeGuidString();

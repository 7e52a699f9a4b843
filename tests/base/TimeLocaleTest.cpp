/*
 * Tests the date-time and locale helpers: calendar fields turned into epoch seconds and broken
 * back down in UTC and local time, integers printed as text, random GUIDs, timezone offsets
 * printed as hours and minutes, and the locale filled from a system source or a locale name. The
 * locale cases change state that GetLocale() reads, through SetTimezoneOffset, SetCountryCode and
 * InitSystemLocale, so each case sets what it checks before reading it. BreakDownUtcAndLocal
 * changes the process's TZ variable and puts it back before its last checks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "src/core/base/MDateTime.h"
#include "src/core/base/MLocale.h"

namespace {

TEST(TimeEpoch, FieldsToSecondsRollOver)
{
    struct Case {
        const char* what;
        int year, month, day, hour, minute, second;
        int64_t expected;
    };
    // Each expected value is traced from another: the leap day is one day before 2000-03-01 plus
    // 12:30:15, so 951868800 - 86400 + 45015 = 951827415. Second 60 of 2017-01-01 gives that day's
    // 1483228800 plus 60.
    const Case kCases[] = {
        {"epoch", 1970, 1, 1, 0, 0, 0, 0},
        {"2000-03-01", 2000, 3, 1, 0, 0, 0, 951868800},
        {"leap day", 2000, 2, 29, 12, 30, 15, 951827415},
        {"month 13 is January of the next year", 2016, 13, 1, 0, 0, 0, 1483228800},
        {"second 60 rolls into the next minute", 2017, 1, 1, 0, 0, 60, 1483228860},
        {"before 1970", 1969, 12, 31, 23, 59, 59, -1},
        {"far future stays 64-bit", 3000, 1, 1, 0, 0, 0, 32503680000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        MDateTimeFields fields;
        fields.year = c.year;
        fields.month = c.month;
        fields.day = c.day;
        fields.hour = c.hour;
        fields.minute = c.minute;
        fields.second = c.second;
        int64_t result = 0;
        // The seconds come back through the reference argument; the return value is not checked
        // here.
        DateTimeToEpochSeconds(fields, result);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(TimeEpoch, BreakDownUtcAndLocal)
{
    // The time is 951868800 (2000-03-01) plus 5 hours and 61 seconds, which is 05:01:01.
    const MDateTime utc(951868800 + 3600 * 5 + 61, false);
    EXPECT_EQ(utc.fields, (MDateTimeFields{1, 1, 5, 1, 3, 2000, 3, 60, 0}));
    EXPECT_EQ(DateTimeToEpochSeconds(utc.fields), utc.time);

    // The value is copied into a std::string before setenv runs, because setenv may overwrite the
    // text getenv pointed to.
    const char* saved = std::getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    // In the POSIX form "JST-9", the zone is 9 hours ahead of UTC. Epoch 0 is therefore 09:00 on
    // 1970-01-01 locally. tzset makes the C library read TZ again.
    setenv("TZ", "JST-9", 1);
    tzset();
    const MDateTime local(0, true);
    EXPECT_EQ(local.fields, (MDateTimeFields{0, 0, 9, 1, 1, 1970, 4, 0, 0}));
    // The original TZ is put back, or TZ is removed if it was unset, so that later tests see the
    // process's own zone.
    if (saved) {
        setenv("TZ", savedTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    // Seconds that cannot be broken down leave the record at its defaults.
    const MDateTime unconvertible(INT64_MAX, false);
    EXPECT_EQ(unconvertible.fields, MDateTimeFields{});
    MDateTimeFields fields;
    EXPECT_FALSE(BreakDownLocalTime(INT64_MIN, fields));
}

TEST(TimeText, NumbersAndGuids)
{
    EXPECT_EQ(Int64ToString(-1), "-1");
    EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Int64ToString(1234567890123), "1234567890123");
    // 8-4-4-4-12 upper-case hex digits, version 4, the standard variant.
    const auto isGuid = [](const std::string& text) {
        if (text.size() != 36)
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            const char c = text[i];
            if (dash != (c == '-'))
                return false;
            if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
                return false;
        }
        // Position 14 holds the version digit. Position 19 holds the variant digit, whose top bits
        // 10 allow only 8, 9, A or B.
        return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
    };
    const std::string a = MakeGuidString();
    const std::string b = MakeGuidString();
    EXPECT_TRUE(isGuid(a)) << a;
    // This string passes every check except position 14, which is '1'.
    EXPECT_FALSE(isGuid("1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB")); // version 1: not ours
    EXPECT_NE(a, b);
}

TEST(Locale, TimezoneOffsetText)
{
    struct Case {
        int32_t minutes;
        const char* text;
    };
    // -210 minutes is 3 hours 30 minutes behind, printed "-3:30". -30 keeps its minus sign even
    // though the hour part is 0.
    const Case kCases[] = {
        {540, "+9:00"},
        {-300, "-5:00"},
        {330, "+5:30"},
        {0, "+0:00"},
        // Negative offsets that are not whole hours once printed "-3:-30".
        {-210, "-3:30"},
        {-30, "-0:30"},
        {-570, "-9:30"},
        {345, "+5:45"},
    };
    for (const auto& c : kCases) {
        SetTimezoneOffset(c.minutes);
        EXPECT_EQ(GetLocale().timezoneText, c.text) << c.minutes;
        EXPECT_EQ(GetLocale().timezoneOffset, c.minutes);
    }
}

// InitSystemLocale reads the LCID and standard offset from this source, so each case decides both.
class FixedLocaleSource : public MLocaleSource {
public:
    FixedLocaleSource(uint16_t lcid, int32_t offset) : lcid(lcid), offset(offset) {}
    uint16_t GetUserDefaultLcid() override { return lcid; }
    int32_t GetStandardTimezoneOffset() override { return offset; }
    uint16_t lcid;
    int32_t offset;
};

TEST(Locale, InitFromTheSystem)
{
    struct Case {
        uint16_t lcid;
        int32_t offset;
        const char* country;
        uint16_t countryCode;
        const char* language;
        uint16_t languageCode;
        const char* timezone;
    };
    // Country and language codes pack their two ASCII letters high byte first: 'U' 0x55 and 'S'
    // 0x53 give 0x5553.
    const Case kCases[] = {
        {0x0409, -300, "US", 0x5553, "en", 0x656E, "-5:00"},
        {0x0411, 540, "JP", 0x4A50, "ja", 0x6A61, "+9:00"},
        {0x0004, 480, "TW", 0x5457, "zh", 0x7A68, "+8:00"},
        {0x9999, 330, "JP", 0x4A50, "ja", 0x6A61, "+5:30"}, // not in the table: defaults kept
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lcid);
        // The country is set to XX before each case. For 0x9999 the expected JP shows that
        // InitSystemLocale does not keep what an earlier setter left.
        SetCountryCode("XX");
        FixedLocaleSource source(c.lcid, c.offset);
        InitSystemLocale(source);
        EXPECT_EQ(GetLocale().country, c.country);
        EXPECT_EQ(GetLocale().countryCode, c.countryCode);
        EXPECT_EQ(GetLocale().language, c.language);
        EXPECT_EQ(GetLocale().languageCode, c.languageCode);
        EXPECT_EQ(GetLocale().timezoneText, c.timezone);
    }
}

TEST(Locale, CodesAndNames)
{
    EXPECT_EQ(MakeLocaleCode("JP"), 0x4A50);
    // Text shorter than two characters gives 0.
    EXPECT_EQ(MakeLocaleCode("J"), 0);
    EXPECT_EQ(MakeLocaleCode(""), 0);
    EXPECT_EQ(MakeLocaleCode("\xFF\x01"), 0xFF01); // signed bytes: -1 * 256 + 1
    size_t count = 0;
    // The table's size comes back through the reference argument.
    GetLcidTable(count);
    EXPECT_EQ(count, 156u);

    struct Case {
        const char* name;
        uint16_t lcid;
    };
    // Names of the form language_COUNTRY map to an LCID, with any codeset or @modifier after them
    // ignored. A name without a country, C, POSIX or an unknown pair gives 0.
    const Case kCases[] = {
        {"ja_JP.UTF-8", 0x0411},
        {"en_US", 0x0409},
        {"en_GB.UTF-8@euro", 0x0809},
        {"zh_TW.Big5", 0x0004},
        {"C", 0},
        {"POSIX", 0},
        {"de", 0},
        {"xx_YY", 0},
        {"C.UTF-8", 0},
        {"pt_BR.utf8", 0x0416},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LcidFromLocaleName(c.name), c.lcid) << c.name;
}

} // namespace

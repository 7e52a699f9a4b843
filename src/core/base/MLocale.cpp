/*
 * Holds the one process-wide locale record and fills it through setters that keep each text and
 * its packed 16-bit code, or the time-zone minutes and their text, in step. A fixed table of
 * locale identifiers maps a system identifier or a POSIX locale name to a language and a country.
 * InitSystemLocale asks an MLocaleSource for both values and stores them through the same setters.
 * Nothing here is locked.
 */
#include "src/core/base/MLocale.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Built with MLocaleRecord's defaults on the first call, so it is ready even when a setter runs
// during another file's static initialisation.
MLocaleRecord& Record()
{
    static MLocaleRecord record;
    return record;
}

// FindLcid and LcidFromLocaleName scan these rows front to back, so where rows share an
// identifier, or a language and country pair, the earlier row wins.
constexpr MLcidEntry kTable[] = {
    {0x0436, "af", "ZA"}, {0x041C, "sq", "AL"}, {0x1401, "ar", "DZ"}, {0x3C01, "ar", "BH"}, {0x0C01, "ar", "EG"},
    {0x0801, "ar", "IQ"}, {0x2C01, "ar", "JO"}, {0x3401, "ar", "KW"}, {0x3001, "ar", "LB"}, {0x1001, "ar", "LY"},
    {0x1801, "ar", "MA"}, {0x2001, "ar", "OM"}, {0x4001, "ar", "QA"}, {0x0401, "ar", "SA"}, {0x2801, "ar", "SY"},
    {0x1C01, "ar", "TN"}, {0x3801, "ar", "AE"}, {0x2401, "ar", "YE"}, {0x042B, "hy", "AM"}, {0x042D, "eu", "ES"},
    {0x0423, "be", "BY"}, {0x0445, "bn", "IN"}, {0x0402, "bg", "BG"}, {0x0403, "ca", "ES"}, {0x0C04, "zh", "HK"},
    {0x1404, "zh", "MO"}, {0x0804, "zh", "CN"}, {0x0004, "zh", "TW"}, {0x1004, "zh", "SG"}, {0x0404, "zh", "TW"},
    {0x7C04, "zh", "TW"}, {0x101A, "hr", "BA"}, {0x041A, "hr", "HR"}, {0x0405, "cs", "CZ"}, {0x0406, "da", "DK"},
    {0x0813, "nl", "BE"}, {0x0413, "nl", "NL"}, {0x0C09, "en", "AU"}, {0x2809, "en", "BZ"}, {0x1009, "en", "CA"},
    {0x2409, "en", "CB"}, {0x1809, "en", "IE"}, {0x2009, "en", "JM"}, {0x1409, "en", "NZ"}, {0x3409, "en", "PH"},
    {0x1C09, "en", "ZA"}, {0x2C09, "en", "TT"}, {0x0809, "en", "GB"}, {0x0409, "en", "US"}, {0x3009, "en", "ZW"},
    {0x0425, "et", "EE"}, {0x0438, "fo", "FO"}, {0x040B, "fi", "FI"}, {0x080C, "fr", "BE"}, {0x0C0C, "fr", "CA"},
    {0x040C, "fr", "FR"}, {0x140C, "fr", "LU"}, {0x180C, "fr", "MC"}, {0x100C, "fr", "CH"}, {0x0456, "gl", "ES"},
    {0x0437, "ka", "GE"}, {0x0C07, "de", "AT"}, {0x0407, "de", "DE"}, {0x1407, "de", "LI"}, {0x1007, "de", "LU"},
    {0x0807, "de", "CH"}, {0x0408, "el", "GR"}, {0x0447, "gu", "IN"}, {0x040D, "he", "IL"}, {0x0439, "hi", "IN"},
    {0x040E, "hu", "HU"}, {0x040F, "is", "IS"}, {0x0421, "id", "ID"}, {0x0410, "it", "IT"}, {0x0810, "it", "CH"},
    {0x0411, "ja", "JP"}, {0x044B, "kn", "IN"}, {0x043F, "kk", "KZ"}, {0x0441, "sw", "KE"}, {0x0412, "ko", "KR"},
    {0x0440, "ky", "KG"}, {0x0426, "lv", "LV"}, {0x0427, "lt", "LT"}, {0x042F, "mk", "MK"}, {0x083E, "ms", "BN"},
    {0x043E, "ms", "MY"}, {0x044C, "ml", "IN"}, {0x043A, "mt", "MT"}, {0x0481, "mi", "NZ"}, {0x044E, "mr", "IN"},
    {0x0450, "mn", "MN"}, {0x046C, "ns", "ZA"}, {0x0414, "nb", "NO"}, {0x0814, "nn", "NO"}, {0x0429, "fa", "IR"},
    {0x0415, "pl", "PL"}, {0x0416, "pt", "BR"}, {0x0816, "pt", "PT"}, {0x0446, "pa", "IN"}, {0x046B, "qu", "BO"},
    {0x086B, "qu", "EC"}, {0x0C6B, "qu", "PE"}, {0x0418, "ro", "RO"}, {0x0419, "ru", "RU"}, {0x243B, "sm", "FI"},
    {0x103B, "sm", "NO"}, {0x143B, "sm", "SE"}, {0x0C3B, "se", "FI"}, {0x043B, "se", "NO"}, {0x083B, "se", "SE"},
    {0x203B, "sm", "FI"}, {0x183B, "sm", "NO"}, {0x1C3B, "sm", "SE"}, {0x044F, "sa", "IN"}, {0x1C1A, "sr", "BA"},
    {0x0C1A, "sr", "SP"}, {0x181A, "sr", "BA"}, {0x081A, "sr", "SP"}, {0x041B, "sk", "SK"}, {0x0424, "sl", "SI"},
    {0x2C0A, "es", "AR"}, {0x400A, "es", "BO"}, {0x340A, "es", "CL"}, {0x240A, "es", "CO"}, {0x140A, "es", "CR"},
    {0x1C0A, "es", "DO"}, {0x300A, "es", "EC"}, {0x440A, "es", "SV"}, {0x100A, "es", "GT"}, {0x480A, "es", "HN"},
    {0x080A, "es", "MX"}, {0x4C0A, "es", "NI"}, {0x180A, "es", "PA"}, {0x3C0A, "es", "PY"}, {0x280A, "es", "PE"},
    {0x500A, "es", "PR"}, {0x0C0A, "es", "ES"}, {0x380A, "es", "UY"}, {0x200A, "es", "VE"}, {0x081D, "sv", "FI"},
    {0x041D, "sv", "SE"}, {0x045A, "sy", "SY"}, {0x0449, "ta", "IN"}, {0x0444, "tt", "RU"}, {0x044A, "te", "IN"},
    {0x041E, "th", "TH"}, {0x0432, "tn", "ZA"}, {0x041F, "tr", "TR"}, {0x0422, "uk", "UA"}, {0x0420, "ur", "PK"},
    {0x0843, "uz", "UZ"}, {0x0443, "uz", "UZ"}, {0x042A, "vi", "VN"}, {0x0452, "cy", "GB"}, {0x0434, "xh", "ZA"},
    {0x0435, "zu", "ZA"},
};

// Fails the build when a row is added or removed without updating this count.
static_assert(std::size(kTable) == 156);

} // namespace

const MLocaleRecord& GetLocale() { return Record(); }

uint16_t MakeLocaleCode(const std::string& text)
{
    // Shorter than two characters gives 0, as for an empty country text.
    if (text.size() < 2)
        return 0;
    // Each byte is read as signed: 'J' (74) and 'P' (80) give 74*256+80 = 0x4A50, the record's
    // default. A byte from 0x80 up counts as negative and the mask folds the sum into 16 bits, so
    // bytes 0xC3 0xA9 give -61*256-87 = -15703, stored as 0xC2A9.
    const int first = static_cast<signed char>(text[0]);
    const int second = static_cast<signed char>(text[1]);
    return static_cast<uint16_t>(static_cast<unsigned>(first * 256 + second) & 0xFFFF);
}

void SetCountryCode(const std::string& text)
{
    Record().country = text;
    Record().countryCode = MakeLocaleCode(text);
}

void SetLanguageCode(const std::string& text)
{
    Record().language = text;
    Record().languageCode = MakeLocaleCode(text);
}

std::string FormatTimezoneOffset(int32_t minutes)
{
    // The sign belongs to the whole offset: -210 minutes reads "-3:30", not "-3:-30", and
    // -30 minutes "-0:30", not "+0:-30".
    const int64_t magnitude = std::llabs(int64_t{minutes});
    // Widening to 64 bits before llabs keeps INT32_MIN from overflowing; even its text
    // "-35791394:08" fits in 32 bytes. 540 gives "+9:00" and 330 gives "+5:30".
    char text[32];
    std::snprintf(text, sizeof text, "%c%lld:%02lld", minutes < 0 ? '-' : '+', static_cast<long long>(magnitude / 60),
                  static_cast<long long>(magnitude % 60));
    return text;
}

void SetTimezoneOffset(int32_t minutes)
{
    Record().timezoneOffset = minutes;
    Record().timezoneText = FormatTimezoneOffset(minutes);
}

const MLcidEntry* GetLcidTable(size_t& count)
{
    count = std::size(kTable);
    return kTable;
}

const MLcidEntry* FindLcid(uint16_t lcid)
{
    // No row has identifier 0, so an unknown user locale reported as 0 yields null.
    for (const MLcidEntry& entry : kTable) {
        if (entry.lcid == lcid)
            return &entry;
    }
    return nullptr;
}

uint16_t LcidFromLocaleName(const std::string& name)
{
    // language[_COUNTRY][.codeset][@modifier]
    const size_t underscore = name.find('_');
    // Without an underscore there is no country, as in "C", "POSIX" or "de@euro", so the result is
    // 0.
    if (underscore == std::string::npos)
        return 0;
    const std::string language = name.substr(0, underscore);
    // The country runs to the first '.' or '@' after the underscore, or to the end. "en_US.UTF-8"
    // gives "en" and "US" (from 3, length 5-2-1 = 2), and "sr_RS@latin" gives "RS". Matching is
    // exact, so "en_us" finds nothing.
    const size_t countryEnd = name.find_first_of(".@", underscore + 1);
    const std::string country =
        name.substr(underscore + 1, countryEnd == std::string::npos ? std::string::npos : countryEnd - underscore - 1);
    for (const MLcidEntry& entry : kTable) {
        if (language == entry.language && country == entry.country)
            return entry.lcid;
    }
    return 0;
}

void InitSystemLocale(MLocaleSource& source)
{
    // The defaults are written first, so an identifier the table lacks leaves "JP" and "ja" even
    // after earlier setter calls changed them.
    SetCountryCode("JP");
    SetLanguageCode("ja");
    SetTimezoneOffset(540);
    if (const MLcidEntry* entry = FindLcid(source.GetUserDefaultLcid())) {
        SetCountryCode(entry->country);
        SetLanguageCode(entry->language);
    }
    // The offset always comes from the source, whatever the identifier lookup found.
    SetTimezoneOffset(source.GetStandardTimezoneOffset());
}

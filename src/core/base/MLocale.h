#pragma once
// The process-wide locale record: country, language and time-zone offset, filled once at
// start-up (InitSystemLocale) and read by the System script class.

#include <cstdint>
#include <string>

struct MLocaleRecord {
    std::string country = "JP";
    uint16_t countryCode = 0x4A50;
    std::string language = "ja";
    uint16_t languageCode = 0x6A61;
    int32_t timezoneOffset = 540; // minutes east of UTC
    std::string timezoneText = "+9:00";
};

/// The record (main thread).
const MLocaleRecord& GetLocale();

/// First character times 256 plus the second (both as signed bytes), 0 below two characters.
uint16_t MakeLocaleCode(const std::string& text);
void SetCountryCode(const std::string& text);
void SetLanguageCode(const std::string& text);
/// Stores the minutes and their text: sign, whole hours, two-digit minutes ("+9:00", "-5:00",
/// "+5:30", "-3:30", "-0:30").
void SetTimezoneOffset(int32_t minutes);
/// The text SetTimezoneOffset stores for `minutes`.
std::string FormatTimezoneOffset(int32_t minutes);

/// One row of the locale table: a Windows-style locale identifier and its texts.
struct MLcidEntry {
    uint16_t lcid;
    const char* language;
    const char* country;
};
const MLcidEntry* GetLcidTable(size_t& count);
/// The first row with this identifier, or null.
const MLcidEntry* FindLcid(uint16_t lcid);
/// The identifier of the first row whose language and country match a POSIX locale name such as
/// "en_US.UTF-8" or "ja_JP" (0 when none does: "C", "POSIX", a language without a country).
uint16_t LcidFromLocaleName(const std::string& name);

/// What start-up asks the system.
class MLocaleSource {
public:
    virtual ~MLocaleSource() = default;
    /// The user's default locale identifier (0 when it has none in the table).
    virtual uint16_t GetUserDefaultLcid() = 0;
    /// Minutes east of UTC of the local standard time (daylight saving not applied).
    virtual int32_t GetStandardTimezoneOffset() = 0;
};

/// Defaults ("JP", "ja", 540), then the user's locale from the table when found, then the
/// system's standard time-zone offset in every case.
void InitSystemLocale(MLocaleSource& source);

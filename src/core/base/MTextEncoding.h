#pragma once
// Text conversions. Text inside the engine is UTF-8 in byte strings; the fonts and the text
// layout take UTF-16 ("wide"); narrow file, console and environment calls take the "ANSI" code
// page, which on Linux is UTF-8 as well. No function fails: unconvertible input gives an empty
// string, and Utf8ToWide accepts every byte sequence.

#include <set>
#include <string>
#include <string_view>

/// UTF-16 to UTF-8. Stops at the first zero unit; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::u16string text);
/// The engine's own lenient UTF-8 decoder: never rejects a byte, never reads past the end.
/// Zero bytes stay in the result as zero units.
std::u16string Utf8ToWide(std::string text);
/// UTF-16 to the narrow code page (UTF-8 here). Stops at the first zero unit.
std::string WideToAnsi(std::u16string text);
/// Narrow code page (UTF-8 here) to UTF-16, strict: each invalid sequence becomes U+FFFD.
/// Stops at the first zero byte.
std::u16string AnsiToWide(std::string text);
/// Utf8ToWide followed by WideToAnsi.
std::string Utf8ToAnsi(std::string text);
/// AnsiToWide followed by WideToUtf8.
std::string AnsiToUtf8(std::string text);

/// The length in bytes of the well-formed UTF-8 sequence that starts at `at` (1 for an ASCII byte),
/// or 0 when none does there: a stray continuation byte, a sequence cut short, an overlong form
/// ("C0 AE" for '.'), a surrogate or a value above U+10FFFF. Utf8ToWide decodes all of these
/// anyway, the overlong ones into the very bytes they stand for.
size_t WellFormedUtf8Length(std::string_view text, size_t at);

/// ASCII letters lower-cased; every other byte unchanged (header names, address schemes).
std::string AsciiLower(std::string_view text);
/// Equal when ASCII letters are compared without case.
bool EqualsNoCase(std::string_view a, std::string_view b);
/// `text` begins with `prefix`, ASCII letters compared without case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
/// `text` without the spaces and tabs at its ends (header values, their lists).
std::string_view TrimBlanks(std::string_view text);

/// The characters the typewriter console must not put at the start of a wrapped line.
/// Written and read on the main thread only.
const std::set<char16_t>& GetProhibitionCharacterSet();
/// Replaces the set by the UTF-16 units of `text` (surrogate halves count separately).
void SetProhibitionCharacters(std::string text);

#pragma once
// Outside text (a path, an argument, a name read from a file) shown in a line a person reads:
// escaped as ShownInLog escapes it (DebugLog.h), and shortened, so that an argument of thousands
// of bytes does not fill the line it is named in. The maker's tools name what they were given this
// way.
#include <cstddef>
#include <string>
#include <string_view>

/// The most bytes of an outside text ShownShortInLog shows.
inline constexpr size_t kShownShortMostBytes = 200;

/// ShownInLog of `text`; past `most` bytes, its start and its end with the count of the bytes left
/// out between ("...(3820 bytes left out)..."), each cut where a character starts and outside an
/// escape.
std::string ShownShortInLog(std::string_view text, size_t most = kShownShortMostBytes);

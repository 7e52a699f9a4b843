#pragma once
// The motion system's text splitter, for scoped variable names and the size and origin of
// "blank" sources.

#include <string>
#include <string_view>
#include <vector>

// The text without leading and trailing spaces (0x20 only).
std::string MotionTrimBlanks(std::string_view text);

// The whole text is trimmed first; while the separator occurs in the rest, the part before it is
// added unchanged and the rest after it is trimmed again; a non-empty rest is added last. So
// "a : b" split at ":" gives "a " and "b", "a::b" gives "a", "" and "b", "a:" gives "a" and a
// text of spaces gives nothing.
std::vector<std::string> MotionSplitText(std::string_view text, std::string_view separator);

#pragma once

// Number reading shared by the markup reader and the ruby argument.

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace text_render_detail {

inline int DigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 99;
}

inline bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Reads a number the way a string-to-long conversion with a 32-bit long does: leading
// white space, a sign, "0x" in base 16, digits up to the first other unit; a value out of
// range saturates and a text without digits reads as 0.
inline int32_t ParseLong(std::u16string_view s, int base)
{
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (base == 16 && i + 2 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') &&
        DigitValue(s[i + 2]) < 16) {
        i += 2;
    }
    constexpr int64_t kLimit = int64_t{1} << 31;
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        const int digit = DigitValue(s[i]);
        if (digit >= base)
            break;
        value = std::min<int64_t>(value * base + digit, kLimit);
    }
    if (negative) {
        return static_cast<int32_t>(-value);
    }
    return static_cast<int32_t>(std::min<int64_t>(value, kLimit - 1));
}

} // namespace text_render_detail

#pragma once
// Float to int32 conversion for numbers that come from documents and scripts. A plain cast of a
// float outside the int32 range (or of NaN) is undefined behaviour; this one saturates instead.

#include <cstdint>
#include <limits>

// Truncation toward zero, held at the int32 limits; NaN reads as 0. Values in range convert
// exactly as a cast does.
inline int32_t SaturatingInt(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

#pragma once
// Number guards the character runtime shares: script and document numbers may be NaN, infinite or
// out of the int range, and none of them may reach a division, a power or an int conversion
// unchecked.

#include <cmath>
#include <cstdint>
#include <limits>

namespace kinra {

inline float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// Truncation toward zero that saturates instead of overflowing; NaN reads as 0.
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

} // namespace kinra

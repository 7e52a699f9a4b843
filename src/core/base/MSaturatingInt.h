#pragma once
// Float to integer conversion for numbers that come from scripts, documents, settings and save
// data: the one way the engine reads such a number as an integer. A plain cast of a float past
// the integer's range (or of NaN) is undefined behaviour; this one saturates instead.

#include <cstdint>
#include <limits>
#include <type_traits>

// Truncation toward zero, held at the limits of `Int` (int32 unless said); NaN reads as 0.
// Values in range convert exactly as a cast does.
template <class Int = int32_t, class Float>
constexpr Int SaturatingInt(Float value)
{
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && std::is_floating_point_v<Float>);
    using Limits = std::numeric_limits<Int>;
    // The first whole number past the top, a power of two (exact in every float type).
    constexpr Float past = static_cast<Float>(Limits::max() / 2 + 1) * 2;
    if (!(value == value))
        return 0;
    if (value >= past)
        return Limits::max();
    if (Limits::is_signed ? value <= -past : value <= Float(-1))
        return Limits::min();
    return static_cast<Int>(value);
}

#pragma once
// Angles in degrees brought into [0, 360) by whole turns, the way layer and motion angles have
// always been normalised: by adding or subtracting 360 until the value lies in range.

#include <cmath>

// Ordinary values step by 360 exactly as before. Far-off values are first reduced exactly with
// fmod, so that stepping ends (a float that large would not change by 360 at all). NaN and
// infinities are returned as they are; callers that cannot use them decide what they become.
inline float WrapDegrees(float degrees)
{
    if (!std::isfinite(degrees))
        return degrees;
    if (std::fabs(degrees) >= 360.0f * 64.0f)
        degrees = std::fmod(degrees, 360.0f);
    while (degrees < 0.0f)
        degrees += 360.0f;
    while (degrees >= 360.0f)
        degrees -= 360.0f;
    return degrees;
}

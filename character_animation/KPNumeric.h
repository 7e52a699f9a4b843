#pragma once
// Number guards the character runtime shares: script and document numbers may be NaN, infinite or
// out of the int range, and none of them may reach a division, a power or an int conversion
// unchecked. Int conversions use SaturatingInt, which the motion player shares.

#include <cmath>

#include "src/core/base/MSaturatingInt.h"

namespace kinra {

inline float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

} // namespace kinra

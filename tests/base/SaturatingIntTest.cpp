// The one conversion of a float from outside to an integer: cut toward zero, past the integer's
// range the nearer end of it, NaN 0 (the sanitizer build stops at a cast that is out of range).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "src/core/base/MSaturatingInt.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingInt, CutTowardZeroAndHeldAtTheEndsOfEachType)
{
    struct Case {
        double value;
        int32_t int32;
        uint32_t uint32;
        int64_t int64;
        uint8_t uint8;
    };
    constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min(), kMax32 = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min(), kMax64 = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {0.0, 0, 0, 0, 0},
        {-0.0, 0, 0, 0, 0},
        {1.9, 1, 1, 1, 1},
        {-1.9, -1, 0, -1, 0},
        {-0.9, 0, 0, 0, 0},
        {-1.0, -1, 0, -1, 0}, // the first whole number below an unsigned type
        {255.5, 255, 255, 255, 255},
        {256.0, 256, 256, 256, 255},
        {2147483647.0, kMax32, 2147483647u, 2147483647, 255},
        {2147483647.9, kMax32, 2147483647u, 2147483647, 255},
        {2147483648.0, kMax32, 2147483648u, 2147483648, 255},
        {-2147483648.0, kMin32, 0, -2147483648LL, 0},
        {-2147483648.9, kMin32, 0, -2147483648LL, 0},
        {-2147483649.0, kMin32, 0, -2147483649LL, 0},
        {4294967295.0, kMax32, 4294967295u, 4294967295LL, 255},
        {4294967296.0, kMax32, 4294967295u, 4294967296LL, 255},
        {1.0e12, kMax32, 4294967295u, 1000000000000LL, 255},
        {-1.0e12, kMin32, 0, -1000000000000LL, 0},
        {9223372036854775808.0, kMax32, 4294967295u, kMax64, 255},
        {-9223372036854775808.0, kMin32, 0, kMin64, 0},
        {1.0e300, kMax32, 4294967295u, kMax64, 255},
        {kInf, kMax32, 4294967295u, kMax64, 255},
        {-kInf, kMin32, 0, kMin64, 0},
        {kNaN, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SaturatingInt(c.value), c.int32);
        EXPECT_EQ(SaturatingInt<uint32_t>(c.value), c.uint32);
        EXPECT_EQ(SaturatingInt<int64_t>(c.value), c.int64);
        EXPECT_EQ(SaturatingInt<uint8_t>(c.value), c.uint8);
        // A single float: the same, as far as it holds the value.
        const float single = static_cast<float>(c.value);
        if (static_cast<double>(single) == c.value || std::isnan(c.value)) {
            EXPECT_EQ(SaturatingInt(single), c.int32);
        }
    }
    // The edges evaluated as constants, where a cast out of range is a compile error in every
    // build (not only where the sanitizer stops at it): the first whole number below an unsigned
    // type, and the ends of int32 at and past -2^31.
    static_assert(SaturatingInt<uint32_t>(-1.0) == 0u && SaturatingInt<uint8_t>(-1.0f) == 0);
    static_assert(SaturatingInt<uint64_t>(-1.0) == 0u && SaturatingInt<uint16_t>(-1.5) == 0);
    static_assert(SaturatingInt<uint32_t>(-0.9) == 0u && SaturatingInt<uint8_t>(-0.5f) == 0);
    static_assert(SaturatingInt(-2147483648.0) == INT32_MIN && SaturatingInt(-2147483648.9) == INT32_MIN);
    static_assert(SaturatingInt(-2147483649.0) == INT32_MIN && SaturatingInt(-2147483650.0) == INT32_MIN);
    static_assert(SaturatingInt(2147483647.9) == INT32_MAX && SaturatingInt(2147483648.0) == INT32_MAX);
    // The largest single below 2^31 converts exactly; the next one is past the top.
    EXPECT_EQ(SaturatingInt(2147483520.0f), 2147483520);
    EXPECT_EQ(SaturatingInt(std::nextafter(2147483520.0f, 3.0e9f)), std::numeric_limits<int32_t>::max());
}

} // namespace

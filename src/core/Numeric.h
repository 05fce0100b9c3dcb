#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vextrel {

/// Truncation toward zero, defined for every input: NaN and values outside the 32-bit range
/// give INT32_MIN (what x86-64's cvttss2si gives), never undefined behaviour.
constexpr std::int32_t truncToInt32(double v) {
    // 2^31 is exact in double; every double in (-2^31 - 1, 2^31) truncates into range.
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(v);
}

constexpr std::int32_t truncToInt32(float v) { return truncToInt32(static_cast<double>(v)); }

/// The 32-bit float nearest to `v` (ties to even), defined for every input: beyond the float
/// range that is an infinity of the same sign, and NaN stays NaN.
constexpr float toNearestFloat(double v) {
    // FLT_MAX plus half its last step: from here on rounding to nearest gives infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (v >= kOverflow) {
        return std::numeric_limits<float>::infinity();
    }
    if (v <= -kOverflow) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(v);
}

/// Signed 32-bit arithmetic that wraps in two's complement, as the hashes need.
constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

} // namespace vextrel

// The render time's conversion to the snapshot's float, for every double.

#include "core/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the conversion at the edges of the float range, where a value may round down to the
// largest float, overflow to infinity or vanish to zero.
TEST(RenderToNearestFloat, RoundsToNearestAndOverflowsToInfinity) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        double value;
        float expected;
    };
    // The largest float is 0x1.fffffep127 and the next step would be 2^128. Their midpoint,
    // 0x1.ffffffp127, goes to infinity; the double just below it still rounds down.
    const Case cases[] = {
        {"frame time", 12.0, 12.0f},
        {"rounds to nearest", 0.1, 0.1f},
        {"largest float", static_cast<double>(kMax), kMax},
        {"just below the halfway point past it", 0x1.fffffefffffffp127, kMax},
        {"halfway past the largest float, ties to even", 0x1.ffffffp127, kInf},
        {"far beyond", 1e300, kInf},
        {"far beyond, negative", -1e300, -kInf},
        {"infinity", std::numeric_limits<double>::infinity(), kInf},
        {"below the smallest subnormal", 1e-300, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vextrel::toNearestFloat(c.value), c.expected) << c.name;
    }
    // Kept out of the table because a NaN never compares equal, even to itself.
    EXPECT_TRUE(std::isnan(vextrel::toNearestFloat(std::numeric_limits<double>::quiet_NaN())));
}

} // namespace

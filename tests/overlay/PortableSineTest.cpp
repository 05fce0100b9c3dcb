#include "overlay/PortableSine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vextrel {
namespace {

// The sine must not depend on the platform's C library, so it is checked against an
// independent, wider reference: x87's 64-bit-mantissa sinl rounded to float.
float referenceSinf(float x) { return static_cast<float>(sinl(static_cast<long double>(x))); }

TEST(PortableSine, MatchesTheRoundedWideSineOverPulsePhases) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> phases(-2.0e5f, 2.0e5f);
    std::uniform_real_distribution<float> small(-8.0f, 8.0f);
    for (int i = 0; i < 300000; ++i) {
        for (const float x : {phases(rng), small(rng)}) {
            ASSERT_EQ(portableSinf(x), referenceSinf(x)) << "x = " << x;
        }
    }
}

TEST(PortableSine, EdgeValues) {
    EXPECT_EQ(portableSinf(0.0f), 0.0f);
    EXPECT_EQ(portableSinf(-1.5707964f), -1.0f);
    for (const float x : {1.6e6f, -3.0e7f, 1.0e30f, -3.4e38f}) {
        const float s = portableSinf(x);
        EXPECT_TRUE(s >= -1.0f && s <= 1.0f) << "x = " << x;
    }
    EXPECT_TRUE(std::isnan(portableSinf(INFINITY)));
    EXPECT_TRUE(std::isnan(portableSinf(-INFINITY)));
    EXPECT_TRUE(std::isnan(portableSinf(NAN)));
}

} // namespace
} // namespace vextrel

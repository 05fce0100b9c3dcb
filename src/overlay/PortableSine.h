#pragma once

#include <cmath>
#include <limits>

namespace vextrel {

/// sin(x) rounded to float, computed with IEEE double operations only, so that every build and
/// platform gives the same bits (C libraries' sinf differ in the last bit: glibc's and
/// MinGW's disagree on about one float in 500). For |x| below about 1.6e6 the result is the
/// correctly rounded sine but for inputs within 1e-16 of a rounding boundary; beyond that the
/// argument is first reduced by fmod, which is exact, so the result stays deterministic.
/// NaN and infinities give NaN.
inline float portableSinf(float x) {
    if (!std::isfinite(x)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    constexpr double kTwoPi = 6.28318530717958647692;
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    // pi/2 in three parts of 33 bits each, so that k times a part is exact for |k| < 2^20.
    constexpr double kPio2Part1 = 1.57079632673412561417e+00;
    constexpr double kPio2Part2 = 6.07710050630396597660e-11;
    constexpr double kPio2Part3 = 2.02226624871116645580e-21;
    constexpr double kReducible = 1.6e6;

    double d = x;
    if (std::fabs(d) >= kReducible) {
        d = std::fmod(d, kTwoPi);
    }
    const double k = std::floor(d * kTwoOverPi + 0.5);
    const double r = ((d - k * kPio2Part1) - k * kPio2Part2) - k * kPio2Part3;
    const double r2 = r * r;
    // Taylor series to the r^17 and r^18 terms: on |r| <= pi/4 the next term is below 1e-19.
    const double sinR =
        r + r * r2 *
                (-1.0 / 6.0 +
                 r2 * (1.0 / 120.0 +
                       r2 * (-1.0 / 5040.0 +
                             r2 * (1.0 / 362880.0 +
                                   r2 * (-1.0 / 39916800.0 +
                                         r2 * (1.0 / 6227020800.0 +
                                               r2 * (-1.0 / 1307674368000.0 +
                                                     r2 * (1.0 / 355687428096000.0))))))));
    const double cosR =
        1.0 + r2 * (-1.0 / 2.0 +
                    r2 * (1.0 / 24.0 +
                          r2 * (-1.0 / 720.0 +
                                r2 * (1.0 / 40320.0 +
                                      r2 * (-1.0 / 3628800.0 +
                                            r2 * (1.0 / 479001600.0 +
                                                  r2 * (-1.0 / 87178291200.0 +
                                                        r2 * (1.0 / 20922789888000.0 +
                                                              r2 * (-1.0 /
                                                                    6402373705728000.0)))))))));
    // k is a whole number below 2^21 in magnitude here, so the quadrant is exact.
    switch (static_cast<long long>(k) & 3) {
    case 0: return static_cast<float>(sinR);
    case 1: return static_cast<float>(cosR);
    case 2: return static_cast<float>(-sinR);
    default: return static_cast<float>(-cosR);
    }
}

} // namespace vextrel

#pragma once

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vextrel {

/// Rounds half away from zero in single precision; -0.0 counts as non-negative.
inline std::int32_t roundHalfAway(float v) {
    return truncToInt32(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

/// Calls segment(ax, ay, bx, by) for each segment of the quadratic curve from (x0, y0) to
/// (x1, y1) whose control point lies on the perpendicular through the midpoint, a quarter of
/// the chord times `curvature` away, on the side `bendSign` picks (+1: to the left of the
/// direction of travel). The curve is cut into 2 + trunc(chord / 3) pieces, at most 200; a
/// piece whose rounded ends coincide is skipped, and the next starts where it would have
/// ended, so the segments form one chain. A curvature <= 0 or a chord under 0.001 pixels gives
/// one segment for the whole chord. Every step is single precision, in the order written.
template <typename Segment>
void forEachCurveSegment(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                         float curvature, std::int32_t bendSign, Segment&& segment) {
    const float dx = static_cast<float>(x1 - x0);
    const float dy = static_cast<float>(y1 - y0);
    const float len = std::sqrt(dx * dx + dy * dy);
    if (curvature <= 0.0f || len < 0.001f) {
        segment(x0, y0, x1, y1);
        return;
    }
    const float offset = len * curvature * 0.25f * static_cast<float>(bendSign);
    const float kx = static_cast<float>(x0 + x1) * 0.5f - (dy / len) * offset;
    const float ky = static_cast<float>(y0 + y1) * 0.5f + (dx / len) * offset;
    const std::int32_t n = std::clamp(wrapAdd(2, truncToInt32(len / 3.0f)), 2, 200);
    const float startX = static_cast<float>(x0);
    const float startY = static_cast<float>(y0);
    const float endX = static_cast<float>(x1);
    const float endY = static_cast<float>(y1);
    float px = startX;
    float py = startY;
    for (std::int32_t i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float u = 1.0f - t;
        const float qx = u * u * startX + 2.0f * u * t * kx + t * t * endX;
        const float qy = u * u * startY + 2.0f * u * t * ky + t * t * endY;
        const std::int32_t ax = roundHalfAway(px);
        const std::int32_t ay = roundHalfAway(py);
        const std::int32_t bx = roundHalfAway(qx);
        const std::int32_t by = roundHalfAway(qy);
        if (ax != bx || ay != by) {
            segment(ax, ay, bx, by);
        }
        px = qx;
        py = qy;
    }
}

} // namespace vextrel

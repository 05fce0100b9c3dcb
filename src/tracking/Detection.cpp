#include "tracking/Detection.h"

#include "render/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vextrel {

namespace {

// Largest channel difference (after scaling by 255) whose square sum fits 32 bits:
// 3 * 26754^2 = 2147329548.
constexpr std::int32_t kMaxChannelDifference = 26754;
constexpr std::int32_t kNoMatch = -1;
constexpr std::int64_t kMaxReserved = std::int64_t{1} << 24;

/// The truncated, scaled difference of one channel, or kNoMatch when it is beyond the limit
/// (NaN and infinities truncate to INT32_MIN and so land there too).
inline std::int32_t channelDifference(float pixel, float target) {
    const std::int32_t q = truncToInt32((pixel - target) * 255.0f);
    if (q < -kMaxChannelDifference || q > kMaxChannelDifference) {
        return kNoMatch;
    }
    return q < 0 ? -q : q;
}

} // namespace

std::int32_t sampleStep(std::int32_t maxObjects) {
    return maxObjects <= 30 ? 4 : 2;
}

float clusterRadius(std::int32_t maxObjects) {
    return maxObjects <= 30 ? 40.0f : 20.0f;
}

std::vector<SamplePoint> collectColorHits(const FrameView& frame, const RenderSettings& settings) {
    std::vector<SamplePoint> hits;
    const std::int64_t step = sampleStep(settings.maxObjects);
    const std::int32_t marginX = frame.width / 20;
    const std::int32_t marginY = frame.height / 20;
    // 64-bit bounds: the loops step past the last sample and must not overflow.
    const std::int64_t endX = static_cast<std::int64_t>(frame.width) - marginX;
    const std::int64_t endY = static_cast<std::int64_t>(frame.height) - marginY;
    const ColorTriple target = settings.targetColor;
    const float tolerance = settings.colorTolerance;

    if (frame.width <= 0 || frame.height <= 0) {
        return hits;
    }
    // Room for every sample up front: the pages are only touched when hits are written, and
    // a frame that matches everywhere is not copied while the list grows.
    const std::int64_t samples =
        ((endX - marginX + step - 1) / step) * ((endY - marginY + step - 1) / step);
    hits.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(samples, 0, kMaxReserved)));
    for (std::int64_t y = marginY; y < endY; y += step) {
        const float* row = frame.pixels + frame.offset(0, static_cast<std::int32_t>(y));
        for (std::int64_t x = marginX; x < endX; x += step) {
            const float* pixel = row + x * 4;
            const std::int32_t r = channelDifference(pixel[0], target.r);
            const std::int32_t g = channelDifference(pixel[1], target.g);
            const std::int32_t b = channelDifference(pixel[2], target.b);
            if (r == kNoMatch || g == kNoMatch || b == kNoMatch) {
                continue;
            }
            const std::int32_t sum = r * r + g * g + b * b;
            if (std::sqrt(static_cast<float>(sum)) < tolerance) {
                hits.push_back({static_cast<float>(x), static_cast<float>(y)});
            }
        }
    }
    return hits;
}

std::uint32_t objectIdAt(float x, float y) {
    const std::int32_t qx = truncToInt32(x / 20.0f);
    const std::int32_t qy = truncToInt32(y / 20.0f);
    const std::int32_t sum = wrapAdd(wrapMul(31, qx), wrapMul(17, qy));
    return static_cast<std::uint32_t>(sum) & 0xFFFFu;
}

} // namespace vextrel

#include "tracking/Detection.h"

#include "core/Numeric.h"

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

SamplingGrid samplingGrid(std::int32_t width, std::int32_t height, std::int32_t maxObjects) {
    SamplingGrid grid;
    grid.step = sampleStep(maxObjects);
    if (width <= 0 || height <= 0) {
        return grid;
    }
    grid.firstX = width / 20;
    grid.firstY = height / 20;
    // 64-bit bounds: the last sample plus a step must not overflow.
    const std::int64_t endX = static_cast<std::int64_t>(width) - grid.firstX;
    const std::int64_t endY = static_cast<std::int64_t>(height) - grid.firstY;
    grid.columns = std::max<std::int64_t>(0, (endX - grid.firstX + grid.step - 1) / grid.step);
    grid.rows = std::max<std::int64_t>(0, (endY - grid.firstY + grid.step - 1) / grid.step);
    return grid;
}

namespace {

/// The hits of `grid`, in scan order; `rgbAt(column, row)` gives the first of the R, G, B
/// floats of a sample of the grid. One routine for the frame and for gathered samples.
template <class RgbAt>
std::vector<SamplePoint> hitsOnGrid(const SamplingGrid& grid, const RenderSettings& settings,
                                    RgbAt rgbAt) {
    std::vector<SamplePoint> hits;
    const ColorTriple target = settings.targetColor;
    const float tolerance = settings.colorTolerance;
    // Room for every sample up front: the pages are only touched when hits are written, and
    // a frame that matches everywhere is not copied while the list grows.
    hits.reserve(
        static_cast<std::size_t>(std::clamp<std::int64_t>(grid.samples(), 0, kMaxReserved)));
    for (std::int64_t row = 0; row < grid.rows; ++row) {
        const std::int64_t y = grid.firstY + row * grid.step;
        for (std::int64_t column = 0; column < grid.columns; ++column) {
            const float* pixel = rgbAt(column, row);
            const std::int32_t r = channelDifference(pixel[0], target.r);
            const std::int32_t g = channelDifference(pixel[1], target.g);
            const std::int32_t b = channelDifference(pixel[2], target.b);
            if (r == kNoMatch || g == kNoMatch || b == kNoMatch) {
                continue;
            }
            const std::int32_t sum = r * r + g * g + b * b;
            if (std::sqrt(static_cast<float>(sum)) < tolerance) {
                const std::int64_t x = grid.firstX + column * grid.step;
                hits.push_back({static_cast<float>(x), static_cast<float>(y)});
            }
        }
    }
    return hits;
}

} // namespace

std::vector<SamplePoint> collectColorHits(const FrameView& frame, const RenderSettings& settings) {
    const SamplingGrid grid = samplingGrid(frame.width, frame.height, settings.maxObjects);
    return hitsOnGrid(grid, settings, [&](std::int64_t column, std::int64_t row) {
        const std::int64_t x = grid.firstX + column * grid.step;
        const std::int64_t y = grid.firstY + row * grid.step;
        return frame.pixels + (y * frame.width + x) * 4;
    });
}

std::vector<SamplePoint> collectColorHits(const SamplingGrid& grid, const float* samples,
                                          const RenderSettings& settings) {
    return hitsOnGrid(grid, settings, [&](std::int64_t column, std::int64_t row) {
        return samples + (row * grid.columns + column) * 3;
    });
}

std::uint32_t objectIdAt(float x, float y) {
    const std::int32_t qx = truncToInt32(x / 20.0f);
    const std::int32_t qy = truncToInt32(y / 20.0f);
    const std::int32_t sum = wrapAdd(wrapMul(31, qx), wrapMul(17, qy));
    return static_cast<std::uint32_t>(sum) & 0xFFFFu;
}

} // namespace vextrel

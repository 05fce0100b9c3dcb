#pragma once

#include "ofxapi/OfxApi.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ofxhost {

/// Bytes of a `width` x `height` frame of float RGBA, 16 per pixel, counted in 64 bits; none
/// when a side is negative or the count does not fit. Counts of frame bytes that may overflow
/// are made here.
std::optional<std::uint64_t> frameBytes(int width, int height) noexcept;

/// A frame in host memory: RGBA 32-bit float pixels covering `bounds` (pixel coordinates,
/// x1/y1 inclusive, x2/y2 exclusive), tightly packed row after row. As in every OpenFX image,
/// the first row in memory is the bottom row of the picture (y = bounds.y1).
struct ImageBuffer {
    static constexpr int kChannels = 4;

    OfxRectI bounds{0, 0, 0, 0};
    std::vector<float> pixels;

    ImageBuffer() = default;
    /// A frame of `bounds` with every sample set to `fill`; empty when x2 <= x1 or y2 <= y1.
    explicit ImageBuffer(OfxRectI frameBounds, float fill = 0.0f);

    int width() const noexcept { return bounds.x2 - bounds.x1; }
    int height() const noexcept { return bounds.y2 - bounds.y1; }
    /// Bytes from one row to the next (0 for a negative width); a row of any int width fits.
    std::size_t rowBytes() const noexcept;
    std::size_t byteSize() const noexcept { return pixels.size() * sizeof(float); }
    /// First sample of the pixel at (x, y) in pixel coordinates; (x, y) must be inside bounds.
    float* at(int x, int y) noexcept;
    const float* at(int x, int y) const noexcept;
    /// True when `pixels` holds exactly width x height RGBA pixels.
    bool consistent() const noexcept;
};

} // namespace ofxhost

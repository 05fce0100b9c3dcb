#pragma once

#include <cstddef>
#include <cstdint>

namespace vextrel {

/// The host-memory frame the overlay pass works on: `width` x `height` RGBA pixels of four
/// floats each, rows stored one after another with no gap. Row 0 is the first row in memory
/// and, as in every OpenFX image, the bottom row of the picture. The view does not own the
/// pixels.
struct FrameView {
    float* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;

    /// Index of the first float of pixel (x, y); callers check the bounds. 64-bit so that no
    /// frame size overflows it.
    std::int64_t offset(std::int32_t x, std::int32_t y) const {
        return (static_cast<std::int64_t>(y) * width + x) * 4;
    }
    bool contains(std::int32_t x, std::int32_t y) const {
        return x >= 0 && x < width && y >= 0 && y < height;
    }
};

} // namespace vextrel

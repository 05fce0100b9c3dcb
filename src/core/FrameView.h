#pragma once

#include <cstddef>
#include <cstdint>

namespace vextrel {

/// Where the pixels of a frame view live when they are not one array of the whole frame: the
/// drawing's writer asks it for each horizontal span that it changes.
class PixelLayout {
public:
    /// The first float of pixel (`first`, `row`), followed by the pixels up to `last` at 4
    /// floats each; or null when the span is only to be noted, not written. The span lies
    /// inside the frame.
    virtual float* span(std::int32_t row, std::int32_t first, std::int32_t last) = 0;

protected:
    ~PixelLayout() = default;
};

/// The host-memory frame the overlay pass works on: `width` x `height` RGBA pixels of four
/// floats each, rows stored one after another with no gap. Row 0 is the first row in memory
/// and, as in every OpenFX image, the bottom row of the picture. The view does not own the
/// pixels. With a `layout`, `pixels` is not used by the drawing: the layout places each span
/// that the drawing writes (detection always reads `pixels`).
struct FrameView {
    float* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelLayout* layout = nullptr;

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

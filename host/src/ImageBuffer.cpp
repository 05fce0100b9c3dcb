#include "ofxhost/ImageBuffer.h"

#include <limits>

namespace ofxhost {

std::optional<std::uint64_t> frameBytes(int width, int height) noexcept {
    constexpr std::uint64_t kPixelBytes = ImageBuffer::kChannels * sizeof(float);
    if (width < 0 || height < 0) {
        return std::nullopt;
    }
    // Two 31-bit sides give at most 2^62 pixels: only the scaling to bytes can overflow.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > std::numeric_limits<std::uint64_t>::max() / kPixelBytes) {
        return std::nullopt;
    }
    return pixels * kPixelBytes;
}

ImageBuffer::ImageBuffer(OfxRectI frameBounds, float fill) : bounds(frameBounds) {
    if (width() > 0 && height() > 0) {
        pixels.assign(static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()) *
                          kChannels,
                      fill);
    }
}

std::size_t ImageBuffer::rowBytes() const noexcept {
    return static_cast<std::size_t>(frameBytes(width(), 1).value_or(0));
}

// Coordinates are not checked. With x1 = 10, y1 = 5 and width 4, at(11, 6) gives the offset (1 * 4
// + 1) * kChannels.
float* ImageBuffer::at(int x, int y) noexcept {
    const auto index =
        (static_cast<std::size_t>(y - bounds.y1) * static_cast<std::size_t>(width()) +
         static_cast<std::size_t>(x - bounds.x1)) *
        kChannels;
    return pixels.data() + index;
}

const float* ImageBuffer::at(int x, int y) const noexcept {
    return const_cast<ImageBuffer*>(this)->at(x, y);
}

bool ImageBuffer::consistent() const noexcept {
    if (width() <= 0 || height() <= 0) {
        // A zero side requires an empty pixel list; a negative side is inconsistent.
        return pixels.empty() && width() >= 0 && height() >= 0;
    }
    return pixels.size() ==
           static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()) * kChannels;
}

} // namespace ofxhost

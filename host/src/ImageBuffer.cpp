/*
 * Keeps float pixels in tightly packed rows, addressed by coordinates relative to the bounds'
 * first corner.
 */
#include "ofxhost/ImageBuffer.h"

namespace ofxhost {

ImageBuffer::ImageBuffer(OfxRectI frameBounds, float fill) : bounds(frameBounds) {
    if (width() > 0 && height() > 0) {
        pixels.assign(static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()) *
                          kChannels,
                      fill);
    }
}

int ImageBuffer::rowBytes() const noexcept {
    return width() * kChannels * static_cast<int>(sizeof(float));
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

/*
 * Paints test frames in memory and gives the tests strict comparison and exact printing of object
 * lists. A frame starts in one colour, and both discs and noise reach its pixels through setPixel.
 * blobScene draws noise and discs from one seeded generator, so an added or removed draw changes
 * everything painted after it.
 */
#include "Scenes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iomanip>
#include <ostream>

namespace vextrel::test {

// A negative side counts as zero for the pixel store, while the stored width and height keep the
// value given.
OwnedFrame::OwnedFrame(std::int32_t width, std::int32_t height, ColorTriple fill)
    : pixels_(static_cast<std::size_t>(std::max(width, 0)) *
              static_cast<std::size_t>(std::max(height, 0)) * 4),
      width_(width), height_(height) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = fill.r;
        pixels_[i + 1] = fill.g;
        pixels_[i + 2] = fill.b;
        pixels_[i + 3] = 1.0f;
    }
}

// There is no bounds check, so the position must lie inside the frame. Alpha is left as it was.
void OwnedFrame::setPixel(std::int32_t x, std::int32_t y, ColorTriple c) {
    const auto at = static_cast<std::size_t>(view().offset(x, y));
    pixels_[at] = c.r;
    pixels_[at + 1] = c.g;
    pixels_[at + 2] = c.b;
}

void OwnedFrame::fillDisc(float cx, float cy, float radius, ColorTriple c) {
    const auto low = [](float v) { return static_cast<std::int32_t>(std::floor(v)); };
    // The box is clipped to the frame, so a disc may hang over an edge or miss the frame and paint
    // nothing.
    for (std::int32_t y = std::max(low(cy - radius), 0);
         y <= std::min(low(cy + radius), height_ - 1); ++y) {
        for (std::int32_t x = std::max(low(cx - radius), 0);
             x <= std::min(low(cx + radius), width_ - 1); ++x) {
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            // The rim belongs to the disc: with radius 5 the offset (3, 4) is painted, as 25 <=
            // 25.
            if (dx * dx + dy * dy <= radius * radius)
                setPixel(x, y, c);
        }
    }
}

OwnedFrame blobScene(std::int32_t width, std::int32_t height, int blobCount, ColorTriple target,
                     std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(0.0f, 0.05f);
    OwnedFrame frame(width, height, {0.1f, 0.15f, 0.2f});
    for (std::int32_t y = 0; y < height; y += 7) {
        for (std::int32_t x = 0; x < width; x += 5) {
            frame.setPixel(x, y, {0.1f + noise(rng), 0.15f + noise(rng), 0.2f + noise(rng)});
        }
    }
    std::uniform_real_distribution<float> px(0.0f, static_cast<float>(width));
    std::uniform_real_distribution<float> py(0.0f, static_cast<float>(height));
    std::uniform_real_distribution<float> radius(15.0f, 60.0f);
    for (int i = 0; i < blobCount; ++i) {
        frame.fillDisc(px(rng), py(rng), radius(rng), target);
    }
    return frame;
}

bool sameBits(const std::vector<TrackedObject>& a, const std::vector<TrackedObject>& b) {
    const auto bits = [](const TrackedObject& o) {
        return std::array<std::uint32_t, 5>{std::bit_cast<std::uint32_t>(o.x),
                                            std::bit_cast<std::uint32_t>(o.y),
                                            std::bit_cast<std::uint32_t>(o.boxWidth),
                                            std::bit_cast<std::uint32_t>(o.boxHeight), o.id};
    };
    // Passing both ends makes lists of different length unequal instead of reading past the
    // shorter one.
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](const TrackedObject& p, const TrackedObject& q) { return bits(p) == bits(q); });
}

} // namespace vextrel::test

namespace vextrel {

// Nine significant digits tell any two different floats apart, so a mismatch in the last bit shows
// in the message.
void PrintTo(const TrackedObject& o, std::ostream* os) {
    *os << std::setprecision(9) << "(" << o.x << ", " << o.y << " box " << o.boxWidth << "x"
        << o.boxHeight << " id " << o.id << ")";
}

void PrintTo(const SamplePoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

} // namespace vextrel

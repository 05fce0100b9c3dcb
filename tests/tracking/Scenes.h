#pragma once

// Frames and object lists built in code for the tracking tests and benchmarks.

#include "core/FrameView.h"
#include "core/RenderSettings.h"
#include "core/TrackedObject.h"
#include "tracking/Detection.h"

#include <cstdint>
#include <iosfwd>
#include <random>
#include <vector>

namespace vextrel::test {

/// An RGBA float frame that owns its pixels; alpha is 1 everywhere.
class OwnedFrame {
public:
    OwnedFrame(std::int32_t width, std::int32_t height, ColorTriple fill);

    FrameView view() { return {pixels_.data(), width_, height_}; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    void setPixel(std::int32_t x, std::int32_t y, ColorTriple c);
    /// Paints every pixel whose position lies within `radius` of (cx, cy).
    void fillDisc(float cx, float cy, float radius, ColorTriple c);

private:
    std::vector<float> pixels_;
    std::int32_t width_;
    std::int32_t height_;
};

/// A dark, slightly noisy background with `blobCount` discs of radius 15 to 60 in `target`.
OwnedFrame blobScene(std::int32_t width, std::int32_t height, int blobCount, ColorTriple target,
                     std::uint32_t seed);

/// Whether two lists hold the same objects bit for bit (NaN and the sign of zero included).
bool sameBits(const std::vector<TrackedObject>& a, const std::vector<TrackedObject>& b);

} // namespace vextrel::test

namespace vextrel {
// Readable failure messages in GoogleTest.
void PrintTo(const TrackedObject& o, std::ostream* os);
void PrintTo(const SamplePoint& p, std::ostream* os);
} // namespace vextrel

/*
 * Supplies the frame that the overlay tests draw into and the checks they make on it afterwards.
 * One vector holds a guard band, the RGBA float pixels and a second guard band, and the view
 * handed to drawing code points at the pixels between them. A test usually makes a noise frame,
 * copies it, draws on the copy and compares the two. Comparisons between frames work on bits, so
 * NaN values and signed zeros are told apart exactly.
 */
#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vextrel::test {

/// A frame built in code, with guard bands before and after its pixels that no drawing may
/// touch.
class TestFrame {
public:
    static constexpr std::size_t kGuardFloats = 256;
    static constexpr std::uint32_t kGuardBits = 0x7FC0DEADu;

    /// Every channel (A included) set to `fill`.
    TestFrame(std::int32_t width, std::int32_t height, float fill = 0.0f)
        : storage_(kGuardFloats * 2 + static_cast<std::size_t>(width) * height * 4, fill) {
        // Fills both bands from the outer ends inwards, replacing the `fill` value the vector was
        // built with.
        for (std::size_t i = 0; i < kGuardFloats; ++i) {
            std::memcpy(&storage_[i], &kGuardBits, 4);
            std::memcpy(&storage_[storage_.size() - 1 - i], &kGuardBits, 4);
        }
        view_ = {storage_.data() + kGuardFloats, width, height};
    }

    /// Random channel values in [0, 1), A included.
    static TestFrame noise(std::int32_t width, std::int32_t height, std::uint32_t seed) {
        TestFrame frame(width, height);
        std::mt19937 random(seed);
        // The same seed repeats the same frame within one build. The standard does not fix the
        // distribution's exact output, so expected values should be read from the frame and not
        // written as constants.
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (std::size_t i = 0; i < frame.floatCount(); ++i) {
            frame.view_.pixels[i] = unit(random);
        }
        return frame;
    }

    // The view has to be pointed at this object's own storage; a memberwise copy would leave it
    // drawing into `other`.
    TestFrame(const TestFrame& other) : storage_(other.storage_) {
        view_ = {storage_.data() + kGuardFloats, other.view_.width, other.view_.height};
    }
    // Memberwise assignment would have the same trouble with the view's pointer.
    TestFrame& operator=(const TestFrame&) = delete;

    FrameView& view() { return view_; }
    std::int32_t width() const { return view_.width; }
    std::int32_t height() const { return view_.height; }
    std::size_t floatCount() const {
        return static_cast<std::size_t>(view_.width) * view_.height * 4;
    }

    // x and y must lie inside the frame.
    const float* pixel(std::int32_t x, std::int32_t y) const {
        return view_.pixels + view_.offset(x, y);
    }
    ColorTriple rgb(std::int32_t x, std::int32_t y) const {
        const float* p = pixel(x, y);
        return {p[0], p[1], p[2]};
    }

    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuardFloats; ++i) {
            std::uint32_t head = 0;
            std::uint32_t tail = 0;
            std::memcpy(&head, &storage_[i], 4);
            std::memcpy(&tail, &storage_[storage_.size() - 1 - i], 4);
            if (head != kGuardBits || tail != kGuardBits) {
                return false;
            }
        }
        return true;
    }

    /// Bit-for-bit comparison of the pixels and the guards; empty when equal, otherwise where
    /// the first difference lies.
    std::string differenceFrom(const TestFrame& other) const {
        // Sizes are compared first so that memcmp cannot read past the shorter vector.
        if (storage_.size() == other.storage_.size() &&
            std::memcmp(storage_.data(), other.storage_.data(), storage_.size() * 4) == 0) {
            return {};
        }
        // This comes before the pixel search because that loop does not look at the guards.
        if (!guardsIntact() || !other.guardsIntact()) {
            return "a guard band was written";
        }
        for (std::size_t i = 0; i < floatCount(); ++i) {
            if (std::memcmp(&view_.pixels[i], &other.view_.pixels[i], 4) != 0) {
                // With width 8, float 70 is channel 2 of pixel 17, which is column 1 of row 2.
                const std::size_t pixelIndex = i / 4;
                std::ostringstream out;
                out << "first difference at column " << pixelIndex % view_.width << ", row "
                    << pixelIndex / view_.width << ", channel " << i % 4 << ": " << view_.pixels[i]
                    << " vs " << other.view_.pixels[i];
                return out.str();
            }
        }
        return "frames differ in size";
    }

    /// Whether every A channel holds the same bits as in `before`.
    bool alphaSameAs(const TestFrame& before) const {
        // A is the fourth float of a pixel, hence the start at 3. `before` must have the same
        // size.
        for (std::size_t i = 3; i < floatCount(); i += 4) {
            if (std::memcmp(&view_.pixels[i], &before.view_.pixels[i], 4) != 0) {
                return false;
            }
        }
        return true;
    }

    /// Number of pixels whose R, G, B differ from `before`.
    std::int64_t changedPixels(const TestFrame& before) const {
        std::int64_t changed = 0;
        for (std::size_t i = 0; i < floatCount(); i += 4) {
            // 12 bytes are the three floats R, G and B; A is left out.
            if (std::memcmp(&view_.pixels[i], &before.view_.pixels[i], 12) != 0) {
                ++changed;
            }
        }
        return changed;
    }

private:
    std::vector<float> storage_;
    // Points into storage_, which must therefore never be resized after construction.
    FrameView view_;
};

} // namespace vextrel::test

#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace vextrel {

/// One bit per pixel of a frame, set once the pixel has been written. Rows start on whole
/// 64-bit words.
class CoverageMask {
public:
    CoverageMask(std::int32_t width, std::int32_t height)
        : wordsPerRow_((static_cast<std::size_t>(width) + 63) / 64),
          bits_(wordsPerRow_ * static_cast<std::size_t>(height), 0) {}

    std::uint64_t* row(std::int64_t y) {
        return bits_.data() + wordsPerRow_ * static_cast<std::size_t>(y);
    }

private:
    std::size_t wordsPerRow_;
    std::vector<std::uint64_t> bits_;
};

/// The one place where the overlay changes pixels. Every shape reaches the frame as horizontal
/// spans through a writer, which clips each span to the frame and applies its mode to R, G and
/// B; the A channel is never read or written.
class PixelWriter {
public:
    /// Sets R, G, B to `colour`.
    static PixelWriter store(FrameView& frame, const ColorTriple& colour) {
        return PixelWriter(frame, Mode::Store, colour, 0.0f, nullptr);
    }

    /// v := (1 - a) * v + a * colour with a = alpha / 255, evaluated in that order on every
    /// pixel. (1 - a) and a * colour are the same for every pixel, so they are formed once;
    /// the per-pixel result is the same bits as the formula written out.
    static PixelWriter blend(FrameView& frame, const ColorTriple& colour, std::int32_t alpha) {
        const float a = static_cast<float>(alpha) / 255.0f;
        return PixelWriter(frame, Mode::Blend, {a * colour.r, a * colour.g, a * colour.b}, 1.0f - a,
                           nullptr);
    }

    /// v := 1 - v.
    static PixelWriter invert(FrameView& frame) {
        return PixelWriter(frame, Mode::Invert, {}, 0.0f, nullptr);
    }

    /// Sets R, G, B to `colour` on the pixels not yet marked in `mask`, and marks them.
    /// Drawing store-only strokes last to first this way leaves each pixel with the colour of
    /// the last stroke that covers it, as drawing them first to last does, with one write per
    /// pixel. `mask` must have the frame's size.
    static PixelWriter storeUncovered(FrameView& frame, const ColorTriple& colour,
                                      CoverageMask& mask) {
        return PixelWriter(frame, Mode::StoreUncovered, colour, 0.0f, &mask);
    }

    const FrameView& frame() const { return frame_; }

    /// Writes columns `first` .. `last` (both included) of `row`; whatever lies outside the
    /// frame is skipped. Through the frame's layout when it has one.
    void span(std::int64_t row, std::int64_t first, std::int64_t last) const {
        if (row < 0 || row >= frame_.height) {
            return;
        }
        first = std::max<std::int64_t>(first, 0);
        last = std::min<std::int64_t>(last, frame_.width - 1);
        if (first > last) {
            return;
        }
        float* const begin = frame_.layout != nullptr
                                 ? frame_.layout->span(static_cast<std::int32_t>(row),
                                                       static_cast<std::int32_t>(first),
                                                       static_cast<std::int32_t>(last))
                                 : frame_.pixels + frame_.offset(static_cast<std::int32_t>(first),
                                                                 static_cast<std::int32_t>(row));
        if (begin == nullptr) {
            return;
        }
        float* const end = begin + (last - first + 1) * 4;
        switch (mode_) {
        case Mode::Store:
            storeRun(begin, end);
            break;
        case Mode::StoreUncovered:
            storeUncoveredRuns(begin, mask_->row(row), first, last);
            break;
        case Mode::Blend:
            for (float* p = begin; p != end; p += 4) {
                p[0] = keep_ * p[0] + colour_.r;
                p[1] = keep_ * p[1] + colour_.g;
                p[2] = keep_ * p[2] + colour_.b;
            }
            break;
        case Mode::Invert:
            for (float* p = begin; p != end; p += 4) {
                p[0] = 1.0f - p[0];
                p[1] = 1.0f - p[1];
                p[2] = 1.0f - p[2];
            }
            break;
        }
    }

    /// Writes the rectangle of columns `left` .. `right` and rows `bottom` .. `top`.
    void rect(std::int64_t left, std::int64_t right, std::int64_t bottom, std::int64_t top) const {
        const std::int64_t rowFirst = std::max<std::int64_t>(bottom, 0);
        const std::int64_t rowLast = std::min<std::int64_t>(top, frame_.height - 1);
        for (std::int64_t row = rowFirst; row <= rowLast; ++row) {
            span(row, left, right);
        }
    }

private:
    enum class Mode { Store, Blend, Invert, StoreUncovered };

    PixelWriter(FrameView& frame, Mode mode, const ColorTriple& colour, float keep,
                CoverageMask* mask)
        : frame_(frame), mode_(mode), colour_(colour), keep_(keep), mask_(mask) {}

    void storeRun(float* p, float* end) const {
        for (; p != end; p += 4) {
            p[0] = colour_.r;
            p[1] = colour_.g;
            p[2] = colour_.b;
        }
    }

    /// Stores the unmarked pixels of the clipped span first .. last, whose first pixel is at
    /// `begin`, a mask word at a time.
    void storeUncoveredRuns(float* begin, std::uint64_t* words, std::int64_t first,
                            std::int64_t last) const {
        for (std::int64_t x = first; x <= last;) {
            const std::int64_t base = x & ~std::int64_t{63};
            const std::int64_t wordLast = std::min(last, base + 63);
            const std::uint64_t inSpan =
                (~std::uint64_t{0} << (x - base)) & (~std::uint64_t{0} >> (63 - (wordLast - base)));
            std::uint64_t& word = words[base >> 6];
            std::uint64_t open = inSpan & ~word;
            word |= inSpan;
            while (open != 0) {
                const int start = std::countr_zero(open);
                const int length = std::countr_one(open >> start);
                float* const p = begin + (base + start - first) * 4;
                storeRun(p, p + std::int64_t{length} * 4);
                open = start + length == 64 ? 0 : open & (~std::uint64_t{0} << (start + length));
            }
            x = wordLast + 1;
        }
    }

    FrameView& frame_;
    Mode mode_;
    ColorTriple colour_; ///< the colour to store, or a * colour when blending
    float keep_;         ///< 1 - a when blending
    CoverageMask* mask_; ///< the pixels already written, for StoreUncovered
};

} // namespace vextrel

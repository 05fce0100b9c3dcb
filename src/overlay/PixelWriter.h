#pragma once

#include "render/FrameView.h"
#include "render/RenderSettings.h"

#include <algorithm>
#include <cstdint>

namespace vextrel {

/// The one place where the overlay changes pixels. Every shape reaches the frame as horizontal
/// spans through a writer, which clips each span to the frame and applies its mode to R, G and
/// B; the A channel is never read or written.
class PixelWriter {
public:
    /// Sets R, G, B to `colour`.
    static PixelWriter store(FrameView& frame, const ColorTriple& colour) {
        return PixelWriter(frame, Mode::Store, colour, 0.0f);
    }

    /// v := (1 - a) * v + a * colour with a = alpha / 255, evaluated in that order on every
    /// pixel. (1 - a) and a * colour are the same for every pixel, so they are formed once;
    /// the per-pixel result is the same bits as the formula written out.
    static PixelWriter blend(FrameView& frame, const ColorTriple& colour, std::int32_t alpha) {
        const float a = static_cast<float>(alpha) / 255.0f;
        return PixelWriter(frame, Mode::Blend, {a * colour.r, a * colour.g, a * colour.b},
                           1.0f - a);
    }

    /// v := 1 - v.
    static PixelWriter invert(FrameView& frame) {
        return PixelWriter(frame, Mode::Invert, {}, 0.0f);
    }

    const FrameView& frame() const { return frame_; }

    /// Writes columns `first` .. `last` (both included) of `row`; whatever lies outside the
    /// frame is skipped.
    void span(std::int64_t row, std::int64_t first, std::int64_t last) const {
        if (row < 0 || row >= frame_.height) {
            return;
        }
        first = std::max<std::int64_t>(first, 0);
        last = std::min<std::int64_t>(last, frame_.width - 1);
        if (first > last) {
            return;
        }
        float* p = frame_.pixels +
                   frame_.offset(static_cast<std::int32_t>(first), static_cast<std::int32_t>(row));
        float* const end = p + (last - first + 1) * 4;
        switch (mode_) {
        case Mode::Store:
            for (; p != end; p += 4) {
                p[0] = colour_.r;
                p[1] = colour_.g;
                p[2] = colour_.b;
            }
            break;
        case Mode::Blend:
            for (; p != end; p += 4) {
                p[0] = keep_ * p[0] + colour_.r;
                p[1] = keep_ * p[1] + colour_.g;
                p[2] = keep_ * p[2] + colour_.b;
            }
            break;
        case Mode::Invert:
            for (; p != end; p += 4) {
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
    enum class Mode { Store, Blend, Invert };

    PixelWriter(FrameView& frame, Mode mode, const ColorTriple& colour, float keep)
        : frame_(frame), mode_(mode), colour_(colour), keep_(keep) {}

    FrameView& frame_;
    Mode mode_;
    ColorTriple colour_; ///< the colour to store, or a * colour when blending
    float keep_;         ///< 1 - a when blending
};

} // namespace vextrel

#pragma once

#include "overlay/PixelWriter.h"

#include <cstdint>

namespace vextrel {

// The line primitives on any writer: the public primitives store through a plain writer, the
// connection stage through one that skips pixels already covered. Coordinates must lie within
// kCoordinateReach (checked by the callers).

/// Thick line with a brush of side `side`; nothing for side <= 0.
void strokeThickLine(const PixelWriter& writer, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                     std::int64_t y1, std::int32_t side);

/// Dotted line with a brush of side `side` (>= 1), advancing `dashCounter` as drawDottedLine.
void strokeDottedLine(const PixelWriter& writer, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                      std::int64_t y1, std::int32_t side, std::int32_t& dashCounter);

/// Curved or dotted curved line with a brush of side `side`; nothing for side < 1.
void strokeCurve(const PixelWriter& writer, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                 std::int64_t y1, float curvature, std::int32_t bendSign, std::int32_t side,
                 bool dotted);

} // namespace vextrel

#pragma once

#include "overlay/Primitives.h"

namespace vextrel::literal {

// The raster primitives exactly as their algorithms read: every brush stamped at every point of
// every walk, pixel by pixel, each pixel tested against the frame on its own. Slow on purpose;
// the span-filling primitives must give the same bits. Coordinates here must keep every walk
// short (no far-away endpoints near the 32-bit limits).

void drawThickLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                   std::int64_t y1, const ColorTriple& colour, std::int32_t thickness);
void drawDottedLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, const ColorTriple& colour, std::int32_t& dashCounter,
                    std::int32_t side);
void drawCurvedLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, const ColorTriple& colour, float curvature,
                    std::int32_t bendSign, std::int32_t side);
void drawDottedCurve(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                     std::int64_t y1, const ColorTriple& colour, float curvature,
                     std::int32_t bendSign, std::int32_t side);
void fillCircle(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t radius,
                const ColorTriple& colour, std::int32_t alpha);
void drawCircleOutline(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t radius,
                       const ColorTriple& colour, std::int32_t half);
void fillBox(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t halfWidth,
             std::int32_t halfHeight, const ColorTriple& colour, std::int32_t alpha);
void invertBox(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t halfWidth,
               std::int32_t halfHeight);

/// The set above, for running the overlay stages on it.
const RasterOps& literalRasterOps();

} // namespace vextrel::literal

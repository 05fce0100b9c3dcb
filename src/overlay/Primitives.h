#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"

#include <cstdint>

namespace vextrel {

// Raster primitives of the overlay. Coordinates are integer pixel positions (column, row) of the
// frame view, row 0 at the bottom of the picture. They are 64-bit so that a caller can offset a
// 32-bit position by a 32-bit size (a node's edges, a label's cells) without wrapping; every
// coordinate must lie within +/- kCoordinateReach, and a shape with a coordinate beyond it draws
// nothing. Each primitive writes R, G, B only, skips every pixel outside the frame, allocates
// nothing and keeps no state between calls.

/// Any 32-bit position moved by any 32-bit size stays within this reach.
inline constexpr std::int64_t kCoordinateReach = std::int64_t{1} << 32;

/// Brush side of the dotted and curved lines: trunc(`lineWidth` + 0.5).
std::int32_t lineBrushSide(float lineWidth);

/// Stores `colour` under a square brush of side `thickness` stamped at every point of the
/// Bresenham line from (x0, y0) to (x1, y1), both ends included. For even sides the extra pixel
/// lies on the negative side. Thickness <= 0 draws nothing.
void drawThickLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                   std::int64_t y1, const ColorTriple& colour, std::int32_t thickness);

/// The same line with a brush of side `side`, stamped only on points whose dash
/// counter is "on" ((counter mod 16) < 8, remainder with the sign of the counter): 8 points on,
/// 8 off. The first point is met with `dashCounter`, each later one with one more; on return
/// `dashCounter` holds the end point's value (wrapping in 32 bits), so consecutive segments
/// continue one pattern. A brush side below 1 draws nothing and leaves the counter unchanged.
void drawDottedLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, const ColorTriple& colour, std::int32_t& dashCounter,
                    std::int32_t side);

/// A quadratic curve from (x0, y0) to (x1, y1), bent to the side picked by `bendSign` (+1 or
/// -1) by `curvature` (a fraction, 1 = a control point a quarter of the chord off the
/// midpoint), drawn as a chain of at most 200 thick-line segments with a brush of side `side`.
/// Curvature <= 0 or a chord under 0.001 pixels gives the straight thick line.
void drawCurvedLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, const ColorTriple& colour, float curvature,
                    std::int32_t bendSign, std::int32_t side);

/// The same curve as a chain of dotted segments sharing one dash counter that starts at 0.
void drawDottedCurve(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                     std::int64_t y1, const ColorTriple& colour, float curvature,
                     std::int32_t bendSign, std::int32_t side);

/// The disc of pixels (cx + dx, cy + dy) with dx^2 + dy^2 <= radius^2. Stores `colour` when
/// alpha >= 255, else blends with a = alpha / 255 (alpha 0 leaves the frame as it was).
void fillCircle(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t radius,
                const ColorTriple& colour, std::int32_t alpha);

/// Midpoint circle of `radius` with an odd square brush of side 2 `half` + 1 (`half` >= 0). A
/// negative radius draws nothing; radius 0 stamps the brush at the centre. A circle that reaches
/// the frame costs a walk of its whole radius.
void drawCircleOutline(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t radius,
                       const ColorTriple& colour, std::int32_t half);

/// Blends `colour` with a = alpha / 255 (alpha 255 included) over columns cx - halfWidth ..
/// cx + halfWidth and rows cy - halfHeight .. cy + halfHeight.
void fillBox(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t halfWidth,
             std::int32_t halfHeight, const ColorTriple& colour, std::int32_t alpha);

/// Inverts (v := 1 - v) the interior of the fillBox rectangle: one pixel narrower on every
/// side, so half width 1 inverts a single column and 0 inverts nothing.
void invertBox(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t halfWidth,
               std::int32_t halfHeight);

/// The primitives the overlay stages draw with. The stages take them as a set so that the
/// tests and benchmarks can run the same stages on a pixel-by-pixel reference set.
struct RasterOps {
    decltype(&drawThickLine) thickLine;
    decltype(&drawDottedLine) dottedLine;
    decltype(&drawCurvedLine) curvedLine;
    decltype(&drawDottedCurve) dottedCurve;
    decltype(&fillCircle) circle;
    decltype(&drawCircleOutline) circleOutline;
    decltype(&fillBox) box;
    decltype(&invertBox) boxInvert;
};

/// The primitives above, which fill each shape row by row as spans.
const RasterOps& spanRasterOps();

} // namespace vextrel

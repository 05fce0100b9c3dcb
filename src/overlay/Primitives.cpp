/*
 * Turns lines, curves, discs, circle outlines and boxes into horizontal spans that a PixelWriter
 * clips to the frame and writes. The draw, fill and invert functions first reject coordinates out
 * of reach, then pick the writer's mode. Lines and outlines pass their points through a
 * StrokeRaster, which gathers them into chains and widens them by the brush, while discs and boxes
 * work out their rows directly. The stroke functions take a ready writer and do not check
 * coordinates, so a caller using them directly must keep within the reach itself.
 */
#include "overlay/Primitives.h"

#include "core/Numeric.h"
#include "overlay/CurvePath.h"
#include "overlay/PixelWriter.h"
#include "overlay/StrokeRaster.h"
#include "overlay/Strokes.h"

#include <algorithm>
#include <cmath>

namespace vextrel {

namespace {

// Keeping positions within 2^32 leaves ample room in 64 bits for the sums with 32-bit sizes formed
// below, so none of them can overflow.
bool withinReach(std::int64_t v) {
    return v >= -kCoordinateReach && v <= kCoordinateReach;
}

bool withinReach(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return withinReach(x0) && withinReach(y0) && withinReach(x1) && withinReach(y1);
}

// Largest whole number whose square is at most v, for v >= 0. The double root is only a first
// guess, since values above 2^53 may be rounded on conversion; the two loops correct it in either
// direction. For v = 2^62 - 1 the guess is 2^31, whose square exceeds v, so it drops to 2^31 - 1.
std::int64_t isqrt(std::int64_t v) {
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
    while (root * root > v) {
        --root;
    }
    while ((root + 1) * (root + 1) <= v) {
        ++root;
    }
    return root;
}

} // namespace

void strokeThickLine(const PixelWriter& writer, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                     std::int64_t y1, std::int32_t side) {
    if (side <= 0) {
        return;
    }
    StrokeRaster raster(writer, Brush::ofSide(side), false);
    raster.addLine(x0, y0, x1, y1, 0);
    raster.finish();
}

// Has no check on `side`, so the caller must pass at least 1. The counter advances by the full
// step count even when the line misses the frame, which keeps the pattern in phase for the next
// segment.
void strokeDottedLine(const PixelWriter& writer, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                      std::int64_t y1, std::int32_t side, std::int32_t& dashCounter) {
    StrokeRaster raster(writer, Brush::ofSide(side), true);
    dashCounter = raster.addLine(x0, y0, x1, y1, dashCounter);
    raster.finish();
}

void strokeCurve(const PixelWriter& writer, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                 std::int64_t y1, float curvature, std::int32_t bendSign, std::int32_t side,
                 bool dotted) {
    if (side < 1) {
        return;
    }
    // All segments share one colour, so the union of their brush squares is the result.
    StrokeRaster raster(writer, Brush::ofSide(side), dotted);
    std::int32_t dashCounter = 0;
    // Each segment starts with the counter its predecessor ended on, so the shared joint is met
    // twice with one value and the raster drops the repeat. Segments of 10 and 5 steps carry
    // counters 0..10 and 10..15: points 0..7 are on, 8..15 off.
    forEachCurveSegment(x0, y0, x1, y1, curvature, bendSign,
                        [&](std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
                            dashCounter = raster.addLine(ax, ay, bx, by, dashCounter);
                        });
    raster.finish();
}

// A width of 2.4 gives 2 and 2.5 gives 3; 0.4 gives 0, which the line primitives treat as nothing
// to draw.
std::int32_t lineBrushSide(float lineWidth) {
    return truncToInt32(lineWidth + 0.5f);
}

void drawThickLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                   std::int64_t y1, const ColorTriple& colour, std::int32_t thickness) {
    if (withinReach(x0, y0, x1, y1)) {
        strokeThickLine(PixelWriter::store(frame, colour), x0, y0, x1, y1, thickness);
    }
}

void drawDottedLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, const ColorTriple& colour, std::int32_t& dashCounter,
                    std::int32_t side) {
    // A rejected line also leaves `dashCounter` as it was, whether the side or a coordinate is at
    // fault.
    if (side >= 1 && withinReach(x0, y0, x1, y1)) {
        strokeDottedLine(PixelWriter::store(frame, colour), x0, y0, x1, y1, side, dashCounter);
    }
}

void drawCurvedLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, const ColorTriple& colour, float curvature,
                    std::int32_t bendSign, std::int32_t side) {
    if (withinReach(x0, y0, x1, y1)) {
        strokeCurve(PixelWriter::store(frame, colour), x0, y0, x1, y1, curvature, bendSign, side,
                    false);
    }
}

void drawDottedCurve(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                     std::int64_t y1, const ColorTriple& colour, float curvature,
                     std::int32_t bendSign, std::int32_t side) {
    if (withinReach(x0, y0, x1, y1)) {
        strokeCurve(PixelWriter::store(frame, colour), x0, y0, x1, y1, curvature, bendSign, side,
                    true);
    }
}

void fillCircle(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t radius,
                const ColorTriple& colour, std::int32_t alpha) {
    if (radius < 0 || !withinReach(cx) || !withinReach(cy)) {
        return;
    }
    const PixelWriter writer =
        alpha >= 255 ? PixelWriter::store(frame, colour) : PixelWriter::blend(frame, colour, alpha);
    const std::int64_t r = radius;
    // Limiting dy to rows inside the frame bounds the loop by the frame height however large the
    // radius is. With cy = 2 and radius 5 it starts at dy = -2, which is row 0.
    const std::int64_t dyFirst = std::max(-r, -cy);
    const std::int64_t dyLast = std::min(r, frame.height - 1 - cy);
    for (std::int64_t dy = dyFirst; dy <= dyLast; ++dy) {
        // Half the width of the disc on this row: radius 5 at dy = 3 gives isqrt(16) = 4, so
        // columns cx - 4 .. cx + 4. Each row gets exactly one span, so blending touches no pixel
        // twice.
        const std::int64_t reach = isqrt(r * r - dy * dy);
        writer.span(cy + dy, cx - reach, cx + reach);
    }
}

void drawCircleOutline(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t radius,
                       const ColorTriple& colour, std::int32_t half) {
    if (radius < 0 || !withinReach(cx) || !withinReach(cy)) {
        return;
    }
    const std::int64_t extent = static_cast<std::int64_t>(radius) + half;
    if (cx + extent < 0 || cx - extent >= frame.width || cy + extent < 0 ||
        cy - extent >= frame.height) {
        return;
    }
    // Each of the eight mirror images of the octant walk is a monotone chain of its own.
    struct Octant {
        std::int64_t xx, xy, yx, yy;
    };
    // Signs and axis swaps that map a walk point (x, y) to its mirror image; {0, 1, 1, 0} turns
    // (5, 0) into (cx, cy + 5).
    static constexpr Octant kOctants[8] = {{1, 0, 0, 1},   {-1, 0, 0, 1}, {1, 0, 0, -1},
                                           {-1, 0, 0, -1}, {0, 1, 1, 0},  {0, -1, 1, 0},
                                           {0, 1, -1, 0},  {0, -1, -1, 0}};
    StrokeRaster raster(PixelWriter::store(frame, colour), Brush::centred(half), false);
    // Walking the octants one after another keeps each chain unbroken; interleaving the mirror
    // images would make the raster flush at nearly every point. Octants overlap where they meet,
    // which is harmless because the writer only stores one colour.
    for (const Octant& o : kOctants) {
        std::int64_t x = radius;
        std::int64_t y = 0;
        std::int64_t err = 0;
        while (x >= y) {
            raster.add(cx + o.xx * x + o.xy * y, cy + o.yx * x + o.yy * y, 0);
            y += 1;
            // y grows on every step and x drops by at most one, so neighbouring points always
            // touch. Radius 5 visits (5, 0), (4, 1), (4, 2) and (3, 3), then stops as y passes x.
            if (err <= 0) {
                err += 2 * y + 1;
            }
            if (err > 0) {
                x -= 1;
                err -= 2 * x + 1;
            }
        }
        raster.finish();
    }
}

void fillBox(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t halfWidth,
             std::int32_t halfHeight, const ColorTriple& colour, std::int32_t alpha) {
    if (!withinReach(cx) || !withinReach(cy)) {
        return;
    }
    PixelWriter::blend(frame, colour, alpha)
        .rect(cx - halfWidth, cx + halfWidth, cy - halfHeight, cy + halfHeight);
}

void invertBox(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t halfWidth,
               std::int32_t halfHeight) {
    if (!withinReach(cx) || !withinReach(cy)) {
        return;
    }
    // Half width 15 covers cx - 14 .. cx + 14. Inverting twice would restore the old value, so it
    // matters that the rectangle visits each pixel once.
    PixelWriter::invert(frame).rect(cx - halfWidth + 1, cx + halfWidth - 1, cy - halfHeight + 1,
                                    cy + halfHeight - 1);
}

const RasterOps& spanRasterOps() {
    // The order must follow the fields of RasterOps. The two curve functions share one signature,
    // as do the two circle functions, so swapping either pair would still compile.
    static constexpr RasterOps kOps{drawThickLine,   drawDottedLine, drawCurvedLine,
                                    drawDottedCurve, fillCircle,     drawCircleOutline,
                                    fillBox,         invertBox};
    return kOps;
}

} // namespace vextrel

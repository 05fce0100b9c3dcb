/*
 * Draws lines, curves, circles and boxes one pixel at a time, as a yardstick for the overlay's own
 * primitives. Curves are flattened into short segments, segments are walked point by point, each
 * point stamps a square, and each pixel of the square is clipped on its own. Dotted drawing also
 * carries a dash counter from segment to segment. literalRasterOps bundles the functions so that
 * whole overlay stages can run on them. Results are compared bit for bit, so the order of the
 * float operations is part of the behaviour.
 */
#include "LiteralReference.h"

#include "core/Numeric.h"

#include <cmath>

namespace vextrel::literal {

namespace {

// The clip test for single pixels: outside the frame the result is null and the callers skip the
// pixel. Rows follow each other without padding, four floats to a pixel, so in a frame 100 wide
// column 5 of row 2 starts at (2 x 100 + 5) x 4 = 820.
float* pixelAt(FrameView& frame, std::int64_t column, std::int64_t row) {
    if (column < 0 || column >= frame.width || row < 0 || row >= frame.height) {
        return nullptr;
    }
    return frame.pixels + (row * frame.width + column) * 4;
}

// Overwrites three of the four floats and leaves the last one as it was, as do blendPixel and
// invertBox.
void storePixel(FrameView& frame, std::int64_t column, std::int64_t row,
                const ColorTriple& colour) {
    if (float* p = pixelAt(frame, column, row)) {
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
    }
}

void blendPixel(FrameView& frame, std::int64_t column, std::int64_t row, const ColorTriple& colour,
                std::int32_t alpha) {
    if (float* p = pixelAt(frame, column, row)) {
        // Alpha runs from 0 to 255. The two products and their sum must stay in this form: p + a x
        // (colour - p) is equal on paper but rounds differently in floats.
        const float a = static_cast<float>(alpha) / 255.0f;
        p[0] = (1.0f - a) * p[0] + a * colour.r;
        p[1] = (1.0f - a) * p[1] + a * colour.g;
        p[2] = (1.0f - a) * p[2] + a * colour.b;
    }
}

/// Square of `side` pixels: columns px - side div 2 .. px - side div 2 + side - 1, rows alike.
void stamp(FrameView& frame, std::int64_t px, std::int64_t py, std::int32_t side,
           const ColorTriple& colour) {
    // An even side has no middle pixel and leans towards lower coordinates: side 4 covers px - 2
    // to px + 1, side 3 covers px - 1 to px + 1.
    const std::int64_t first = side / 2;
    for (std::int64_t r = py - first; r < py - first + side; ++r) {
        for (std::int64_t c = px - first; c < px - first + side; ++c) {
            storePixel(frame, c, r, colour);
        }
    }
}

std::int64_t absolute(std::int64_t v) {
    return v < 0 ? -v : v;
}

/// Bresenham from (x0, y0) to (x1, y1); visit(x, y, isEnd) at every point.
template <typename Visit>
void walk(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Visit&& visit) {
    const std::int64_t dx = absolute(x1 - x0);
    const std::int64_t sx = x0 < x1 ? 1 : -1;
    const std::int64_t dy = -absolute(y1 - y0);
    const std::int64_t sy = y0 < y1 ? 1 : -1;
    // dy is kept negative, so err weighs both axes in one number. From (0, 0) to (3, 1): dx = 3,
    // dy = -1, err = 2, and the points are (0, 0), (1, 0), (2, 1), (3, 1). Equal endpoints give a
    // single visit with isEnd set.
    std::int64_t err = dx + dy;
    std::int64_t x = x0;
    std::int64_t y = y0;
    for (;;) {
        const bool isEnd = x == x1 && y == y1;
        visit(x, y, isEnd);
        if (isEnd) {
            return;
        }
        // Taken once, before either step, because both tests must see the error of the current
        // point; a diagonal step is the case where both hold.
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. Adding 0.5 in single precision is
// not the same as std::round for values just under one half, so the two cannot be exchanged.
std::int32_t round(float v) {
    return truncToInt32(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

// Cuts a quadratic Bezier curve into straight pieces and hands each to `segment`. The control
// point is the midpoint of the ends, pushed sideways by a quarter of length x curvature, with
// bendSign choosing the side. From (0, 0) to (40, 0) with curvature 1 and sign 1 it is (20, 10),
// and the curve rises to half of that, 5.
template <typename Segment>
void curve(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, float curvature,
           std::int32_t bendSign, Segment&& segment) {
    if (curvature <= 0.0f) {
        segment(x0, y0, x1, y1);
        return;
    }
    const float dx = static_cast<float>(x1 - x0);
    const float dy = static_cast<float>(y1 - y0);
    const float len = sqrtf(dx * dx + dy * dy);
    // The ends are whole numbers, so a length this small means they coincide; leaving here avoids
    // the division by len below.
    if (len < 0.001f) {
        segment(x0, y0, x1, y1);
        return;
    }
    const float offset = ((len * curvature) * 0.25f) * static_cast<float>(bendSign);
    const float kx = static_cast<float>(x0 + x1) * 0.5f - (dy / len) * offset;
    const float ky = static_cast<float>(y0 + y1) * 0.5f + (dx / len) * offset;
    // About one piece for every 3 pixels: length 40 gives 2 + 13 = 15. The upper limit of 200 is
    // reached at length 594.
    std::int32_t n = 2 + truncToInt32(len / 3.0f);
    n = n < 2 ? 2 : (n > 200 ? 200 : n);
    float px = static_cast<float>(x0);
    float py = static_cast<float>(y0);
    for (std::int32_t i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float u = 1.0f - t;
        const float qx = ((u * u) * static_cast<float>(x0) + ((2.0f * u) * t) * kx) +
                         (t * t) * static_cast<float>(x1);
        const float qy = ((u * u) * static_cast<float>(y0) + ((2.0f * u) * t) * ky) +
                         (t * t) * static_cast<float>(y1);
        // Pieces that round to a single pixel are skipped. No gap arises, since the next piece
        // starts at that same rounded pixel.
        if (round(px) != round(qx) || round(py) != round(qy)) {
            segment(round(px), round(py), round(qx), round(qy));
        }
        px = qx;
        py = qy;
    }
}

} // namespace

void drawThickLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                   std::int64_t y1, const ColorTriple& colour, std::int32_t thickness) {
    if (thickness <= 0) {
        return;
    }
    walk(x0, y0, x1, y1,
         [&](std::int64_t x, std::int64_t y, bool) { stamp(frame, x, y, thickness, colour); });
}

void drawDottedLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, const ColorTriple& colour, std::int32_t& dashCounter,
                    std::int32_t side) {
    if (side < 1) {
        return;
    }
    // Eight points on, eight off, by the count of points walked. From counter 0, a line from (0,
    // 0) to (20, 0) stamps columns 0 to 7 and 16 to 20 and leaves the counter at 20.
    walk(x0, y0, x1, y1, [&](std::int64_t x, std::int64_t y, bool isEnd) {
        if (dashCounter % 16 < 8) {
            stamp(frame, x, y, side, colour);
        }
        // The end point is not counted because the next segment of a curve starts on it again;
        // counting it twice would shorten a dash at each joint.
        if (!isEnd) {
            dashCounter = wrapAdd(dashCounter, 1);
        }
    });
}

void drawCurvedLine(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, const ColorTriple& colour, float curvature,
                    std::int32_t bendSign, std::int32_t side) {
    curve(x0, y0, x1, y1, curvature, bendSign,
          [&](std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
              // The qualified name switches off argument-dependent lookup, which would otherwise
              // also search the namespace of FrameView for a function of this name.
              literal::drawThickLine(frame, ax, ay, bx, by, colour, side);
          });
}

void drawDottedCurve(FrameView& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                     std::int64_t y1, const ColorTriple& colour, float curvature,
                     std::int32_t bendSign, std::int32_t side) {
    // One counter serves all segments of the curve, so the dashes run on across the joints.
    std::int32_t dashCounter = 0;
    curve(x0, y0, x1, y1, curvature, bendSign,
          [&](std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
              literal::drawDottedLine(frame, ax, ay, bx, by, colour, dashCounter, side);
          });
}

void fillCircle(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t radius,
                const ColorTriple& colour, std::int32_t alpha) {
    const std::int64_t r = radius;
    for (std::int64_t dy = -r; dy <= r; ++dy) {
        for (std::int64_t dx = -r; dx <= r; ++dx) {
            // Comparing squares keeps the test in integers. Radius 0 is one pixel, radius 1 a plus
            // sign of five, and a negative radius runs no loop. Each pixel is met once, so a
            // translucent fill is never blended twice.
            if (dx * dx + dy * dy <= r * r) {
                if (alpha >= 255) {
                    storePixel(frame, cx + dx, cy + dy, colour);
                } else {
                    blendPixel(frame, cx + dx, cy + dy, colour, alpha);
                }
            }
        }
    }
}

// Walks one eighth of the circle and mirrors each point eight ways. Mirrored points can coincide,
// which is harmless because stamps overwrite instead of blending.
void drawCircleOutline(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t radius,
                       const ColorTriple& colour, std::int32_t half) {
    const std::int32_t side = 2 * half + 1;
    if (radius < 0) {
        return;
    }
    std::int64_t x = radius;
    std::int64_t y = 0;
    std::int64_t err = 0;
    while (x >= y) {
        stamp(frame, cx + x, cy + y, side, colour);
        stamp(frame, cx - x, cy + y, side, colour);
        stamp(frame, cx + x, cy - y, side, colour);
        stamp(frame, cx - x, cy - y, side, colour);
        stamp(frame, cx + y, cy + x, side, colour);
        stamp(frame, cx - y, cy + x, side, colour);
        stamp(frame, cx + y, cy - x, side, colour);
        stamp(frame, cx - y, cy - x, side, colour);
        y += 1;
        if (err <= 0) {
            err += 2 * y + 1;
        }
        // Tests the error that the step above may just have raised, so the order of the two blocks
        // matters. Radius 3 visits (3, 0), then (2, 1), and stops when x falls below y.
        if (err > 0) {
            x -= 1;
            err -= 2 * x + 1;
        }
    }
}

// Both edges are included, so the box is 2 x half + 1 pixels each way. Unlike fillCircle it blends
// even at alpha 255.
void fillBox(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t halfWidth,
             std::int32_t halfHeight, const ColorTriple& colour, std::int32_t alpha) {
    for (std::int64_t r = cy - halfHeight; r <= cy + halfHeight; ++r) {
        for (std::int64_t c = cx - halfWidth; c <= cx + halfWidth; ++c) {
            blendPixel(frame, c, r, colour, alpha);
        }
    }
}

// Flips the inside of the box and spares its border columns and rows: half width 2 around column
// 10 touches 9 to 11. The bounds are clipped first, so the loop can index the frame directly, and
// a half size of 0 leaves an empty range.
void invertBox(FrameView& frame, std::int64_t cx, std::int64_t cy, std::int32_t halfWidth,
               std::int32_t halfHeight) {
    const std::int64_t c0 = cx - halfWidth + 1 > 0 ? cx - halfWidth + 1 : 0;
    const std::int64_t c1 = cx + halfWidth < frame.width ? cx + halfWidth : frame.width;
    const std::int64_t r0 = cy - halfHeight + 1 > 0 ? cy - halfHeight + 1 : 0;
    const std::int64_t r1 = cy + halfHeight < frame.height ? cy + halfHeight : frame.height;
    for (std::int64_t r = r0; r < r1; ++r) {
        for (std::int64_t c = c0; c < c1; ++c) {
            float* p = frame.pixels + (r * frame.width + c) * 4;
            p[0] = 1.0f - p[0];
            p[1] = 1.0f - p[1];
            p[2] = 1.0f - p[2];
        }
    }
}

const RasterOps& literalRasterOps() {
    // Filled by position, so the order must follow the members of RasterOps. The two curve
    // functions share one signature, as do the two circle functions, so the compiler would not
    // notice a swap within either pair.
    static constexpr RasterOps kOps{drawThickLine,   drawDottedLine, drawCurvedLine,
                                    drawDottedCurve, fillCircle,     drawCircleOutline,
                                    fillBox,         invertBox};
    return kOps;
}

} // namespace vextrel::literal

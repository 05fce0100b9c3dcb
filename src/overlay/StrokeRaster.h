#pragma once

#include "overlay/PixelWriter.h"

#include <array>
#include <cstdint>

namespace vextrel {

/// A square brush: stamped at p it covers p - below .. p + above on both axes.
struct Brush {
    std::int64_t below = 0;
    std::int64_t above = 0;

    /// Side n (n >= 1): for even n the extra pixel lies on the negative side.
    static Brush ofSide(std::int32_t side) {
        return {side / 2, static_cast<std::int64_t>(side) - 1 - side / 2};
    }
    /// Side 2h + 1 centred on the point.
    static Brush centred(std::int32_t half) { return {half, half}; }
};

/// Fills the union of the brush squares stamped at a sequence of points, with the writer's
/// mode, as if each square had been stamped pixel by pixel (which the store mode makes
/// order-free). Walkers feed the points in stroke order; the raster keeps them while they form
/// a chain that is 8-connected and monotone on both axes. Over such a chain the squares that
/// cover one row form one contiguous span, from the first to the last point whose square
/// reaches that row, so each row costs one span however wide the brush. A point that breaks
/// the chain (a turn, a gap, a full buffer) makes the raster fill what it holds and start over.
///
/// In dotted mode each point carries the dash counter it was met with, and only points whose
/// counter is "on" ((counter mod 16) < 8, remainder with the sign of the counter) are stamped.
///
/// Points whose square misses the frame are dropped on arrival. No allocation: the chain lives
/// in a fixed buffer inside the object.
class StrokeRaster {
public:
    StrokeRaster(const PixelWriter& writer, Brush brush, bool dotted);
    StrokeRaster(const StrokeRaster&) = delete;
    StrokeRaster& operator=(const StrokeRaster&) = delete;

    /// Adds one brush centre. `dashCounter` is ignored unless the raster is dotted.
    void add(std::int64_t x, std::int64_t y, std::int32_t dashCounter);

    /// Adds the points of the Bresenham line from (x0, y0) to (x1, y1), both ends included,
    /// the first point with `dashCounter` and each later point with one more (wrapping in 32
    /// bits). Returns the counter of the end point. Steps whose square cannot reach the
    /// frame's columns (rows, for a steep line) are skipped without being walked, so a line
    /// that reaches far outside costs only its part near the frame. Each coordinate must lie
    /// within +/- 2^32.
    std::int32_t addLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                         std::int32_t dashCounter);

    /// Fills whatever is still held. Call once after the last point.
    void finish() { flush(); }

private:
    static constexpr std::int32_t kCapacity = 1024;

    bool reachesFrame(std::int64_t x, std::int64_t y) const;
    bool continuesChain(std::int64_t dx, std::int64_t dy, std::int32_t dashCounter) const;
    void flush();
    void fillRow(std::int64_t row, std::int32_t first, std::int32_t last) const;
    void fillDashes(std::int64_t row, std::int32_t first, std::int32_t last) const;

    PixelWriter writer_;
    Brush brush_;
    bool dotted_;
    std::int32_t count_ = 0;
    std::int32_t firstCounter_ = 0; ///< dash counter of the first point held
    std::int64_t stepX_ = 0;        ///< direction of the chain on each axis, 0 while unknown
    std::int64_t stepY_ = 0;
    // Only the first count_ entries are ever read; left uninitialised so that a short stroke
    // does not pay for clearing the buffer.
    std::array<std::int64_t, kCapacity> xs_;
    std::array<std::int64_t, kCapacity> ys_;
};

} // namespace vextrel

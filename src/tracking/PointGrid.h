#pragma once

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vextrel::detail {

/// Single-precision distance as every stage of the pass computes it.
inline float distanceBetween(float ax, float ay, float bx, float by) {
    const float dx = ax - bx;
    const float dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

/// A rectangle of finite positions.
struct Bounds {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
};

/// Cell arithmetic of a uniform grid over a rectangle, used to skip positions in exact
/// searches. A position's cell comes from one monotone double computation clamped to the grid,
/// so positions whose cells lie t >= 1 apart (in either axis) are at least (t - 1) cells apart
/// up to a relative error near 2^-40; their single-precision distance, a few float ulps from
/// the true one (or infinite on overflow), is then above `ringLowerBound(t)`. Skipping by that
/// bound leaves every result equal to a scan of all positions.
class GridGeometry {
public:
    /// `cellSize` is raised to a small minimum; each axis gets at most `maxCellsPerAxis` + 1
    /// cells.
    GridGeometry(const Bounds& bounds, double cellSize, std::int32_t maxCellsPerAxis)
        : minX_(bounds.minX), minY_(bounds.minY), cellSize_(std::max(cellSize, kMinCellSize)) {
        columns_ = cellsAlong(bounds.maxX - bounds.minX, maxCellsPerAxis);
        rows_ = cellsAlong(bounds.maxY - bounds.minY, maxCellsPerAxis);
    }

    std::int32_t columns() const { return columns_; }
    std::int32_t rows() const { return rows_; }
    std::int64_t cellCount() const { return static_cast<std::int64_t>(columns_) * rows_; }
    std::int64_t cellIndex(std::int32_t column, std::int32_t row) const {
        return static_cast<std::int64_t>(row) * columns_ + column;
    }

    /// Cell column of `x`, clamped to the grid (NaN gives 0).
    std::int32_t columnOf(float x) const { return clampedCell(x, minX_, columns_); }
    std::int32_t rowOf(float y) const { return clampedCell(y, minY_, rows_); }

    /// A bound that the distance to every position in a cell `ring` or more cells away exceeds
    /// or equals (0 for rings 0 and 1).
    double ringLowerBound(std::int32_t ring) const {
        return ring <= 1 ? 0.0 : (ring - 1) * cellSize_ * kSafety;
    }

    /// Rings to visit so that every position closer than `radius` is met.
    std::int32_t ringsWithin(float radius) const {
        const double rings = std::floor(static_cast<double>(radius) / (cellSize_ * kSafety)) + 1.0;
        const double limit = std::max(columns_, rows_);
        return rings < limit ? truncToInt32(rings) : truncToInt32(limit);
    }

    /// Whether ring `ring` around (column, row) has a cell inside the grid; once it has none,
    /// no later ring has either.
    bool ringInGrid(std::int32_t column, std::int32_t row, std::int32_t ring) const {
        return column - ring >= 0 || column + ring < columns_ || row - ring >= 0 ||
               row + ring < rows_;
    }

    /// Calls visit(cellIndex) for each grid cell exactly `ring` cells from (column, row).
    template <class Visit>
    void forEachCellInRing(std::int32_t column, std::int32_t row, std::int32_t ring,
                           Visit&& visit) const {
        const std::int32_t rowLow = std::max(row - ring, 0);
        const std::int32_t rowHigh = std::min(row + ring, rows_ - 1);
        const std::int32_t colLow = std::max(column - ring, 0);
        const std::int32_t colHigh = std::min(column + ring, columns_ - 1);
        for (std::int32_t r = rowLow; r <= rowHigh; ++r) {
            if (r == row - ring || r == row + ring) {
                for (std::int32_t c = colLow; c <= colHigh; ++c) {
                    visit(cellIndex(c, r));
                }
            } else {
                if (column - ring >= 0)
                    visit(cellIndex(column - ring, r));
                if (column + ring < columns_)
                    visit(cellIndex(column + ring, r));
            }
        }
    }

    /// Calls visit(cellIndex) for each grid cell at most `rings` cells from (column, row).
    template <class Visit>
    void forEachCellWithin(std::int32_t column, std::int32_t row, std::int32_t rings,
                           Visit&& visit) const {
        const std::int32_t rowHigh = std::min(row + rings, rows_ - 1);
        const std::int32_t colHigh = std::min(column + rings, columns_ - 1);
        for (std::int32_t r = std::max(row - rings, 0); r <= rowHigh; ++r) {
            for (std::int32_t c = std::max(column - rings, 0); c <= colHigh; ++c) {
                visit(cellIndex(c, r));
            }
        }
    }

private:
    static constexpr double kMinCellSize = 1.0 / 1024.0;
    // Far wider than the float and double rounding errors it covers.
    static constexpr double kSafety = 1.0 - 1.0 / 65536.0;

    std::int32_t cellsAlong(double extent, std::int32_t maxCellsPerAxis) const {
        const double cells = std::floor(extent / cellSize_) + 1.0;
        return cells < maxCellsPerAxis + 1.0 ? truncToInt32(cells) : maxCellsPerAxis + 1;
    }

    std::int32_t clampedCell(float v, double origin, std::int32_t count) const {
        const double cell = (static_cast<double>(v) - origin) / cellSize_;
        if (!(cell >= 0.0))
            return 0;
        if (cell >= count - 1)
            return count - 1;
        return truncToInt32(cell);
    }

    double minX_;
    double minY_;
    double cellSize_;
    std::int32_t columns_ = 1;
    std::int32_t rows_ = 1;
};

} // namespace vextrel::detail

#pragma once

#include "core/RenderSettings.h"
#include "core/TrackedObject.h"

#include <cstdint>
#include <vector>

namespace vextrel {

/// Smallest distance in pixels between two objects kept by the grid pass of
/// `selectSpreadObjects` (the fill-up pass allows half of it): 15 from 50 objects, 30 from 20,
/// below that the larger of 50 and max(width, height) / (maxObjects + 1) / 2.
/// `maxObjects` must be at least 0.
float minSeparation(std::int32_t maxObjects, std::int32_t width, std::int32_t height);

/// The cells that `selectSpreadObjects` lays over a frame; cell (c, r) is centred on
/// ((c + 0.5) * cellWidth, (r + 0.5) * cellHeight).
struct SelectionGrid {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
};

/// About `maxObjects` cells of the frame's aspect: columns = ceil(sqrt(maxObjects * width /
/// height)) and rows = ceil(maxObjects / columns), in single precision. `maxObjects` must be at
/// least 1; degenerate sizes give whatever the truncating conversions make of them.
SelectionGrid selectionGrid(std::int32_t maxObjects, std::int32_t width, std::int32_t height);

/// Keeps at most `maxObjects` candidates spread over a `width` x `height` frame: per grid cell
/// (row 0 upward, each row from column 0) the candidate nearest the cell centre (ties to the
/// earlier candidate, never 999999 pixels or more away) that is at least `minSeparation` from
/// every kept one; then, while there is room, further candidates in their order that are at
/// least half of that from every kept one. Entries are copied whole, in the order chosen.
/// A `maxObjects` of 0 or less keeps nothing.
std::vector<TrackedObject> selectSpreadObjects(const std::vector<TrackedObject>& candidates,
                                               std::int32_t width, std::int32_t height,
                                               const RenderSettings& settings);

} // namespace vextrel

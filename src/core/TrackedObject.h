#pragma once

#include <cstdint>

namespace vextrel {

/// One object: a candidate of clustering, a selected object, an entry of the tracked list and
/// what the drawing stages receive. Positions are in pixels of the frame view (x the column,
/// y the row, row 0 at the bottom of the picture).
struct TrackedObject {
    float x = 0.0f;
    float y = 0.0f;
    float boxWidth = 0.0f;  ///< the target size when the object was made, carried unchanged
    float boxHeight = 0.0f; ///< same value as boxWidth
    std::uint32_t id = 0;   ///< 0..65535, the identifier hash of the position it was made at

    friend bool operator==(const TrackedObject&, const TrackedObject&) = default;
};

} // namespace vextrel

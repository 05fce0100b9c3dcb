#pragma once

#include "core/RenderSettings.h"
#include "core/TrackedObject.h"

#include <cstdint>
#include <vector>

namespace vextrel {

/// Largest move in pixels per frame: trackingSpeed * 2 + 5 below a speed of 99, else 99999.
float moveLimit(float trackingSpeed);

/// What one tracking step replaced, so that a render that fails after the step can put it
/// back. Empty until trackObjects fills it.
struct TrackingUndo {
    std::vector<TrackedObject> replaced;
    std::uint64_t step = 0; ///< the step that made the current list; 0: nothing to undo
};

/// One tracking step over the module-wide `previousObjects` (the objects of the last processed
/// frame, whichever instance rendered it). When either list is empty the result is a copy of
/// `selectedObjects`. Otherwise the previous list is cut or extended to the same length
/// (joining objects are copies of the selected entries past its end, with the id of their own
/// position), both lists are sorted with `sortReadingOrder`, and each previous entry moves
/// toward the selected entry of the same rank by at most `moveLimit`, keeping its id and box
/// size. The result, `trackedObjects`, replaces `previousObjects` and is returned.
///
/// Thread-safe: the read and the replacement of `previousObjects` form one critical section.
/// If memory runs out, std::bad_alloc leaves `previousObjects` as it was. With `undo`, the
/// replaced list is kept there.
std::vector<TrackedObject> trackObjects(const std::vector<TrackedObject>& selectedObjects,
                                        const RenderSettings& settings,
                                        TrackingUndo* undo = nullptr);

/// Puts back the list that the step of `undo` replaced, unless a later step has replaced it
/// in turn (then that step's render stands), and empties `undo`.
void undoTracking(TrackingUndo& undo) noexcept;

/// Empties `previousObjects`, as at module load. For tests.
void clearPreviousObjects();

/// A copy of `previousObjects`, read under its lock. For tests.
std::vector<TrackedObject> previousObjectsCopy();

} // namespace vextrel

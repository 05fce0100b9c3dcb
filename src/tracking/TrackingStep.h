#pragma once

#include "core/TrackedObject.h"

#include <vector>

namespace vextrel {

/// Largest move in pixels per frame: trackingSpeed * 2 + 5 below a speed of 99, else 99999.
float moveLimit(float trackingSpeed);

/// One tracking step from `previousObjects` (the objects of the last processed frame, whichever
/// instance rendered it) to this frame's `selectedObjects`. When either list is empty the
/// result is a copy of `selectedObjects`. Otherwise the previous list is cut or extended to the
/// same length (joining objects are copies of the selected entries past its end, with the id of
/// their own position), both lists are sorted with `sortReadingOrder`, and each previous entry
/// moves toward the selected entry of the same rank by at most `moveLimit(trackingSpeed)`,
/// keeping its id and box size. Gives `trackedObjects`, which the caller keeps as the next
/// frame's previous objects. Changes nothing else; may throw std::bad_alloc.
std::vector<TrackedObject> trackObjects(const std::vector<TrackedObject>& previousObjects,
                                        const std::vector<TrackedObject>& selectedObjects,
                                        float trackingSpeed);

} // namespace vextrel

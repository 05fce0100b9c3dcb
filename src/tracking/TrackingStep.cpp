/*
 * Moves last frame's objects toward this frame's selection by pairing the two lists by rank after
 * sorting both, with the step length capped by moveLimit.
 */
#include "tracking/TrackingStep.h"

#include "tracking/Detection.h"
#include "tracking/ReadingOrderSort.h"

#include <cmath>

namespace vextrel {

float moveLimit(float trackingSpeed) {
    return trackingSpeed < 99.0f ? trackingSpeed * 2.0f + 5.0f : 99999.0f;
}

std::vector<TrackedObject> trackObjects(const std::vector<TrackedObject>& previousObjects,
                                        const std::vector<TrackedObject>& selectedObjects,
                                        float trackingSpeed) {
    if (previousObjects.empty() || selectedObjects.empty()) {
        return selectedObjects;
    }
    std::vector<TrackedObject> result = previousObjects;
    for (std::size_t k = result.size(); k < selectedObjects.size(); ++k) {
        TrackedObject joining = selectedObjects[k];
        joining.id = objectIdAt(joining.x, joining.y);
        result.push_back(joining);
    }
    // The loop above has already made the list long enough, so this can cut surplus previous
    // entries but adds none.
    result.resize(selectedObjects.size());

    std::vector<TrackedObject> current = selectedObjects;
    sortReadingOrder(current);
    sortReadingOrder(result);

    const float limit = moveLimit(trackingSpeed);
    // Written as a negation so that a NaN speed jumps as well; a jump ignores the limit
    // altogether.
    const bool jump = !(trackingSpeed < 99.0f);
    for (std::size_t i = 0; i < result.size(); ++i) {
        TrackedObject& r = result[i];
        const float dx = current[i].x - r.x;
        const float dy = current[i].y - r.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d <= limit || jump) {
            r.x = current[i].x;
            r.y = current[i].y;
        } else {
            // Shortens the step but keeps its direction: speed 10 gives limit 25, so an offset of
            // (30, 40), length 50, becomes (15, 20).
            const float scale = limit / d;
            r.x = scale * dx + r.x;
            r.y = scale * dy + r.y;
        }
    }
    return result;
}

} // namespace vextrel

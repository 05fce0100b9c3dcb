#include "tracking/TrackingStep.h"

#include "tracking/Detection.h"
#include "tracking/ReadingOrderSort.h"

#include <cmath>
#include <mutex>

namespace vextrel {

namespace {

// One list for the whole loaded module, shared by every instance of the effect. Both are
// constant-initialised, so no instance can see them before construction.
std::mutex previousObjectsMutex;
std::vector<TrackedObject> previousObjects;
// Counts the replacements of previousObjects: an undo applies only to the latest.
std::uint64_t trackingSteps = 0;

/// Steps 2 to 7 of a tracking step: the result from the previous list, which is only read.
std::vector<TrackedObject> pairAndMove(const std::vector<TrackedObject>& previous,
                                       const std::vector<TrackedObject>& selectedObjects,
                                       float trackingSpeed) {
    if (previous.empty() || selectedObjects.empty()) {
        return selectedObjects;
    }
    std::vector<TrackedObject> result = previous;
    for (std::size_t k = result.size(); k < selectedObjects.size(); ++k) {
        TrackedObject joining = selectedObjects[k];
        joining.id = objectIdAt(joining.x, joining.y);
        result.push_back(joining);
    }
    result.resize(selectedObjects.size());

    std::vector<TrackedObject> current = selectedObjects;
    sortReadingOrder(current);
    sortReadingOrder(result);

    const float limit = moveLimit(trackingSpeed);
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
            const float scale = limit / d;
            r.x = scale * dx + r.x;
            r.y = scale * dy + r.y;
        }
    }
    return result;
}

} // namespace

float moveLimit(float trackingSpeed) {
    return trackingSpeed < 99.0f ? trackingSpeed * 2.0f + 5.0f : 99999.0f;
}

std::vector<TrackedObject> trackObjects(const std::vector<TrackedObject>& selectedObjects,
                                        const RenderSettings& settings, TrackingUndo* undo) {
    const std::lock_guard lock(previousObjectsMutex);
    std::vector<TrackedObject> result =
        pairAndMove(previousObjects, selectedObjects, settings.trackingSpeed);
    // Every allocation happens before the swap, so running out of memory leaves the list as
    // it was, and the swap itself cannot fail.
    std::vector<TrackedObject> trackedObjects = result;
    if (undo != nullptr) {
        undo->replaced = previousObjects;
    }
    previousObjects.swap(result);
    ++trackingSteps;
    if (undo != nullptr) {
        undo->step = trackingSteps;
    }
    return trackedObjects;
}

void undoTracking(TrackingUndo& undo) noexcept {
    const std::lock_guard lock(previousObjectsMutex);
    if (undo.step != 0 && undo.step == trackingSteps) {
        previousObjects.swap(undo.replaced);
        ++trackingSteps;
    }
    undo.step = 0;
    undo.replaced.clear();
}

void clearPreviousObjects() {
    const std::lock_guard lock(previousObjectsMutex);
    previousObjects.clear();
    ++trackingSteps;
}

std::vector<TrackedObject> previousObjectsCopy() {
    const std::lock_guard lock(previousObjectsMutex);
    return previousObjects;
}

} // namespace vextrel

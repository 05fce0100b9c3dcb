#include "render/TrackingState.h"

#include "tracking/TrackingStep.h"

#include <utility>

namespace vextrel {

void TrackingState::clear() noexcept {
    const std::lock_guard lock(mutex_);
    previousObjects_.clear();
    generation_ = ++stores_;
}

std::vector<TrackedObject> TrackingState::previousObjects() const {
    const std::lock_guard lock(mutex_);
    return previousObjects_;
}

TrackingState& moduleTrackingState() {
    // Made at its first use (thread-safe), destroyed when the module is unmapped.
    static TrackingState state;
    return state;
}

TrackingTurn::~TrackingTurn() {
    if (!found_) {
        return;
    }
    const std::lock_guard lock(state_.mutex_);
    if (state_.generation_ == storedGeneration_) {
        state_.previousObjects_ = std::move(*found_);
        state_.generation_ = foundGeneration_;
    }
}

std::vector<TrackedObject> TrackingTurn::track(const std::vector<TrackedObject>& selectedObjects,
                                               float trackingSpeed) {
    const std::lock_guard lock(state_.mutex_);
    std::vector<TrackedObject> result =
        trackObjects(state_.previousObjects_, selectedObjects, trackingSpeed);
    // Every copy is made before the list changes: from here on nothing can fail.
    std::vector<TrackedObject> stored = result;
    tracked_.emplace(result);
    found_.emplace(std::exchange(state_.previousObjects_, std::move(stored)));
    foundGeneration_ = state_.generation_;
    storedGeneration_ = ++state_.stores_;
    state_.generation_ = storedGeneration_;
    return result;
}

} // namespace vextrel

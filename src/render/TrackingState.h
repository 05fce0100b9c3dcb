#pragma once

#include "core/TrackedObject.h"

#include <mutex>
#include <vector>

namespace vextrel {

/// `previousObjects`, the tracked objects of the last frame that an overlay pass rendered,
/// whichever instance rendered it. Empty when made; only a TrackingTurn reads or stores it.
class TrackingState {
public:
    TrackingState() = default;
    TrackingState(const TrackingState&) = delete;
    TrackingState& operator=(const TrackingState&) = delete;

private:
    friend class TrackingTurn;
    std::mutex mutex_;
    std::vector<TrackedObject> previousObjects_;
};

/// The one TrackingState of the loaded module, shared by every instance of the effect: empty
/// at load, released at unload.
TrackingState& moduleTrackingState();

/// One render's use of a TrackingState, from the read of its tracking step to the store of the
/// result: turns of different threads follow one another (the constructor waits for the turn
/// before it to end), so every step starts from the list that the last successful render
/// stored, and a turn that ends without store() (a failed render) leaves the list as it was.
/// Lives on the stack of one render call; must not be nested on one thread.
class TrackingTurn {
public:
    explicit TrackingTurn(TrackingState& state) : state_(state), lock_(state.mutex_) {}
    TrackingTurn(const TrackingTurn&) = delete;
    TrackingTurn& operator=(const TrackingTurn&) = delete;

    /// The list as the turn found it, or as its store() left it.
    const std::vector<TrackedObject>& previousObjects() const { return state_.previousObjects_; }

    /// Makes `trackedObjects` the list; allocates nothing, so it cannot fail.
    void store(std::vector<TrackedObject>&& trackedObjects) noexcept {
        state_.previousObjects_ = std::move(trackedObjects);
    }

private:
    TrackingState& state_;
    std::lock_guard<std::mutex> lock_;
};

} // namespace vextrel

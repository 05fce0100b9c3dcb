#pragma once

#include "core/TrackedObject.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vextrel {

class TrackingTurn;

/// `previousObjects`, the tracked objects of the last frame that an overlay pass tracked,
/// whichever instance rendered it. Empty when made; only a TrackingTurn tracks from it.
///
/// The rule of the list: its read, the tracking step and the store of the step's result are
/// one critical section, and nothing else of a render is. A render stores its result as soon
/// as it has tracked, so other renders track from it while this one still draws and writes.
/// Each store gets a generation number of its own. A render that fails after its store undoes
/// it only while the list still holds that generation, bringing back the list (and the
/// generation) it tracked from; once another render has tracked from the stored list, that
/// render's result stands and the failed one's step counts as made. Renders one after another
/// therefore see exactly what they saw when one render at a time took the whole list.
class TrackingState {
public:
    TrackingState() = default;
    TrackingState(const TrackingState&) = delete;
    TrackingState& operator=(const TrackingState&) = delete;

    /// Empties the list (at unload). A turn that tracked before cannot bring its list back.
    void clear() noexcept;
    /// A copy of the list as it is now.
    std::vector<TrackedObject> previousObjects() const;

private:
    friend class TrackingTurn;
    mutable std::mutex mutex_;
    std::vector<TrackedObject> previousObjects_;
    std::uint64_t generation_ = 0; ///< of the list now held
    std::uint64_t stores_ = 0;     ///< generations handed out so far
};

/// The one TrackingState of the loaded module, shared by every instance of the effect: empty
/// at load, cleared at unload.
TrackingState& moduleTrackingState();

/// One render's tracking step on a TrackingState: at most one track(), kept by keep() when the
/// render succeeds, else undone (see TrackingState) when the turn ends. Lives on the stack of
/// one render call.
class TrackingTurn {
public:
    explicit TrackingTurn(TrackingState& state) noexcept : state_(state) {}
    ~TrackingTurn();
    TrackingTurn(const TrackingTurn&) = delete;
    TrackingTurn& operator=(const TrackingTurn&) = delete;

    /// The tracking step (trackObjects) from the list as it is to `selectedObjects`, and the
    /// store of its result, under the state's lock; gives the result. Out of memory throws
    /// std::bad_alloc with the list unchanged.
    std::vector<TrackedObject> track(const std::vector<TrackedObject>& selectedObjects,
                                     float trackingSpeed);
    /// The result of track(), or null before it ran.
    const std::vector<TrackedObject>* trackedObjects() const {
        return tracked_ ? &*tracked_ : nullptr;
    }
    /// The render succeeded: its store stays.
    void keep() noexcept { found_.reset(); }

private:
    TrackingState& state_;
    std::optional<std::vector<TrackedObject>> tracked_;
    /// The list that track() replaced, while an undo may bring it back.
    std::optional<std::vector<TrackedObject>> found_;
    std::uint64_t foundGeneration_ = 0;
    std::uint64_t storedGeneration_ = 0;
};

} // namespace vextrel

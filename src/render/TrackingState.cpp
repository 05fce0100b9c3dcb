#include "render/TrackingState.h"

namespace vextrel {

TrackingState& moduleTrackingState() {
    // Made at its first use (thread-safe), destroyed at unload.
    static TrackingState state;
    return state;
}

} // namespace vextrel

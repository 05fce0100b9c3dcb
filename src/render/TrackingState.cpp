#include "render/TrackingState.h"

namespace vextrel {

namespace {

// Constant-initialised, so no render can see it before construction.
constinit TrackingState moduleState;

} // namespace

TrackingState& moduleTrackingState() {
    return moduleState;
}

} // namespace vextrel

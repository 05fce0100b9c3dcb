#pragma once

#include "render/FrameView.h"
#include "render/RenderSettings.h"

namespace vextrel {

/// The overlay pass on one frame, in place: colour sampling and clustering, selection, the
/// tracking step (which replaces the module-wide previous objects), connections, then a
/// `textSize` below 1 raised to 1 in `settings`, then the nodes with their labels. Runs on
/// the calling thread. Out of memory throws std::bad_alloc at once: nothing more is drawn.
void renderOverlay(FrameView frame, RenderSettings& settings);

} // namespace vextrel

#pragma once

// The detection and selection algorithms in their plainest form: every seed scans every later
// hit, every cell checks every candidate against every kept object. Slow and obviously
// faithful; the fast routines must give exactly the same results.

#include "core/FrameView.h"
#include "core/RenderSettings.h"
#include "core/TrackedObject.h"
#include "tracking/Detection.h"

#include <cstdint>
#include <vector>

namespace vextrel::literal {

/// Sampling with the colour distance in wide integers: a channel whose scaled difference is
/// not finite never matches; any other is truncated without a range limit.
std::vector<SamplePoint> collectColorHits(const FrameView& frame, const RenderSettings& settings);

/// Seed scan: each untaken hit seeds a cluster and scans every later hit.
std::vector<TrackedObject> clusterHits(const std::vector<SamplePoint>& hits,
                                       const RenderSettings& settings);

/// Grid pass and fill-up pass comparing every candidate with every kept object.
std::vector<TrackedObject> selectSpreadObjects(const std::vector<TrackedObject>& candidates,
                                               std::int32_t width, std::int32_t height,
                                               const RenderSettings& settings);

} // namespace vextrel::literal

#pragma once

#include "core/RenderSettings.h"

namespace vextrel::bench {

/// The default settings with every parameter that sets how much the overlay draws at the
/// maximum of its row in the parameter table; the benchmarks' "largest settings".
RenderSettings largestRenderSettings();

} // namespace vextrel::bench

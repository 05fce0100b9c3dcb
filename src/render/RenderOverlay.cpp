#include "render/RenderOverlay.h"

#include "overlay/Overlay.h"
#include "tracking/Tracking.h"

#include <algorithm>
#include <vector>

namespace vextrel {

void renderOverlay(FrameView frame, RenderSettings& settings) {
    const std::vector<SamplePoint> hits = collectColorHits(frame, settings);
    const std::vector<TrackedObject> candidates = clusterHits(hits, settings);
    const std::vector<TrackedObject> selected =
        selectSpreadObjects(candidates, frame.width, frame.height, settings);
    const std::vector<TrackedObject> trackedObjects = trackObjects(selected, settings);
    drawConnections(frame, trackedObjects, settings);
    settings.textSize = std::max(settings.textSize, 1);
    drawNodes(frame, trackedObjects, settings);
}

} // namespace vextrel

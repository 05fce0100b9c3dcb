#include "render/RenderOverlay.h"

#include "overlay/Overlay.h"
#include "tracking/Tracking.h"

namespace vextrel {

namespace {

std::vector<TrackedObject> trackHits(const std::vector<SamplePoint>& hits, std::int32_t width,
                                     std::int32_t height, const RenderSettings& settings,
                                     TrackingUndo* undo) {
    const std::vector<TrackedObject> candidates = clusterHits(hits, settings);
    const std::vector<TrackedObject> selected =
        selectSpreadObjects(candidates, width, height, settings);
    return trackObjects(selected, settings, undo);
}

} // namespace

void renderOverlay(FrameView frame, const RenderSettings& settings, TrackingUndo* undo) {
    const std::vector<TrackedObject> trackedObjects =
        trackHits(collectColorHits(frame, settings), frame.width, frame.height, settings, undo);
    drawOverlay(frame, trackedObjects, settings);
}

std::vector<TrackedObject> trackSamples(const SamplingGrid& grid, const float* samples,
                                        std::int32_t width, std::int32_t height,
                                        const RenderSettings& settings, TrackingUndo* undo) {
    return trackHits(collectColorHits(grid, samples, settings), width, height, settings, undo);
}

void drawOverlay(FrameView frame, const std::vector<TrackedObject>& trackedObjects,
                 const RenderSettings& settings) {
    drawConnections(frame, trackedObjects, settings);
    drawNodes(frame, trackedObjects, settings);
}

} // namespace vextrel

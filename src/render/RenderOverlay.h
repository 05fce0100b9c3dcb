#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"
#include "core/TrackedObject.h"
#include "render/OpenClFrame.h"
#include "tracking/Detection.h"

#include <functional>
#include <utility>
#include <vector>

namespace vextrel {

/// The overlay pass on one frame, in place, after the frame whose tracked objects were
/// `previousObjects`: colour sampling and clustering, selection, the tracking step,
/// connections, then the nodes with their labels. Gives this frame's tracked objects (the
/// next frame's previous objects). Runs on the calling thread. Out of memory throws
/// std::bad_alloc at once: nothing more is drawn.
std::vector<TrackedObject> renderOverlay(FrameView frame, const RenderSettings& settings,
                                         const std::vector<TrackedObject>& previousObjects);

/// The tracking step of a pass: this frame's selected objects in, its tracked objects out.
using TrackingStep =
    std::function<std::vector<TrackedObject>(const std::vector<TrackedObject>& selectedObjects)>;

/// The tracking step (trackObjects) from `previousObjects` at the settings' tracking speed;
/// `previousObjects` must outlive the step.
TrackingStep trackingFrom(const std::vector<TrackedObject>& previousObjects,
                          const RenderSettings& settings);

/// The first half of the pass on a whole frame: colour sampling and clustering, selection,
/// then `step`. Gives the objects to draw.
std::vector<TrackedObject> trackFrame(FrameView frame, const RenderSettings& settings,
                                      const TrackingStep& step);

/// The first half of the pass from the samples of `grid` alone (R, G, B of each, as
/// collectColorHits takes them) in a frame of `width` x `height` pixels: clustering,
/// selection, then `step`. Gives the objects to draw.
std::vector<TrackedObject> trackSamples(const SamplingGrid& grid, const float* samples,
                                        std::int32_t width, std::int32_t height,
                                        const RenderSettings& settings, const TrackingStep& step);

/// The second half of the pass: connections, then the nodes with their labels.
void drawOverlay(FrameView frame, const std::vector<TrackedObject>& trackedObjects,
                 const RenderSettings& settings);

/// The overlay pass as the partial transfer runs it: detection from the gathered samples,
/// then the drawing run twice through the one drawing code, first noting the spans it writes
/// (planning), then writing them into the gathered pixels.
class PartialOverlayPass final : public PartialOverlay {
public:
    /// For a frame of `width` x `height` pixels with a copy of `settings`, tracking by `step`.
    PartialOverlayPass(const RenderSettings& settings, std::int32_t width, std::int32_t height,
                       TrackingStep step)
        : settings_(settings), width_(width), height_(height), step_(std::move(step)) {}
    /// Tracking from `previousObjects`, which must outlive the pass and stay unchanged while
    /// it runs.
    PartialOverlayPass(const RenderSettings& settings, std::int32_t width, std::int32_t height,
                       const std::vector<TrackedObject>& previousObjects)
        : PartialOverlayPass(settings, width, height, trackingFrom(previousObjects, settings)) {}
    PartialOverlayPass(const RenderSettings&, std::int32_t, std::int32_t,
                       std::vector<TrackedObject>&&) = delete;

    void track(const SamplingGrid& grid, const float* samples) override;
    void plan(PixelRuns& runs) override;
    void draw(const PixelRuns& runs, float* pixels) override;

    /// This frame's tracked objects, once draw() has run; the pass keeps no copy.
    std::vector<TrackedObject> takeTrackedObjects() { return std::move(trackedObjects_); }

private:
    RenderSettings settings_;
    std::int32_t width_;
    std::int32_t height_;
    TrackingStep step_;
    std::vector<TrackedObject> trackedObjects_;
};

} // namespace vextrel

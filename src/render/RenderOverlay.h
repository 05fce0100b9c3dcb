#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"
#include "core/TrackedObject.h"
#include "render/OpenClFrame.h"
#include "tracking/Detection.h"
#include "tracking/TrackingStep.h"

#include <vector>

namespace vextrel {

/// The overlay pass on one frame, in place: colour sampling and clustering, selection, the
/// tracking step (which replaces the module-wide previous objects; with `undo`, what it
/// replaced is kept there), connections, then the nodes with their labels. Runs on the calling
/// thread. Out of memory throws std::bad_alloc at once: nothing more is drawn.
void renderOverlay(FrameView frame, const RenderSettings& settings, TrackingUndo* undo = nullptr);

/// The first half of the pass from the samples of `grid` alone (R, G, B of each, as
/// collectColorHits takes them) in a frame of `width` x `height` pixels: clustering,
/// selection and the tracking step. Gives the objects to draw.
std::vector<TrackedObject> trackSamples(const SamplingGrid& grid, const float* samples,
                                        std::int32_t width, std::int32_t height,
                                        const RenderSettings& settings, TrackingUndo* undo);

/// The second half of the pass: connections, then the nodes with their labels.
void drawOverlay(FrameView frame, const std::vector<TrackedObject>& trackedObjects,
                 const RenderSettings& settings);

/// The overlay pass as the partial transfer runs it: detection from the gathered samples,
/// then the drawing run twice through the one drawing code, first noting the spans it writes
/// (planning), then writing them into the gathered pixels.
class PartialOverlayPass final : public PartialOverlay {
public:
    /// For a frame of `width` x `height` pixels with a copy of `settings`; the tracking step's
    /// undo goes to `undo`.
    PartialOverlayPass(const RenderSettings& settings, std::int32_t width, std::int32_t height,
                       TrackingUndo& undo)
        : settings_(settings), width_(width), height_(height), undo_(undo) {}

    void track(const SamplingGrid& grid, const float* samples) override;
    void plan(PixelRuns& runs) override;
    void draw(const PixelRuns& runs, float* pixels) override;

private:
    RenderSettings settings_;
    std::int32_t width_;
    std::int32_t height_;
    TrackingUndo& undo_;
    std::vector<TrackedObject> trackedObjects_;
};

} // namespace vextrel

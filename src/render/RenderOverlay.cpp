#include "render/RenderOverlay.h"

#include "overlay/Overlay.h"
#include "tracking/Tracking.h"

namespace vextrel {

namespace {

/// Notes each span in `runs` and writes nothing.
class PlannedPixels final : public PixelLayout {
public:
    explicit PlannedPixels(PixelRuns& runs) : runs_(runs) {}
    float* span(std::int32_t row, std::int32_t first, std::int32_t last) override {
        runs_.add(row, first, last);
        // No storage exists yet: the size of the packed array is known only once the runs are
        // finished.
        return nullptr;
    }

private:
    PixelRuns& runs_;
};

/// The pixels of finished `runs`, packed in their order.
class PackedPixels final : public PixelLayout {
public:
    PackedPixels(const PixelRuns& runs, float* pixels) : runs_(runs), pixels_(pixels) {}
    // A span lies inside one merged run, whose pieces are consecutive in the packed array.
    float* span(std::int32_t row, std::int32_t first, std::int32_t /*last*/) override {
        // A pixel is four floats, so packed index 10 starts at float 40.
        return pixels_ + runs_.packedIndex(row, first) * 4;
    }

private:
    const PixelRuns& runs_;
    float* pixels_;
};

std::vector<TrackedObject> trackHits(const std::vector<SamplePoint>& hits, std::int32_t width,
                                     std::int32_t height, const RenderSettings& settings,
                                     const TrackingStep& step) {
    const std::vector<TrackedObject> candidates = clusterHits(hits, settings);
    return step(selectSpreadObjects(candidates, width, height, settings));
}

} // namespace

TrackingStep trackingFrom(const std::vector<TrackedObject>& previousObjects,
                          const RenderSettings& settings) {
    return [&previousObjects,
            speed = settings.trackingSpeed](const std::vector<TrackedObject>& selectedObjects) {
        return trackObjects(previousObjects, selectedObjects, speed);
    };
}

std::vector<TrackedObject> renderOverlay(FrameView frame, const RenderSettings& settings,
                                         const std::vector<TrackedObject>& previousObjects) {
    std::vector<TrackedObject> trackedObjects =
        trackFrame(frame, settings, trackingFrom(previousObjects, settings));
    drawOverlay(frame, trackedObjects, settings);
    return trackedObjects;
}

std::vector<TrackedObject> trackFrame(FrameView frame, const RenderSettings& settings,
                                      const TrackingStep& step) {
    return trackHits(collectColorHits(frame, settings), frame.width, frame.height, settings, step);
}

std::vector<TrackedObject> trackSamples(const SamplingGrid& grid, const float* samples,
                                        std::int32_t width, std::int32_t height,
                                        const RenderSettings& settings, const TrackingStep& step) {
    return trackHits(collectColorHits(grid, samples, settings), width, height, settings, step);
}

void drawOverlay(FrameView frame, const std::vector<TrackedObject>& trackedObjects,
                 const RenderSettings& settings) {
    // Nodes come second so that they land on top of the connections that meet them.
    drawConnections(frame, trackedObjects, settings);
    drawNodes(frame, trackedObjects, settings);
}

void PartialOverlayPass::track(const SamplingGrid& grid, const float* samples) {
    trackedObjects_ = trackSamples(grid, samples, width_, height_, settings_, step_);
}

void PartialOverlayPass::plan(PixelRuns& runs) {
    PlannedPixels planned(runs);
    drawOverlay(FrameView{nullptr, width_, height_, &planned}, trackedObjects_, settings_);
}

// `pixels` must hold runs.pixels() * 4 floats. A span that plan() did not record lies in no run,
// and its packed index would be meaningless.
void PartialOverlayPass::draw(const PixelRuns& runs, float* pixels) {
    PackedPixels packed(runs, pixels);
    drawOverlay(FrameView{nullptr, width_, height_, &packed}, trackedObjects_, settings_);
}

} // namespace vextrel

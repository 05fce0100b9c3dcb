#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"
#include "core/TrackedObject.h"

#include <cstdint>
#include <vector>

namespace vextrel {

/// One sample of the frame that matched the target colour: whole-number column and row held
/// as floats, in pixels of the frame view (row 0 at the bottom).
struct SamplePoint {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const SamplePoint&, const SamplePoint&) = default;
};

/// Distance in pixels between sampled columns and rows: 4 up to 30 objects, 2 above.
std::int32_t sampleStep(std::int32_t maxObjects);

/// Radius in pixels within which later hits join a seed: 40 up to 30 objects, 20 above.
float clusterRadius(std::int32_t maxObjects);

/// The samples that detection tests: columns firstX, firstX + step, ... (`columns` of them) of
/// rows firstY, firstY + step, ... (`rows` of them), inside margins of width / 20 and height / 20.
struct SamplingGrid {
    std::int64_t firstX = 0;
    std::int64_t firstY = 0;
    std::int64_t step = 1;
    std::int64_t columns = 0;
    std::int64_t rows = 0;

    std::int64_t samples() const { return columns * rows; }
};

/// The grid of a frame of `width` x `height` pixels (none when either is not positive).
SamplingGrid samplingGrid(std::int32_t width, std::int32_t height, std::int32_t maxObjects);

/// Samples every `sampleStep` pixel inside margins of width / 20 and height / 20 and returns
/// those whose colour distance to `targetColor` is below `colorTolerance`, in scan order (row
/// by row from row 0, each row from column 0). Reads red, green and blue only. A channel
/// whose scaled difference is not finite or truncates beyond +-26754 never matches.
/// `frame.pixels` must hold width x height pixels when both are positive.
std::vector<SamplePoint> collectColorHits(const FrameView& frame, const RenderSettings& settings);

/// The same hits from the samples of `grid` alone: R, G and B of each sample, three floats,
/// row after row of the grid. `samples` holds grid.samples() x 3 floats.
std::vector<SamplePoint> collectColorHits(const SamplingGrid& grid, const float* samples,
                                          const RenderSettings& settings);

/// Groups hits into candidates: each hit not yet taken seeds a cluster that takes every
/// untaken later hit closer than `clusterRadius` to the seed. Candidates come in seed order;
/// each centre is the single-precision mean of its members summed in hit-list order, with box
/// size `targetSize` and `objectIdAt` of the centre. Hits may come in any order (scan order is
/// the fast case); non-finite hits form clusters of their own.
std::vector<TrackedObject> clusterHits(const std::vector<SamplePoint>& hits,
                                       const RenderSettings& settings);

/// Identifier of a position, 0..65535: (31 * qx + 17 * qy) mod 65536 in wrapping 32-bit
/// arithmetic, with qx and qy the 20-pixel cell indices truncated toward zero (NaN and
/// out-of-range positions count as INT32_MIN).
std::uint32_t objectIdAt(float x, float y);

} // namespace vextrel

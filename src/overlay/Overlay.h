#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"
#include "core/TrackedObject.h"
#include "overlay/Primitives.h"

#include <vector>

namespace vextrel {

// The drawing stages of the overlay pass, run in this order on the tracked objects of a frame:
// drawConnections, then drawNodes. An object's index in `objects` is its number in every hash.
// Both stages are deterministic: the same objects, settings and time always give the same
// pixels.

/// Joins nearby objects with solid or dotted, straight or curved lines, faded toward black
/// with distance. Pairs (i, j), i < j, are visited in order; each object takes part in at most
/// `maxConnections` connections. The per-object connection counts live in this call only.
/// Lines wider than one pixel are decided in pair order and then drawn last to first over a
/// coverage mask (one bit per pixel, allocated for the call), so every pixel is written at most
/// once; the frame ends exactly as if the lines had been drawn first to last.
void drawConnections(FrameView& frame, const std::vector<TrackedObject>& objects,
                     const RenderSettings& settings);

/// Draws, object by object, the node and then its label, so later objects cover earlier ones.
void drawNodes(FrameView& frame, const std::vector<TrackedObject>& objects,
               const RenderSettings& settings);

/// The same stages drawn first to last with another set of primitives: the tests and the
/// benchmark run them on the pixel-by-pixel reference.
void drawConnections(FrameView& frame, const std::vector<TrackedObject>& objects,
                     const RenderSettings& settings, const RasterOps& ops);
void drawNodes(FrameView& frame, const std::vector<TrackedObject>& objects,
               const RenderSettings& settings, const RasterOps& ops);

} // namespace vextrel

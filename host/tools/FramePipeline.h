#pragma once

#include "ClipRenderer.h"
#include "Frames.h"

#include <functional>

namespace rendercli {

/// Renders one frame: `output` gets the size of `input` and the effect's picture of it.
using RenderStep =
    std::function<void(int frame, ofxhost::ImageBuffer& input, ofxhost::ImageBuffer& output)>;

/// Runs the frames of `range` through reading, `render` and writing. Frames are rendered one
/// at a time in frame order on the calling thread; with controls.threads = N > 1, N worker
/// threads read frames ahead of the render and write them behind it (one at a time and in
/// order for a sequential source or sink), with at most N frames in flight. Written
/// files are moved into place in frame order, on the calling thread.
///
/// The first failure in frame order wins: when frame k fails to read, render or write (or
/// `stop` is seen before rendering k), frames before k are still completed and moved into
/// place, nothing from k on is rendered or kept, temporaries are removed once every job
/// has ended, and the failure is thrown. Does not finish the sink. Returns the busy times
/// of the stages and the frames written (total is left to the caller).
Timings runFramePipeline(FrameSource& source, FrameSink& sink, const FrameRange& range,
                         const RenderControls& controls, const RenderStep& render);

} // namespace rendercli

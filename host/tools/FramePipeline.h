#pragma once

#include "ClipRenderer.h"
#include "Frames.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace rendercli {

/// Renders one frame: `output` gets the size of `input` and the effect's picture of it.
using RenderStep =
    std::function<void(int frame, ofxhost::ImageBuffer& input, ofxhost::ImageBuffer& output)>;

/// How a budget of `threads` threads is spent on a pipeline of `range` with at most
/// `framesInFlight` frames in flight: one worker per frame that can be in flight at once
/// (none with one thread: run()'s thread does everything), and the rest left to the image
/// libraries' own pools, so that workers and pools together use `threads`.
struct ThreadShare {
    unsigned workers = 0; ///< threads started by the pipeline
    unsigned spare = 0;   ///< threads the libraries' pools may start
};
ThreadShare shareThreads(unsigned threads, unsigned framesInFlight, const FrameRange& range);

/// The frames of `range` on their way from a source through reading, a render step and
/// writing. Frames are rendered one at a time in frame order on the thread that calls run();
/// with threads = N > 1, shareThreads()'s workers read frames ahead of the render and write
/// them behind it (one at a time and in order for a sequential source or sink). At most
/// `framesInFlight` frames (clamped to 1..N) are in flight, read and not yet written, held in
/// at most one buffer more, reused from frame to frame. Written files are moved into place
/// in frame order, on run()'s thread.
class FramePipeline {
public:
    /// With threads > 1 the workers start reading the first frames at once, so decoding
    /// overlaps whatever the caller makes ready before run() (loading the plug-in, its
    /// OpenCL context). With 1, nothing is read before run(). Throws std::system_error when a
    /// worker cannot be started, after joining those that were.
    FramePipeline(FrameSource& source, const FrameRange& range, unsigned threads,
                  unsigned framesInFlight);
    /// Frames read and never rendered are dropped; reads under way are waited for.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    const FrameRange& range() const noexcept;

    /// Runs every frame through `render` into `sink`. The first failure in frame order wins:
    /// when frame k fails to read, render or write (or controls.stop is seen before rendering
    /// k), frames before k are still completed and moved into place, nothing from k on is
    /// rendered or kept, temporaries are removed once every job has ended, and the failure
    /// is thrown. Does not finish the sink. Returns the busy times of the stages and the
    /// frames written (total is left to the caller). Runs once. Whichever way it ends, every
    /// job it started has ended before it returns or throws.
    Timings run(FrameSink& sink, const RenderControls& controls, const RenderStep& render);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

/// A pipeline of `range` over `source` for a budget of `threads` threads, workers and image
/// libraries' pools together (shareThreads(), setImageLibraryThreads()), with as many frames
/// in flight as `memory` bytes allow beside the render's other buffers
/// (plannedFramesInFlight(), for `input` and `openCl` as it says). Throws what the source
/// throws for the first frame's size, CliError(Input) when not even one frame fits, and what
/// the pipeline's constructor throws.
std::unique_ptr<FramePipeline> startPipeline(FrameSource& source, const std::string& input,
                                             const FrameRange& range, unsigned threads,
                                             std::uint64_t memory, bool openCl);

} // namespace rendercli

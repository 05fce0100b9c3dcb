#pragma once

#include "ClipActions.h"
#include "Frames.h"
#include "ParamValues.h"
#include "ofxhost/Host.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace rendercli {

/// Seconds spent per stage of a clip render. The stages overlap: read and write add up the
/// busy time of every thread, so they may exceed the whole.
struct Timings {
    double read = 0.0;   ///< decoding input frames
    double render = 0.0; ///< the host's render calls (OpenCL transfers included)
    double write = 0.0;  ///< encoding and writing output frames
    double total = 0.0;  ///< the whole clip, begin to end of the sequence (wall time)
    int frames = 0;      ///< frames written
    unsigned threads = 1;
};

class FramePipeline;

/// How a clip render reports and stops. Its threads are the FramePipeline's.
struct RenderControls {
    /// Hears of each frame once it and every frame before it are written, on the calling
    /// thread.
    std::function<void(int)> onFrame;
    /// Checked before each render: when true, no further frame is rendered.
    const std::atomic<bool>* stop = nullptr;
};

/// One effect instance rendering frames in order, as a host renders a clip: begin sequence,
/// one render per frame at time = frame number, end sequence. Renders of different
/// ClipRenderers may run on different threads at once.
class ClipRenderer {
public:
    /// Creates an instance of `plugin` in `context` and applies `settings` (parsed against
    /// that context's description). Throws CliError(Plugin) when no instance is made.
    ClipRenderer(ofxhost::Host& host, ofxhost::Plugin& plugin, const std::string& context,
                 ofxhost::RenderPath path, const std::vector<ParamSetting>& settings);

    /// Renders the frames of `frames` (reading ahead, maybe already under way) into `sink` in
    /// frame order through the one instance and finishes the sink. Output files are moved into
    /// place in frame order. On the first failure, at frame k in reading, rendering or writing,
    /// nothing from frame k on is rendered or kept (frames before k are completed and kept) and the
    /// failure is thrown: CliError Render with the status name when the plug-in fails a frame,
    /// Interrupted when `stop` turns true, or what the source and sink throw. The sink is finished
    /// only when every frame succeeded. End sequence follows begin sequence on every way out;
    /// when it fails after another failure, its message follows that failure's.
    Timings render(FramePipeline& frames, FrameSink& sink, const RenderControls& controls = {});

    ofxhost::Instance& instance() noexcept { return instance_; }

private:
    void sequenceAction(const char* action, const FrameRange& frames);
    /// One render action at time `frame`; throws CliError(Render) when it fails.
    void renderFrame(int frame, ofxhost::ImageBuffer& input, ofxhost::ImageBuffer& output);

    ofxhost::Host& host_;
    ofxhost::Instance instance_;
    ofxhost::RenderPath path_;
    std::string inputClip_;
};

} // namespace rendercli

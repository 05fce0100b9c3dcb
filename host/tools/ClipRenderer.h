#pragma once

#include "Frames.h"
#include "ParamValues.h"
#include "ofxhost/Host.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace rendercli {

/// Seconds spent per stage of a clip render.
struct Timings {
    double read = 0.0;   ///< decoding input frames
    double render = 0.0; ///< the host's render calls (OpenCL transfers included)
    double write = 0.0;  ///< encoding and writing output frames
    double total = 0.0;  ///< the whole clip, begin to end of the sequence
    int frames = 0;
};

/// The context an effect is rendered in: filter when it supports it, else general. Throws
/// CliError(Plugin) when it supports neither.
std::string chooseContext(const ofxhost::Effect& described);

/// One effect instance rendering frames in order, as a host renders a clip: begin sequence,
/// one render per frame at time = frame number, end sequence. Renders of different
/// ClipRenderers may run on different threads at once.
class ClipRenderer {
public:
    /// Creates an instance of `plugin` in `context` and applies `settings` (parsed against
    /// that context's description). Throws CliError(Plugin) when no instance is made.
    ClipRenderer(ofxhost::Host& host, ofxhost::Plugin& plugin, const std::string& context,
                 ofxhost::RenderPath path, const std::vector<ParamSetting>& settings);

    /// Renders `frames` from `source` into `sink` and finishes the sink; `onFrame` hears of
    /// each frame written. Throws CliError: Render with the status name when the plug-in
    /// fails a frame, Interrupted when `stop` turns true (checked between frames), or what
    /// the source and sink throw. The sink is finished only when every frame succeeded.
    Timings render(FrameSource& source, FrameSink& sink, const FrameRange& frames,
                   const std::function<void(int)>& onFrame = {},
                   const std::atomic<bool>* stop = nullptr);

    ofxhost::Instance& instance() noexcept { return instance_; }

private:
    void sequenceAction(const char* action, const FrameRange& frames);

    ofxhost::Host& host_;
    ofxhost::Instance instance_;
    ofxhost::RenderPath path_;
    std::string inputClip_;
};

} // namespace rendercli

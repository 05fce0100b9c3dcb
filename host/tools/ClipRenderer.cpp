#include "ClipRenderer.h"

#include "CliError.h"
#include "FramePipeline.h"
#include "ImageFiles.h"
#include "ofxapi/OfxApi.h"

#include <chrono>

namespace rendercli {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// Members are initialised in the order they are declared, so instance_ must stay declared before
// inputClip_, which is looked up in it.
ClipRenderer::ClipRenderer(ofxhost::Host& host, ofxhost::Plugin& plugin, const std::string& context,
                           ofxhost::RenderPath path, const std::vector<ParamSetting>& settings)
    : host_(host), instance_(createClipInstance(plugin, context)), path_(path),
      inputClip_(inputClipOf(instance_)) {
    for (const ParamSetting& setting : settings) {
        applyParamSetting(instance_, setting);
    }
}

void ClipRenderer::sequenceAction(const char* action, const FrameRange& frames) {
    sendSequenceAction(host_, instance_, action, frames, path_);
}

void ClipRenderer::renderFrame(int frame, ofxhost::ImageBuffer& input,
                               ofxhost::ImageBuffer& output) {
    // The pipeline reuses its buffers, so the output may still have an earlier frame's bounds.
    shapeFrame(output, input.bounds);
    renderClipFrame(host_, instance_, inputClip_, path_, frame, input, output);
}

Timings ClipRenderer::render(FramePipeline& frames, FrameSink& sink,
                             const RenderControls& controls) {
    const Clock::time_point start = Clock::now();
    sequenceAction(kOfxImageEffectActionBeginSequenceRender, frames.range());
    Timings timings;
    try {
        timings =
            frames.run(sink, controls,
                       [this](int frame, ofxhost::ImageBuffer& input,
                              ofxhost::ImageBuffer& output) { renderFrame(frame, input, output); });
    } catch (...) {
        endSequenceAndRethrow(host_, instance_, frames.range(), path_);
    }
    sequenceAction(kOfxImageEffectActionEndSequenceRender, frames.range());
    const Clock::time_point step = Clock::now();
    sink.finish();
    timings.write += secondsSince(step);
    timings.total = secondsSince(start);
    return timings;
}

} // namespace rendercli

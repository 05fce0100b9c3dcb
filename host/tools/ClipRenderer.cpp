#include "ClipRenderer.h"

#include "CliError.h"
#include "FramePipeline.h"
#include "ImageFiles.h"
#include "ofxapi/OfxApi.h"

#include <algorithm>
#include <chrono>

namespace rendercli {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

ofxhost::Instance createInstance(ofxhost::Plugin& plugin, const std::string& context) {
    try {
        return plugin.createInstance(context);
    } catch (const ofxhost::ActionError& error) {
        throw CliError(ExitCode::Plugin, "the plug-in made no instance: " + error.action() +
                                             " answered " + ofxStatusName(error.status()));
    } catch (const ofxhost::HostError& error) {
        throw CliError(ExitCode::Plugin,
                       std::string("the plug-in made no instance: ") + error.what());
    }
}

} // namespace

std::string chooseContext(const ofxhost::Effect& described) {
    const std::vector<std::string> contexts =
        described.properties().strings(kOfxImageEffectPropSupportedContexts);
    for (const char* wanted : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        if (std::find(contexts.begin(), contexts.end(), wanted) != contexts.end()) {
            return wanted;
        }
    }
    throw CliError(ExitCode::Plugin,
                   "the plug-in supports neither the filter nor the general context");
}

ClipRenderer::ClipRenderer(ofxhost::Host& host, ofxhost::Plugin& plugin, const std::string& context,
                           ofxhost::RenderPath path, const std::vector<ParamSetting>& settings)
    : host_(host), instance_(createInstance(plugin, context)), path_(path) {
    for (const auto& clip : instance_.effect().clips()) {
        if (clip->name() == "Source" || (inputClip_.empty() && clip->name() != "Output")) {
            inputClip_ = clip->name();
        }
    }
    if (inputClip_.empty()) {
        throw CliError(ExitCode::Plugin, "the effect has no input clip to render from");
    }
    for (const ParamSetting& setting : settings) {
        applyParamSetting(instance_, setting);
    }
}

void ClipRenderer::sequenceAction(const char* action, const FrameRange& frames) {
    ofxhost::PropertySet args(ofxhost::SetKind::InArgs, &host_.core());
    args.setDoubles(kOfxImageEffectPropFrameRange,
                    {static_cast<double>(frames.first), static_cast<double>(frames.last)});
    args.setDouble(kOfxImageEffectPropFrameStep, 1.0);
    args.setInt(kOfxPropIsInteractive, 0);
    args.setDoubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    args.setInt(kOfxImageEffectPropSequentialRenderStatus, 1);
    args.setInt(kOfxImageEffectPropInteractiveRenderStatus, 0);
    const bool openCl =
        path_ == ofxhost::RenderPath::OpenCl || path_ == ofxhost::RenderPath::OpenClThumbnail;
    args.setInt(kOfxImageEffectPropOpenCLEnabled, openCl ? 1 : 0);
    if (const OfxStatus status = instance_.sendAction(action, &args); !actionSucceeded(status)) {
        throw CliError(ExitCode::Render, std::string("the plug-in answered ") + action + " with " +
                                             ofxStatusName(status));
    }
}

void ClipRenderer::renderFrame(int frame, ofxhost::ImageBuffer& input,
                               ofxhost::ImageBuffer& output) {
    shapeFrame(output, input.bounds);
    ofxhost::RenderRequest request;
    request.time = frame;
    request.window = input.bounds;
    request.path = path_;
    request.sequential = true;
    request.inputs = {{inputClip_, &input, std::nullopt}};
    request.output = &output;
    const std::size_t messages = host_.messages().size();
    OfxStatus status = kOfxStatOK;
    try {
        status = instance_.render(request);
    } catch (const ofxhost::HostError& error) {
        throw CliError(ExitCode::Render,
                       "cannot render frame " + std::to_string(frame) + ": " + error.what());
    }
    if (!actionSucceeded(status)) {
        std::string said;
        const std::vector<ofxhost::MessageRecord> posted = host_.messages();
        if (posted.size() > messages && !posted.back().text.empty()) {
            said = " (" + posted.back().text + ")";
        }
        throw CliError(ExitCode::Render, "the plug-in failed to render frame " +
                                             std::to_string(frame) + ": " + ofxStatusName(status) +
                                             said);
    }
}

Timings ClipRenderer::render(FramePipeline& frames, FrameSink& sink,
                             const RenderControls& controls) {
    const Clock::time_point start = Clock::now();
    sequenceAction(kOfxImageEffectActionBeginSequenceRender, frames.range());
    Timings timings =
        frames.run(sink, controls,
                   [this](int frame, ofxhost::ImageBuffer& input, ofxhost::ImageBuffer& output) {
                       renderFrame(frame, input, output);
                   });
    sequenceAction(kOfxImageEffectActionEndSequenceRender, frames.range());
    const Clock::time_point step = Clock::now();
    sink.finish();
    timings.write += secondsSince(step);
    timings.total = secondsSince(start);
    return timings;
}

} // namespace rendercli

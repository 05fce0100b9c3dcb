#include "ClipActions.h"

#include "CliError.h"
#include "ofxapi/OfxApi.h"

#include <algorithm>
#include <map>
#include <vector>

namespace rendercli {

namespace {

// Passes kOfxStatReplyDefault as well as OK, since in OFX it means the plug-in left the action to
// its default. `what` continues the sentence "the plug-in failed ...", so it has to start with
// "to".
void checkDescribed(const std::string& what, OfxStatus status) {
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
        throw CliError(ExitCode::Plugin,
                       "the plug-in failed " + what + ": " + ofxStatusName(status));
    }
}

} // namespace

ofxhost::Plugin loadPlugin(ofxhost::Host& host, const std::filesystem::path& path) {
    // Only HostError is translated, with its text kept as the message; other exceptions pass
    // through unchanged.
    try {
        return host.load(path);
    } catch (const ofxhost::HostError& error) {
        throw CliError(ExitCode::Plugin, error.what());
    }
}

std::string describeForClip(ofxhost::Plugin& plugin) {
    checkDescribed("to load", plugin.load());
    checkDescribed("to describe itself", plugin.describe());
    const std::string context = chooseContext(plugin.descriptor());
    checkDescribed("to describe itself in " + context, plugin.describeInContext(context));
    return context;
}

std::vector<ParamSetting> parseSettings(const std::vector<std::string>& settings,
                                        const std::vector<std::string>& keys,
                                        const ofxhost::ParamSet& params) {
    std::vector<ParamSetting> parsed;
    for (const std::string& assignment : settings) {
        parsed.push_back(parseParamSetting(assignment, params));
    }
    // The keys follow the plain settings in the result, whatever order the options had on the
    // command line.
    for (const std::string& assignment : keys) {
        parsed.push_back(parseParamKey(assignment, params));
    }
    // Waits until both lists are parsed, so that a --set and a --key can be compared with each
    // other.
    checkSettingsAgree(parsed);
    return parsed;
}

ofxhost::RenderPath renderPathNamed(const std::string& name) {
    const std::map<std::string, ofxhost::RenderPath> paths{
        {"opencl", ofxhost::RenderPath::OpenCl},
        {"cpu", ofxhost::RenderPath::HostMemory},
        {"thumbnail", ofxhost::RenderPath::OpenClThumbnail}};
    // at() throws std::out_of_range for an unlisted name. That is not a CliError, so it carries no
    // exit status.
    return paths.at(name);
}

ofxhost::RenderPath chooseClipPath(ofxhost::Host& host, const ofxhost::Effect& described,
                                   ofxhost::RenderPath asked, bool askedExplicitly,
                                   std::string& notice) {
    const ofxhost::PathChoice choice =
        ofxhost::choosePath(ofxhost::RenderSupport::of(described.properties()), asked, host);
    if (choice.noOpenCl) {
        // The effect would draw on OpenCL: a copy in host memory would pass for its render.
        throw CliError(ExitCode::Plugin, "no OpenCL device for this render: " + choice.reason +
                                             " (--path cpu renders without)");
    }
    notice = askedExplicitly && !choice.reason.empty()
                 ? choice.reason + ": rendering in host memory"
                 : std::string();
    return choice.path;
}

std::string chooseContext(const ofxhost::Effect& described) {
    const std::vector<std::string> contexts =
        described.properties().strings(kOfxImageEffectPropSupportedContexts);
    // The order of this list decides, not the plug-in's own: one that lists general before filter
    // still gets filter.
    for (const char* wanted : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        if (std::find(contexts.begin(), contexts.end(), wanted) != contexts.end()) {
            return wanted;
        }
    }
    throw CliError(ExitCode::Plugin,
                   "the plug-in supports neither the filter nor the general context");
}

ofxhost::Instance createClipInstance(ofxhost::Plugin& plugin, const std::string& context) {
    // The ActionError handler stands first because handlers are tried in order and this one can
    // name both the failed action and its status.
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

std::string inputClipOf(ofxhost::Instance& instance) {
    std::string inputClip;
    // The first clip that is not "Output" is taken provisionally, and "Source" replaces it
    // whenever it turns up. With Output, Matte, Source the choice goes from Matte to Source; with
    // Source, Matte it stays Source, as the name is no longer empty.
    for (const auto& clip : instance.effect().clips()) {
        if (clip->name() == "Source" || (inputClip.empty() && clip->name() != "Output")) {
            inputClip = clip->name();
        }
    }
    if (inputClip.empty()) {
        throw CliError(ExitCode::Plugin, "the effect has no input clip to render from");
    }
    return inputClip;
}

void sendSequenceAction(ofxhost::Host& host, ofxhost::Instance& instance, const char* action,
                        const FrameRange& frames, ofxhost::RenderPath path) {
    ofxhost::PropertySet args(ofxhost::SetKind::InArgs, &host.core());
    args.setDoubles(kOfxImageEffectPropFrameRange,
                    {static_cast<double>(frames.first), static_cast<double>(frames.last)});
    args.setDouble(kOfxImageEffectPropFrameStep, 1.0);
    args.setInt(kOfxPropIsInteractive, 0);
    args.setDoubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    args.setInt(kOfxImageEffectPropSequentialRenderStatus, 1);
    args.setInt(kOfxImageEffectPropInteractiveRenderStatus, 0);
    args.setInt(kOfxImageEffectPropOpenCLEnabled, ofxhost::usesOpenCl(path) ? 1 : 0);
    if (const OfxStatus status = instance.sendAction(action, &args); !actionSucceeded(status)) {
        throw CliError(ExitCode::Render, std::string("the plug-in answered ") + action + " with " +
                                             ofxStatusName(status));
    }
}

void endSequenceAndRethrow(ofxhost::Host& host, ofxhost::Instance& instance,
                           const FrameRange& frames, ofxhost::RenderPath path) {
    const CliError first = currentFailure();
    try {
        sendSequenceAction(host, instance, kOfxImageEffectActionEndSequenceRender, frames, path);
    } catch (...) {
        throw CliError(first.code(),
                       std::string(first.what()) + "; then " + currentFailure().what());
    }
    throw;
}

void renderClipFrame(ofxhost::Host& host, ofxhost::Instance& instance, const std::string& inputClip,
                     ofxhost::RenderPath path, int frame, const ofxhost::ImageBuffer& input,
                     ofxhost::ImageBuffer& output) {
    ofxhost::RenderRequest request;
    request.time = frame;
    request.window = input.bounds;
    request.path = path;
    request.sequential = true;
    request.inputs = {{inputClip, &input, std::nullopt}};
    request.output = &output;
    const std::size_t messages = host.messages().size();
    OfxStatus status = kOfxStatOK;
    try {
        status = instance.render(request);
    } catch (const ofxhost::HostError& error) {
        throw CliError(ExitCode::Render,
                       "cannot render frame " + std::to_string(frame) + ": " + error.what());
    }
    if (!actionSucceeded(status)) {
        std::string said;
        const std::vector<ofxhost::MessageRecord> posted = host.messages();
        if (posted.size() > messages && !posted.back().text.empty()) {
            said = " (" + posted.back().text + ")";
        }
        throw RenderFailure("the plug-in failed to render frame " + std::to_string(frame) + ": " +
                                ofxStatusName(status) + said,
                            status);
    }
}

} // namespace rendercli

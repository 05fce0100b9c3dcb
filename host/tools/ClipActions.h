#pragma once

#include "CliError.h"
#include "FramePattern.h"
#include "ParamValues.h"
#include "ofxhost/Host.h"
#include "ofxhost/RenderSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace rendercli {

/// A render action the plug-in answered with an error: CliError(Render) with that status.
class RenderFailure : public CliError {
public:
    RenderFailure(const std::string& message, OfxStatus status)
        : CliError(ExitCode::Render, message), status_(status) {}
    OfxStatus status() const noexcept { return status_; }

private:
    OfxStatus status_;
};

/// The bundle at `path` loaded into `host`. Throws CliError(Plugin) when it cannot be.
ofxhost::Plugin loadPlugin(ofxhost::Host& host, const std::filesystem::path& path);

/// Loads `plugin`, describes it, then describes it in the context chooseContext() picks, which
/// it returns. Throws CliError(Plugin) naming the action when the plug-in fails one.
std::string describeForClip(ofxhost::Plugin& plugin);

/// The --set and then the --key assignments parsed against `params` and checked to agree.
/// Throws CliError(Usage).
std::vector<ParamSetting> parseSettings(const std::vector<std::string>& settings,
                                        const std::vector<std::string>& keys,
                                        const ofxhost::ParamSet& params);

/// "opencl", "cpu" (host memory) or "thumbnail", as --path names the render paths; any other
/// text is a program error (the option parser checks the choice).
ofxhost::RenderPath renderPathNamed(const std::string& name);

/// The path a clip render of `described` (an effect in its context) takes when `asked` was
/// asked for, explicitly or by default (ofxhost::choosePath), with the one-line `notice` to
/// show when it was asked explicitly and is not that one; else `notice` is left empty.
/// Throws CliError(Plugin) when the effect takes OpenCL but the host has none (no platform,
/// no such device, no context): its render would otherwise silently be another one.
ofxhost::RenderPath chooseClipPath(ofxhost::Host& host, const ofxhost::Effect& described,
                                   ofxhost::RenderPath asked, bool askedExplicitly,
                                   std::string& notice);

/// The context an effect is rendered in: filter when it supports it, else general. Throws
/// CliError(Plugin) when it supports neither.
std::string chooseContext(const ofxhost::Effect& described);

/// An instance of `plugin` in `context`. Throws CliError(Plugin) when none is made.
ofxhost::Instance createClipInstance(ofxhost::Plugin& plugin, const std::string& context);

/// The clip frames are rendered from: "Source", else the first that is not "Output". Throws
/// CliError(Plugin) when the effect has none.
std::string inputClipOf(ofxhost::Instance& instance);

/// Sends `action` (begin or end sequence render) for `frames` as a host rendering a clip on
/// `path` does. Throws CliError(Render) naming the status when the plug-in fails it.
void sendSequenceAction(ofxhost::Host& host, ofxhost::Instance& instance, const char* action,
                        const FrameRange& frames, ofxhost::RenderPath path);

/// For a render that failed after begin sequence: call inside the catch block. Sends end
/// sequence as sendSequenceAction() does, so that the plug-in frees what it holds for the
/// sequence, then rethrows the exception being handled; when end sequence fails as well,
/// throws a CliError of the first failure's status telling both, the first failure first.
[[noreturn]] void endSequenceAndRethrow(ofxhost::Host& host, ofxhost::Instance& instance,
                                        const FrameRange& frames, ofxhost::RenderPath path);

/// One render action of `input` at time `frame` into `output` (of the same bounds) over the
/// whole frame, flagged as part of a sequential render. Throws RenderFailure when the plug-in
/// fails it, naming the status and what the plug-in posted about it, and CliError(Render)
/// when the host cannot send it.
void renderClipFrame(ofxhost::Host& host, ofxhost::Instance& instance, const std::string& inputClip,
                     ofxhost::RenderPath path, int frame, const ofxhost::ImageBuffer& input,
                     ofxhost::ImageBuffer& output);

} // namespace rendercli

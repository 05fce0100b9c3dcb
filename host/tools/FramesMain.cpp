// vextrel-frames: renders a clip of raw frames through an OpenFX bundle on our host, as
// vextrel-render renders image files, built for Linux and for Windows from this one source so
// that the two platforms' renders of any clip can be compared byte for byte.
//
// Standard output: each frame's checksum as it is written, then every action the plug-in was
// sent with its status (also when a render fails); nothing in it depends on the platform. Errors:
// one line, "vextrel-frames: error: ...", and vextrel-render's exit statuses.

#include "CliError.h"
#include "ClipActions.h"
#include "FramePattern.h"
#include "OptionChecks.h"
#include "ParamValues.h"
#include "RawFrames.h"
#include "ofxapi/OfxApi.h"
#include "ofxhost/Host.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace rendercli;

constexpr const char* kDescription =
    "Renders a clip of raw frames through an OpenFX effect, as vextrel-render renders image "
    "files, on Linux and on Windows alike.\n\n"
    "INPUT and OUTPUT are raw frames (float RGBA, little-endian, bottom row first, nothing "
    "else in the file) of the size --size gives, named with a frame field (in_%04d.rgba32f); "
    "a name without one is a single frame. Each frame renders at time = its frame number.\n\n"
    "Exit status: 0 done, 2 bad usage or value, 3 input unreadable, 4 output unwritable, "
    "5 plug-in unusable, 6 the plug-in failed a render, 1 anything else.";

struct Options {
    std::string input;
    std::string output;
    FrameSize size;
    std::optional<FrameRange> frames;
    std::vector<std::string> settings;
    std::vector<std::string> keys;
    ofxhost::RenderPath path = ofxhost::RenderPath::OpenCl;
    bool pathGiven = false;
    int device = 0;
    std::filesystem::path plugin;
};

/// The options, or empty after --help was answered.
std::optional<Options> parseCommandLine(int argc, char** argv) {
    Options o;
    CLI::App app{kDescription, "vextrel-frames"};
    app.get_formatter()->column_width(28);
    // The same parsing on every platform: on Windows CLI11 would take "/name" for an option.
    app.allow_windows_style_options(false);
    std::string size;
    std::string frames;
    std::string path = "opencl";
    std::string plugin;
    app.add_option("INPUT", o.input, "raw input frames")->required();
    app.add_option("OUTPUT", o.output, "raw output frames")->required();
    app.add_option("--size", size, "WIDTHxHEIGHT of every frame")->required();
    app.add_option("--frames", frames, "FIRST-LAST, inclusive (default: all the input has)");
    app.add_option("--set", o.settings, "NAME=VALUE by script name, repeatable, as vextrel-render")
        ->take_all()
        ->allow_extra_args(false);
    app.add_option("--key", o.keys, "NAME@FRAME=VALUE, repeatable, as vextrel-render")
        ->take_all()
        ->allow_extra_args(false);
    app.add_option("--path", path, "opencl (default), cpu (host memory) or thumbnail")
        ->check(CLI::IsMember({"opencl", "cpu", "thumbnail"}));
    app.add_option("--device", o.device, "OpenCL device number (default 0, the first found)")
        ->check(deviceNumber());
    app.add_option("--plugin", plugin, "OpenFX bundle to render with")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        throw CliError(ExitCode::Usage, std::string(error.what()) + " (see --help)");
    }
    o.size = parseFrameSize(size);
    if (!frames.empty()) {
        o.frames = parseFrameRange(frames);
    }
    o.path = renderPathNamed(path);
    o.pathGiven = app.count("--path") > 0;
    o.plugin = plugin;
    return o;
}

/// The input's frames: every file of a sequence, frame 0 of a single file.
FrameRange availableFrames(const FramePattern& input) {
    // A name without a field is taken as frame 0 without looking at the disk; whether the file
    // exists is left to checkInput().
    if (!input.hasField()) {
        return {0, 0};
    }
    const std::vector<int> frames = input.existingFrames();
    if (frames.empty()) {
        throw CliError(ExitCode::Input, "no input files match " + input.text());
    }
    // First and last number found, gaps included: files 1, 2 and 4 give 1-4, and checkInput() then
    // stops at 3 unless --frames avoids it.
    return {frames.front(), frames.back()};
}

// Looks for every file of the range before the first render, so a gap late in the clip does not
// surface after many frames are done. Only existence is tested; the contents are first read in the
// render loop.
void checkInput(const FramePattern& input, const FrameRange& frames) {
    for (int frame = frames.first; frame <= frames.last; ++frame) {
        std::error_code error;
        // With an error_code the test does not throw when the file system reports an error; it
        // answers false, and the frame is reported as missing.
        if (!std::filesystem::is_regular_file(input.path(frame), error)) {
            throw CliError(ExitCode::Input, "input frame " + std::to_string(frame) +
                                                " is missing: no file " +
                                                input.path(frame).string());
        }
    }
}

// Tests the folder of the first frame only, then that several frames do not share one name: 1-3
// with out.rgba32f is refused, 1-1 is accepted. It creates nothing.
void checkOutput(const FramePattern& output, const FrameRange& frames) {
    const std::filesystem::path first = output.path(frames.first);
    const std::filesystem::path folder = first.parent_path().empty() ? "." : first.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw CliError(ExitCode::Output,
                       "cannot write " + first.string() + ": no folder " + folder.string());
    }
    if (!output.hasField() && frames.count() > 1) {
        throw CliError(ExitCode::Usage, "OUTPUT " + output.text() + " has no frame field for " +
                                            std::to_string(frames.count()) + " frames (" +
                                            std::to_string(frames.first) + "-" +
                                            std::to_string(frames.last) +
                                            "); name it like out_%04d.rgba32f");
    }
}

void printActions(const ofxhost::Plugin& plugin) {
    for (const ofxhost::ActionRecord& action : plugin.actions()) {
        std::cout << "action " << action.action << ' ' << ofxStatusName(action.status) << '\n';
    }
}

int run(const Options& options) {
    const FramePattern input(options.input);
    const FramePattern output(options.output);
    // As vextrel-render: what is wrong with the input is told after the plug-in and the
    // settings are checked.
    std::optional<FrameRange> available;
    std::exception_ptr inputError;
    try {
        available = availableFrames(input);
        checkInput(input, options.frames.value_or(*available));
    } catch (...) {
        inputError = std::current_exception();
    }

    ofxhost::HostOptions hostOptions;
    hostOptions.openClDevice = options.device;
    hostOptions.openClSharedFrames = true;
    ofxhost::Host host(hostOptions);
    std::optional<ofxhost::Plugin> plugin(loadPlugin(host, options.plugin));
    const std::string context = describeForClip(*plugin);
    const std::vector<ParamSetting> settings =
        parseSettings(options.settings, options.keys, plugin->descriptor(context).params());
    if (inputError) {
        std::rethrow_exception(inputError);
    }
    const FrameRange frames = options.frames.value_or(*available);
    checkKeyFrames(settings, *available, frames);
    checkOutput(output, frames);
    std::string notice;
    const ofxhost::RenderPath path =
        chooseClipPath(host, plugin->descriptor(context), options.path, options.pathGiven, notice);
    if (!notice.empty()) {
        std::cerr << "vextrel-frames: notice: " << notice << '\n';
    }

    try {
        ofxhost::Instance instance = createClipInstance(*plugin, context);
        const std::string inputClip = inputClipOf(instance);
        for (const ParamSetting& setting : settings) {
            applyParamSetting(instance, setting);
        }
        sendSequenceAction(host, instance, kOfxImageEffectActionBeginSequenceRender, frames, path);
        try {
            ofxhost::ImageBuffer source;
            ofxhost::ImageBuffer rendered;
            for (int frame = frames.first; frame <= frames.last; ++frame) {
                readRawFrame(input.path(frame), options.size, source);
                rendered.bounds = source.bounds;
                rendered.pixels.resize(source.pixels.size());
                renderClipFrame(host, instance, inputClip, path, frame, source, rendered);
                std::cout << "frame " << frame << ' ' << frameChecksum(rendered) << '\n';
                writeRawFrame(output.path(frame), rendered);
            }
        } catch (...) {
            endSequenceAndRethrow(host, instance, frames, path);
        }
        sendSequenceAction(host, instance, kOfxImageEffectActionEndSequenceRender, frames, path);
    } catch (...) {
        // What the plug-in was sent, and how it answered, up to the failure.
        printActions(*plugin);
        throw;
    }
    plugin->unload();
    printActions(*plugin);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::optional<Options> options = parseCommandLine(argc, argv);
        return options ? run(*options) : 0;
    } catch (...) {
        const CliError failure = currentFailure();
        std::cout.flush();
        std::cerr << "vextrel-frames: error: " << failure.what() << '\n';
        return static_cast<int>(failure.code());
    }
}

// vextrel-render: renders images, sequences and movies through an OpenFX effect on our host.

#include "CliError.h"
#include "ClipRenderer.h"
#include "DefaultBundle.h"
#include "FramePipeline.h"
#include "Frames.h"
#include "LibraryMessages.h"
#include "Memory.h"
#include "Options.h"
#include "ParamText.h"
#include "ParamValues.h"
#include "Presets.h"
#include "Progress.h"
#include "ofxhost/Host.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace {

using namespace rendercli;

std::atomic<bool> gStop{false};

extern "C" void requestStop(int) {
    gStop = true;
}

/// The input and its frames, opened before the plug-in loads: with more than one thread, the
/// first frames are then decoded while the plug-in and its OpenCL context get ready. What
/// goes wrong opening them waits in `error`, to be reported where it always was, after the
/// plug-in and the settings are checked.
struct Input {
    std::unique_ptr<FrameSource> source;
    std::unique_ptr<FramePipeline> frames; // after source: it reads from it
    std::exception_ptr error;
};

Input openInput(const Options& options, unsigned threads) {
    Input input;
    try {
        const std::uint64_t memory = options.maxMemory.value_or(availableMemory());
        input.source = openSource(options.input, memory);
        const FrameRange frames = options.frames.value_or(input.source->available());
        input.source->check(frames);
        const unsigned inFlight =
            framesInFlight(input.source->frameBytes(frames.first), memory, threads);
        if (threads > 1 && inFlight == threads &&
            static_cast<unsigned>(frames.count()) >= threads) {
            // Each worker decodes and encodes frames of its own: OpenEXR's pool of threads
            // on top of them would only contend for the same cores.
            OIIO::attribute("exr_threads", -1);
        }
        input.frames = std::make_unique<FramePipeline>(*input.source, frames, threads, inFlight);
    } catch (...) {
        input.error = std::current_exception();
    }
    return input;
}

int run(const std::vector<std::string>& args, bool& barShown) {
    const ParsedCommandLine parsed = parseCommandLine(args, defaultBundle());
    if (!parsed.answer.empty()) {
        std::cout << parsed.answer;
        return 0;
    }
    const Options& options = parsed.options;
    ofxhost::HostOptions hostOptions;
    hostOptions.cpuCount = options.threads;
    hostOptions.openClDevice = options.device;
    // A device working in host memory (pocl) then renders the frames where they are.
    hostOptions.openClSharedFrames = true;
    if (options.threads > 0) {
        OIIO::attribute("threads", static_cast<int>(options.threads));
    }
    const unsigned threads =
        options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    Input input = options.listParams ? Input{} : openInput(options, threads);
    ofxhost::Host host(hostOptions);
    std::optional<ofxhost::Plugin> plugin(loadPlugin(host, options.plugin));
    const std::string context = describeForClip(*plugin);
    const ofxhost::Effect& described = plugin->descriptor(context);
    if (options.listParams) {
        std::cout << described.properties().getString(kOfxPropLabel) << " ("
                  << plugin->record().pluginIdentifier << " " << plugin->record().pluginVersionMajor
                  << "." << plugin->record().pluginVersionMinor << "), " << context << " context\n";
        listParams(described, std::cout);
        return 0;
    }
    const Assignments assignments = commandLineAssignments(options, plugin->record());
    const std::vector<ParamSetting> settings =
        parseSettings(assignments.settings, assignments.keys, described.params());

    if (input.error) {
        std::rethrow_exception(input.error);
    }
    const FrameRange& frames = input.frames->range();
    checkKeyFrames(settings, input.source->available(), frames);
    const std::unique_ptr<FrameSink> sink =
        openSink(options.output, frames, input.source->framesPerSecond());
    if (options.path != ofxhost::RenderPath::HostMemory) {
        try {
            host.openCl();
        } catch (const ofxhost::HostError& error) {
            throw CliError(ExitCode::Plugin, std::string("no OpenCL device for this render: ") +
                                                 error.what() + " (--path cpu renders without)");
        }
    }
    ClipRenderer renderer(host, *plugin, context, options.path, settings);

    const ProgressStyle style = options.quiet             ? ProgressStyle::Quiet
                                : ::isatty(STDERR_FILENO) ? ProgressStyle::Bar
                                                          : ProgressStyle::Lines;
    Progress progress(std::cerr, style, frames.count());
    barShown = style == ProgressStyle::Bar;
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    // A second Ctrl-C ends the program at once; system calls it breaks into carry on.
    stop.sa_flags = SA_RESETHAND | SA_RESTART;
    if (sigemptyset(&stop.sa_mask) != 0 || sigaction(SIGINT, &stop, nullptr) != 0 ||
        sigaction(SIGTERM, &stop, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot catch Ctrl-C");
    }
    RenderControls controls;
    controls.onFrame = [&](int frame) { progress.frameDone(frame); };
    controls.stop = &gStop;
    const Timings timings = renderer.render(*input.frames, *sink, controls);
    progress.finish(timings);
    barShown = false;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    captureLibraryMessages();
    bool barShown = false;
    auto report = [&](const std::string& what) {
        std::cerr << (barShown ? "\n" : "")
                  << "vextrel-render: error: " << withLibraryMessages(what) << '\n';
    };
    try {
        // A parent that ignores SIGCHLD would leave ffmpeg's exit status to no one.
        struct sigaction children {};
        children.sa_handler = SIG_DFL;
        if (sigemptyset(&children.sa_mask) != 0 || sigaction(SIGCHLD, &children, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot wait for child programs");
        }
        return run(std::vector<std::string>(argv + 1, argv + argc), barShown);
    } catch (const CliError& error) {
        report(error.what());
        return static_cast<int>(error.code());
    } catch (const std::bad_alloc&) {
        report("out of memory: the render needs more memory than this machine has free");
        return 1;
    } catch (const std::exception& error) {
        report(error.what());
        return 1;
    }
}

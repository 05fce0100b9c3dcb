// vextrel-render: renders images, sequences and movies through an OpenFX effect on our host.

#include "ChildProcess.h"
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
#include "StopSignals.h"
#include "ofxhost/Host.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>
#include <system_error>

#include <unistd.h>

namespace {

using namespace rendercli;

/// With SIGPIPE ignored, a reader of stderr that went away shows as EPIPE instead: a stop
/// all the same.
void stopOnBrokenStderr() {
    if (!std::cerr) {
        if (errno == EPIPE) {
            requestStop(SIGPIPE);
        }
        std::cerr.clear();
    }
}

/// Throws CliError(Interrupted) once a stop signal came: checked between the steps that
/// come before the render, which itself stops before its next frame.
void checkNotStopped() {
    if (stopFlag()) {
        throw CliError(ExitCode::Interrupted, "interrupted before rendering; nothing was written");
    }
}

/// The input and its frames, opened before the plug-in loads: with more than one thread, the
/// first frames are then decoded while the plug-in and its OpenCL context get ready. What
/// goes wrong opening them is kept, and reported where it always was, when the frames are
/// first asked for (after the plug-in and the settings are checked).
class EarlyInput {
public:
    EarlyInput(const Options& options, unsigned threads) {
        try {
            open(options, threads);
        } catch (...) {
            error_ = currentFailure();
        }
    }

    /// These throw what opening the input threw.
    FrameSource& source() {
        throwError();
        return *source_;
    }
    FramePipeline& frames() {
        throwError();
        return *frames_;
    }

private:
    void open(const Options& options, unsigned threads) {
        const std::uint64_t memory = options.maxMemory.value_or(availableMemory());
        source_ = openSource(options.input, memory);
        const FrameRange frames = options.frames.value_or(source_->available());
        source_->check(frames);
        frames_ = startPipeline(*source_, options.input, frames, threads, memory,
                                ofxhost::usesOpenCl(options.path));
    }
    void throwError() const {
        if (error_) {
            throw *error_;
        }
    }

    std::unique_ptr<FrameSource> source_;
    std::unique_ptr<FramePipeline> frames_; // after source_: it reads from it
    std::optional<CliError> error_;
};

int run(const std::vector<std::string>& args, bool& barShown) {
    const ParsedCommandLine parsed = parseCommandLine(args, defaultBundle());
    if (!parsed.answer.empty()) {
        std::cout << parsed.answer;
        return 0;
    }
    const Options& options = parsed.options;
    const ofxhost::HostOptions hostOptions = hostOptionsOf(options);
    const unsigned threads = threadBudget(options);
    // Until the frames' share is known, the libraries start no threads of their own.
    setImageLibraryThreads(0);
    std::optional<EarlyInput> input;
    if (!options.listParams) {
        input.emplace(options, threads);
    }
    checkNotStopped();
    ofxhost::Host host(hostOptions);
    std::optional<ofxhost::Plugin> plugin(loadPlugin(host, options.plugin));
    checkNotStopped();
    const std::string context = describeForClip(*plugin);
    const ofxhost::Effect& described = plugin->descriptor(context);
    if (options.listParams) {
        std::cout << described.properties().getString(kOfxPropLabel) << " ("
                  << plugin->record().pluginIdentifier << " " << plugin->record().pluginVersionMajor
                  << "." << plugin->record().pluginVersionMinor << "), " << context << " context\n";
        listParams(described, std::cout);
        // A reader that went away (--list-params | head) or a stop signal: its status, not 0.
        std::cout.flush();
        checkNotStopped();
        return 0;
    }
    const Assignments assignments = commandLineAssignments(options, plugin->record());
    const std::vector<ParamSetting> settings =
        parseSettings(assignments.settings, assignments.keys, described.params());

    FramePipeline& pipeline = input->frames();
    const FrameRange& frames = pipeline.range();
    checkKeyFrames(settings, input->source().available(), frames);
    if (const std::string note = input->source().notice(); !note.empty() && !options.quiet) {
        std::cerr << "vextrel-render: note: " << note << '\n';
    }
    const std::unique_ptr<FrameSink> sink = openSink(
        options.output, frames, input->source().framesPerSecond(), options.imageForm, &stopFlag());
    std::string notice;
    const ofxhost::RenderPath path =
        chooseClipPath(host, described, options.path, options.pathGiven, notice);
    if (!notice.empty() && !options.quiet) {
        std::cerr << "vextrel-render: notice: " << notice << '\n';
    }
    ClipRenderer renderer(host, *plugin, context, path, settings);
    checkNotStopped();

    const ProgressStyle style = options.quiet                          ? ProgressStyle::Quiet
                                : ::isatty(LibraryMessages::errorFd()) ? ProgressStyle::Bar
                                                                       : ProgressStyle::Lines;
    Progress progress(std::cerr, style, frames.count());
    barShown = style == ProgressStyle::Bar;
    RenderControls controls;
    controls.onFrame = [&](int frame) {
        progress.frameDone(frame);
        stopOnBrokenStderr();
    };
    controls.stop = &stopFlag();
    const Timings timings = renderer.render(pipeline, *sink, controls);
    progress.finish(timings);
    barShown = false;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const LibraryMessages libraryMessages;
    bool barShown = false;
    auto report = [&](const std::string& what) {
        std::cerr << (barShown ? "\n" : "") << "vextrel-render: error: " << what << '\n';
    };
    try {
        // First of all: a signal from now on ends the run with its clean-up.
        installStopHandlers();
        waitForChildPrograms();
        // Past a file size limit a write then fails (EFBIG) and is reported as a full disk is,
        // instead of ending the process with its temporaries left.
        if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
            throw std::system_error(errno, std::generic_category(), "cannot set up file writes");
        }
        return run(std::vector<std::string>(argv + 1, argv + argc), barShown);
    } catch (...) {
        const CliError failure = currentFailure();
        report(failure.what());
        silenceSecondSignal();
        return failure.code() == ExitCode::Interrupted ? stopExitStatus()
                                                       : static_cast<int>(failure.code());
    }
}

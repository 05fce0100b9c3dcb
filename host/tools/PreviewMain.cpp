// vextrel-preview: serves a page to tune an OpenFX effect on a clip in a browser, rendering
// each frame as vextrel-render would.

#include "ChildProcess.h"
#include "CliError.h"
#include "ClipActions.h"
#include "DefaultBundle.h"
#include "ImageFiles.h"
#include "LibraryMessages.h"
#include "Memory.h"
#include "Options.h"
#include "Presets.h"
#include "PreviewServer.h"
#include "PreviewSession.h"
#include "ofxhost/Host.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <optional>
#include <thread>

#include <pthread.h>

namespace {

using namespace rendercli;

/// What vextrel-render is given for the same look: the render options that change pixels.
std::vector<std::string> renderOptions(const Options& options) {
    std::vector<std::string> words{"vextrel-render"};
    if (options.plugin != defaultBundle()) {
        words.insert(words.end(), {"--plugin", options.plugin.string()});
    }
    const char* paths[] = {"opencl", "cpu", "thumbnail"};
    for (const char* name : paths) {
        if (renderPathNamed(name) == options.path && options.path != ofxhost::RenderPath::OpenCl) {
            words.insert(words.end(), {"--path", name});
        }
    }
    if (options.device != 0) {
        words.insert(words.end(), {"--device", std::to_string(options.device)});
    }
    if (options.frames) {
        words.insert(words.end(), {"--frames", std::to_string(options.frames->first) + "-" +
                                                   std::to_string(options.frames->last)});
    }
    return words;
}

int run(const std::vector<std::string>& args) {
    const ParsedCommandLine parsed = parseCommandLine(args, defaultBundle(), Program::Preview);
    if (!parsed.answer.empty()) {
        std::cout << parsed.answer;
        return 0;
    }
    const Options& options = parsed.options;
    // Ctrl-C and SIGTERM stop the server from a thread of their own; every thread started
    // from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const ofxhost::HostOptions hostOptions = hostOptionsOf(options);
    // Frames are decoded on the session's thread; OpenEXR's pool takes the rest of the budget.
    setImageLibraryThreads(threadBudget(options) - 1);
    // The input is opened first, as vextrel-render opens it, its failure reported after the
    // plug-in's and the settings'.
    const std::uint64_t memory = options.maxMemory.value_or(availableMemory());
    std::unique_ptr<FrameSource> source;
    std::optional<CliError> inputError;
    FrameRange range;
    try {
        source = openSource(options.input, memory);
        range = options.frames.value_or(source->available());
        source->check(range);
    } catch (...) {
        inputError = currentFailure();
    }
    ofxhost::Host host(hostOptions);
    PreviewSetup setup;
    setup.source = source.get();
    setup.bundle = options.plugin;
    setup.path = options.path;
    setup.range = range;
    setup.available = source ? source->available() : range;
    setup.memoryLimit = memory;
    PreviewSession session(host, setup);
    if (inputError) {
        throw *inputError;
    }
    session.setLook(commandLineAssignments(options, session.record()));
    if (const std::string notice = session.choosePath(options.pathGiven);
        !notice.empty() && !options.quiet) {
        std::cerr << "vextrel-preview: notice: " << notice << '\n';
    }

    PreviewServerSetup serverSetup;
    serverSetup.listen = options.listen;
    serverSetup.port = options.port;
    serverSetup.commandBefore = renderOptions(options);
    serverSetup.commandAfter = {options.input, range.count() > 1 ? "look_%04d.png" : "look.png"};
    PreviewServer server(session, serverSetup);
    if (options.listen != "127.0.0.1") {
        std::cerr << "vextrel-preview: warning: serving on " << server.authority()
                  << ": anyone who can reach this address and knows the token can change what "
                     "it renders\n";
    }
    std::cout << "vextrel-preview: open " << server.pageAddress() << std::endl;
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.run();
    // run() also ends when the server fails: wake the stopper if no signal did.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const LibraryMessages libraryMessages;
    try {
        waitForChildPrograms();
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (...) {
        const CliError failure = currentFailure();
        std::cerr << "vextrel-preview: error: " << failure.what() << '\n';
        return static_cast<int>(failure.code());
    }
}

#pragma once

#include "FramePattern.h"
#include "OutputForm.h"
#include "ofxhost/Host.h"
#include "ofxhost/Instance.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rendercli {

/// What the command line asks for.
struct Options {
    std::string input;
    std::string output;
    std::optional<FrameRange> frames;  ///< empty: every frame the input has
    std::vector<std::string> settings; ///< "NAME=VALUE", in the order given
    std::vector<std::string> keys;     ///< "NAME@FRAME=VALUE", in the order given
    ofxhost::RenderPath path = ofxhost::RenderPath::OpenCl;
    bool pathGiven = false;       ///< --path was on the command line
    int device = 0;               ///< OpenCL device, counted over all platforms
    std::filesystem::path plugin; ///< the bundle to render with
    bool listParams = false;
    unsigned int threads = 0;               ///< 0: one per CPU
    std::optional<std::uint64_t> maxMemory; ///< bytes a render may plan for; empty: what is free
    OutputRequest imageForm;                ///< --depth and --compression of image files
    bool quiet = false;
    std::filesystem::path settingsFile; ///< --settings: a preset read before --set and --key
    int port = 0;                       ///< vextrel-preview: 0 picks a free port
    std::string listen = "127.0.0.1";   ///< vextrel-preview: the address it serves on
};

/// The host's options for rendering as `options` ask: the multi-thread suite offers --threads
/// CPUs, OpenCL runs on --device, and a device that works in host memory (pocl) renders the
/// frames where they are.
ofxhost::HostOptions hostOptionsOf(const Options& options);

/// The one thread budget: --threads, else one per CPU.
unsigned threadBudget(const Options& options);

/// The programs that share these options: vextrel-preview takes no OUTPUT but a port.
enum class Program { Render, Preview };

/// Parsed arguments, or the text of --help or --version, which ends the program with 0.
struct ParsedCommandLine {
    Options options;
    std::string answer; ///< non-empty for --help and --version
};

/// Parses the arguments after the program name. `defaultPlugin` is the bundle used without
/// --plugin. Throws CliError(Usage) with a one-line message for anything malformed.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args,
                                   const std::filesystem::path& defaultPlugin,
                                   Program program = Program::Render);

} // namespace rendercli

#include "Options.h"

#include "CliError.h"
#include "ClipActions.h"
#include "Memory.h"
#include "OptionChecks.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <thread>

namespace rendercli {

namespace {

constexpr const char* kDescription =
    "Renders an image, an image sequence or a movie through an OpenFX effect, as a host "
    "application would.\n\n"
    "INPUT and OUTPUT are image files (EXR, PNG, TIFF, JPEG, DPX...), sequences named with a "
    "frame field (shot_%04d.exr) or movies (mp4, mov, mkv, webm, avi, gif; written with "
    "ffmpeg). Each frame renders at time = its frame number; movie frames count from 0.\n\n"
    "Exit status: 0 done, 2 bad usage or value, 3 input unreadable, 4 output unwritable, "
    "5 plug-in or OpenCL unusable, 6 the plug-in failed a render, 130 interrupted (128 + the "
    "signal for SIGTERM, SIGHUP, SIGPIPE), 1 anything else.";

constexpr const char* kPreviewDescription =
    "Serves a page to tune an OpenFX effect on INPUT in a browser: the rendered frame, its "
    "parameters and keys, the vextrel-render command line of the look and presets. Prints "
    "the address to open, with its access token. INPUT, the render options and the exit "
    "statuses are vextrel-render's.";

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args,
                                   const std::filesystem::path& defaultPlugin, Program program) {
    ParsedCommandLine parsed;
    Options& o = parsed.options;
    const bool preview = program == Program::Preview;
    const std::string name = preview ? "vextrel-preview" : "vextrel-render";
    CLI::App app{preview ? kPreviewDescription : kDescription, name};
    app.get_formatter()->column_width(28);
    std::string frames;
    std::string path = "opencl";
    std::string plugin = defaultPlugin.string();
    bool version = false;
    std::string maxMemory;
    app.add_option("INPUT", o.input, "image, sequence pattern or movie to render");
    if (preview) {
        app.add_option("--port", o.port, "port to serve the page on (default: a free one)")
            ->check(CLI::Range(0, 65535));
        app.add_option("--listen", o.listen,
                       "ADDRESS to serve on (default 127.0.0.1: this machine only)");
    } else {
        app.add_option("OUTPUT", o.output, "image, sequence pattern or movie to write");
    }
    app.add_option("--settings", o.settingsFile,
                   "FILE of saved settings (JSON, as the preview page saves them); --set and "
                   "--key override its entries");
    app.add_option("--frames", frames, "FIRST-LAST, inclusive (default: all the input has)");
    app.add_option("--set", o.settings,
                   "NAME=VALUE by script name, repeatable: numbers; 0/1/true/false; a choice's "
                   "option text or index; colours as r,g,b in 0..1 or #RRGGBB")
        ->take_all()
        ->allow_extra_args(false); // one value per --set, so INPUT and OUTPUT stay positional
    app.add_option("--key", o.keys,
                   "NAME@FRAME=VALUE, repeatable: a keyframe, VALUE as for --set; doubles, "
                   "colours and 2D/3D blend linearly between keys, other kinds hold the "
                   "earlier key; the nearest key holds before the first and after the last")
        ->take_all()
        ->allow_extra_args(false);
    app.add_option("--path", path, "opencl (default), cpu (host memory) or thumbnail")
        ->check(CLI::IsMember({"opencl", "cpu", "thumbnail"}));
    app.add_option("--device", o.device, "OpenCL device number (default 0, the first found)")
        ->check(deviceNumber());
    app.add_option("--plugin", plugin, "OpenFX bundle to render with")->default_str(plugin);
    if (!preview) {
        app.add_flag("--list-params", o.listParams, "print the effect's parameters and exit");
    }
    app.add_option("--threads", o.threads,
                   "threads for reading and writing frames, the libraries' pools included "
                   "(default: one per CPU)")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--max-memory", maxMemory,
                   "SIZE (512M, 8G...) the frames of a render may take (default: the memory "
                   "available); larger frames are refused before they are read");
    std::string depth;
    if (!preview) { // the page shows PNG frames as vextrel-render writes them by default
        app.add_option("--depth", depth,
                       "uint8, uint16, half or float: the sample type of image files, where the "
                       "format holds it (default: EXR float, else 16 bits from inputs of more than "
                       "8, else 8)")
            ->check(CLI::IsMember(
                std::vector<std::string>(kSampleTypeNames.begin(), kSampleTypeNames.end())));
        app.add_option("--compression", o.imageForm.compression,
                       "NAME[:LEVEL] of image files, as OpenImageIO names it: EXR none, rle, "
                       "zip[:1-9], zips[:1-9], piz, pxr24, b44, b44a, dwaa[:1-1000], dwab[:1-1000] "
                       "(default: the input's, else zip); PNG zip:0-9 (default zip:" +
                           std::to_string(kPngDefaultLevel) +
                           "); TIFF none, lzw, zip[:1-9]; JPEG jpeg:1-100...");
    }
    app.add_flag("-q,--quiet", o.quiet, "print nothing but errors");
    app.add_flag("--version", version, "print the version and exit");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        parsed.answer = app.help();
        return parsed;
    } catch (const CLI::ParseError& error) {
        throw CliError(ExitCode::Usage, std::string(error.what()) + " (see --help)");
    }
    if (version) {
        parsed.answer = name + " " VEXTREL_VERSION "\n";
        return parsed;
    }
    if (!o.listParams && (o.input.empty() || (o.output.empty() && !preview))) {
        throw CliError(ExitCode::Usage, preview ? "INPUT is required (see --help)"
                                                : "INPUT and OUTPUT are required (see --help)");
    }
    if (!frames.empty()) {
        o.frames = parseFrameRange(frames);
    }
    if (!maxMemory.empty()) {
        o.maxMemory = parseMemorySize(maxMemory);
    }
    o.imageForm.depth = sampleTypeNamed(depth);
    o.path = renderPathNamed(path);
    o.pathGiven = app.count("--path") > 0;
    o.plugin = plugin;
    return parsed;
}

ofxhost::HostOptions hostOptionsOf(const Options& options) {
    ofxhost::HostOptions host;
    host.cpuCount = options.threads;
    host.openClDevice = options.device;
    host.openClSharedFrames = true;
    return host;
}

unsigned threadBudget(const Options& options) {
    return options.threads > 0 ? options.threads
                               : std::max(1u, std::thread::hardware_concurrency());
}

} // namespace rendercli

// vextrel-render on OpenCL (pocl) against itself on one thread and against oiiotool copying
// the same frames (same library, same formats), in one run:
//  - png: the demo clip, 72 frames of 1280x720 PNG -> PNG, with the demo's settings;
//  - exr: 8 frames of 1920x1080 float EXR (zip) with 12 targets -> EXR;
//  - exr4k: 6 frames of 3840x2160 float EXR -> EXR, the program with its default threads
//    only, for its peak resident memory counted in frames.
// Beside them, with the default threads: png at zlib level 6 (the level PNG was written at
// before --compression) against the default level, and exr written as half against float.
// Each run is one process, start to exit. The runners of a workload take turns, round after
// round (the order rotating), so that a slow spell of the shared machine falls on all of them
// alike; each reports the median of its rounds. Beside its wall time: CPU time (user +
// system), CPU utilisation (CPU time / (wall x cores)) and peak resident memory (the largest
// of its rounds).
// Targets on 2 cores, default threads (one per CPU): png wall <= 0.6x --threads 1 and
// <= 0.7x oiiotool; exr wall <= 0.8x --threads 1 and <= 1.0x oiiotool, CPU <= 1.1x
// oiiotool's; exr4k peak resident memory <= 8 frames; png at the default level <= 0.7x the
// wall of level 6 for <= 1.1x its bytes. The ratios are printed at the end.

#include "ImageFiles.h"
#include "ofxhost/ImageBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::filesystem::path kFolder =
    std::filesystem::temp_directory_path() / ("vextrel-bench-cli-" + std::to_string(::getpid()));

struct Workload {
    const char* name;
    int width;
    int height;
    int frames;
    const char* extension;
    std::vector<std::string> settings; ///< the program's --set options
    int rounds;                        ///< odd, for a median that is one of the runs
};

const Workload kPng{"png",
                    1280,
                    720,
                    72,
                    "png",
                    {"--set", "TriToneColors=true", "--set", "LineCurvature=40", "--set",
                     "ConnectType=Dotted", "--set", "NodeShape=Circle Outline", "--set",
                     "LabelContent=Timecode", "--set", "LabelDensity=60"},
                    3};
// A run of a few seconds varies by about 10 % from one to the next here: more rounds.
const Workload kExr{"exr", 1920, 1080, 8, "exr", {"--set", "MaxObjects=12"}, 9};
const Workload kExr4k{"exr4k", 3840, 2160, 6, "exr", {}, 1};

std::string input(const Workload& w) {
    return (kFolder / w.name / (std::string("in_%04d.") + w.extension)).string();
}
std::filesystem::path outputFolder(const Workload& w) {
    return kFolder / w.name / "out";
}
std::string output(const Workload& w) {
    return (outputFolder(w) / (std::string("out_%04d.") + w.extension)).string();
}

/// Frames 1..frames: `targets` target-coloured discs drifting over a graded background.
void writeExrSequence(const Workload& w, int targets) {
    std::filesystem::create_directories(kFolder / w.name);
    const float radius = static_cast<float>(w.height) / 54.0f;
    for (int frame = 1; frame <= w.frames; ++frame) {
        ofxhost::ImageBuffer image({0, 0, w.width, w.height});
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                float* pixel = image.at(x, y);
                const float shade =
                    0.05f + 0.1f * static_cast<float>(y) / static_cast<float>(w.height);
                pixel[0] = pixel[1] = shade;
                pixel[2] = shade * 1.3f;
                pixel[3] = 1.0f;
                for (int disc = 0; disc < targets; ++disc) {
                    const float cx =
                        static_cast<float>(w.width) * (0.06f + 0.075f * static_cast<float>(disc)) +
                        radius * 0.3f * static_cast<float>(frame);
                    const float cy = static_cast<float>(w.height) *
                                     (0.15f + 0.17f * static_cast<float>(disc % 5));
                    if (std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) <
                        radius) {
                        pixel[0] = 1.0f;
                        pixel[1] = pixel[2] = 100.0f / 255.0f;
                    }
                }
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "in_%04d.exr", frame);
        rendercli::writeImageFile(kFolder / w.name / name, image,
                                  {true, 32, "zip", {}, 1.0f, false});
    }
}

/// What one process cost.
struct Usage {
    bool ok = false;
    double wall = 0.0;
    double cpu = 0.0; ///< user + system seconds
    double peakMegabytes = 0.0;
    double megabytes = 0.0; ///< of the files written
};

Usage runProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string log = (kFolder / "last.log").string();
    Usage usage;
    const auto start = std::chrono::steady_clock::now();
    // fork, not posix_spawn: a child sharing our memory until exec would count our own peak
    // (the frames made above) in its peak resident memory; a forked copy counts only what
    // is resident when it starts, which is small.
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err, STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage used{};
    usage.ok = child > 0 && ::wait4(child, &status, 0, &used) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usage.cpu = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
    usage.peakMegabytes = static_cast<double>(used.ru_maxrss) / 1024.0;
    return usage;
}

/// Megabytes of one float RGBA frame of `w`.
double frameMegabytes(const Workload& w) {
    return static_cast<double>(w.width) * w.height * ofxhost::ImageBuffer::kChannels *
           sizeof(float) / (1024.0 * 1024.0);
}

/// One way of doing a workload's job: a name ("threads_1", "default", "oiiotool") and its
/// command line.
struct Runner {
    std::string name;
    std::vector<std::string> args;
};

/// Medians by "workload/runner".
std::map<std::string, Usage> gResults;

/// Median wall and CPU time of `runs` (an odd count), with the largest peak memory.
Usage median(std::vector<Usage> runs) {
    Usage result;
    result.ok = true;
    const auto middle = runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2);
    std::nth_element(runs.begin(), middle, runs.end(),
                     [](const Usage& a, const Usage& b) { return a.wall < b.wall; });
    result.wall = middle->wall;
    std::nth_element(runs.begin(), middle, runs.end(),
                     [](const Usage& a, const Usage& b) { return a.cpu < b.cpu; });
    result.cpu = middle->cpu;
    for (const Usage& run : runs) {
        result.peakMegabytes = std::max(result.peakMegabytes, run.peakMegabytes);
        result.megabytes = run.megabytes;
    }
    return result;
}

void measure(benchmark::State& state, const Workload& w, const std::vector<Runner>& runners) {
    std::map<std::string, std::vector<Usage>> runs;
    for (auto _ : state) {
        for (int round = 0; round < w.rounds; ++round) {
            for (std::size_t turn = 0; turn < runners.size(); ++turn) {
                const Runner& runner =
                    runners[(turn + static_cast<std::size_t>(round)) % runners.size()];
                std::filesystem::remove_all(outputFolder(w));
                std::filesystem::create_directories(outputFolder(w));
                Usage usage = runProcess(runner.args);
                if (!usage.ok) {
                    state.SkipWithError(
                        (runner.name + " failed; see " + (kFolder / "last.log").string()).c_str());
                    return;
                }
                for (const auto& file : std::filesystem::directory_iterator(outputFolder(w))) {
                    usage.megabytes += static_cast<double>(file.file_size()) / (1024.0 * 1024.0);
                }
                runs[runner.name].push_back(usage);
            }
        }
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (const Runner& runner : runners) {
        const Usage usage = median(runs.at(runner.name));
        state.counters[runner.name + "_s"] = usage.wall;
        state.counters[runner.name + "_cpu_s"] = usage.cpu;
        state.counters[runner.name + "_util"] = usage.cpu / (usage.wall * cores);
        state.counters[runner.name + "_peak_frames"] = usage.peakMegabytes / frameMegabytes(w);
        state.counters[runner.name + "_MB"] = usage.megabytes;
        gResults[std::string(w.name) + "/" + runner.name] = usage;
    }
}

/// The program on `w`, with `threads` (null: the default) and `form`'s options (--depth,
/// --compression), named `name` (empty: after the threads).
Runner program(const Workload& w, const char* threads, const std::vector<std::string>& form = {},
               const std::string& name = {}) {
    std::vector<std::string> args{VEXTREL_RENDER_EXE, "--path", "opencl"};
    if (threads) {
        args.insert(args.end(), {"--threads", threads});
    }
    args.insert(args.end(), form.begin(), form.end());
    args.insert(args.end(), w.settings.begin(), w.settings.end());
    args.push_back(input(w));
    args.push_back(output(w));
    return {!name.empty() ? name : threads ? std::string("threads_") + threads : "default", args};
}

Runner oiiotool(const Workload& w) {
    // oiiotool names a frame field with #, four digits.
    std::string in = (kFolder / w.name / "in_#.").string();
    in += w.extension;
    std::string out = (outputFolder(w) / "out_#.").string();
    out += w.extension;
    return {"oiiotool", {"oiiotool", "--frames", "1-" + std::to_string(w.frames), in, "-o", out}};
}

void registerWorkload(const Workload& w, std::vector<Runner> runners) {
    benchmark::RegisterBenchmark(
        w.name, [w, runners](benchmark::State& state) { measure(state, w, runners); })
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
}

/// The ratios of the default threads against --threads 1 and oiiotool; `cpuTarget` 0: none.
void printRatios(const Workload& w, double wallToOne, double wallToOiio, double cpuTarget) {
    const std::string name = w.name;
    if (!gResults.count(name + "/default") || !gResults.count(name + "/threads_1") ||
        !gResults.count(name + "/oiiotool")) {
        return;
    }
    const Usage& fast = gResults.at(name + "/default");
    const Usage& one = gResults.at(name + "/threads_1");
    const Usage& oiio = gResults.at(name + "/oiiotool");
    std::printf("%s, medians of %d rounds: wall %.2f s / --threads 1's %.2f s = %.2f (target "
                "<= %.1f); / oiiotool's %.2f s = %.2f (target <= %.1f)\n",
                w.name, w.rounds, fast.wall, one.wall, fast.wall / one.wall, wallToOne, oiio.wall,
                fast.wall / oiio.wall, wallToOiio);
    std::printf("%s: CPU %.2f s / oiiotool's %.2f s = %.2f", w.name, fast.cpu, oiio.cpu,
                fast.cpu / oiio.cpu);
    if (cpuTarget > 0.0) {
        std::printf(" (target <= %.1f)", cpuTarget);
    }
    std::printf("\n");
}

/// Wall time and bytes of runner `one` of workload `name` against runner `other`'s; targets
/// of 0 are none.
void printAgainst(const std::string& name, const std::string& one, const std::string& other,
                  const char* what, double wallTarget, double bytesTarget) {
    if (!gResults.count(name + "/" + one) || !gResults.count(name + "/" + other)) {
        return;
    }
    const Usage& a = gResults.at(name + "/" + one);
    const Usage& b = gResults.at(name + "/" + other);
    std::printf("%s, %s: wall %.2f s / %.2f s = %.2f", name.c_str(), what, a.wall, b.wall,
                a.wall / b.wall);
    if (wallTarget > 0.0) {
        std::printf(" (target <= %.1f)", wallTarget);
    }
    std::printf("; bytes %.1f MB / %.1f MB = %.3f", a.megabytes, b.megabytes,
                a.megabytes / b.megabytes);
    if (bytesTarget > 0.0) {
        std::printf(" (target <= %.1f)", bytesTarget);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("writing the frames to %s\n", kFolder.c_str());
    std::filesystem::create_directories(kFolder / kPng.name);
    const Usage clip =
        runProcess({VEXTREL_MAKE_DEMO_CLIP_EXE, input(kPng), "--frames",
                    std::to_string(kPng.frames), "--width", std::to_string(kPng.width), "--height",
                    std::to_string(kPng.height), "--fps", "24"});
    if (!clip.ok) {
        std::fprintf(stderr, "cannot make the demo clip\n");
        return 1;
    }
    writeExrSequence(kExr, 12);
    writeExrSequence(kExr4k, 8);
    registerWorkload(kPng, {program(kPng, "1"), program(kPng, nullptr), oiiotool(kPng),
                            program(kPng, nullptr, {"--compression", "zip:6"}, "level_6")});
    registerWorkload(kExr, {program(kExr, "1"), program(kExr, nullptr), oiiotool(kExr),
                            program(kExr, nullptr, {"--depth", "half"}, "half")});
    registerWorkload(kExr4k, {program(kExr4k, nullptr)});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(kFolder);
    std::printf("cores: %u; load average over the last minute at the end: ",
                std::max(1u, std::thread::hardware_concurrency()));
    double load[1] = {};
    std::printf("%.2f\n", ::getloadavg(load, 1) == 1 ? load[0] : -1.0);
    printRatios(kPng, 0.6, 0.7, 0.0);
    printRatios(kExr, 0.8, 1.0, 1.1);
    printAgainst("png", "default", "level_6", "the default level against level 6", 0.7, 1.1);
    printAgainst("exr", "half", "default", "half against float", 0.0, 0.0);
    if (gResults.count("exr4k/default")) {
        const double peak = gResults.at("exr4k/default").peakMegabytes;
        std::printf("exr4k: peak resident memory %.0f MB = %.2f frames of %.0f MB (target <= 8)\n",
                    peak, peak / frameMegabytes(kExr4k), frameMegabytes(kExr4k));
    }
    return 0;
}

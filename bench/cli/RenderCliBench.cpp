// vextrel-render on a 4K EXR sequence through OpenCL (pocl), split three ways in one run:
//  - BM_ReadWriteOnly: the program's own frame reading and writing (same source and sink
//    code, row flips included), with no render;
//  - BM_RenderOnly: the effect rendering the same frames in order through our host on
//    OpenCL, frames already in memory, one fresh instance per pass as in the program: the
//    effect's own render time as a host sees it, first-frame buffer set-up included;
//  - BM_WholeProgram: the vextrel-render program run on the files, start to exit (process
//    start, plug-in load and OpenCL set-up included), with the seconds it reports having
//    spent reading and writing in the same run.
// Target: (program - its reading and writing) <= 2 x render alone; the ratio is printed at
// the end. The program's own read/write figures are used because on a shared machine file
// encoding times vary from run to run by more than the render costs; BM_ReadWriteOnly shows
// the same code's cost in isolation for comparison.

#include "ClipRenderer.h"
#include "Frames.h"
#include "ImageFiles.h"
#include "ofxhost/Host.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kFrames = 6;

const std::filesystem::path kFolder =
    std::filesystem::temp_directory_path() / ("vextrel-bench-cli-" + std::to_string(::getpid()));
const std::string kInput = (kFolder / "in_%04d.exr").string();
const std::string kOutput = (kFolder / "out_%04d.exr").string();

/// Frames 1..kFrames: target-coloured discs drifting over a graded background, alpha 1.
void writeSequence() {
    std::filesystem::create_directories(kFolder);
    for (int frame = 1; frame <= kFrames; ++frame) {
        ofxhost::ImageBuffer image({0, 0, kWidth, kHeight});
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                float* pixel = image.at(x, y);
                const float shade = 0.05f + 0.1f * static_cast<float>(y) / kHeight;
                pixel[0] = pixel[1] = shade;
                pixel[2] = shade * 1.3f;
                pixel[3] = 1.0f;
                for (int disc = 0; disc < 8; ++disc) {
                    const float cx = 300.0f + 420.0f * static_cast<float>(disc) +
                                     12.0f * static_cast<float>(frame);
                    const float cy = 400.0f + 160.0f * static_cast<float>(disc % 5);
                    if (std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) < 40) {
                        pixel[0] = 1.0f;
                        pixel[1] = pixel[2] = 100.0f / 255.0f;
                    }
                }
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "in_%04d.exr", frame);
        rendercli::writeImageFile(kFolder / name, image, {true, 32, {}});
    }
}

void BM_ReadWriteOnly(benchmark::State& state) {
    for (auto _ : state) {
        const auto source = rendercli::openSource(kInput);
        const auto sink = rendercli::openSink(kOutput, source->available(), 24.0);
        ofxhost::ImageBuffer frame;
        for (int n = 1; n <= kFrames; ++n) {
            sink->write(n, frame, source->read(n, frame))->commit();
        }
        sink->finish();
    }
}
BENCHMARK(BM_ReadWriteOnly)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

void BM_RenderOnly(benchmark::State& state) {
    const auto source = rendercli::openSource(kInput);
    std::vector<ofxhost::ImageBuffer> frames(kFrames);
    for (int n = 1; n <= kFrames; ++n) {
        source->read(n, frames[static_cast<std::size_t>(n - 1)]);
    }
    ofxhost::ImageBuffer output({0, 0, kWidth, kHeight});
    for (auto _ : state) {
        // Each iteration renders the sequence as the program does: a fresh instance whose
        // first frame allocates its buffers. Host and OpenCL start-up are not timed.
        state.PauseTiming();
        auto host = std::make_unique<ofxhost::Host>();
        host->openCl();
        auto plugin = std::make_unique<ofxhost::Plugin>(host->load(VEXTREL_BUNDLE_DIR));
        auto instance = std::make_unique<ofxhost::Instance>(
            plugin->createInstance(kOfxImageEffectContextFilter));
        ofxhost::RenderRequest request;
        request.window = output.bounds;
        request.path = ofxhost::RenderPath::OpenCl;
        request.sequential = true;
        request.output = &output;
        state.ResumeTiming();
        for (int n = 1; n <= kFrames; ++n) {
            request.time = n;
            request.inputs = {{"Source", &frames[static_cast<std::size_t>(n - 1)], std::nullopt}};
            if (instance->render(request) != kOfxStatOK) {
                state.SkipWithError("render failed");
                return;
            }
        }
        state.PauseTiming();
        instance.reset();
        plugin.reset();
        host.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

/// Runs the program on the sequence; true when it succeeded. Its progress and timing summary
/// go to `log`.
bool runProgram(const std::filesystem::path& log) {
    std::vector<std::string> args{VEXTREL_RENDER_EXE, "--path", "opencl", kInput, kOutput};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int status = 0;
    const bool ran = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

/// Seconds of reading and writing that the program reported in its summary line
/// ("N frame(s) in T s: read R s, render X s, write W s"), summed over runs.
double gProgramReadWrite = 0.0;

void BM_WholeProgram(benchmark::State& state) {
    const std::filesystem::path log = kFolder / "program.log";
    double readWrite = 0.0;
    for (auto _ : state) {
        if (!runProgram(log)) {
            state.SkipWithError("vextrel-render failed");
            return;
        }
        state.PauseTiming();
        std::ifstream in(log);
        std::string line;
        std::string summary;
        while (std::getline(in, line)) {
            summary = line;
        }
        double total = 0, read = 0, render = 0, write = 0;
        int frames = 0;
        if (std::sscanf(summary.c_str(),
                        "%d frame(s) in %lf s: read %lf s, render %lf s, write %lf s", &frames,
                        &total, &read, &render, &write) != 5) {
            state.SkipWithError("no timing summary from vextrel-render");
            return;
        }
        readWrite += read + write;
        state.ResumeTiming();
    }
    gProgramReadWrite = readWrite / static_cast<double>(state.iterations());
    state.counters["read+write_s"] = gProgramReadWrite;
}
BENCHMARK(BM_WholeProgram)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

/// The console report, keeping each benchmark's real time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("writing %d frames of %dx%d float RGBA EXR to %s\n", kFrames, kWidth, kHeight,
                kFolder.c_str());
    writeSequence();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(kFolder);
    const auto& s = reporter.seconds;
    if (s.count("BM_ReadWriteOnly") && s.count("BM_RenderOnly") && s.count("BM_WholeProgram")) {
        const double render = s.at("BM_RenderOnly");
        const double whole = s.at("BM_WholeProgram");
        std::printf("per %d-frame sequence: program %.2f s, of which it spent %.2f s reading and "
                    "writing (its own summary; %.2f s in BM_ReadWriteOnly); render alone %.2f s\n",
                    kFrames, whole, gProgramReadWrite, s.at("BM_ReadWriteOnly"), render);
        std::printf("(program - its reading and writing) / render alone = %.2f (target <= 2)\n",
                    (whole - gProgramReadWrite) / render);
    }
    return 0;
}

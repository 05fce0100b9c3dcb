// vextrel-preview's server on OpenCL (pocl), the demo clip at 1280x720 and 1920x1080, 72
// frames, through an HTTP client on loopback as the page uses it:
//  - change: a parameter changed on the current frame, the first of the range, with its
//    history rendered, to the PNG bytes of the new frame. Beside the wall time, the plug-in's
//    render and the PNG encode of that frame as the server measured them in the same request;
//    target: wall <= 1.3x (render + encode). The encode's share of (render + encode) is shown.
//  - history: a change on the last frame, to its PNG: the 72 frames rendered again in order.
// Counters are means over the iterations of one run.

#include "Frames.h"
#include "PreviewServer.h"
#include "PreviewSession.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace rendercli;
using Clock = std::chrono::steady_clock;

/// The demo clip of `width` x `height` served by a preview, made once per size.
class Preview {
public:
    Preview(int width, int height)
        : folder_(std::filesystem::temp_directory_path() /
                  ("vextrel-bench-preview-" + std::to_string(::getpid()) + "-" +
                   std::to_string(width))) {
        std::filesystem::create_directories(folder_);
        const std::string command = std::string(VEXTREL_MAKE_DEMO_CLIP_EXE) + " " +
                                    (folder_ / "clip_%04d.png").string() + " --frames 72 --width " +
                                    std::to_string(width) + " --height " + std::to_string(height) +
                                    " > /dev/null";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("cannot make the demo clip");
        }
        source_ = openSource((folder_ / "clip_%04d.png").string());
        ofxhost::HostOptions options;
        options.openClSharedFrames = true;
        host_ = std::make_unique<ofxhost::Host>(options);
        PreviewSetup setup;
        setup.source = source_.get();
        setup.bundle = VEXTREL_BUNDLE_DIR;
        setup.range = setup.available = source_->available();
        setup.memoryLimit = availableMemory();
        session_ = std::make_unique<PreviewSession>(*host_, setup);
        server_ = std::make_unique<PreviewServer>(*session_, PreviewServerSetup{});
        thread_ = std::thread([this] { server_->run(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_default_headers({{"Cookie", "vextrel_token=" + server_->token()}});
        client_->set_read_timeout(600); // a history at 1080p takes seconds
    }
    ~Preview() {
        server_->stop();
        thread_.join();
        std::filesystem::remove_all(folder_);
    }

    const FrameRange& range() const { return session_->setup().range; }

    /// Sets LineWidth; the next frame request renders the history again.
    void change(int width) {
        const std::string look = R"({"effect":"Vextrel","version":"1.0","values":{"LineWidth":")" +
                                 std::to_string(width) + "\"}}";
        const httplib::Result posted = client_->Post("/api/look", look, "application/json");
        if (!posted || posted->status != 200) {
            throw std::runtime_error("the change was refused");
        }
    }
    /// The frame's PNG; `render` and `encode` get the server's seconds for it.
    std::size_t frame(int number, double& render, double& encode) {
        const httplib::Result shown = client_->Get("/api/frame?frame=" + std::to_string(number));
        if (!shown || shown->status != 200) {
            throw std::runtime_error("no frame");
        }
        render = std::stod(shown->get_header_value("X-Render-Seconds"));
        encode = std::stod(shown->get_header_value("X-Encode-Seconds"));
        return shown->body.size();
    }

private:
    std::filesystem::path folder_;
    std::unique_ptr<FrameSource> source_;
    std::unique_ptr<ofxhost::Host> host_;
    std::unique_ptr<PreviewSession> session_;
    std::unique_ptr<PreviewServer> server_;
    std::thread thread_;
    std::unique_ptr<httplib::Client> client_;
};

Preview& previewOf(int width, int height) {
    static std::unique_ptr<Preview> preview;
    static int made = 0;
    if (made != width) {
        preview.reset();
        preview = std::make_unique<Preview>(width, height);
        made = width;
    }
    return *preview;
}

void run(benchmark::State& state, bool history) {
    Preview& preview =
        previewOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int frame = history ? preview.range().last : preview.range().first;
    double render = 0.0;
    double encode = 0.0;
    preview.frame(frame, render, encode); // the history, rendered once
    double renderSum = 0.0;
    double encodeSum = 0.0;
    double wallSum = 0.0;
    int width = 1;
    for (auto _ : state) {
        width = 3 - width;
        const Clock::time_point start = Clock::now();
        preview.change(width);
        benchmark::DoNotOptimize(preview.frame(frame, render, encode));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
        wallSum += wall;
        renderSum += render;
        encodeSum += encode;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["render_ms"] = 1000.0 * renderSum / n;
    state.counters["encode_ms"] = 1000.0 * encodeSum / n;
    state.counters["encode_share"] = encodeSum / (renderSum + encodeSum);
    if (!history) {
        state.counters["wall_per_render_encode"] = wallSum / (renderSum + encodeSum);
    }
}

void BM_ChangeToPng(benchmark::State& state) {
    run(state, false);
}
void BM_History72(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_ChangeToPng)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_History72)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();

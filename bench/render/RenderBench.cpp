// The speed targets of the render pipeline, each beside its baseline in one run:
//  - host-memory copy of a 4K float RGBA window through the render action, on the machine's
//    cores, against a plain memcpy of the same bytes on as many threads (target: >= 80% of
//    its throughput);
//  - the OpenCL round trip of a 4K frame with the overlay pass left out, against the two
//    blocking transfers alone (target: <= 1.3x their time);
//  - the partial transfer of a 4K frame with 5 and 30 target-coloured objects at default
//    settings, detection and drawing left out, against the round trip (target: <= 0.6x its
//    time), with the bytes it moves between host and device counted at the transfer calls
//    (counter of_one_frame_%, target: <= 10% of one frame; the round trip moves 200%); the
//    same at the largest settings (never above 200%);
//  - the share of a render's own time (the partial transfer with the real overlay pass, at
//    1920x1080 with default settings) for which its tracking step holds the tracking state's
//    lock (counter lock_share_%, target: <= 5%).
// Compare BM_HostMemoryRender with BM_ThreadedMemcpy, BM_OpenClRoundTrip with
// BM_OpenClTransfers, and BM_OpenClPartialTransfer with BM_OpenClRoundTrip. BM_OpenClCopyBuffer
// is the driver's own device copy, beside BM_OpenClKernelCopy, the partial transfer's copy
// kernel alone (no sample, nothing drawn).

#include "common/LargestSettings.h"
#include "ofxhost/Host.h"
#include "ofxhost/OpenClFaults.h"
#include "ofxhost/OpenClRuntime.h"
#include "params/ParamTable.h"
#include "render/OpenClFrame.h"
#include "render/RenderOverlay.h"
#include "render/TrackingState.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr OfxRectI k4K{0, 0, kWidth, kHeight};
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 16;

unsigned int cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

constexpr OfxRectI kHd{0, 0, 1920, 1080};

ofxhost::ImageBuffer patterned(OfxRectI bounds = k4K) {
    ofxhost::ImageBuffer frame(bounds);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = static_cast<float>(i % 1021) * 0.001f;
    }
    return frame;
}

void BM_HostMemoryRender(benchmark::State& state) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(VEXTREL_BUNDLE_DIR);
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    const ofxhost::ImageBuffer source = patterned();
    ofxhost::ImageBuffer output(k4K, 0.0f);
    ofxhost::RenderRequest request;
    request.window = k4K;
    request.inputs = {ofxhost::InputFrame{"Source", &source, std::nullopt}};
    request.output = &output;
    for (auto _ : state) {
        if (instance.render(request) != kOfxStatOK) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(output.pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
    state.counters["threads"] = cores();
}
BENCHMARK(BM_HostMemoryRender)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ThreadedMemcpy(benchmark::State& state) {
    const ofxhost::ImageBuffer source = patterned();
    ofxhost::ImageBuffer output(k4K, 0.0f);
    const unsigned int threads = cores();
    const std::size_t rowBytes = std::size_t{kWidth} * 16;
    const std::size_t chunk = (kHeight + threads - 1) / threads;
    for (auto _ : state) {
        // Threads started per frame, as the host's multi-thread suite does.
        std::vector<std::thread> workers;
        for (unsigned int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const std::size_t first = std::min<std::size_t>(t * chunk, kHeight);
                const std::size_t last = std::min<std::size_t>(first + chunk, kHeight);
                std::memcpy(reinterpret_cast<char*>(output.pixels.data()) + first * rowBytes,
                            reinterpret_cast<const char*>(source.pixels.data()) + first * rowBytes,
                            (last - first) * rowBytes);
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        benchmark::DoNotOptimize(output.pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
    state.counters["threads"] = threads;
}
BENCHMARK(BM_ThreadedMemcpy)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A 4K source buffer with a frame in it and an output buffer, on the host's OpenCL runtime.
struct DeviceFrames {
    ofxhost::OpenClRuntime openCl;
    ofxhost::OpenClBuffer source = openCl.createBuffer(kFrameBytes);
    ofxhost::OpenClBuffer output = openCl.createBuffer(kFrameBytes);

    // Both buffers written once: the runtime allocates a buffer's memory at its first use,
    // which costs far more than a transfer and is no part of a frame.
    explicit DeviceFrames(const ofxhost::ImageBuffer& frame = patterned()) {
        openCl.write(source, frame.pixels.data(), kFrameBytes);
        openCl.write(output, frame.pixels.data(), kFrameBytes);
    }
};

void BM_OpenClRoundTrip(benchmark::State& state) {
    DeviceFrames device;
    vextrel::HostFrame hostFrame; // kept across frames, as the instance keeps it
    const vextrel::OpenClFrames frames{device.openCl.queue(), device.source.get(),
                                       device.output.get()};
    auto noOverlay = [](vextrel::FrameView frame) { benchmark::DoNotOptimize(frame.pixels); };
    // The instance's first frame allocates the host frame; every later one reuses it.
    vextrel::roundTripFrame(frames, kWidth, kHeight, hostFrame, noOverlay);
    for (auto _ : state) {
        vextrel::roundTripFrame(frames, kWidth, kHeight, hostFrame, noOverlay);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kFrameBytes));
}
BENCHMARK(BM_OpenClRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OpenClTransfers(benchmark::State& state) {
    DeviceFrames device;
    std::vector<float> host(kFrameBytes / sizeof(float));
    for (auto _ : state) {
        clEnqueueReadBuffer(device.openCl.queue(), device.source.get(), CL_TRUE, 0, kFrameBytes,
                            host.data(), 0, nullptr, nullptr);
        clEnqueueWriteBuffer(device.openCl.queue(), device.output.get(), CL_TRUE, 0, kFrameBytes,
                             host.data(), 0, nullptr, nullptr);
        benchmark::DoNotOptimize(host.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kFrameBytes));
}
BENCHMARK(BM_OpenClTransfers)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OpenClCopyBuffer(benchmark::State& state) {
    DeviceFrames device;
    for (auto _ : state) {
        clEnqueueCopyBuffer(device.openCl.queue(), device.source.get(), device.output.get(), 0, 0,
                            kFrameBytes, 0, nullptr, nullptr);
        clFinish(device.openCl.queue());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_OpenClCopyBuffer)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A frame (4K unless told) with `objects` 8 x 8 blobs of the default target colour spread
/// over a grid; at 1920x1080 at most 5.
ofxhost::ImageBuffer blobFrame(int objects, OfxRectI bounds = k4K) {
    ofxhost::ImageBuffer frame = patterned(bounds);
    const vextrel::ColorTriple target = vextrel::defaultRenderSettings().targetColor;
    for (int i = 0; i < objects; ++i) {
        const int bx = 300 + (i % 10) * 320 + (i / 10) * 37;
        const int by = 250 + (i / 10) * 160 + (i % 10) * 11;
        for (int y = by; y < by + 8; ++y) {
            for (int x = bx; x < bx + 8; ++x) {
                float* p = frame.at(x, y);
                p[0] = target.r;
                p[1] = target.g;
                p[2] = target.b;
            }
        }
    }
    return frame;
}

/// Replays a plan made once by the real overlay pass: detection and drawing are left out of
/// the timing, as the round trip's baseline leaves the pass out.
class ReplayedOverlay final : public vextrel::PartialOverlay {
public:
    explicit ReplayedOverlay(std::vector<vextrel::PixelRuns::Run> spans)
        : spans_(std::move(spans)) {}
    void track(const vextrel::SamplingGrid&, const float* samples) override {
        benchmark::DoNotOptimize(samples);
    }
    void plan(vextrel::PixelRuns& runs) override {
        for (const vextrel::PixelRuns::Run& span : spans_) {
            runs.add(span.row, span.first, span.last);
        }
    }
    void draw(const vextrel::PixelRuns&, float* pixels) override {
        benchmark::DoNotOptimize(pixels);
    }

private:
    std::vector<vextrel::PixelRuns::Run> spans_;
};

/// Runs the real overlay pass once through the partial transfer (waiting for the kernels),
/// keeping its plan, and counts the bytes that crossed between host and device.
struct PlannedFrame {
    std::vector<vextrel::PixelRuns::Run> spans;
    std::size_t bytesMoved = 0;
};

class RecordingOverlay final : public vextrel::PartialOverlay {
public:
    explicit RecordingOverlay(vextrel::PartialOverlay& pass) : pass_(pass) {}
    void track(const vextrel::SamplingGrid& grid, const float* samples) override {
        pass_.track(grid, samples);
    }
    void plan(vextrel::PixelRuns& runs) override { pass_.plan(runs); }
    void draw(const vextrel::PixelRuns& runs, float* pixels) override {
        planned = runs.runs();
        pass_.draw(runs, pixels);
    }

    std::vector<vextrel::PixelRuns::Run> planned; ///< the finished runs of the plan

private:
    vextrel::PartialOverlay& pass_;
};

/// Calls `attempt` until it succeeds, which it does once the kernels, built on a thread of
/// their own, are ready; false when two minutes pass first.
template <class Attempt> bool untilKernelsReady(Attempt&& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!attempt()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/// `memory` holds the kernels from then on.
std::optional<PlannedFrame> planFrame(const DeviceFrames& device,
                                      const vextrel::RenderSettings& settings,
                                      vextrel::OpenClMemory& memory) {
    const vextrel::OpenClFrames frames{device.openCl.queue(), device.source.get(),
                                       device.output.get()};
    const vextrel::SamplingGrid grid = vextrel::samplingGrid(kWidth, kHeight, settings.maxObjects);
    std::optional<PlannedFrame> plan;
    untilKernelsReady([&] {
        const std::vector<vextrel::TrackedObject> noPreviousObjects;
        vextrel::PartialOverlayPass pass(settings, kWidth, kHeight, noPreviousObjects);
        RecordingOverlay recording(pass);
        ofxhost::OpenClFaults::clear();
        if (!vextrel::partialFrame(frames, kWidth, kHeight, grid, recording, memory)) {
            return false;
        }
        plan.emplace();
        for (const ofxhost::OpenClCall& call : ofxhost::OpenClFaults::calls()) {
            plan->bytesMoved += call.hostBytes;
        }
        plan->spans = recording.planned;
        return true;
    });
    return plan;
}

void partialTransfer(benchmark::State& state, int objects,
                     const vextrel::RenderSettings& settings) {
    DeviceFrames device(blobFrame(objects));
    vextrel::OpenClMemory memory; // kept across frames, as the instance keeps it
    const std::optional<PlannedFrame> plan = planFrame(device, settings, memory);
    if (!plan) {
        state.SkipWithError("the kernels were never ready");
        return;
    }
    const vextrel::OpenClFrames frames{device.openCl.queue(), device.source.get(),
                                       device.output.get()};
    const vextrel::SamplingGrid grid = vextrel::samplingGrid(kWidth, kHeight, settings.maxObjects);
    ReplayedOverlay replay(plan->spans);
    vextrel::partialFrame(frames, kWidth, kHeight, grid, replay, memory);
    for (auto _ : state) {
        vextrel::partialFrame(frames, kWidth, kHeight, grid, replay, memory);
    }
    state.counters["bytes_moved"] = static_cast<double>(plan->bytesMoved);
    state.counters["of_one_frame_%"] =
        100.0 * static_cast<double>(plan->bytesMoved) / static_cast<double>(kFrameBytes);
    std::int64_t drawn = 0;
    for (const vextrel::PixelRuns::Run& run : plan->spans) {
        drawn += run.last - run.first + 1;
    }
    state.counters["drawn_pixels"] = static_cast<double>(drawn);
}

void BM_OpenClKernelCopy(benchmark::State& state) {
    DeviceFrames device;
    const vextrel::OpenClFrames frames{device.openCl.queue(), device.source.get(),
                                       device.output.get()};
    const vextrel::SamplingGrid noSamples;
    ReplayedOverlay nothingDrawn({});
    vextrel::OpenClMemory memory;
    if (!untilKernelsReady([&] {
            return vextrel::partialFrame(frames, kWidth, kHeight, noSamples, nothingDrawn, memory);
        })) {
        state.SkipWithError("the kernels were never ready");
        return;
    }
    for (auto _ : state) {
        vextrel::partialFrame(frames, kWidth, kHeight, noSamples, nothingDrawn, memory);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_OpenClKernelCopy)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TrackingLockShare(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const ofxhost::ImageBuffer source = blobFrame(5, kHd);
    const int width = source.width();
    const int height = source.height();
    ofxhost::OpenClRuntime openCl;
    const ofxhost::OpenClBuffer input = openCl.createBuffer(source.byteSize());
    const ofxhost::OpenClBuffer output = openCl.createBuffer(source.byteSize());
    openCl.write(input, source.pixels.data(), source.byteSize());
    openCl.write(output, source.pixels.data(), source.byteSize());
    const vextrel::OpenClFrames frames{openCl.queue(), input.get(), output.get()};
    const vextrel::RenderSettings settings = vextrel::defaultRenderSettings();
    const vextrel::SamplingGrid grid = vextrel::samplingGrid(width, height, settings.maxObjects);
    vextrel::TrackingState tracking; // as the module's, for this benchmark alone
    vextrel::OpenClMemory memory;    // kept across frames, as the instance keeps it
    Clock::duration held{};
    Clock::duration rendered{};
    // One render's processing as the image processor runs it on the partial transfer; the
    // step is timed around the lock's whole use (waiting included: nothing contends here).
    auto render = [&] {
        vextrel::TrackingTurn turn(tracking);
        Clock::duration step{};
        vextrel::PartialOverlayPass pass(settings, width, height,
                                         [&](const std::vector<vextrel::TrackedObject>& selected) {
                                             const Clock::time_point start = Clock::now();
                                             std::vector<vextrel::TrackedObject> tracked =
                                                 turn.track(selected, settings.trackingSpeed);
                                             step = Clock::now() - start;
                                             return tracked;
                                         });
        const Clock::time_point start = Clock::now();
        const bool partial = vextrel::partialFrame(frames, width, height, grid, pass, memory);
        rendered += Clock::now() - start;
        held += step;
        turn.keep();
        return partial;
    };
    if (!untilKernelsReady(render)) {
        state.SkipWithError("the kernels were never ready");
        return;
    }
    held = {};
    rendered = {};
    for (auto _ : state) {
        render();
    }
    const auto renders = static_cast<double>(state.iterations());
    state.counters["lock_us"] = std::chrono::duration<double, std::micro>(held).count() / renders;
    state.counters["render_us"] =
        std::chrono::duration<double, std::micro>(rendered).count() / renders;
    state.counters["lock_share_%"] = 100.0 * std::chrono::duration<double>(held).count() /
                                     std::chrono::duration<double>(rendered).count();
}
BENCHMARK(BM_TrackingLockShare)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OpenClPartialTransfer(benchmark::State& state) {
    partialTransfer(state, static_cast<int>(state.range(0)), vextrel::defaultRenderSettings());
}
BENCHMARK(BM_OpenClPartialTransfer)->Arg(5)->Arg(30)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OpenClPartialTransferLargestSettings(benchmark::State& state) {
    partialTransfer(state, static_cast<int>(state.range(0)),
                    vextrel::bench::largestRenderSettings());
}
BENCHMARK(BM_OpenClPartialTransferLargestSettings)
    ->Arg(30)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

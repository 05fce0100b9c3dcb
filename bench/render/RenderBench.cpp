// The two speed targets of the render pipeline, each beside its baseline in one run:
//  - host-memory copy of a 4K float RGBA window through the render action, on the machine's
//    cores, against a plain memcpy of the same bytes on as many threads (target: >= 80% of
//    its throughput);
//  - the OpenCL round trip of a 4K frame with the overlay pass left out, against the two
//    blocking transfers alone (target: <= 1.3x their time).
// Compare BM_HostMemoryRender with BM_ThreadedMemcpy, and BM_OpenClRoundTrip with
// BM_OpenClTransfers.

#include "ofxhost/Host.h"
#include "ofxhost/OpenClRuntime.h"
#include "render/OpenClFrame.h"

#include <benchmark/benchmark.h>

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

ofxhost::ImageBuffer patterned() {
    ofxhost::ImageBuffer frame(k4K);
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
    DeviceFrames() {
        const ofxhost::ImageBuffer frame = patterned();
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

} // namespace

BENCHMARK_MAIN();

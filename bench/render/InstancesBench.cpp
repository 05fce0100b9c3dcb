// The plug-in in a busy host, through our host and the built bundle (frames shared with the
// pocl device, so that the host copies nothing):
//  - two instances each rendering 20 frames of 1920x1080 at the same time, against the same
//    40 renders one after another (compare BM_TwoInstancesAtOnce with
//    BM_TwoInstancesOneAfterAnother: the wall ratio);
//  - ten instances made at once after load, each rendering 5 frames of 3840x2160 in turn from
//    the first (as a host opening a project does, while the kernels still build): the resident
//    memory they keep (counter kept_MB: resident after the renders less before the instances)
//    and the process's peak (peak_MB; run the benchmark alone for it, with
//    --benchmark_filter=BM_TenInstances4K).
// Uses the host's interface only, so the same file measures an older plug-in too.

#include "ofxhost/Host.h"
#include "ofxhost/OpenClFaults.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

/// A patterned frame with `objects` 8 x 8 blobs of the default target colour.
ofxhost::ImageBuffer sceneOf(OfxRectI bounds, int objects) {
    ofxhost::ImageBuffer frame(bounds);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = static_cast<float>(i % 1021) * 0.0004f;
    }
    for (int i = 0; i < objects; ++i) {
        const int bx = (bounds.x2 / 12) * (1 + i % 10) + 13 * i;
        const int by = (bounds.y2 / 6) * (1 + i / 10) + 17 * (i % 10);
        for (int y = by; y < by + 8; ++y) {
            for (int x = bx; x < bx + 8; ++x) {
                float* p = frame.at(x, y);
                p[0] = 1.0f;
                p[1] = 0.3921568691730499f;
                p[2] = 0.3921568691730499f;
            }
        }
    }
    return frame;
}

ofxhost::HostOptions sharedFrames() {
    ofxhost::HostOptions options;
    options.openClSharedFrames = true;
    return options;
}

struct Frames {
    ofxhost::ImageBuffer source;
    ofxhost::ImageBuffer output;
    ofxhost::RenderRequest request;

    explicit Frames(OfxRectI bounds) : source(sceneOf(bounds, 5)), output(bounds, 0.0f) {
        request.window = bounds;
        request.path = ofxhost::RenderPath::OpenCl;
        request.inputs = {ofxhost::InputFrame{"Source", &source, std::nullopt}};
        request.output = &output;
    }
};

/// Renders until a render of `instance` takes the partial transfer (a kernel launch on this
/// thread); false after two minutes.
bool untilPartialTransfer(ofxhost::Instance& instance, const ofxhost::RenderRequest& request) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        ofxhost::OpenClFaults::clear();
        if (instance.render(request) != kOfxStatOK) {
            return false;
        }
        for (const ofxhost::OpenClCall& call : ofxhost::OpenClFaults::calls()) {
            if (call.name == "clEnqueueNDRangeKernel" &&
                call.thread == std::this_thread::get_id()) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

constexpr OfxRectI kHd{0, 0, 1920, 1080};
constexpr int kFramesEach = 20;

/// Two instances with their kernels ready, each with frames of its own.
struct TwoInstances {
    ofxhost::Host host{sharedFrames()};
    ofxhost::Plugin plugin = host.load(VEXTREL_BUNDLE_DIR);
    std::vector<ofxhost::Instance> instances;
    std::vector<Frames> frames;

    TwoInstances() {
        frames.reserve(2);
        for (int i = 0; i < 2; ++i) {
            instances.push_back(plugin.createInstance(kOfxImageEffectContextFilter));
            frames.emplace_back(kHd);
        }
    }
    bool ready() {
        return untilPartialTransfer(instances[0], frames[0].request) &&
               untilPartialTransfer(instances[1], frames[1].request);
    }
    bool renderFrames(int i) {
        bool ok = true;
        for (int frame = 0; frame < kFramesEach; ++frame) {
            ok = instances[i].render(frames[i].request) == kOfxStatOK && ok;
        }
        return ok;
    }
};

void BM_TwoInstancesAtOnce(benchmark::State& state) {
    TwoInstances two;
    if (!two.ready()) {
        state.SkipWithError("the kernels were never ready");
        return;
    }
    for (auto _ : state) {
        bool ok[2] = {};
        std::thread other([&] { ok[1] = two.renderFrames(1); });
        ok[0] = two.renderFrames(0);
        other.join();
        if (!ok[0] || !ok[1]) {
            state.SkipWithError("a render failed");
            break;
        }
    }
    state.counters["renders"] = 2 * kFramesEach;
}
BENCHMARK(BM_TwoInstancesAtOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TwoInstancesOneAfterAnother(benchmark::State& state) {
    TwoInstances two;
    if (!two.ready()) {
        state.SkipWithError("the kernels were never ready");
        return;
    }
    for (auto _ : state) {
        if (!two.renderFrames(0) || !two.renderFrames(1)) {
            state.SkipWithError("a render failed");
            break;
        }
    }
    state.counters["renders"] = 2 * kFramesEach;
}
BENCHMARK(BM_TwoInstancesOneAfterAnother)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Resident bytes of the process now.
double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_TenInstances4K(benchmark::State& state) {
    constexpr int kInstances = 10;
    constexpr int kRenders = 5;
    for (auto _ : state) {
        ofxhost::Host host(sharedFrames());
        ofxhost::Plugin plugin = host.load(VEXTREL_BUNDLE_DIR);
        Frames frames(OfxRectI{0, 0, 3840, 2160});
        host.openCl();
        const double before = residentBytes();
        std::vector<ofxhost::Instance> instances;
        for (int i = 0; i < kInstances; ++i) {
            instances.push_back(plugin.createInstance(kOfxImageEffectContextFilter));
        }
        bool ok = true;
        for (int round = 0; round < kRenders; ++round) {
            for (ofxhost::Instance& instance : instances) {
                ok = instance.render(frames.request) == kOfxStatOK && ok;
            }
        }
        if (!ok) {
            state.SkipWithError("a render failed");
            break;
        }
        state.counters["kept_MB"] = (residentBytes() - before) / 1e6;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
    }
}
BENCHMARK(BM_TenInstances4K)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

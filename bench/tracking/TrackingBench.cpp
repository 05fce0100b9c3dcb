// Detection, selection and tracking on 4K frames, against sampling alone and against the
// literal algorithms. Prints the ratios of one run at the end.

#include "tests/tracking/LiteralReference.h"
#include "tests/tracking/Scenes.h"

#include "params/ParamTable.h"
#include "tracking/Tracking.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace vextrel {
namespace {

constexpr std::int32_t kWidth = 3840;
constexpr std::int32_t kHeight = 2160;

// Everything but maxObjects stays at its default, so two runs on the same frame that differ in the
// maxObjects suffix differ in this one setting.
RenderSettings settingsWith(std::int32_t maxObjects) {
    RenderSettings s = defaultRenderSettings();
    s.maxObjects = maxObjects;
    return s;
}

/// The worst case: every pixel has the target colour.
test::OwnedFrame& matchingEverywhere() {
    // Built once, on the first call, which happens during registration and so outside any timed
    // loop. The benchmarks keep a reference to it, so it has to outlive the whole run.
    static test::OwnedFrame frame(kWidth, kHeight, defaultRenderSettings().targetColor);
    return frame;
}

test::OwnedFrame& withBlobs(int blobs) {
    // One frame per blob count, shared by the collect and fast runs and by both maxObjects values,
    // so their times are for the same pixels. The references handed out stay valid when further
    // counts are added, because each frame sits in its own heap allocation.
    static std::map<int, std::unique_ptr<test::OwnedFrame>> frames;
    auto& frame = frames[blobs];
    if (!frame) {
        frame = std::make_unique<test::OwnedFrame>(
            test::blobScene(kWidth, kHeight, blobs, defaultRenderSettings().targetColor,
                            1000u + static_cast<std::uint32_t>(blobs)));
    }
    return *frame;
}

// Times the sampling step alone. This is the denominator of the "fast / collect" ratios, so it has
// to call collectColorHits with the same frame and settings as fastPipeline.
void collectOnly(benchmark::State& state, test::OwnedFrame& frame, std::int32_t maxObjects) {
    const RenderSettings s = settingsWith(maxObjects);
    std::size_t hits = 0;
    for (auto _ : state) {
        const std::vector<SamplePoint> h = collectColorHits(frame.view(), s);
        hits = h.size();
        // Without this the compiler could drop work whose result nobody reads. The other loops do
        // the same with their own results.
        benchmark::DoNotOptimize(h.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}

// Times the whole chain for one frame: sample, cluster, select, track. `previous` lives outside
// the loop, so the first iteration tracks from an empty list and each later one from the result of
// the iteration before, as in a running clip whose picture stands still.
void fastPipeline(benchmark::State& state, test::OwnedFrame& frame, std::int32_t maxObjects) {
    const RenderSettings s = settingsWith(maxObjects);
    std::size_t candidates = 0;
    std::vector<TrackedObject> previous;
    for (auto _ : state) {
        const std::vector<TrackedObject> c = clusterHits(collectColorHits(frame.view(), s), s);
        previous = trackObjects(previous, selectSpreadObjects(c, frame.width(), frame.height(), s),
                                s.trackingSpeed);
        candidates = c.size();
        benchmark::DoNotOptimize(previous.data());
    }
    // The counters are set after the loop and describe the last iteration only. The tracked count
    // may depend on the carried state, so it belongs to the end of the run.
    const std::size_t tracked = previous.size();
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["tracked"] = static_cast<double>(tracked);
}

// The hits are collected before the loop. Timing starts when the loop is entered, so the sampling
// cost stays out of the result.
void clusterOnly(benchmark::State& state, test::OwnedFrame& frame, std::int32_t maxObjects) {
    const RenderSettings s = settingsWith(maxObjects);
    const std::vector<SamplePoint> hits = collectColorHits(frame.view(), s);
    for (auto _ : state) {
        const std::vector<TrackedObject> c = clusterHits(hits, s);
        benchmark::DoNotOptimize(c.data());
    }
}

// As in clusterOnly, the input is prepared before the loop, here up to the candidates, so only the
// selection is timed.
void selectOnly(benchmark::State& state, test::OwnedFrame& frame, std::int32_t maxObjects) {
    const RenderSettings s = settingsWith(maxObjects);
    const std::vector<TrackedObject> candidates = clusterHits(collectColorHits(frame.view(), s), s);
    for (auto _ : state) {
        const std::vector<TrackedObject> selected =
            selectSpreadObjects(candidates, frame.width(), frame.height(), s);
        benchmark::DoNotOptimize(selected.data());
    }
}

// The same chain as fastPipeline, with clustering and selection taken from the literal reference.
// Sampling and tracking are the shared functions, so their cost is in both halves of the "literal
// / fast" ratio and pulls it towards 1.
void literalPipeline(benchmark::State& state, test::OwnedFrame& frame, std::int32_t maxObjects) {
    const RenderSettings s = settingsWith(maxObjects);
    std::vector<TrackedObject> previous;
    for (auto _ : state) {
        const std::vector<TrackedObject> c =
            literal::clusterHits(collectColorHits(frame.view(), s), s);
        previous = trackObjects(previous,
                                literal::selectSpreadObjects(c, frame.width(), frame.height(), s),
                                s.trackingSpeed);
        benchmark::DoNotOptimize(previous.data());
    }
}

/// Console output plus the ratios the targets are stated in, from this run's times. Both
/// real and CPU time are given: on a shared machine the CPU time is the steadier of the two.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    // The library calls this with finished results while the benchmarks run. The times are stored
    // here for Finalize, then passed on to the base class, which prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as mean or median are skipped, and the iteration test keeps the
            // divisions below from dividing by zero.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const auto n = static_cast<double>(run.iterations);
                // The accumulated times are totals over all iterations: 2 s over 40 iterations is
                // stored as 0.05 s. The key is the registered name alone, without the iteration
                // suffix the library adds to the printed name of the literal runs, so the lookups
                // in Finalize match. With repetitions the last one wins.
                times_[run.run_name.function_name] = {run.real_accumulated_time / n,
                                                      run.cpu_accumulated_time / n};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Runs after the last benchmark, when both halves of each ratio can be present. The names put
    // together here must match those in registerBenchmarks letter for letter, for example
    // "typical/fast/blobs:10/maxObjects:5"; a mismatch makes the line disappear without an error.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios in this run:%45s real    cpu\n", "");
        for (const std::string maxObjects : {"5", "100"}) {
            const std::string suffix = "/maxObjects:" + maxObjects;
            ratio("worst" + suffix + "  literal / fast", "worst/literal" + suffix,
                  "worst/fast" + suffix, ">= 50");
            ratio("worst" + suffix + "  fast / collect", "worst/fast" + suffix,
                  "worst/collect" + suffix, "<= 4");
        }
        for (const std::string blobs : {"10", "20", "30"}) {
            for (const std::string maxObjects : {"5", "100"}) {
                const std::string suffix = "/blobs:" + blobs + "/maxObjects:" + maxObjects;
                ratio("typical" + suffix + "  fast / collect", "typical/fast" + suffix,
                      "typical/collect" + suffix, "<= 1.5");
            }
        }
    }

private:
    struct Times {
        double real;
        double cpu;
    };

    // Prints `top` divided by `bottom`, so 100 ms over 2 ms shows as 50.00. The target is only
    // printed beside the result; it is not compared and does not affect the exit status.
    void ratio(const std::string& label, const std::string& top, const std::string& bottom,
               const char* target) {
        const auto t = times_.find(top);
        const auto b = times_.find(bottom);
        // A benchmark left out by a command line filter has no entry, and its ratio is skipped.
        if (t == times_.end() || b == times_.end())
            return;
        std::printf("  %-60s %7.2f %7.2f   (target %s)\n", label.c_str(),
                    t->second.real / b->second.real, t->second.cpu / b->second.cpu, target);
    }

    std::map<std::string, Times> times_;
};

// The frames are made while registering, even for benchmarks that a filter later leaves out.
// std::ref matters: the library stores the arguments by value, and without it each benchmark would
// hold its own copy of a 4K frame.
void registerBenchmarks() {
    for (const std::int32_t maxObjects : {5, 100}) {
        const std::string suffix = "/maxObjects:" + std::to_string(maxObjects);
        benchmark::RegisterBenchmark(("worst/collect" + suffix).c_str(), collectOnly,
                                     std::ref(matchingEverywhere()), maxObjects)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("worst/fast" + suffix).c_str(), fastPipeline,
                                     std::ref(matchingEverywhere()), maxObjects)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("worst/cluster" + suffix).c_str(), clusterOnly,
                                     std::ref(matchingEverywhere()), maxObjects)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("worst/select" + suffix).c_str(), selectOnly,
                                     std::ref(matchingEverywhere()), maxObjects)
            ->Unit(benchmark::kMillisecond);
        // Fixed at one iteration instead of letting the library choose a count. The literal time
        // is thus a single measurement, and its tracking step sees only an empty previous list.
        benchmark::RegisterBenchmark(("worst/literal" + suffix).c_str(), literalPipeline,
                                     std::ref(matchingEverywhere()), maxObjects)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    for (const int blobs : {10, 20, 30}) {
        for (const std::int32_t maxObjects : {5, 100}) {
            const std::string suffix =
                "/blobs:" + std::to_string(blobs) + "/maxObjects:" + std::to_string(maxObjects);
            benchmark::RegisterBenchmark(("typical/collect" + suffix).c_str(), collectOnly,
                                         std::ref(withBlobs(blobs)), maxObjects)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("typical/fast" + suffix).c_str(), fastPipeline,
                                         std::ref(withBlobs(blobs)), maxObjects)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace
} // namespace vextrel

int main(int argc, char** argv) {
    // Initialize comes first, since it takes the library's own flags out of argv. Registration has
    // to be complete before the run starts, and the reporter passed in replaces the default
    // console one.
    benchmark::Initialize(&argc, argv);
    vextrel::registerBenchmarks();
    vextrel::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

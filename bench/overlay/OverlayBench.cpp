// Overlay drawing on a 3840 x 2160 frame: the span drawing against literal stamping with the
// largest settings, and the default settings against one memcpy of the frame. Before timing,
// the program checks that span drawing and literal stamping give identical frames.
#include "LiteralReference.h"

#include "common/LargestSettings.h"
#include "overlay/Overlay.h"
#include "params/ParamTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace vextrel {
namespace {

constexpr std::int32_t kWidth = 3840;
constexpr std::int32_t kHeight = 2160;
constexpr std::size_t kFloats = static_cast<std::size_t>(kWidth) * kHeight * 4;

struct Scene {
    std::vector<TrackedObject> objects;
    RenderSettings settings;
};

std::vector<TrackedObject> spreadObjects(std::size_t count) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> x(0.0f, static_cast<float>(kWidth));
    std::uniform_real_distribution<float> y(0.0f, static_cast<float>(kHeight));
    std::uniform_int_distribution<std::uint32_t> id(0, 65535);
    std::vector<TrackedObject> objects(count);
    for (TrackedObject& o : objects) {
        o = {x(random), y(random), 60.0f, 60.0f, id(random)};
    }
    return objects;
}

Scene defaultScene(std::size_t count) {
    Scene scene{spreadObjects(count), defaultRenderSettings()};
    scene.settings.time = 1.25f;
    return scene;
}

Scene largestScene() {
    Scene scene{spreadObjects(100), bench::largestRenderSettings()};
    scene.settings.time = 1.25f;
    return scene;
}

/// The drawing phase of the overlay pass, in its order: the production stages, or the same
/// stages on the literal stamping primitives.
void drawOverlay(std::vector<float>& frame, const Scene& scene, bool literal) {
    FrameView view{frame.data(), kWidth, kHeight};
    if (literal) {
        drawConnections(view, scene.objects, scene.settings, literal::literalRasterOps());
        drawNodes(view, scene.objects, scene.settings, literal::literalRasterOps());
    } else {
        drawConnections(view, scene.objects, scene.settings);
        drawNodes(view, scene.objects, scene.settings);
    }
}

std::vector<float> sourceFrame() {
    std::vector<float> frame(kFloats);
    for (std::size_t i = 0; i < kFloats; ++i) {
        frame[i] = static_cast<float>(i % 1021) / 1021.0f;
    }
    return frame;
}

bool spanEqualsLiteral(const Scene& scene) {
    std::vector<float> span = sourceFrame();
    std::vector<float> literal = span;
    drawOverlay(span, scene, false);
    drawOverlay(literal, scene, true);
    return std::memcmp(span.data(), literal.data(), kFloats * sizeof(float)) == 0;
}

// Drawing costs the same whatever the frame holds, so the frame is not restored between
// iterations and only the drawing is timed.
void drawBenchmark(benchmark::State& state, const Scene& scene, bool literal) {
    std::vector<float> frame = sourceFrame();
    for (auto _ : state) {
        drawOverlay(frame, scene, literal);
        benchmark::ClobberMemory();
    }
}

void BM_FrameMemcpy(benchmark::State& state) {
    const std::vector<float> source = sourceFrame();
    std::vector<float> target(kFloats);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kFloats * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kFloats * sizeof(float)));
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

void BM_DefaultSettings(benchmark::State& state) {
    drawBenchmark(state, defaultScene(static_cast<std::size_t>(state.range(0))), false);
}
BENCHMARK(BM_DefaultSettings)->Arg(5)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_LargestSettingsFast(benchmark::State& state) {
    drawBenchmark(state, largestScene(), false);
}
BENCHMARK(BM_LargestSettingsFast)->Unit(benchmark::kMillisecond);

void BM_LargestSettingsLiteral(benchmark::State& state) {
    drawBenchmark(state, largestScene(), true);
}
BENCHMARK(BM_LargestSettingsLiteral)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace vextrel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const struct {
        const char* name;
        vextrel::Scene scene;
    } checks[] = {{"default, 5 objects", vextrel::defaultScene(5)},
                  {"default, 30 objects", vextrel::defaultScene(30)},
                  {"largest", vextrel::largestScene()}};
    for (const auto& check : checks) {
        const bool same = vextrel::spanEqualsLiteral(check.scene);
        std::printf("fast drawing %s literal stamping: %s\n", same ? "equals" : "DIFFERS FROM",
                    check.name);
        if (!same) {
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The partial transfer on its own, on the host's OpenCL runtime: pixel runs, the kernels that
// gather the sampling grid and the planned pixels and scatter them back, on in-order and
// out-of-order queues, with pixels that only an integer copy keeps (NaN payloads, infinities,
// denormals, -0).

#include "ofxhost/OpenClRuntime.h"
#include "params/ParamTable.h"
#include "render/OpenClFrame.h"
#include "render/PixelRuns.h"
#include "render/RenderOverlay.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using vextrel::PixelRuns;
using vextrel::SamplingGrid;

TEST(RenderPixelRuns, MergesSpansIntoRunsAndNumbersThePackedPixels) {
    PixelRuns runs(300, 4);
    runs.add(2, 10, 12);
    runs.add(0, 5, 5);
    runs.add(2, 13, 20); // touches the first span: one run
    runs.add(2, 15, 16); // inside it
    runs.add(2, 22, 22); // a gap of one column: a run of its own
    runs.add(3, 0, 299); // a whole row: cut into runs of at most kMaxRun
    runs.add(1, 63, 64); // across a mask word
    runs.finish();
    using Run = PixelRuns::Run;
    const std::vector<std::tuple<int, int, int, std::int64_t>> expected = {
        {0, 5, 5, 0},    {1, 63, 64, 1},  {2, 10, 20, 3},
        {2, 22, 22, 14}, {3, 0, 255, 15}, {3, 256, 299, 271}};
    ASSERT_EQ(runs.runs().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Run& run = runs.runs()[i];
        EXPECT_EQ(std::make_tuple(run.row, run.first, run.last, run.packed), expected[i])
            << "run " << i;
    }
    EXPECT_EQ(runs.pixels(), 315);
    EXPECT_EQ(runs.packedIndex(2, 15), 8);
    EXPECT_EQ(runs.packedIndex(3, 256), 271);
    EXPECT_EQ(runs.packedIndex(3, 299), 314);
    EXPECT_EQ(runs.packedIndex(1, 64), 2);
}

/// Random bits in every float, with NaN payloads, infinities, denormals and -0 among them.
std::vector<float> awkwardFrame(std::int32_t width, std::int32_t height, std::mt19937_64& random) {
    const std::uint32_t awkward[] = {0x7fc01234u, 0xffbadbadu, 0x7f800000u, 0xff800000u,
                                     0x00000001u, 0x80000000u, 0x7f7fffffu, 0x3f800000u};
    std::vector<float> frame(static_cast<std::size_t>(width) * height * 4);
    for (float& sample : frame) {
        const auto bits =
            static_cast<std::uint32_t>(random() % 3 == 0 ? awkward[random() % 8] : random());
        sample = std::bit_cast<float>(bits);
    }
    return frame;
}

bool sameBits(const float* a, const float* b, std::size_t floats) {
    return std::memcmp(a, b, floats * sizeof(float)) == 0;
}

/// Plans random spans (some outside the frame's columns, clipped as the writer clips them),
/// checks that draw() sees the source's pixels and changes them to other bits.
class ScriptedOverlay : public vextrel::PartialOverlay {
public:
    ScriptedOverlay(const std::vector<float>& source, std::int32_t width, std::int32_t height,
                    std::mt19937_64& random)
        : source_(source), width_(width), height_(height), random_(random) {}

    void track(const SamplingGrid& grid, const float* samples) override {
        grid_ = grid;
        samples_.assign(samples, samples + grid.samples() * 3);
    }

    void plan(PixelRuns& runs) override {
        const int spans = static_cast<int>(random_() % 40);
        for (int i = 0; i < spans; ++i) {
            const auto row = static_cast<std::int32_t>(random_() % height_);
            const auto a = static_cast<std::int32_t>(random_() % width_);
            const auto b = static_cast<std::int32_t>(random_() % width_);
            runs.add(row, std::min(a, b), std::max(a, b));
        }
    }

    void draw(const PixelRuns& runs, float* pixels) override {
        expected = source_;
        for (const PixelRuns::Run& run : runs.runs()) {
            for (std::int32_t x = run.first; x <= run.last; ++x) {
                float* const packed = pixels + runs.packedIndex(run.row, x) * 4;
                float* const frame = expected.data() + (std::int64_t{run.row} * width_ + x) * 4;
                EXPECT_TRUE(sameBits(packed, frame, 4)) << "pixel " << x << ", " << run.row;
                for (int c = 0; c < 4; ++c) {
                    packed[c] = std::bit_cast<float>(
                        static_cast<std::uint32_t>(0x7fc00000u | (random_() & 0x3fffffu)));
                    frame[c] = packed[c];
                }
            }
        }
    }

    /// The samples of the grid taken from the source frame on the host.
    std::vector<float> hostSamples() const {
        std::vector<float> samples;
        for (std::int64_t row = 0; row < grid_.rows; ++row) {
            for (std::int64_t column = 0; column < grid_.columns; ++column) {
                const std::int64_t x = grid_.firstX + column * grid_.step;
                const std::int64_t y = grid_.firstY + row * grid_.step;
                const float* pixel = source_.data() + (y * width_ + x) * 4;
                samples.insert(samples.end(), pixel, pixel + 3);
            }
        }
        return samples;
    }

    SamplingGrid grid_;
    std::vector<float> samples_;
    std::vector<float> expected; ///< the source with what draw() wrote

private:
    const std::vector<float>& source_;
    std::int32_t width_;
    std::int32_t height_;
    std::mt19937_64& random_;
};

class RenderPartialTransfer : public ::testing::TestWithParam<bool> {
protected:
    ofxhost::OpenClRuntime openCl{0, GetParam()};
    /// A second context for the same device, as a host may give an instance.
    ofxhost::OpenClRuntime otherContext{0, GetParam()};
    /// Kept across the frames of a test, as an instance keeps it: stale contents from larger
    /// and smaller frames must never show, nor buffers or kernels of another context be used.
    /// Declared last: its kernels go before the contexts.
    vextrel::OpenClMemory memory;
};

TEST_P(RenderPartialTransfer, MovesTheGridAndThePlannedPixelsBitForBit) {
    std::mt19937_64 random(12);
    // Beside small frames, frames of many copy blocks whose edges fall inside rows of the grid,
    // between them, and on a frame one pixel wide or two rows high.
    const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
        {1, 1},   {19, 15},  {64, 3},   {131, 67}, {200, 21},
        {3, 257}, {997, 83}, {1, 9001}, {9001, 2}, {4096, 5}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int frames = 0;
    for (const auto& [width, height] : sizes) {
        for (const std::int32_t maxObjects : {5, 31}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " max " << maxObjects);
            // Two frames on one context, then two on the other.
            const ofxhost::OpenClRuntime& runtime = frames++ % 4 < 2 ? openCl : otherContext;
            const std::vector<float> frame = awkwardFrame(width, height, random);
            const std::size_t bytes = frame.size() * sizeof(float);
            const ofxhost::OpenClBuffer source = runtime.createBuffer(bytes);
            const ofxhost::OpenClBuffer output = runtime.createBuffer(bytes);
            runtime.write(source, frame.data(), bytes);
            const std::vector<float> stale(frame.size(), -3.0f);
            runtime.write(output, stale.data(), bytes);

            ScriptedOverlay overlay(frame, width, height, random);
            const SamplingGrid grid = vextrel::samplingGrid(width, height, maxObjects);
            // The first calls start the kernels' build and do nothing until it is done.
            while (!vextrel::partialFrame({runtime.queue(), source.get(), output.get()}, width,
                                          height, grid, overlay, memory)) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "kernels never ready";
                std::vector<float> untouched(frame.size());
                runtime.read(output, untouched.data(), bytes);
                ASSERT_TRUE(sameBits(untouched.data(), stale.data(), stale.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_EQ(overlay.grid_.samples(), grid.samples());
            const std::vector<float> samples = overlay.hostSamples();
            ASSERT_EQ(overlay.samples_.size(), samples.size());
            EXPECT_TRUE(sameBits(overlay.samples_.data(), samples.data(), samples.size()));
            std::vector<float> result(frame.size());
            runtime.read(output, result.data(), bytes);
            ASSERT_EQ(overlay.expected.empty() ? frame.size() : overlay.expected.size(),
                      result.size());
            const std::vector<float>& expected =
                overlay.expected.empty() ? frame : overlay.expected;
            EXPECT_TRUE(sameBits(result.data(), expected.data(), expected.size()));
        }
    }
}

/// Settings that reach every drawing choice: label styles, node shapes, tri-tone colours,
/// curves, dotted lines, invert fill, and 31 or more objects (the finer sampling grid).
vextrel::RenderSettings randomSettings(std::mt19937_64& random) {
    auto real = [&](float low, float high) {
        return low + (high - low) * static_cast<float>(random() % 10001) / 10000.0f;
    };
    auto pick = [&](std::int32_t low, std::int32_t high) {
        return low +
               static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(high - low + 1));
    };
    auto colour = [&] { return vextrel::ColorTriple{real(0, 1), real(0, 1), real(0, 1)}; };
    vextrel::RenderSettings s = vextrel::defaultRenderSettings();
    s.time = real(-20.0f, 200.0f);
    s.maxObjects = random() % 2 == 0 ? pick(1, 30) : pick(31, 100);
    s.lineColor = colour();
    s.nodeColor = colour();
    s.textColor = colour();
    s.triToneColors = random() % 2 == 0;
    s.triToneColor2 = colour();
    s.triToneColor3 = colour();
    s.lineWidth = real(0.0f, 12.0f);
    s.lineCurvature = random() % 3 == 0 ? 0.0f : real(0.0f, 100.0f);
    s.fadeByDistance = real(0.0f, 100.0f);
    s.nodeSize = real(0.0f, 30.0f);
    s.connectType = static_cast<vextrel::ConnectType>(pick(0, 2));
    s.maxDistance = real(0.0f, 800.0f);
    s.maxConnections = pick(0, 8);
    s.connectionChance = random() % 2 == 0 ? 100.0f : real(0.0f, 100.0f);
    s.nodeShape = static_cast<vextrel::NodeShape>(pick(0, 5));
    s.fillOpacity = real(0.0f, 100.0f);
    s.textSize = pick(0, 6);
    s.labelContent = static_cast<vextrel::LabelContent>(pick(0, 10));
    s.invertFill = random() % 3 == 0 ? 100.0f : real(0.0f, 100.0f);
    s.labelDensity = random() % 3 == 0 ? 100.0f : real(0.0f, 100.0f);
    s.targetSize = real(0.0f, 120.0f);
    s.trackingSpeed = real(0.0f, 100.0f);
    return s;
}

/// A frame with `objects` blobs of the target colour (moved by `shift` pixels), a noisy
/// background, and NaN, infinite and huge values on some samples of the grid.
std::vector<float> randomScene(std::int32_t width, std::int32_t height, int objects,
                               std::int32_t shift, const vextrel::RenderSettings& settings,
                               std::mt19937_64 blobs, std::mt19937_64& random) {
    std::vector<float> frame(static_cast<std::size_t>(width) * height * 4);
    for (float& sample : frame) {
        sample = static_cast<float>(random() % 1000) / 1000.0f;
    }
    auto pixel = [&](std::int64_t x, std::int64_t y) { return frame.data() + (y * width + x) * 4; };
    for (int i = 0; i < objects; ++i) {
        const std::int64_t bx =
            static_cast<std::int64_t>(blobs() % static_cast<std::uint64_t>(width)) + shift;
        const std::int64_t by =
            static_cast<std::int64_t>(blobs() % static_cast<std::uint64_t>(height));
        for (std::int64_t y = by; y < std::min<std::int64_t>(by + 5, height); ++y) {
            for (std::int64_t x = bx; x < std::min<std::int64_t>(bx + 5, width); ++x) {
                float* p = pixel(x, y);
                p[0] = settings.targetColor.r;
                p[1] = settings.targetColor.g;
                p[2] = settings.targetColor.b;
            }
        }
    }
    const float awkward[] = {std::bit_cast<float>(0x7fc01234u),
                             std::bit_cast<float>(0xff800001u),
                             std::numeric_limits<float>::infinity(),
                             -1.0e30f,
                             3.0e38f,
                             std::bit_cast<float>(0x00000003u)};
    const vextrel::SamplingGrid grid = vextrel::samplingGrid(width, height, settings.maxObjects);
    for (std::int64_t k = 0; k < grid.samples() / 7; ++k) {
        const auto sample =
            static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(grid.samples()));
        float* p = pixel(grid.firstX + (sample % grid.columns) * grid.step,
                         grid.firstY + (sample / grid.columns) * grid.step);
        p[random() % 3] = awkward[random() % 6];
    }
    return frame;
}

TEST_P(RenderPartialTransfer, GivesTheFramesOfTheFullRoundTripOnRandomSequences) {
    std::mt19937_64 random(2024);
    const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
        {1, 1}, {19, 15}, {97, 61}, {160, 90}, {255, 129}, {320, 181}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int partialRenders = 0;
    int drawnFrames = 0; // frames on which the overlay changed something
    for (int sequence = 0; sequence < 24; ++sequence) {
        const auto [width, height] = sizes[static_cast<std::size_t>(sequence) % sizes.size()];
        const int objects = std::array{0, 1, 31, 100}[static_cast<std::size_t>(sequence / 6) % 4];
        const vextrel::RenderSettings settings = randomSettings(random);
        SCOPED_TRACE(testing::Message() << "sequence " << sequence << ", " << width << "x" << height
                                        << ", " << objects << " objects");
        const std::mt19937_64 blobs(random());
        std::vector<std::vector<float>> sources;
        for (std::int32_t frame = 0; frame < 3; ++frame) {
            sources.push_back(
                randomScene(width, height, objects, frame * 3, settings, blobs, random));
        }

        // Today's round trip: the whole frame in host memory.
        std::vector<std::vector<float>> expected;
        std::vector<vextrel::TrackedObject> previous;
        for (const std::vector<float>& source : sources) {
            std::vector<float> frame = source;
            previous = vextrel::renderOverlay(vextrel::FrameView{frame.data(), width, height},
                                              settings, previous);
            drawnFrames += sameBits(frame.data(), source.data(), frame.size()) ? 0 : 1;
            expected.push_back(std::move(frame));
        }

        previous.clear();
        const std::size_t bytes = sources[0].size() * sizeof(float);
        const ofxhost::OpenClBuffer source = openCl.createBuffer(bytes);
        const ofxhost::OpenClBuffer output = openCl.createBuffer(bytes);
        for (std::size_t frame = 0; frame < sources.size(); ++frame) {
            openCl.write(source, sources[frame].data(), bytes);
            vextrel::PartialOverlayPass overlay(settings, width, height, previous);
            const vextrel::SamplingGrid grid =
                vextrel::samplingGrid(width, height, settings.maxObjects);
            while (!vextrel::partialFrame({openCl.queue(), source.get(), output.get()}, width,
                                          height, grid, overlay, memory)) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "kernels never ready";
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            previous = overlay.takeTrackedObjects();
            ++partialRenders;
            std::vector<float> result(sources[frame].size());
            openCl.read(output, result.data(), bytes);
            EXPECT_TRUE(sameBits(result.data(), expected[frame].data(), result.size()))
                << "frame " << frame;
        }
    }
    EXPECT_EQ(partialRenders, 72);
    EXPECT_GT(drawnFrames, 40);
}

INSTANTIATE_TEST_SUITE_P(Queues, RenderPartialTransfer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& queue) {
                             return queue.param ? "OutOfOrder" : "InOrder";
                         });

} // namespace

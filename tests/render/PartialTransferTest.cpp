// The partial transfer on its own, on the host's OpenCL runtime: pixel runs, the kernels that
// gather the sampling grid and the planned pixels and scatter them back, on in-order and
// out-of-order queues, with pixels that only an integer copy keeps (NaN payloads, infinities,
// denormals, -0).

#include "ofxhost/OpenClRuntime.h"
#include "render/OpenClFrame.h"
#include "render/OpenClKernels.h"
#include "render/PixelRuns.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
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
    ~RenderPartialTransfer() override { vextrel::releaseOpenClKernels(); }

    ofxhost::OpenClRuntime openCl{0, GetParam()};
};

TEST_P(RenderPartialTransfer, MovesTheGridAndThePlannedPixelsBitForBit) {
    std::mt19937_64 random(12);
    const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
        {1, 1}, {19, 15}, {64, 3}, {131, 67}, {200, 21}, {3, 257}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (const auto& [width, height] : sizes) {
        for (const std::int32_t maxObjects : {5, 31}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " max " << maxObjects);
            const std::vector<float> frame = awkwardFrame(width, height, random);
            const std::size_t bytes = frame.size() * sizeof(float);
            const ofxhost::OpenClBuffer source = openCl.createBuffer(bytes);
            const ofxhost::OpenClBuffer output = openCl.createBuffer(bytes);
            openCl.write(source, frame.data(), bytes);
            const std::vector<float> stale(frame.size(), -3.0f);
            openCl.write(output, stale.data(), bytes);

            ScriptedOverlay overlay(frame, width, height, random);
            const SamplingGrid grid = vextrel::samplingGrid(width, height, maxObjects);
            // The first calls start the kernels' build and do nothing until it is done.
            while (!vextrel::partialFrame({openCl.queue(), source.get(), output.get()}, width,
                                          height, grid, overlay)) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "kernels never ready";
                std::vector<float> untouched(frame.size());
                openCl.read(output, untouched.data(), bytes);
                ASSERT_TRUE(sameBits(untouched.data(), stale.data(), stale.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_EQ(overlay.grid_.samples(), grid.samples());
            const std::vector<float> samples = overlay.hostSamples();
            ASSERT_EQ(overlay.samples_.size(), samples.size());
            EXPECT_TRUE(sameBits(overlay.samples_.data(), samples.data(), samples.size()));
            std::vector<float> result(frame.size());
            openCl.read(output, result.data(), bytes);
            ASSERT_EQ(overlay.expected.empty() ? frame.size() : overlay.expected.size(),
                      result.size());
            const std::vector<float>& expected =
                overlay.expected.empty() ? frame : overlay.expected;
            EXPECT_TRUE(sameBits(result.data(), expected.data(), expected.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Queues, RenderPartialTransfer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& queue) {
                             return queue.param ? "OutOfOrder" : "InOrder";
                         });

} // namespace

// The OpenCL round trip on its own, on the host's OpenCL runtime: what the pass sees and what
// reaches the output buffer, with a host frame that still holds an earlier frame.

#include "ofxhost/OpenClRuntime.h"
#include "render/OpenClError.h"
#include "render/OpenClFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace {

using vextrel::FrameView;
using vextrel::HostFrame;
using vextrel::OpenClFrames;

constexpr std::int32_t kWidth = 5;
constexpr std::int32_t kHeight = 3;
// 5 × 3 pixels of four floats make 60 floats, or 240 bytes. Width and height differ, so code that
// swaps them gives a wrong view or offset.
constexpr std::size_t kFloats = kWidth * kHeight * 4;

// The runtime is declared before the buffers because their initialisers call it, and members are
// destroyed in reverse order, so the buffers go before the runtime that made them.
struct RenderRoundTrip : ::testing::Test {
    ofxhost::OpenClRuntime openCl;
    ofxhost::OpenClBuffer source = openCl.createBuffer(kFloats * sizeof(float));
    ofxhost::OpenClBuffer output = openCl.createBuffer(kFloats * sizeof(float));
    HostFrame hostFrame;
    std::vector<float> sent = std::vector<float>(kFloats);

    RenderRoundTrip() {
        // The values run from 1 to 60 with no repeats, so a float that lands in the wrong place
        // shows in a comparison.
        std::iota(sent.begin(), sent.end(), 1.0f);
        openCl.write(source, sent.data(), sent.size() * sizeof(float));
    }

    std::vector<float> outputContents() const {
        std::vector<float> received(kFloats);
        openCl.read(output, received.data(), received.size() * sizeof(float));
        return received;
    }
};

TEST_F(RenderRoundTrip, ThePassSeesTheSourceAndItsDrawingReachesTheOutput) {
    std::vector<float> seen;
    auto pass = [&](FrameView frame) {
        EXPECT_EQ(frame.width, kWidth);
        EXPECT_EQ(frame.height, kHeight);
        // The copy is taken before the pass draws, so it holds what came from the source buffer.
        seen.assign(frame.pixels, frame.pixels + kFloats);
        frame.pixels[frame.offset(4, 2)] = -8.0f;
    };
    vextrel::roundTripFrame({openCl.queue(), source.get(), output.get()}, kWidth, kHeight,
                            hostFrame, pass);
    EXPECT_EQ(seen, sent);
    std::vector<float> expected = sent;
    // Pixel (4, 2) starts at float (2 × 5 + 4) × 4 = 56, the first channel of the last pixel. Its
    // old value 57 becomes -8, which no sent value equals.
    expected[(2 * kWidth + 4) * 4] = -8.0f;
    EXPECT_EQ(outputContents(), expected);
}

TEST_F(RenderRoundTrip, AFailedTransferThrowsItsStatusAndRunsNoPass) {
    // A source buffer one pixel short: the read of the whole frame fails, before the pass.
    const ofxhost::OpenClBuffer shortSource = openCl.createBuffer((kFloats - 4) * sizeof(float));
    const std::vector<float> before(kFloats, -2.0f); // no NaN, so that == compares
    // Known contents in the output let the later comparison show that the failed call wrote
    // nothing there.
    openCl.write(output, before.data(), before.size() * sizeof(float));
    bool passRan = false;
    auto record = [&](FrameView) { passRan = true; };
    try {
        vextrel::roundTripFrame({openCl.queue(), shortSource.get(), output.get()}, kWidth, kHeight,
                                hostFrame, record);
        ADD_FAILURE() << "no failure";
    } catch (const vextrel::OpenClError& error) {
        // OpenCL reports CL_INVALID_VALUE when a read goes past the end of the buffer: 240 bytes
        // are asked of a buffer of 224.
        EXPECT_EQ(error.status(), CL_INVALID_VALUE);
    }
    EXPECT_FALSE(passRan);
    EXPECT_EQ(outputContents(), before);

    // The same with the output one pixel short: the pass runs, the write fails.
    const ofxhost::OpenClBuffer shortOutput = openCl.createBuffer((kFloats - 4) * sizeof(float));
    // The host frame from the failed call is used again here. The flag is still false at this
    // point, so a true value afterwards comes from this call.
    EXPECT_THROW(vextrel::roundTripFrame({openCl.queue(), source.get(), shortOutput.get()}, kWidth,
                                         kHeight, hostFrame, record),
                 vextrel::OpenClError);
    EXPECT_TRUE(passRan);
    EXPECT_THROW(vextrel::copyFrameOnDevice({openCl.queue(), source.get(), shortOutput.get()},
                                            kFloats * sizeof(float)),
                 vextrel::OpenClError);
}

TEST_F(RenderRoundTrip, ThumbnailCopyMovesTheFrameOnTheDevice) {
    vextrel::copyFrameOnDevice({openCl.queue(), source.get(), output.get()},
                               kFloats * sizeof(float));
    EXPECT_EQ(outputContents(), sent);
}

// A frame takes 16 bytes per pixel. With a 64-bit size_t, 2^30 × 2^29 × 2^4 = 2^63 still fits,
// while 2^30 × 2^30 × 2^4 = 2^64 is one too many and gives nullopt. A width of zero is a valid
// size of 0 bytes, but a negative one is refused.
TEST(RenderFrameBytes, SizesThatDoNotFitAreRefused) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(vextrel::frameBytes(3840, 2160), std::size_t{3840} * 2160 * 16);
    EXPECT_EQ(vextrel::frameBytes(0, kMax), std::size_t{0});
    EXPECT_EQ(vextrel::frameBytes(1 << 30, 1 << 29), std::size_t{1} << 63);
    EXPECT_EQ(vextrel::frameBytes(1 << 30, 1 << 30), std::nullopt);
    EXPECT_EQ(vextrel::frameBytes(kMax, kMax), std::nullopt);
    EXPECT_EQ(vextrel::frameBytes(-1, 5), std::nullopt);
}

} // namespace

/*
 * Checks the host's OpenCL side, from plain buffer transfers up to whole renders of a test
 * plug-in. The render tests share a fixture that owns the plug-in, an instance and two frames, and
 * fill in a request that points at those frames. Expected pixels are computed from the source and
 * compared exactly. Except in the test that expects no platform, a working OpenCL device is
 * required.
 */
#include "ofxhost/Host.h"
#include "ofxhost/OpenClRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <vector>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::RenderPath;

TEST(HostOpenClTest, BufferRoundTrip) {
    ofxhost::OpenClRuntime openCl;
    EXPECT_FALSE(openCl.deviceName().empty());
    std::vector<float> sent(4096);
    std::iota(sent.begin(), sent.end(), -100.0f);
    // Sizes are in bytes: 4096 floats make 16384. The values run from -100 to 3995 without
    // repeating, so a shifted or shortened transfer would show.
    const ofxhost::OpenClBuffer buffer = openCl.createBuffer(sent.size() * sizeof(float));
    openCl.write(buffer, sent.data(), sent.size() * sizeof(float));
    std::vector<float> received(sent.size(), 0.0f);
    openCl.read(buffer, received.data(), received.size() * sizeof(float));
    EXPECT_EQ(received, sent);
}

TEST(HostOpenClDeathTest, NoPlatformGivesAClearMessage) {
    // The ICD loader finds no driver in an empty vendor folder. The child must start afresh:
    // a forked one would inherit the platforms this process has already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto empty = std::filesystem::temp_directory_path() / "ofxhost-no-icd";
            std::filesystem::create_directories(empty);
            setenv("OCL_ICD_VENDORS", empty.c_str(), 1);
            ofxhost::Host host;
            try {
                // The vendor variable is set before this call, which has to throw. Exit code 0 is
                // reached only through the catch; if a platform were found, the child would exit
                // with 1.
                host.openCl();
            } catch (const ofxhost::HostError& error) {
                // The death test matches its pattern against the child's standard error, so the
                // message has to go there.
                std::cerr << error.what();
                std::exit(0);
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "no OpenCL platform is installed");
}

class HostOpenClRenderTest : public ::testing::Test {
protected:
    HostOpenClRenderTest() {
        std::iota(source.pixels.begin(), source.pixels.end(), 0.0f);
        instance.setParam("Gain", 0.5);
    }

    // The request holds the addresses of the fixture's frames, so it must not outlive them.
    ofxhost::RenderRequest request(RenderPath path) {
        ofxhost::RenderRequest r;
        r.window = {0, 0, 4, 4}; // the device paths take the whole frame
        r.path = path;
        r.inputs = {{"Source", &source, std::nullopt}};
        r.output = &output;
        return r;
    }

    // Each of the first three members is made from the one before it, so their order matters. The
    // frames are 30 x 16 pixels with an origin away from zero, and the output starts at -1, a
    // value no correct result contains.
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(HOST_TEST_BUNDLE);
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    ImageBuffer source{{10, 20, 40, 36}};
    ImageBuffer output{{10, 20, 40, 36}, -1.0f};
};

TEST_F(HostOpenClRenderTest, RenderPassesBuffersAndQueueAndReadsTheOutputBack) {
    ASSERT_EQ(instance.render(request(RenderPath::OpenCl)), kOfxStatOK);
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        ASSERT_EQ(output.pixels[i], source.pixels[i] * 0.5f) << i;
    }
    EXPECT_EQ(instance.outstandingImages(), 0);
}

TEST_F(HostOpenClRenderTest, ThumbnailRenderFlagsTheInputClipForThatRenderOnly) {
    ASSERT_EQ(instance.render(request(RenderPath::OpenClThumbnail)), kOfxStatOK);
    // Gain is still 0.5, yet the pixels are expected unhalved, which tells this render from an
    // ordinary OpenCL one.
    EXPECT_EQ(output.pixels, source.pixels);
    EXPECT_EQ(instance.clip("Source").properties().getInt(kOfxImageClipPropThumbnail), 0);
}

TEST_F(HostOpenClRenderTest, ConsecutiveRendersOfOtherSizesStayExact) {
    // The instance's device buffers are reused when sizes match and replaced when not;
    // buffers over the frames' own memory are made for each render.
    ImageBuffer small{{0, 0, 3, 2}};
    std::iota(small.pixels.begin(), small.pixels.end(), 100.0f);
    for (int round = 0; round < 4; ++round) {
        // Rounds 0 and 1 run without shared frames, rounds 2 and 3 with them, so each mode also
        // meets sizes it has already seen.
        host.options().openClSharedFrames = round >= 2;
        for (ImageBuffer* frame : {&source, &small}) {
            ImageBuffer result(frame->bounds, -1.0f);
            ofxhost::RenderRequest r = request(RenderPath::OpenCl);
            r.inputs[0].frame = frame;
            r.output = &result;
            ASSERT_EQ(instance.render(r), kOfxStatOK);
            for (std::size_t i = 0; i < frame->pixels.size(); ++i) {
                ASSERT_EQ(result.pixels[i], frame->pixels[i] * 0.5f) << round << " " << i;
            }
            // Changing a pixel exposes stale buffers: the small frame's first value goes from 100
            // to 101, so the next round must give 50.5 and not 50.
            frame->pixels[0] += 1.0f;
        }
        EXPECT_EQ(instance.purgeCaches(), kOfxStatReplyDefault);
    }
}

} // namespace

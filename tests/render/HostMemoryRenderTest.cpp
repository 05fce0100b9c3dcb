// Renders in host memory through our host: the copy, the render window, the thread count and
// row bands seen through the multi-thread suite, and the abort query per row.

#include "LoadedEffect.h"
#include "RenderScene.h"
#include "ofx/ImageProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using vextrel::test::renderOf;
using vextrel::test::sameBits;

/// A frame whose samples all differ, with a negative zero and a NaN among them.
ImageBuffer distinctFrame(OfxRectI bounds) {
    ImageBuffer frame(bounds);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        // Steps of a quarter are exact in a float at the sizes used here, so no two samples round
        // to the same value: sample 0 is -3, sample 12 is 0.
        frame.pixels[i] = static_cast<float>(i) * 0.25f - 3.0f;
    }
    // These two samples tell a bit copy from a copy by value: -0.0 equals 0.0 and a NaN equals
    // nothing, itself included. Frames of this kind therefore have to be compared by their bits.
    // Both samples lie in the first pixel, as channels 1 and 2.
    if (frame.pixels.size() > 2) {
        frame.pixels[1] = -0.0f;
        frame.pixels[2] = std::numeric_limits<float>::quiet_NaN();
    }
    return frame;
}

struct RenderHostMemory : vextrel::test::EffectInstanceTest {};

TEST_F(RenderHostMemory, CopiesTheSourceBitForBit) {
    // The bounds start away from the origin, below zero in x, so a copy that took coordinates for
    // offsets into the buffer would show.
    const ImageBuffer source = distinctFrame({-7, 3, 30, 26});
    ImageBuffer output(source.bounds, -1.0f);
    ASSERT_EQ(instance.render(renderOf(source, output, RenderPath::HostMemory)), kOfxStatOK);
    EXPECT_TRUE(sameBits(output.pixels, source.pixels));
    EXPECT_EQ(instance.outstandingImages(), 0);
}

TEST_F(RenderHostMemory, WindowPastTheSourceGetsTransparentBlackAndNothingOutsideIsTouched) {
    // A window the effect, declaring no tiles, is never sent by a host: how it copes.
    host.faults().undeclaredRenders = true;
    const ImageBuffer source = distinctFrame({5, 4, 30, 20});
    ImageBuffer output({0, 0, 40, 30}, -1.0f);
    ofxhost::RenderRequest request = renderOf(source, output, RenderPath::HostMemory);
    request.window = {2, 3, 38, 28};
    ASSERT_EQ(instance.render(request), kOfxStatOK);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inWindow = x >= 2 && x < 38 && y >= 3 && y < 28;
            const bool inSource = x >= 5 && x < 30 && y >= 4 && y < 20;
            for (int c = 0; c < 4; ++c) {
                const float got = output.at(x, y)[c];
                const float want = !inWindow ? -1.0f : inSource ? source.at(x, y)[c] : 0.0f;
                ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                    << "pixel " << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST_F(RenderHostMemory, ImagesThatAreNotFloatRgbaAreRefusedBeforeAnyPixelMoves) {
    // Both images agree (so the format check of the render passes) but state 8-bit RGBA: the
    // copy of 16-byte pixels would reach past them.
    host.faults().imageFormat["Source"] = {kOfxBitDepthByte, ""};
    host.faults().imageFormat["Output"] = {kOfxBitDepthByte, ""};
    const ImageBuffer source = distinctFrame({0, 0, 8, 8});
    for (const RenderPath path : {RenderPath::HostMemory, RenderPath::OpenCl}) {
        ImageBuffer output(source.bounds, -1.0f);
        // The OpenCL path has to refuse as well, with the same status. The -1 fill of the output
        // then shows that nothing was written before the refusal.
        EXPECT_EQ(instance.render(renderOf(source, output, path)), kOfxStatErrImageFormat);
        EXPECT_EQ(output.pixels, std::vector<float>(output.pixels.size(), -1.0f));
        EXPECT_EQ(instance.outstandingImages(), 0);
    }
}

TEST_F(RenderHostMemory, UnusableWindowLeavesTheOutputUntouchedOnEveryPath) {
    // A window the effect, declaring no tiles, is never sent by a host: how it copes.
    host.faults().undeclaredRenders = true;
    const OfxRectI windows[] = {
        {0, 0, 0, 10},   {0, 0, 10, 0},   {5, 5, 5, 5},   {10, 10, 5, 5},
        {-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 17, 10}, {0, 0, 10, 13},
    };
    const RenderPath paths[] = {RenderPath::HostMemory, RenderPath::OpenCl,
                                RenderPath::OpenClThumbnail, RenderPath::Cuda, RenderPath::Metal};
    const ImageBuffer source = vextrel::test::blobScene({0, 0, 16, 12}, {{4, 2}});
    for (const RenderPath path : paths) {
        for (const OfxRectI& window : windows) {
            SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)) + " window " +
                         std::to_string(window.x1) + "," + std::to_string(window.y1) + "," +
                         std::to_string(window.x2) + "," + std::to_string(window.y2));
            ImageBuffer output(source.bounds, -1.0f);
            ofxhost::RenderRequest request = renderOf(source, output, path);
            request.window = window;
            EXPECT_EQ(instance.render(request), kOfxStatOK);
            EXPECT_EQ(output.pixels, std::vector<float>(output.pixels.size(), -1.0f));
            EXPECT_EQ(instance.outstandingImages(), 0);
        }
    }
}

TEST_F(RenderHostMemory, AbortStopsTheCopyAtTheNextRow) {
    // With one CPU the rows form a single band, copied in order, so the number of abort queries
    // tells exactly which rows were written.
    host.options().cpuCount = 1;
    const ImageBuffer source = distinctFrame({0, 0, 6, 10});
    ImageBuffer output(source.bounds, -1.0f);
    instance.setAbortAfter(4);
    ASSERT_EQ(instance.render(renderOf(source, output, RenderPath::HostMemory)), kOfxStatOK);
    // The query comes before its row is copied: four queries let rows 0 to 3 through, and the
    // fifth stops the copy before row 4. An aborted render still answers kOfxStatOK.
    EXPECT_EQ(instance.abortQueries(), 5);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Looks at channel 3 because channel 2 of the first pixel is a NaN, which would never
            // compare equal.
            const float want = y < 4 ? source.at(x, y)[3] : -1.0f;
            ASSERT_EQ(output.at(x, y)[3], want) << x << "," << y;
        }
    }
}

TEST_F(RenderHostMemory, AbortFromTheStartStopsEveryBandAtItsFirstRow) {
    host.options().cpuCount = 4;
    // 4096 x 10 pixels are enough work for ten threads, so the four CPUs set the limit and the
    // bands have 3, 3, 3 and 1 rows.
    const ImageBuffer source = distinctFrame({0, 0, 4096, 10});
    ImageBuffer output(source.bounds, -1.0f);
    instance.setAbortAfter(0);
    ASSERT_EQ(instance.render(renderOf(source, output, RenderPath::HostMemory)), kOfxStatOK);
    // One query for each thread: a band that went on after its first answer would count more.
    EXPECT_EQ(instance.abortQueriesByThread(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(output.pixels, std::vector<float>(output.pixels.size(), -1.0f));
}

// The host counts, per multi-thread index, the abort queries of a render: one per row, so
// they give the rows of each thread's band.
TEST_F(RenderHostMemory, ThreadCountAndBandsFollowTheWindowAndTheCpus) {
    struct Case {
        const char* name;
        int width;
        int height;
        unsigned int cpus;
        OfxStatus cpuQuery;
        unsigned int threads; ///< what multiThread is asked for; 1: no multiThread call
        // Threads at the end that get no rows have no entry here, so the list can be shorter than
        // the thread count.
        std::vector<int> rowsByThread;
    };
    // The expected counts are the pixels divided by 4096, rounded down, with at most 4096 columns
    // counted, then held between 1 and the CPUs. 1920 x 1080 gives 2073600 / 4096 = 506 threads.
    // Rows are dealt in chunks of rows / threads rounded up: 1080 / 506 gives 3, so 360 threads
    // have work and the rest stay idle.
    const Case cases[] = {
        {"100 x 50 runs on the render thread", 100, 50, 8, kOfxStatOK, 1, {50}},
        {"10000 x 2 counts 4096 columns", 10000, 2, 8, kOfxStatOK, 2, {1, 1}},
        {"1920 x 1080 on 3 CPUs", 1920, 1080, 3, kOfxStatOK, 3, {360, 360, 360}},
        {"1920 x 1080 on 600 CPUs takes 506", 1920, 1080, 600, kOfxStatOK, 506,
         std::vector<int>(360, 3)},
        {"4096 x 10 on 4 CPUs", 4096, 10, 4, kOfxStatOK, 4, {3, 3, 3, 1}},
        {"4000 x 10 on 8 CPUs leaves threads 5 to 7 idle",
         4000,
         10,
         8,
         kOfxStatOK,
         8,
         {2, 2, 2, 2, 2}},
        {"failed CPU query counts as 1 CPU", 4096, 10, 4, kOfxStatErrUnknown, 1, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.options().cpuCount = c.cpus;
        host.faults().numCpusStatus = c.cpuQuery;
        // The instance and host serve all cases, so the recorded calls are dropped here; otherwise
        // the count below would include earlier renders.
        host.clearRecords();
        // The frame starts at row 7 and column -3, so bands counted from row 0 instead of from the
        // window's start would miss rows.
        const ImageBuffer source = distinctFrame({-3, 7, c.width - 3, c.height + 7});
        ImageBuffer output(source.bounds, -1.0f);
        ASSERT_EQ(instance.render(renderOf(source, output, RenderPath::HostMemory)), kOfxStatOK);
        const std::vector<ofxhost::MultiThreadCall> calls = host.multiThreadCalls();
        if (c.threads == 1) {
            // A single thread's work runs directly on the render thread, without entering the
            // multi-thread suite.
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].requested, c.threads);
            EXPECT_EQ(calls[0].started, c.threads);
        }
        EXPECT_EQ(instance.abortQueriesByThread(), c.rowsByThread);
        EXPECT_TRUE(sameBits(output.pixels, source.pixels));
    }
}

TEST(RenderRowBands, BandsStartAtMultiplesOfTheChunkAndStopAtTheWindowsEnd) {
    struct Case {
        const char* name;
        OfxRectI window;
        unsigned int threads;
        std::vector<std::pair<int, int>> bands; ///< y1, y2 of each thread
    };
    // The chunk is rows / threads rounded up: 10 rows on 4 threads give 3, and 3 rows on 5 threads
    // give 1. Threads past the last row get an empty band at the window's end, such as {10, 10}.
    // In the last case 2^32 - 1 rows on 2 threads give a chunk of 2^31, which takes the lowest int
    // exactly to 0.
    const Case cases[] = {
        {"chunk 3 of 10 rows",
         {0, 100, 4096, 110},
         4,
         {{100, 103}, {103, 106}, {106, 109}, {109, 110}}},
        {"chunk 2 of 10 rows on 8",
         {0, 0, 4000, 10},
         8,
         {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 10}, {10, 10}, {10, 10}}},
        {"more threads than rows",
         {0, -5, 1, -2},
         5,
         {{-5, -4}, {-4, -3}, {-3, -2}, {-2, -2}, {-2, -2}}},
        {"the whole 32-bit row range",
         {0, std::numeric_limits<int>::min(), 1, std::numeric_limits<int>::max()},
         2,
         {{std::numeric_limits<int>::min(), 0}, {0, std::numeric_limits<int>::max()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned int i = 0; i < c.threads; ++i) {
            const OfxRectI band = OFX::rowBand(c.window, i, c.threads);
            EXPECT_EQ(std::make_pair(band.y1, band.y2), c.bands[i]) << "thread " << i;
            EXPECT_EQ(band.x1, c.window.x1);
            EXPECT_EQ(band.x2, c.window.x2);
        }
    }
    // A thread index far past the end, where index * chunk would not fit 32 bits.
    const OfxRectI far = OFX::rowBand({0, 0, 1, 1000}, 4000000000u, 4000000001u);
    EXPECT_EQ(far.y1, far.y2);
}

TEST(RenderRowBands, ThreadCountCannotOverflow) {
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // 2^32 - 1 rows of 4096 columns: 2^44 pixels, past every 32-bit count.
    EXPECT_EQ(OFX::threadCountFor({0, kMin, 5000, kMax}, 7), 7u);
    // However wide the window, a single row counts as 4096 pixels at most and so gets one thread.
    EXPECT_EQ(OFX::threadCountFor({kMin, 0, kMax, 1}, 7), 1u);
    // A CPU count of 0 still gives one thread, so the render always has someone to do it.
    EXPECT_EQ(OFX::threadCountFor({0, 0, 4096, 2}, 0), 1u);
    // The division rounds down: a second thread needs a full 8192 counted pixels.
    EXPECT_EQ(OFX::threadCountFor({0, 0, 8191, 1}, 16), 1u);
    // 4096 x 1048576 is 2^32 pixels, one more than 32 bits can hold; a product cut to 32 bits
    // would be 0 and give one thread.
    EXPECT_EQ(OFX::threadCountFor({0, 0, 4096, 1048576}, std::numeric_limits<unsigned int>::max()),
              1048576u);
}

} // namespace

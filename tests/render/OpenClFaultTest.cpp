// OpenCL renders of the plug-in with its OpenCL calls intercepted: the partial transfer is the
// default once its kernels are ready; a failure at any of its calls gives the full round trip's
// frame; a failure of the round trip or the thumbnail copy fails the render with the stated
// status and leaves the tracking state as it was, unless another render tracked from it in the
// meantime; an out-of-order queue gives the same frames.

#include "LoadedEffect.h"
#include "RenderScene.h"
#include "ofxhost/OpenClFaults.h"

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::OpenClCall;
using ofxhost::OpenClFaults;
using ofxhost::RenderPath;
using vextrel::test::blobScene;
using vextrel::test::clearPluginTracking;
using vextrel::test::defaultsAt;
using vextrel::test::renderOf;
using vextrel::test::sameBits;

constexpr OfxRectI kBounds{0, 0, 240, 150};

ImageBuffer sceneA() {
    return blobScene(kBounds, {{40, 50}, {110, 60}, {70, 110}, {190, 115}});
}
// A's objects moved by far more than a frame's movement limit at tracking speed 0 (5 pixels):
// B drawn after A differs from B drawn after B.
ImageBuffer sceneB() {
    return blobScene(kBounds, {{60, 62}, {130, 40}, {160, 30}, {170, 100}});
}

vextrel::RenderSettings settingsOfTest() {
    vextrel::RenderSettings settings = defaultsAt(0.0);
    settings.trackingSpeed = 0.0f;
    return settings;
}

/// The frames of `sources` rendered in order from empty tracking by the overlay pass on the
/// whole frame, as the full round trip draws them.
std::vector<ImageBuffer> roundTripSequence(const std::vector<ImageBuffer>& sources) {
    std::vector<ImageBuffer> frames;
    std::vector<vextrel::TrackedObject> previous;
    for (const ImageBuffer& source : sources) {
        ImageBuffer frame = source;
        previous = vextrel::renderOverlay(
            vextrel::FrameView{frame.pixels.data(), frame.width(), frame.height()},
            settingsOfTest(), previous);
        frames.push_back(std::move(frame));
    }
    return frames;
}

/// Whether this thread (the render's) called `name`; the kernels' builder calls on its own.
bool called(const std::vector<OpenClCall>& calls, const std::string& name) {
    return std::any_of(calls.begin(), calls.end(), [&](const OpenClCall& call) {
        return call.name == name && call.thread == std::this_thread::get_id();
    });
}

// The interceptor records (and fails) calls program-wide: each test leaves it cleared.
struct OpenClFaultRender : vextrel::test::EffectInstanceTest {
    explicit OpenClFaultRender(ofxhost::HostOptions options = {})
        : EffectInstanceTest(std::move(options)) {
        instance.setParam("TrackingSpeed", 0.0);
    }
    ~OpenClFaultRender() override { OpenClFaults::clear(); }

    OfxStatus render(const ImageBuffer& source, ImageBuffer& output,
                     RenderPath path = RenderPath::OpenCl) {
        return renderReleasingImages(renderOf(source, output, path));
    }

    /// Renders until a render takes the partial transfer (its kernels are built in the
    /// background); every render on the way must give the right frame.
    void waitForPartialTransfer() {
        const ImageBuffer a = sceneA();
        const ImageBuffer expected = roundTripSequence({a})[0];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            ASSERT_EQ(clearPluginTracking(instance), kOfxStatOK);
            OpenClFaults::clear();
            ImageBuffer output(a.bounds, -1.0f);
            ASSERT_EQ(render(a, output), kOfxStatOK);
            ASSERT_TRUE(sameBits(output.pixels, expected.pixels));
            if (called(OpenClFaults::calls(), "clEnqueueNDRangeKernel")) {
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "kernels never ready";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    /// Renders A, then B with the call number `call` of B's render failing with `status`.
    /// Gives B's status and the name of the failed call ("" when B made fewer calls); after
    /// a failed render B is rendered again, which must show the tracking state that A left.
    std::pair<OfxStatus, std::string> renderFailing(std::size_t call, cl_int status,
                                                    const std::vector<ImageBuffer>& expected) {
        const ImageBuffer a = sceneA();
        const ImageBuffer b = sceneB();
        EXPECT_EQ(clearPluginTracking(instance), kOfxStatOK);
        ImageBuffer output(a.bounds, -1.0f);
        EXPECT_EQ(render(a, output), kOfxStatOK);
        // B makes its buffers afresh, as a first render does, so that their making fails too.
        EXPECT_EQ(instance.purgeCaches(), kOfxStatOK);
        OpenClFaults::clear();
        OpenClFaults::failCall(call, status);
        const OfxStatus result = render(b, output);
        std::vector<OpenClCall> calls = OpenClFaults::calls();
        std::erase_if(calls,
                      [](const OpenClCall& c) { return c.thread != std::this_thread::get_id(); });
        OpenClFaults::clear();
        const std::string failed = call < calls.size() ? calls[call].name : "";
        SCOPED_TRACE("call " + std::to_string(call) + " (" + failed + ")");
        if (result == kOfxStatOK) {
            EXPECT_TRUE(sameBits(output.pixels, expected[1].pixels));
        } else {
            EXPECT_EQ(render(b, output), kOfxStatOK);
            EXPECT_TRUE(sameBits(output.pixels, expected[1].pixels));
        }
        return {result, failed};
    }
};

constexpr cl_int kStatuses[] = {CL_OUT_OF_HOST_MEMORY, CL_MEM_OBJECT_ALLOCATION_FAILURE,
                                CL_OUT_OF_RESOURCES, CL_INVALID_VALUE};

OfxStatus statusFor(cl_int status) {
    return status == CL_INVALID_VALUE ? kOfxStatFailed : kOfxStatErrMemory;
}

TEST_F(OpenClFaultRender, ThePartialTransferIsTheDefaultAndMovesLessThanAFrame) {
    waitForPartialTransfer();
    const ImageBuffer b = sceneB();
    ImageBuffer output(b.bounds, -1.0f);
    OpenClFaults::clear();
    ASSERT_EQ(render(b, output), kOfxStatOK);
    std::size_t bytes = 0;
    for (const OpenClCall& call : OpenClFaults::calls()) {
        bytes += call.hostBytes;
    }
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, b.byteSize());
}

TEST_F(OpenClFaultRender, AFailedCallOfThePartialTransferGivesTheRoundTripsFrame) {
    waitForPartialTransfer();
    const std::vector<ImageBuffer> expected = roundTripSequence({sceneA(), sceneB()});
    std::vector<std::string> failedCalls;
    for (std::size_t call = 0;; ++call) {
        const cl_int status = kStatuses[call % 4];
        const auto [result, failed] = renderFailing(call, status, expected);
        if (failed.empty()) {
            break;
        }
        EXPECT_EQ(result, kOfxStatOK) << "call " << call << " (" << failed << ")";
        failedCalls.push_back(failed);
    }
    for (const char* name :
         {"clGetCommandQueueInfo", "clCreateBuffer", "clSetKernelArg", "clEnqueueNDRangeKernel",
          "clEnqueueReadBuffer", "clEnqueueWriteBuffer", "clWaitForEvents"}) {
        EXPECT_NE(std::find(failedCalls.begin(), failedCalls.end(), name), failedCalls.end())
            << name << " was never failed";
    }
}

TEST_F(OpenClFaultRender, AFailedRoundTripFailsTheRenderAndKeepsTheTrackingState) {
    // The host makes its context at its first OpenCL render: the kernels' build for it
    // fails, and from then on every render takes the full round trip.
    OpenClFaults::failEvery("clBuildProgram", CL_BUILD_PROGRAM_FAILURE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto buildTried = [] {
        const std::vector<OpenClCall> calls = OpenClFaults::calls();
        return std::any_of(calls.begin(), calls.end(),
                           [](const OpenClCall& call) { return call.name == "clBuildProgram"; });
    };
    while (!buildTried()) {
        ASSERT_EQ(clearPluginTracking(instance), kOfxStatOK);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no build started";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<ImageBuffer> expected = roundTripSequence({sceneA(), sceneB()});
    ASSERT_FALSE(sameBits(expected[1].pixels, roundTripSequence({sceneB(), sceneB()})[1].pixels))
        << "the tracking state would not show";
    for (const cl_int status : kStatuses) {
        SCOPED_TRACE(status);
        std::vector<std::string> failing;
        for (std::size_t call = 0;; ++call) {
            const auto [result, failed] = renderFailing(call, status, expected);
            if (failed.empty()) {
                break;
            }
            // Without kernels the render reads the whole frame, draws and writes it back: a
            // failure there fails it; the queue look-up only chooses the path.
            const bool transfer = failed == "clEnqueueReadBuffer" ||
                                  failed == "clEnqueueWriteBuffer" || failed == "clWaitForEvents";
            EXPECT_EQ(result, transfer ? statusFor(status) : kOfxStatOK) << failed;
            if (transfer) {
                failing.push_back(failed);
            }
        }
        EXPECT_EQ(failing, (std::vector<std::string>{"clEnqueueReadBuffer", "clEnqueueWriteBuffer",
                                                     "clWaitForEvents"}));
    }
}

TEST_F(OpenClFaultRender, AFailedThumbnailCopyFailsTheRender) {
    const ImageBuffer a = sceneA();
    for (const cl_int status : kStatuses) {
        ImageBuffer output(a.bounds, -1.0f);
        OpenClFaults::clear();
        OpenClFaults::failCall(0, status);
        EXPECT_EQ(render(a, output, RenderPath::OpenClThumbnail), statusFor(status));
        EXPECT_EQ(OpenClFaults::calls().at(0).name, "clEnqueueCopyBuffer");
    }
    OpenClFaults::clear();
    ImageBuffer output(a.bounds, -1.0f);
    EXPECT_EQ(render(a, output, RenderPath::OpenClThumbnail), kOfxStatOK);
    EXPECT_TRUE(sameBits(output.pixels, a.pixels));
}

/// A hook for the rendering thread (OpenClFaults::hookThread): from the first call after the
/// partial transfer's read of the samples, that is once the render has tracked, every call but
/// the releases fails with CL_OUT_OF_RESOURCES, and so does the full round trip after it.
/// `tracked` runs once, at that call, before it fails.
std::function<std::optional<std::int32_t>(const std::string&)>
failAfterTracking(std::function<void()> tracked) {
    auto readSeen = std::make_shared<bool>(false);
    auto failing = std::make_shared<bool>(false);
    return [=](const std::string& name) -> std::optional<std::int32_t> {
        if (name.starts_with("clRelease")) {
            return std::nullopt;
        }
        if (!*failing && *readSeen) {
            tracked();
            *failing = true;
        }
        *readSeen = *readSeen || name == "clEnqueueReadBuffer";
        return *failing ? std::optional<std::int32_t>(CL_OUT_OF_RESOURCES) : std::nullopt;
    };
}

TEST_F(OpenClFaultRender, AFailedRenderAloneLeavesTheTrackingStateAsItWas) {
    waitForPartialTransfer();
    const ImageBuffer a = sceneA();
    const ImageBuffer b = sceneB();
    const std::vector<ImageBuffer> expected = roundTripSequence({a, b});
    ImageBuffer output(a.bounds, -1.0f);
    ASSERT_EQ(clearPluginTracking(instance), kOfxStatOK);
    ASSERT_EQ(render(a, output), kOfxStatOK);
    bool tracked = false;
    OpenClFaults::hookThread(failAfterTracking([&] { tracked = true; }));
    EXPECT_EQ(render(b, output), kOfxStatErrMemory);
    EXPECT_TRUE(tracked) << "the render never reached its tracking step";
    OpenClFaults::clear();
    ASSERT_EQ(render(b, output), kOfxStatOK);
    EXPECT_TRUE(sameBits(output.pixels, expected[1].pixels));
}

// The failing render (B on `instance`) waits after its tracking step until a render of another
// instance (A on `other`) has tracked from its result and finished: that render's objects
// stand after the failure, as they would had the failed render ended before it began.
TEST_F(OpenClFaultRender, AFailedRenderBesideASucceedingOneLeavesTheSucceedingOnesObjects) {
    waitForPartialTransfer();
    ofxhost::Instance other = filterInstance();
    other.setParam("TrackingSpeed", 0.0);
    const ImageBuffer a = sceneA();
    const ImageBuffer b = sceneB();
    const std::vector<ImageBuffer> expected = roundTripSequence({a, b, a, b});
    ASSERT_FALSE(sameBits(expected[3].pixels, roundTripSequence({a, b})[1].pixels))
        << "the stored objects would not show";
    ImageBuffer output(a.bounds, -1.0f);
    ASSERT_EQ(clearPluginTracking(instance), kOfxStatOK);
    ASSERT_EQ(render(a, output), kOfxStatOK);

    std::promise<void> tracked;
    std::promise<void> otherDone;
    std::future<void> otherDoneFuture = otherDone.get_future();
    OfxStatus failedStatus = kOfxStatOK;
    std::thread failing([&] {
        OpenClFaults::hookThread(failAfterTracking([&] {
            tracked.set_value();
            // Bounded, so that a render that cannot run beside this one fails the test.
            otherDoneFuture.wait_for(std::chrono::seconds(20));
        }));
        ImageBuffer failedOutput(b.bounds, -1.0f);
        failedStatus = renderReleasingImages(renderOf(b, failedOutput, RenderPath::OpenCl));
    });
    ASSERT_EQ(tracked.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ImageBuffer otherOutput(a.bounds, -1.0f);
    EXPECT_EQ(other.render(renderOf(a, otherOutput, RenderPath::OpenCl)), kOfxStatOK);
    otherDone.set_value();
    failing.join();
    EXPECT_EQ(failedStatus, kOfxStatErrMemory);
    EXPECT_TRUE(sameBits(otherOutput.pixels, expected[2].pixels)) << "tracked from B's objects";
    OpenClFaults::clear();
    ASSERT_EQ(other.render(renderOf(b, output, RenderPath::OpenCl)), kOfxStatOK);
    EXPECT_TRUE(sameBits(output.pixels, expected[3].pixels));
}

/// Renders `source` on `instance` until a render takes the partial transfer (its kernels for
/// the host's current context are built in the background); false after two minutes.
bool renderUntilPartialTransfer(ofxhost::Instance& instance, const ImageBuffer& source) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        OpenClFaults::clear();
        ImageBuffer output(source.bounds, -1.0f);
        if (instance.render(renderOf(source, output, RenderPath::OpenCl)) != kOfxStatOK) {
            return false;
        }
        if (called(OpenClFaults::calls(), "clEnqueueNDRangeKernel")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A host that makes its context anew (device change, project reload) while the module stays
// loaded: the kernels of a context, with their program and the plug-in's hold on the context,
// go with the last instance that renders on it, or when that instance moves to a new context.
TEST(OpenClContexts, ContextsMadeAndDroppedInALoopLeaveNothingHeld) {
    vextrel::test::LoadedEffect effect;
    const ImageBuffer a = sceneA();
    const ofxhost::OpenClHeld start = OpenClFaults::held();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            ofxhost::Instance instance = effect.filterInstance();
            ASSERT_TRUE(renderUntilPartialTransfer(instance, a));
            EXPECT_EQ(OpenClFaults::held(),
                      (ofxhost::OpenClHeld{start.contexts + 1, start.programs + 1}));
            effect.host.releaseOpenCl();
            ASSERT_TRUE(renderUntilPartialTransfer(instance, a));
            EXPECT_EQ(OpenClFaults::held(),
                      (ofxhost::OpenClHeld{start.contexts + 1, start.programs + 1}))
                << "the first context's kernels outlived its last render";
        }
        effect.host.releaseOpenCl();
        EXPECT_EQ(OpenClFaults::held(), start);
    }
    OpenClFaults::clear();
}

ofxhost::HostOptions outOfOrderQueue() {
    ofxhost::HostOptions options;
    options.openClOutOfOrder = true;
    return options;
}

struct OpenClOutOfOrder : OpenClFaultRender {
    OpenClOutOfOrder() : OpenClFaultRender(outOfOrderQueue()) {}
};

TEST_F(OpenClOutOfOrder, GivesTheFramesOfAnInOrderQueue) {
    waitForPartialTransfer();
    const std::vector<ImageBuffer> sources = {sceneA(), sceneB(), sceneA(), sceneB()};
    const std::vector<ImageBuffer> expected = roundTripSequence(sources);
    ASSERT_EQ(clearPluginTracking(instance), kOfxStatOK);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ImageBuffer output(sources[i].bounds, -1.0f);
        ASSERT_EQ(render(sources[i], output), kOfxStatOK);
        EXPECT_TRUE(sameBits(output.pixels, expected[i].pixels)) << "frame " << i;
    }
}

} // namespace

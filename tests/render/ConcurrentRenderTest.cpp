// Several instances rendering at once on different threads, on every path that draws or
// copies: each render is right on its own, nothing is shared but the tracking state, and the
// renders' tracking steps follow one another as if the renders had been made one at a time.

#include "LoadedEffect.h"
#include "RenderScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using vextrel::test::blobScene;
using vextrel::test::clearPluginTracking;
using vextrel::test::renderOf;
using vextrel::test::sameBits;

// Runs one thread per instance, and each thread renders its frames in a row while the others do
// the same on other paths. The threads share the source, which they only read, and the list of
// instances, where each uses just its own entry. Every render gets a fresh output. Wrong results
// are counted per instance and checked once all threads have ended.
TEST(RenderConcurrent, InstancesRenderAtTheSameTimeOnDifferentThreads) {
    constexpr int kInstances = 4;
    constexpr int kFrames = 6;
    ofxhost::HostOptions options;
    options.cpuCount = 3;
    vextrel::test::LoadedEffect effect(std::move(options));
    std::vector<ofxhost::Instance> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(effect.filterInstance());
    }
    const ImageBuffer source =
        blobScene({0, 0, 4096, 24}, {{100, 4}, {900, 10}, {2000, 6}, {3500, 12}});
    const RenderPath paths[] = {RenderPath::OpenCl, RenderPath::HostMemory,
                                RenderPath::OpenClThumbnail, RenderPath::OpenCl};

    std::vector<std::thread> threads;
    // One slot per thread, so the counts need no lock; they are read only after the joins.
    std::vector<int> failures(kInstances, 0);
    for (int i = 0; i < kInstances; ++i) {
        threads.emplace_back([&, i] {
            for (int frame = 0; frame < kFrames; ++frame) {
                ImageBuffer output(source.bounds, -1.0f);
                // The modulus works because there are as many paths as instances. Instance 1
                // starts in host memory, then takes the thumbnail, OpenCL twice, and host memory
                // again; six frames take each instance through every path.
                const RenderPath path = paths[(i + frame) % kInstances];
                const bool ok =
                    instances[i].render(renderOf(source, output, path, frame)) == kOfxStatOK;
                bool right = true;
                if (path == RenderPath::OpenCl) {
                    // Drawn over the source: alpha unchanged, and something drawn.
                    for (std::size_t s = 3; s < source.pixels.size(); s += 4) {
                        right = right && output.pixels[s] == source.pixels[s];
                    }
                    right = right && !sameBits(output.pixels, source.pixels);
                } else {
                    right = sameBits(output.pixels, source.pixels);
                }
                failures[i] += ok && right ? 0 : 1;
            }
        });
    }
    // The threads hold references to locals of this test, so all must end before it reads or
    // leaves them.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kInstances; ++i) {
        EXPECT_EQ(failures[i], 0) << "instance " << i;
        EXPECT_EQ(instances[i].outstandingImages(), 0);
    }
}

// A host may purge an instance's caches while the same instance renders on another thread:
// the renders stay right (and, under the sanitizers, touch no memory the purge frees).
TEST(RenderConcurrent, PurgingWhileTheSameInstanceRendersKeepsEveryFrameRight) {
    vextrel::test::LoadedEffect effect;
    ofxhost::Instance instance = effect.filterInstance();
    const ImageBuffer source = blobScene({0, 0, 320, 200}, {{40, 30}, {200, 120}, {90, 160}});
    constexpr int kFrames = 40;
    std::vector<ImageBuffer> expected;
    std::vector<vextrel::TrackedObject> previous;
    for (int frame = 0; frame < kFrames; ++frame) {
        ImageBuffer drawn = source;
        previous = vextrel::renderOverlay(
            vextrel::FrameView{drawn.pixels.data(), drawn.width(), drawn.height()},
            vextrel::test::defaultsAt(0.0), previous);
        expected.push_back(std::move(drawn));
    }
    ASSERT_EQ(clearPluginTracking(instance), kOfxStatOK);
    std::atomic<bool> rendering{true};
    std::thread purging([&] {
        while (rendering.load()) {
            EXPECT_EQ(instance.purgeCaches(), kOfxStatOK);
        }
    });
    int wrong = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        ImageBuffer output(source.bounds, -1.0f);
        wrong += instance.render(renderOf(source, output, RenderPath::OpenCl)) == kOfxStatOK &&
                         sameBits(output.pixels, expected[frame].pixels)
                     ? 0
                     : 1;
    }
    rendering = false;
    purging.join();
    EXPECT_EQ(wrong, 0);
}

/// Frame `frame` of instance `i`: two objects on paths of the instance's own, so that at
/// tracking speed 0 (5 pixels a frame) every drawn frame shows the list it was tracked from.
ImageBuffer sceneOf(int i, int frame) {
    return blobScene({0, 0, 320, 200}, {{20 + 60 * i + 7 * frame, 20 + 11 * frame},
                                        {280 - 50 * i - 5 * frame, 170 - 9 * frame - 13 * i}});
}

/// Whether the frames of every instance equal those that its renders give made one after
/// another from `previous` in some interleaving of the instances' own orders: a depth-first
/// search over the renders that can come next, each next render drawn here (the full round
/// trip's pass) from the list its predecessor left.
bool someInterleavingGives(const std::vector<std::vector<ImageBuffer>>& outputs,
                           std::vector<std::size_t>& next,
                           const std::vector<vextrel::TrackedObject>& previous) {
    vextrel::RenderSettings settings = vextrel::test::defaultsAt(0.0);
    settings.trackingSpeed = 0.0f;
    bool finished = true;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (next[i] == outputs[i].size()) {
            continue;
        }
        finished = false;
        ImageBuffer frame = sceneOf(static_cast<int>(i), static_cast<int>(next[i]));
        settings.time = static_cast<float>(next[i]);
        const std::vector<vextrel::TrackedObject> tracked = vextrel::renderOverlay(
            vextrel::FrameView{frame.pixels.data(), frame.width(), frame.height()}, settings,
            previous);
        if (!sameBits(frame.pixels, outputs[i][next[i]].pixels)) {
            continue;
        }
        ++next[i];
        if (someInterleavingGives(outputs, next, tracked)) {
            return true;
        }
        --next[i];
    }
    return finished;
}

TEST(RenderConcurrent, TrackingStepsOfInstancesRenderingAtOnceFollowOneAnother) {
    constexpr int kFrames = 6;
    for (const int instanceCount : {2, 4}) {
        SCOPED_TRACE(testing::Message() << instanceCount << " instances");
        vextrel::test::LoadedEffect effect;
        std::vector<ofxhost::Instance> instances;
        for (int i = 0; i < instanceCount; ++i) {
            instances.push_back(effect.filterInstance());
            instances.back().setParam("TrackingSpeed", 0.0);
        }
        ASSERT_EQ(clearPluginTracking(instances[0]), kOfxStatOK);
        std::vector<std::vector<ImageBuffer>> outputs(instanceCount);
        std::vector<int> failures(instanceCount, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < instanceCount; ++i) {
            threads.emplace_back([&, i] {
                for (int frame = 0; frame < kFrames; ++frame) {
                    const ImageBuffer source = sceneOf(i, frame);
                    ImageBuffer output(source.bounds, -1.0f);
                    failures[i] += instances[i].render(renderOf(source, output, RenderPath::OpenCl,
                                                                frame)) == kOfxStatOK
                                       ? 0
                                       : 1;
                    outputs[i].push_back(std::move(output));
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(failures, std::vector<int>(instanceCount, 0));
        std::vector<std::size_t> next(instanceCount, 0);
        EXPECT_TRUE(someInterleavingGives(outputs, next, {}));
    }
}

} // namespace

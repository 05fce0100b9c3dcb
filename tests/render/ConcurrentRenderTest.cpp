// Several instances rendering at once on different threads, on every path that draws or
// copies: each render is right on its own, and nothing is shared but the tracking state.

#include "LoadedEffect.h"
#include "RenderScene.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using vextrel::test::blobScene;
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

} // namespace

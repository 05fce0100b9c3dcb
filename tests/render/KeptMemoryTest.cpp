// What an instance keeps in host memory between its OpenCL renders, counted at the program's
// operator new (which the loaded plug-in allocates through): the full round trip's host frame
// while the kernels build, and, once the partial transfer runs, nothing of a frame's size.

#include "LargeAllocations.h"
#include "LoadedEffect.h"
#include "RenderScene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using vextrel::test::liveLargeBytes;

TEST(RenderKeptMemory, OnceTheKernelsAreReadyAnInstanceKeepsNoFrameOfHostMemory) {
    vextrel::test::LoadedEffect effect;
    ofxhost::Instance instance = effect.filterInstance();
    // 8 MB, twice the counted block size: the round trip's frame is counted, the partial
    // transfer's buffers (the grid's samples, the drawn pixels) are far below it.
    const ImageBuffer source =
        vextrel::test::blobScene({0, 0, 1024, 512}, {{100, 100}, {700, 300}, {400, 450}});
    ImageBuffer output(source.bounds, -1.0f);
    const ofxhost::RenderRequest request =
        vextrel::test::renderOf(source, output, RenderPath::OpenCl);
    const std::size_t before = liveLargeBytes();
    const auto kept = [&] { return liveLargeBytes() - before; };

    // The first render starts the kernels' build and takes the round trip.
    ASSERT_EQ(instance.render(request), kOfxStatOK);
    EXPECT_GE(kept(), source.byteSize()) << "the round trip's frame is not counted";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (kept() >= source.byteSize()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the host frame is never freed";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(instance.render(request), kOfxStatOK);
    }
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(instance.render(request), kOfxStatOK);
        EXPECT_LT(kept(), vextrel::test::kLargeBlock) << "frame " << frame;
    }
}

} // namespace

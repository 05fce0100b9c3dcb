// The overlay pass when memory runs out: the failure leaves the pass at once, and since every
// allocation of the pass comes before its first drawn pixel, nothing is drawn.

#include "RenderScene.h"
#include "tracking/FailingAllocation.h"

#include <gtest/gtest.h>

#include <new>

namespace {

using ofxhost::ImageBuffer;
using vextrel::test::blobScene;
using vextrel::test::sameBits;

TEST(RenderOutOfMemory, EachFailingAllocationStopsThePassBeforeItDraws) {
    const ImageBuffer source = blobScene({0, 0, 160, 120}, {{30, 30}, {100, 40}, {60, 90}});
    const vextrel::RenderSettings settings = vextrel::test::defaultsAt(4.0);
    const ImageBuffer full = vextrel::test::overlayReference(source, settings);
    ASSERT_FALSE(sameBits(full.pixels, source.pixels));
    int failures = 0;
    for (long allowed = 0;; ++allowed) {
        ImageBuffer frame = source;
        const vextrel::FrameView view{frame.pixels.data(), frame.width(), frame.height()};
        bool failed = false;
        vextrel::test::limitAllocations(allowed);
        try {
            vextrel::renderOverlay(view, settings, {});
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        vextrel::test::limitAllocations(-1);
        if (!failed) {
            EXPECT_TRUE(sameBits(frame.pixels, full.pixels));
            break;
        }
        ++failures;
        EXPECT_TRUE(sameBits(frame.pixels, source.pixels)) << "allocation " << allowed;
    }
    EXPECT_GT(failures, 0);
}

} // namespace

// OpenCL renders through our host on a real OpenCL runtime: the overlay pass over the whole
// frame, the thumbnail copy on the device, render scale and the host frame kept between
// renders, and the tracking state across an unload.

#include "LoadedEffect.h"
#include "RenderScene.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using vextrel::test::blobScene;
using vextrel::test::clearPluginTracking;
using vextrel::test::defaultsAt;
using vextrel::test::overlayReference;
using vextrel::test::renderOf;
using vextrel::test::sameBits;

constexpr OfxRectI kBounds{10, 20, 170, 140};

ImageBuffer sceneA() {
    return blobScene(kBounds, {{40, 50}, {110, 60}, {70, 110}, {140, 115}});
}
ImageBuffer sceneB() {
    return blobScene(kBounds, {{20, 30}, {150, 30}, {25, 125}});
}

void expectAlphaOf(const ImageBuffer& output, const ImageBuffer& source) {
    for (std::size_t i = 3; i < source.pixels.size(); i += 4) {
        ASSERT_EQ(output.pixels[i], source.pixels[i]) << "sample " << i;
    }
}

struct RenderOpenCl : vextrel::test::EffectInstanceTest {
    /// An OpenCL render of `source` (at `time`, over `window` when given) from empty tracking.
    ImageBuffer renderFresh(const ImageBuffer& source, double time = 0.0,
                            std::optional<OfxRectI> window = std::nullopt) {
        EXPECT_EQ(clearPluginTracking(instance), kOfxStatOK);
        return render(source, RenderPath::OpenCl, time, window);
    }

    ImageBuffer render(const ImageBuffer& source, RenderPath path, double time = 0.0,
                       std::optional<OfxRectI> window = std::nullopt) {
        ImageBuffer output(source.bounds, -1.0f);
        ofxhost::RenderRequest request = renderOf(source, output, path, time);
        request.window = window.value_or(source.bounds);
        EXPECT_EQ(renderReleasingImages(request), kOfxStatOK);
        return output;
    }
};

TEST_F(RenderOpenCl, DrawsTheOverlayOnTheWholeFrameWhateverTheWindow) {
    // A window the effect, declaring no tiles, is never sent by a host: how it copes.
    host.faults().undeclaredRenders = true;
    const ImageBuffer source = sceneA();
    const ImageBuffer output = renderFresh(source, 3.0, OfxRectI{50, 60, 60, 70});
    const ImageBuffer expected = overlayReference(source, defaultsAt(3.0));
    EXPECT_FALSE(sameBits(expected.pixels, source.pixels)) << "the scene draws nothing";
    EXPECT_TRUE(sameBits(output.pixels, expected.pixels));
    expectAlphaOf(output, source);
}

TEST_F(RenderOpenCl, ThumbnailIsABitExactCopyAndLeavesTheTrackingAlone) {
    const ImageBuffer a = sceneA();
    const ImageBuffer b = sceneB();
    instance.setParam("TrackingSpeed", 0.0); // objects move at most 5 pixels a frame

    // The last render of A, after A and then `between`, shows the previous objects it met.
    auto lastOfSequence = [&](std::optional<RenderPath> between) {
        EXPECT_EQ(clearPluginTracking(instance), kOfxStatOK);
        render(a, RenderPath::OpenCl);
        if (between) {
            const ImageBuffer output = render(b, *between);
            if (*between == RenderPath::OpenClThumbnail) {
                EXPECT_TRUE(sameBits(output.pixels, b.pixels));
            }
        }
        return render(a, RenderPath::OpenCl);
    };
    const ImageBuffer direct = lastOfSequence(std::nullopt);
    EXPECT_TRUE(sameBits(lastOfSequence(RenderPath::OpenClThumbnail).pixels, direct.pixels));
    // A full render of B in between does move the objects: the comparison can fail.
    EXPECT_FALSE(sameBits(lastOfSequence(RenderPath::OpenCl).pixels, direct.pixels));
}

TEST_F(RenderOpenCl, LargeSizesAtASmallRenderScaleStayInsideTheFrame) {
    // A scale the effect, declaring no multiple resolutions, is never sent by a host: how it
    // copes.
    host.faults().undeclaredRenders = true;
    // Lengths stay in frame pixels at every scale; a blob at the corner, the largest node,
    // line and text sizes and a tiny frame put every stage at the frame's edge.
    instance.setParam("NodeSize", 50.0);
    instance.setParam("LineWidth", 50.0);
    instance.setParam("TextSize", 20.0);
    instance.setParam("TargetSize", 300.0);
    instance.setParam("LabelDensity", 100.0);
    vextrel::RenderSettings settings = defaultsAt(0.0);
    settings.nodeSize = 50.0f;
    settings.lineWidth = 50.0f;
    settings.textSize = 20;
    settings.targetSize = 300.0f;
    settings.labelDensity = 100.0f;
    const ImageBuffer source = blobScene({0, 0, 24, 20}, {{1, 1}, {15, 11}});
    for (const double scale : {1.0, 0.25, 0.01}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(clearPluginTracking(instance), kOfxStatOK);
        ImageBuffer output(source.bounds, -1.0f);
        ofxhost::RenderRequest request = renderOf(source, output, RenderPath::OpenCl);
        request.renderScale = {scale, scale};
        ASSERT_EQ(instance.render(request), kOfxStatOK);
        EXPECT_TRUE(sameBits(output.pixels, overlayReference(source, settings).pixels));
        expectAlphaOf(output, source);
    }
}

TEST_F(RenderOpenCl, TheKeptHostFrameNeverLeaksAnEarlierFrame) {
    // Large, small, purged, large again: each render sees only its own source.
    const ImageBuffer small = blobScene({0, 0, 40, 30}, {{10, 10}});
    const ImageBuffer a = sceneA();
    const ImageBuffer b = sceneB();
    EXPECT_TRUE(sameBits(renderFresh(a).pixels, overlayReference(a, defaultsAt(0.0)).pixels));
    EXPECT_TRUE(
        sameBits(renderFresh(small).pixels, overlayReference(small, defaultsAt(0.0)).pixels));
    EXPECT_TRUE(sameBits(renderFresh(b).pixels, overlayReference(b, defaultsAt(0.0)).pixels));
    EXPECT_EQ(instance.purgeCaches(), kOfxStatOK);
    EXPECT_TRUE(sameBits(renderFresh(a).pixels, overlayReference(a, defaultsAt(0.0)).pixels));
}

TEST(RenderModule, ALoadAfterAnUnloadTracksItsFirstFrameFromNothing) {
    const ImageBuffer a = sceneA();
    const ImageBuffer b = sceneB();
    const ImageBuffer fresh = overlayReference(b, defaultsAt(0.0));
    vextrel::test::LoadedEffect effect;
    auto renderB = [&](ofxhost::Instance& instance) {
        ImageBuffer output(b.bounds, -1.0f);
        EXPECT_EQ(instance.render(renderOf(b, output, RenderPath::OpenCl)), kOfxStatOK);
        return output;
    };
    {
        ofxhost::Instance instance = effect.filterInstance();
        ImageBuffer output(a.bounds, -1.0f);
        ASSERT_EQ(instance.render(renderOf(a, output, RenderPath::OpenCl)), kOfxStatOK);
        ASSERT_FALSE(sameBits(renderB(instance).pixels, fresh.pixels))
            << "B after A looks like a first frame: the test would show nothing";
        ASSERT_EQ(instance.render(renderOf(a, output, RenderPath::OpenCl)), kOfxStatOK);
    }
    ASSERT_EQ(effect.plugin.unload(), kOfxStatOK);
    ofxhost::Instance instance = effect.filterInstance();
    EXPECT_TRUE(sameBits(renderB(instance).pixels, fresh.pixels));
}

} // namespace

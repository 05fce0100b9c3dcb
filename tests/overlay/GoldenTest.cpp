// End-to-end golden frames: a few whole overlays drawn on a gradient, compared bit for bit
// through a 64-bit FNV-1a hash of the frame's bytes.
//
// Updating a golden: only when a change is meant to alter the drawn pixels. First make sure
// the SpanVersusLiteral tests pass (the span drawing still equals literal stamping), then run
// this test, check that only the scenes the change should affect fail, look at the new frame
// if in doubt, and copy the hash from the failure message into kScenes with the reason in the
// commit message. Never update a golden to silence an unexplained difference.
#include "LiteralReference.h"
#include "TestFrame.h"

#include "overlay/Nodes.h"
#include "overlay/Overlay.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vextrel {
namespace {

using test::TestFrame;

std::uint64_t fnv1a(const FrameView& frame) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame.pixels);
    const std::size_t count = static_cast<std::size_t>(frame.width) * frame.height * 16;
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3u;
    }
    return hash;
}

TestFrame gradient(std::int32_t width, std::int32_t height) {
    TestFrame frame(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            float* p = frame.view().pixels + frame.view().offset(x, y);
            p[0] = static_cast<float>(x) / static_cast<float>(width);
            p[1] = static_cast<float>(y) / static_cast<float>(height);
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    }
    return frame;
}

const std::vector<TrackedObject> kObjects{
    {20.5f, 30.25f, 60.0f, 60.0f, 4660},  {70.0f, 90.75f, 60.0f, 60.0f, 17},
    {120.9f, 40.0f, 60.0f, 60.0f, 40000}, {150.0f, 100.0f, 60.0f, 60.0f, 8},
    {90.3f, 15.6f, 60.0f, 60.0f, 333},    {-10.0f, 110.0f, 60.0f, 60.0f, 65535},
};

RenderSettings defaultsAt(float time) {
    RenderSettings s = defaultRenderSettings();
    s.time = time;
    s.targetSize = 12.0f;
    return s;
}

RenderSettings dottedCurvesAndGlyphs() {
    RenderSettings s = defaultsAt(7.5f);
    s.connectType = ConnectType::Dotted;
    s.lineCurvature = 40.0f;
    s.lineWidth = 3.0f;
    s.fadeByDistance = 50.0f;
    s.triToneColors = true;
    s.nodeShape = NodeShape::FilledCircle;
    s.fillOpacity = 60.0f;
    s.labelContent = LabelContent::Katakana;
    s.labelDensity = 100.0f;
    s.textSize = 1;
    return s;
}

RenderSettings textOnlySequence() {
    RenderSettings s = defaultsAt(-3.0f);
    s.lineCurvature = 100.0f;
    s.lineWidth = 6.0f;
    s.connectionChance = 60.0f;
    s.maxConnections = 2;
    s.lineColor = {0.2f, 0.9f, 0.4f};
    s.nodeShape = NodeShape::TextOnly;
    s.labelContent = LabelContent::Sequential;
    s.labelDensity = 100.0f;
    s.textSize = 1;
    return s;
}

struct Scene {
    const char* name;
    RenderSettings settings;
    std::uint64_t hash;
};

TEST(Golden, WholeOverlays) {
    const Scene kScenes[] = {
        {"defaults", defaultsAt(1.25f), 0x9F6A79F6D9C94DD5u},
        {"dotted curves, tri-tone circles, katakana", dottedCurvesAndGlyphs(), 0x96E12BB42F743301u},
        {"curves and text-only sequence labels", textOnlySequence(), 0x9DB3724F36003A62u},
    };
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        TestFrame frame = gradient(160, 120);
        drawConnections(frame.view(), kObjects, scene.settings);
        drawNodes(frame.view(), kObjects, scene.settings);
        EXPECT_EQ(fnv1a(frame.view()), scene.hash)
            << std::hex << std::showbase << fnv1a(frame.view());

        TestFrame literal = gradient(160, 120);
        drawConnections(literal.view(), kObjects, scene.settings, literal::literalRasterOps());
        drawNodes(literal.view(), kObjects, scene.settings, literal::literalRasterOps());
        EXPECT_EQ(frame.differenceFrom(literal), "");
    }
}

} // namespace
} // namespace vextrel

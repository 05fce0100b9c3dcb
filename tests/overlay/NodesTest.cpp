/*
 * Tests how tracked objects become nodes on the frame: size, fill opacity, outline and inversion,
 * colour choice, and the order of nodes and labels. Geometry, alpha and colour are checked through
 * their own functions with worked numbers. The rest goes through drawNodes on an in-memory frame,
 * often filled with noise, and compares single pixels or the whole frame with a copy taken before
 * drawing.
 */
#include "TestFrame.h"

#include "overlay/Labels.h"
#include "overlay/Nodes.h"
#include "overlay/Overlay.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <numbers>

namespace vextrel {
namespace {

using test::TestFrame;

TrackedObject at(float x, float y, std::uint32_t id) {
    return {x, y, 0.0f, 0.0f, id};
}

// Labels are switched off so that a changed pixel can come from the node alone.
RenderSettings nodesOnly(NodeShape shape) {
    RenderSettings s = defaultRenderSettings();
    s.nodeShape = shape;
    s.showLabels = false;
    s.nodeColor = {0.9f, 0.1f, 0.2f};
    return s;
}

// The half sizes are b / 2 cut to whole pixels, with the width multiplied by the pulse and the
// height divided by it: 75 x 1.5 = 112.5 gives 112 and 75 / 1.5 gives 50. The radius fits the mean
// of the two, (112.5 + 50) / 2 = 81.25, so 81. The last row pins the lower limits of 15 and 12,
// with 13 from their mean 13.5.
TEST(NodeGeometry, SizesFromGroupTargetSizeAndPulse) {
    struct Case {
        const char* name;
        std::uint32_t id;
        float targetSize;
        float time;
        NodeGeometry expected;
    };
    const Case cases[] = {
        // Group 0: b = 2.5 x 60 = 150, pulse 1 at time 0.
        {"id 0 at time 0", 0, 60.0f, 0.0f, {75, 75, 75}},
        // Pulse 1.5 at phase pi/2: the width swells to 112, the height shrinks to 50.
        {"id 0 at the top of its breath",
         0,
         60.0f,
         std::numbers::pi_v<float> / 3.0f,
         {112, 50, 81}},
        // Group 4: b = (2/40 x 0.8 + 1.2) x 60 = 74.4.
        {"medium group", 2, 60.0f, 0.0f, {37, 37, 37}},
        {"targetSize 0 gives the minimum", 1234, 0.0f, 5.0f, {15, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s = defaultRenderSettings();
        s.targetSize = c.targetSize;
        s.time = c.time;
        const NodeGeometry g = nodeGeometry(c.id, 0, s);
        EXPECT_EQ(g.halfWidth, c.expected.halfWidth);
        EXPECT_EQ(g.halfHeight, c.expected.halfHeight);
        EXPECT_EQ(g.radius, c.expected.radius);
    }
}

TEST(NodeFill, AlphaFromFillOpacity) {
    // 50 % of 255 is 127.5, and the expected 127 shows that the alpha is truncated, not rounded.
    const std::pair<float, std::int32_t> cases[] = {{100.0f, 255}, {50.0f, 127}, {0.0f, 0}};
    for (const auto& [opacity, alpha] : cases) {
        RenderSettings s = defaultRenderSettings();
        s.fillOpacity = opacity;
        EXPECT_EQ(fillAlpha(s), alpha) << "fillOpacity " << opacity;
    }
}

// The object sits at (100.7, 99.2) and is probed at (100, 99), so its position must be truncated
// as well.
TEST(NodeFill, FullOpacityGivesTheColourAndZeroLeavesTheFrame) {
    const TestFrame before = TestFrame::noise(200, 200, 17);
    for (NodeShape shape : {NodeShape::FilledCircle, NodeShape::FilledBox}) {
        SCOPED_TRACE(static_cast<int>(shape));
        RenderSettings s = nodesOnly(shape);
        s.fillOpacity = 100.0f;
        TestFrame full(before);
        drawNodes(full.view(), {at(100.7f, 99.2f, 0)}, s);
        EXPECT_EQ(full.rgb(100, 99), s.nodeColor);
        // A probe well away from the centre. It needs the default settings to give a half width
        // and radius of at least 70 pixels.
        EXPECT_EQ(full.rgb(100 + 70, 99), s.nodeColor);
        s.fillOpacity = 0.0f;
        TestFrame none(before);
        drawNodes(none.view(), {at(100.7f, 99.2f, 0)}, s);
        // Compares the whole noisy frame, so blending with alpha 0 has to return the old values
        // exactly.
        EXPECT_EQ(none.differenceFrom(before), "");
    }
}

// A box is inverted when its hash lies below invertFill, so 100 takes in each hash from 0 to 99
// and 0 takes none.
TEST(NodeOutline, InvertFillByHash) {
    const TestFrame before = TestFrame::noise(200, 200, 19);
    struct Case {
        const char* name;
        float invertFill;
        std::uint32_t id;
        bool inverted;
    };
    const Case cases[] = {
        {"100 inverts every box", 100.0f, 1, true},
        {"0 inverts none", 0.0f, 0, false},
        {"50, hash 0", 50.0f, 0, true},   // (43 x 0 + 59 x 0) mod 100 = 0 < 50
        {"50, hash 59", 50.0f, 1, false}, // 59 >= 50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s = nodesOnly(NodeShape::OutlinedBox);
        s.invertFill = c.invertFill;
        TestFrame frame(before);
        drawNodes(frame.view(), {at(100, 100, c.id)}, s);
        const ColorTriple old = before.rgb(100, 100);
        // Uses the same 1 - value as the inversion, which lets the floats be compared with ==. The
        // centre pixel is far from the outline, so the node colour cannot hide the result.
        const ColorTriple flipped{1.0f - old.r, 1.0f - old.g, 1.0f - old.b};
        EXPECT_EQ(frame.rgb(100, 100), c.inverted ? flipped : old);
        EXPECT_TRUE(frame.alphaSameAs(before));
    }
}

TEST(NodeOutline, NodeSizeZeroStillDrawsOnePixelEdges) {
    RenderSettings s = nodesOnly(NodeShape::OutlinedBox);
    s.nodeSize = 0.0f;
    s.targetSize = 0.0f; // half width 15, half height 12
    TestFrame frame(100, 100);
    drawNodes(frame.view(), {at(50, 50, 7)}, s);
    EXPECT_EQ(frame.rgb(35, 50), s.nodeColor); // left edge
    EXPECT_EQ(frame.rgb(36, 50), (ColorTriple{}));
    EXPECT_EQ(frame.rgb(34, 50), (ColorTriple{}));
    EXPECT_EQ(frame.rgb(50, 62), s.nodeColor); // top edge
    // The box spans 2 x 15 + 1 = 31 columns and 2 x 12 + 1 = 25 rows. The four corners belong to
    // two edges each, hence the - 4, which makes 108. An inverted inside would add to the count,
    // so the default invertFill must leave this object alone.
    EXPECT_EQ(frame.changedPixels(TestFrame(100, 100)), 2 * 31 + 2 * 25 - 4);
}

TEST(NodeColour, TriToneByIndexAndIdentifier) {
    RenderSettings s = defaultRenderSettings();
    s.nodeColor = {0.1f, 0.2f, 0.3f};
    s.triToneColor2 = {0.4f, 0.5f, 0.6f};
    s.triToneColor3 = {0.7f, 0.8f, 0.9f};
    // With the switch off the plain node colour is used, although the same object gets the third
    // colour once it is on. The sum is 17 x id + 7 x k, and remainders 0, 1 and 2 stand for
    // nodeColor, triToneColor2 and triToneColor3.
    EXPECT_EQ(nodeColourOfObject(1, 0, s), s.nodeColor);
    s.triToneColors = true;
    EXPECT_EQ(nodeColourOfObject(1, 0, s), s.triToneColor3); // 17 mod 3 = 2
    EXPECT_EQ(nodeColourOfObject(1, 1, s), s.nodeColor);     // 24 mod 3 = 0
    EXPECT_EQ(nodeColourOfObject(0, 1, s), s.triToneColor2); // 7 mod 3 = 1
}

TEST(NodeShapes, NoneAndTextOnly) {
    RenderSettings s = defaultRenderSettings();
    // Density 100 rules out a label being missing by chance, so the empty result under None is due
    // to the shape.
    s.labelDensity = 100.0f;
    const std::vector<TrackedObject> objects{at(60, 60, 0)};
    const TestFrame before = TestFrame::noise(120, 120, 23);

    s.nodeShape = NodeShape::None;
    TestFrame none(before);
    drawNodes(none.view(), objects, s);
    EXPECT_EQ(none.differenceFrom(before), "");

    s.nodeShape = NodeShape::TextOnly;
    TestFrame textOnly(before);
    drawNodes(textOnly.view(), objects, s);
    TestFrame labelAlone(before);
    // The half sizes can be 0 here because a text-only label is centred on the object's position.
    const LabelPlacement place = labelPlacement(objects[0], 0, 0, 0, s);
    drawLabel(labelAlone.view(), 0, 0, s.time, place.x, place.y, s.textColor, place.size,
              s.labelContent);
    EXPECT_EQ(textOnly.differenceFrom(labelAlone), "");
    EXPECT_GT(textOnly.changedPixels(before), 0);
}

// The first node, its label, the second node and its label are drawn in that order. Drawing all
// nodes first and the labels afterwards would leave label 0 on top and fail this test.
TEST(NodeShapes, EachObjectDrawsItsNodeThenItsLabel) {
    // Object 1's filled box covers object 0's label, which is drawn before it.
    RenderSettings s = defaultRenderSettings();
    s.nodeShape = NodeShape::FilledBox;
    s.fillOpacity = 100.0f;
    s.labelDensity = 100.0f;
    s.targetSize = 0.0f; // half width 15, half height 12
    s.textColor = {0.0f, 1.0f, 0.0f};
    s.nodeColor = {0.0f, 0.0f, 1.0f};
    // Label 0 starts at (35, 50 - 16 - 12) = (35, 22).
    TestFrame frame(120, 120);
    // Object 1's box spans columns 30 to 60 and rows 13 to 37, which takes in the probe at (35,
    // 30).
    drawNodes(frame.view(), {at(50, 50, 0), at(45, 25, 1)}, s);
    // '0' of "0X0000" fills its top-left dot: columns 35..36, rows 30..31.
    EXPECT_EQ(frame.rgb(35, 30), s.nodeColor);
    // Without object 1 the same pixel shows text, which proves that the box above really hid
    // something.
    TestFrame alone(120, 120);
    drawNodes(alone.view(), {at(50, 50, 0)}, s);
    EXPECT_EQ(alone.rgb(35, 30), s.textColor);
}

TEST(NodeShapes, EmptyListDrawsNothing) {
    const TestFrame before = TestFrame::noise(32, 32, 1);
    TestFrame frame(before);
    RenderSettings s = defaultRenderSettings();
    s.labelDensity = 100.0f;
    drawNodes(frame.view(), {}, s);
    EXPECT_EQ(frame.differenceFrom(before), "");
}

} // namespace
} // namespace vextrel

// Bad input from a host or a tracker: any time, any position, settings at the ends of their
// ranges. Nothing may be written outside the frame or into the A channel, and the sanitizer
// builds check that no conversion, hash or format is undefined.
#include "LiteralReference.h"
#include "TestFrame.h"

#include "overlay/Labels.h"
#include "overlay/Nodes.h"
#include "overlay/Overlay.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <limits>

namespace vextrel {
namespace {

using test::TestFrame;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// As line ends these two are 2^32 - 1 apart, a distance that does not fit in 32 bits.
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

TEST(BadInput, AnyTimeWithEveryShapeAndLabelStyle) {
    // 3e9 lies beyond the 32-bit integer range and 1e30 beyond the 64-bit one, so a plain cast of
    // either to such an integer would be undefined, as it is for NaN and the infinities.
    const float times[] = {kNaN, kInf, -kInf, -1e30f, 1e30f, -3e9f, 3e9f, -7.3f, 0.0f};
    const std::vector<TrackedObject> objects{
        {40, 30, 0, 0, 0}, {10, 50, 0, 0, 65535}, {70, 5, 0, 0, 1234}, {55, 55, 0, 0, 9}};
    const TestFrame before = TestFrame::noise(80, 60, 31);
    for (float time : times) {
        // Six shapes and eleven label styles with nine times make 594 combinations.
        for (std::int32_t shape = 0; shape <= 5; ++shape) {
            for (std::int32_t style = 0; style <= 10; ++style) {
                RenderSettings s = defaultRenderSettings();
                s.time = time;
                s.nodeShape = static_cast<NodeShape>(shape);
                s.labelContent = static_cast<LabelContent>(style);
                s.labelDensity = 100.0f;
                s.invertFill = 50.0f;
                s.triToneColors = true;
                // The style also drives the connection: its parity switches between types 0 and 1,
                // and the curvature runs from 0 at style 0 to 100 at style 10, so straight and
                // curved lines both occur.
                s.connectType = static_cast<ConnectType>(style % 2);
                s.lineCurvature = static_cast<float>(style * 10);
                // A fresh copy for each combination ties a failure to the values printed with it;
                // the ASSERT ends the test at the first one.
                TestFrame frame(before);
                drawConnections(frame.view(), objects, s);
                drawNodes(frame.view(), objects, s);
                ASSERT_TRUE(frame.guardsIntact()) << time << " " << shape << " " << style;
                ASSERT_TRUE(frame.alphaSameAs(before)) << time << " " << shape << " " << style;
            }
        }
    }
}

TEST(BadInput, AnyPositionWithEveryConnectionKind) {
    // 2147483520 is the largest float below 2^31 and -2147483648 is exactly -2^31. Both convert to
    // a 32-bit integer, but adding a brush or box size to the result can leave the range. 20 is
    // the ordinary position, inside the frame.
    const float positions[] = {kNaN,          kInf,           -kInf, 3e9f, -3e9f,
                               2147483520.0f, -2147483648.0f, -0.5f, 20.0f};
    std::vector<TrackedObject> objects;
    std::uint32_t id = 0;
    for (float x : positions) {
        for (float y : positions) {
            objects.push_back({x, y, 0, 0, id});
            // Spreads the ids over 0 to 65535: 0, 13, 37424 and so on. The product stays below
            // 2^32, so nothing wraps before the remainder is taken.
            id = (id * 7919u + 13u) % 65536u;
        }
    }
    const TestFrame before = TestFrame::noise(64, 48, 37);
    // The low bit of kind picks the connection type and the high bit the curvature: 0 and 1 are
    // straight, 2 and 3 are curved at 100.
    for (std::int32_t kind = 0; kind < 4; ++kind) {
        for (std::int32_t shape = 0; shape <= 5; ++shape) {
            RenderSettings s = defaultRenderSettings();
            s.connectType = static_cast<ConnectType>(kind % 2);
            s.lineCurvature = kind < 2 ? 0.0f : 100.0f;
            s.lineWidth = 50.0f;
            s.maxConnections = 20;
            s.fadeByDistance = 50.0f;
            s.nodeShape = static_cast<NodeShape>(shape);
            s.nodeSize = 50.0f;
            s.labelDensity = 100.0f;
            s.invertFill = 100.0f;
            s.textSize = 20;
            s.targetSize = 300.0f;
            TestFrame frame(before);
            drawConnections(frame.view(), objects, s);
            drawNodes(frame.view(), objects, s);
            ASSERT_TRUE(frame.guardsIntact()) << kind << " " << shape;
            ASSERT_TRUE(frame.alphaSameAs(before)) << kind << " " << shape;
        }
    }
}

TEST(BadInput, LinesBetweenThe32BitLimits) {
    // A perfect diagonal is the same near the frame however far its ends lie.
    const ColorTriple colour{0.3f, 0.6f, 0.9f};
    const TestFrame before = TestFrame::noise(40, 40, 41);
    TestFrame far(before);
    TestFrame near(before);
    drawThickLine(far.view(), kMin32, kMin32, kMax32, kMax32, colour, 7);
    // The reference gets short ends that still lie well outside the 40 x 40 frame, so its brush of
    // 7 crosses from corner to corner just as the long line does.
    literal::drawThickLine(near.view(), -60, -60, 60, 60, colour, 7);
    EXPECT_EQ(far.differenceFrom(near), "");

    TestFrame horizontal(before);
    TestFrame shortHorizontal(before);
    RenderSettings s;
    s.lineWidth = 3.0f;
    // The walk has 2^32 - 1 steps, which modulo 2^32 is one step back. That is why the counter
    // must end one below its start.
    std::int32_t counter = kMax32 - 100;
    drawDottedLine(horizontal.view(), kMax32, 20, kMin32, 20, colour, counter,
                   lineBrushSide(s.lineWidth));
    EXPECT_EQ(counter, kMax32 - 101); // wrapped once round the 32-bit circle
    EXPECT_TRUE(horizontal.guardsIntact());
    EXPECT_TRUE(horizontal.alphaSameAs(before));
    // Counting down from the right end, the counter wraps to negative values (all "on") about
    // 2^31 steps before the frame, so the line is solid across it.
    drawThickLine(shortHorizontal.view(), 100, 20, -100, 20, colour, 3);
    // The counter is -141 at column 39 and -102 at column 0, so it stays negative over the whole
    // width. The match also shows that a line width of 3 gives a brush side of 3.
    EXPECT_EQ(horizontal.differenceFrom(shortHorizontal), "");
}

TEST(BadInput, ShapesFarBeyondTheFrameOrCoveringIt) {
    const ColorTriple colour{0.25f, 0.5f, 0.75f};
    const TestFrame before = TestFrame::noise(24, 16, 43);
    RenderSettings s;
    s.nodeSize = 50.0f;
    s.lineWidth = 50.0f;
    {
        SCOPED_TRACE("coordinates beyond the reach draw nothing");
        TestFrame frame(before);
        // The other end is the frame's own corner pixel, yet nothing is drawn: a coordinate beyond
        // the reach drops the whole line instead of being clamped.
        drawThickLine(frame.view(), std::int64_t{1} << 40, 0, 0, 0, colour, 5);
        drawCurvedLine(frame.view(), 0, 0, 5, -(std::int64_t{1} << 33), colour, 0.5f, 1,
                       lineBrushSide(s.lineWidth));
        fillCircle(frame.view(), -(std::int64_t{1} << 40), 0, kMax32, colour, 255);
        EXPECT_EQ(frame.differenceFrom(before), "");
    }
    {
        SCOPED_TRACE("shapes larger than any frame fill it all");
        TestFrame circle(before);
        fillCircle(circle.view(), 10, 8, kMax32, colour, 255);
        TestFrame box(before);
        // Centre plus half size is about 3.1e9 here, more than 32 bits hold, so the edges have to
        // be worked out in a wider type before they are clipped.
        fillBox(box.view(), 1000000000, -1000000000, kMax32, kMax32, colour, 255);
        EXPECT_EQ(circle.changedPixels(before), 24 * 16);
        // The full circle and the full box at alpha 255 must leave the same bits in every pixel.
        EXPECT_EQ(circle.differenceFrom(box), "");
        TestFrame inverted(before);
        invertBox(inverted.view(), 0, 0, kMax32, kMax32);
        EXPECT_EQ(inverted.changedPixels(before), 24 * 16);
        EXPECT_TRUE(inverted.guardsIntact());
    }
    {
        SCOPED_TRACE("a glyph at the largest dot size");
        TestFrame frame(before);
        // Nothing is said about what these two calls draw; only the guards and the A channel are
        // checked.
        drawLabel(frame.view(), kMax32, kMax32, kNaN, kMin32, -5, colour, kMax32,
                  LabelContent::Timecode);
        drawLargeGlyph(frame.view(), largeGlyph(8), -3, -3, colour, kMax32);
        EXPECT_TRUE(frame.guardsIntact());
        EXPECT_TRUE(frame.alphaSameAs(before));
    }
    {
        SCOPED_TRACE("an outline whose circle encloses the frame");
        TestFrame frame(before);
        // The ring runs about 100000 pixels away from the frame on every side, so nothing may
        // change.
        drawCircleOutline(frame.view(), 12, 8, 100000, colour, nodeEdge(s.nodeSize) / 2);
        EXPECT_EQ(frame.differenceFrom(before), "");
        // Moving the centre down by the radius brings the top of the ring to (12, 8), inside the
        // frame.
        drawCircleOutline(frame.view(), 12, 100000 + 8, 100000, colour, nodeEdge(s.nodeSize) / 2);
        EXPECT_GT(frame.changedPixels(before), 0);
        EXPECT_TRUE(frame.guardsIntact());
    }
}

} // namespace
} // namespace vextrel

// The span-filling primitives against the literal stamping of tests/overlay/LiteralReference:
// random shapes on small frames, and whole overlay frames with random objects and settings
// (connections drawn last to first over a coverage mask against stamping first to last), must
// come out bit for bit the same.
#include "LiteralReference.h"
#include "TestFrame.h"

#include "overlay/Nodes.h"
#include "overlay/Overlay.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace vextrel {
namespace {

using test::TestFrame;

// Seeded source of test shapes. Every value comes from one engine, so adding, removing or
// reordering a draw changes all later cases of that test. The engine's sequence is fixed by the
// C++ standard but the distributions' results are not, so another standard library may produce
// other shapes from the same seed.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}

    // Both bounds are inclusive, and low must not exceed high.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
    }
    std::int32_t between32(std::int32_t low, std::int32_t high) {
        // The cast loses nothing, since the result lies between two 32-bit bounds.
        return static_cast<std::int32_t>(between(low, high));
    }
    float real(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(engine_);
    }
    // Draws one of the 100 values 0 to 99, so 15 is true for 0 to 14, 0 is never true and 100
    // always is.
    bool chance(int percent) { return between(0, 99) < percent; }
    // A braced list is evaluated left to right, so the three channels are drawn in a fixed order.
    ColorTriple colour() { return {real(0.0f, 1.0f), real(0.0f, 1.0f), real(0.0f, 1.0f)}; }

    /// A coordinate mostly around a frame of `extent` pixels, sometimes far outside it.
    std::int64_t coordinate(std::int32_t extent) {
        return chance(15) ? between(-2000, 2000) : between(-60, extent + 60);
    }

private:
    std::mt19937 engine_;
};

/// Runs `draw` with the span primitives and with the literal ones on copies of one noisy
/// frame and expects the same bits.
template <typename Draw>
void expectSameAsLiteral(std::int32_t width, std::int32_t height, std::uint32_t seed, Draw&& draw) {
    const TestFrame before = TestFrame::noise(width, height, seed);
    TestFrame fast(before);
    TestFrame literal(before);
    // draw runs twice and must make the same calls each time. Shapes are therefore drawn from
    // Random before this function is called, not inside the lambda, where the second run would get
    // different numbers.
    draw(fast.view(), spanRasterOps());
    draw(literal.view(), literal::literalRasterOps());
    EXPECT_EQ(fast.differenceFrom(literal), "");
    EXPECT_TRUE(fast.alphaSameAs(before));
}

std::string describe(const char* what, std::int64_t a, std::int64_t b, std::int64_t c,
                     std::int64_t d, double extra) {
    std::ostringstream out;
    out << what << " (" << a << ", " << b << ") - (" << c << ", " << d << "), " << extra;
    return out.str();
}

TEST(SpanVersusLiteral, ThickLinesOfEveryWidth) {
    Random random(1);
    // Starts below 1 so that zero and negative widths must also agree between the two
    // implementations.
    for (std::int32_t thickness = -1; thickness <= 50; ++thickness) {
        for (int line = 0; line < 12; ++line) {
            const std::int32_t w = random.between32(1, 40);
            const std::int32_t h = random.between32(1, 40);
            const std::int64_t x0 = random.coordinate(w), y0 = random.coordinate(h);
            const std::int64_t x1 = random.coordinate(w), y1 = random.coordinate(h);
            const ColorTriple colour = random.colour();
            SCOPED_TRACE(describe("line", x0, y0, x1, y1, thickness));
            // The noise seed depends on the line number alone, so each width meets the same twelve
            // seeds.
            expectSameAsLiteral(w, h, 100u + static_cast<std::uint32_t>(line),
                                [&](FrameView& f, const RasterOps& ops) {
                                    ops.thickLine(f, x0, y0, x1, y1, colour, thickness);
                                });
        }
    }
}

TEST(SpanVersusLiteral, DottedLinesWithAnyCounter) {
    Random random(2);
    // The table holds both ends of the 32-bit range: 2147483640 is 7 below the maximum, so a few
    // counted steps are enough to reach it. The minimum is written as a subtraction because
    // 2147483648 does not fit a 32-bit int before the minus sign is applied.
    const std::int32_t startCounters[] = {0, 5, 9, -3, -40, 2147483640, -2147483647 - 1};
    for (int line = 0; line < 400; ++line) {
        const std::int32_t w = random.between32(1, 40);
        const std::int32_t h = random.between32(1, 40);
        RenderSettings settings;
        settings.lineWidth = random.real(0.0f, 50.0f);
        const std::int64_t x0 = random.coordinate(w), y0 = random.coordinate(h);
        const std::int64_t x1 = random.coordinate(w), y1 = random.coordinate(h);
        const std::int32_t start =
            line % 2 == 0 ? startCounters[line / 2 % 7] : random.between32(-100000, 100000);
        const ColorTriple colour = random.colour();
        SCOPED_TRACE(describe("dotted line", x0, y0, x1, y1, settings.lineWidth) + ", counter " +
                     std::to_string(start));
        // The primitive advances the counter it is given, so each run needs its own: run++ hands
        // element 0 to the span version and element 1 to the literal one.
        std::int32_t counters[2] = {start, start};
        int run = 0;
        expectSameAsLiteral(w, h, 7u, [&](FrameView& f, const RasterOps& ops) {
            ops.dottedLine(f, x0, y0, x1, y1, colour, counters[run++],
                           lineBrushSide(settings.lineWidth));
        });
        // Equal pixels are not enough: a caller may carry the counter on to another line, so the
        // final values must match as well.
        EXPECT_EQ(counters[0], counters[1]);
    }
}

TEST(SpanVersusLiteral, CurvesBothBendsSolidAndDotted) {
    Random random(3);
    for (int curve = 0; curve < 400; ++curve) {
        const std::int32_t w = random.between32(1, 48);
        const std::int32_t h = random.between32(1, 48);
        RenderSettings settings;
        settings.lineWidth = random.real(0.0f, 50.0f);
        const std::int64_t x0 = random.coordinate(w), y0 = random.coordinate(h);
        const std::int64_t x1 = random.coordinate(w), y1 = random.coordinate(h);
        // Exact zero gets its own 10 percent because the continuous range would hardly ever hit
        // it. The range goes past 0 to 1 on both sides, so negative and oversized curvatures are
        // compared too.
        const float curvature = random.chance(10) ? 0.0f : random.real(-0.2f, 1.5f);
        const std::int32_t bendSign = random.chance(50) ? 1 : -1;
        const bool dotted = curve % 2 == 1;
        const ColorTriple colour = random.colour();
        SCOPED_TRACE(describe(dotted ? "dotted curve" : "curve", x0, y0, x1, y1, curvature) +
                     ", bend " + std::to_string(bendSign) + ", width " +
                     std::to_string(settings.lineWidth));
        expectSameAsLiteral(w, h, 9u, [&](FrameView& f, const RasterOps& ops) {
            (dotted ? ops.dottedCurve : ops.curvedLine)(
                f, x0, y0, x1, y1, colour, curvature, bendSign, lineBrushSide(settings.lineWidth));
        });
    }
}

TEST(SpanVersusLiteral, CirclesAndBoxes) {
    Random random(4);
    const std::int32_t alphas[] = {-5, 0, 1, 127, 254, 255, 300};
    for (int shape = 0; shape < 600; ++shape) {
        const std::int32_t w = random.between32(1, 40);
        const std::int32_t h = random.between32(1, 40);
        // Centres up to 90 pixels outside with sizes up to 70 include shapes that miss the frame
        // altogether; at cx = -90 a radius of 70 reaches only x = -20.
        const std::int64_t cx = random.between(-90, w + 90);
        const std::int64_t cy = random.between(-90, h + 90);
        // Negative sizes are included on purpose. The circle kinds use a as their radius and
        // ignore b.
        const std::int32_t a = random.between32(-2, 70);
        const std::int32_t b = random.between32(-2, 70);
        // Two shapes in three take their alpha from the table, which includes values outside 0 to
        // 255. The cycles 3, 7 and 4 share no factor, so within 84 shapes each of the four kinds
        // meets each table entry.
        const std::int32_t alpha = shape % 3 == 0 ? random.between32(0, 255) : alphas[shape % 7];
        RenderSettings settings;
        settings.nodeSize = random.real(0.0f, 50.0f);
        const ColorTriple colour = random.colour();
        SCOPED_TRACE(describe("shape", cx, cy, a, b, settings.nodeSize) + ", kind " +
                     std::to_string(shape % 4) + ", alpha " + std::to_string(alpha));
        expectSameAsLiteral(w, h, 11u, [&](FrameView& f, const RasterOps& ops) {
            switch (shape % 4) {
            case 0:
                ops.circle(f, cx, cy, a, colour, alpha);
                break;
            case 1:
                // The outline takes its thickness from the random node size, not from alpha, which
                // this kind leaves unused.
                ops.circleOutline(f, cx, cy, a, colour, nodeEdge(settings.nodeSize) / 2);
                break;
            case 2:
                ops.box(f, cx, cy, a, b, colour, alpha);
                break;
            default:
                ops.boxInvert(f, cx, cy, a, b);
                break;
            }
        });
    }
}

TEST(SpanVersusLiteral, LinesFromBeyondThe32BitRange) {
    // Slope 1/2 through the origin: the walk from (-2^32, -2^31) meets the frame after 2^32
    // steps, where the closed form of its start needs more than 64 bits; near the frame it
    // must be the same line as the short one from (-40, -20).
    constexpr std::int64_t kFar = std::int64_t{1} << 32;
    const ColorTriple colour{0.5f, 0.25f, 1.0f};
    for (std::int32_t thickness : {1, 2, 5}) {
        SCOPED_TRACE(thickness);
        const TestFrame before = TestFrame::noise(30, 30, 5);
        TestFrame far(before);
        TestFrame near(before);
        drawThickLine(far.view(), -kFar, -kFar / 2, kFar, kFar / 2, colour, thickness);
        // The short line stands in as reference because stamping about 2^33 steps one by one would
        // take far too long. Its ends lie outside the 30 by 30 frame even with the widest brush,
        // so they cannot show.
        literal::drawThickLine(near.view(), -40, -20, 40, 20, colour, thickness);
        EXPECT_EQ(far.differenceFrom(near), "");
        // Slope 2, walked along y.
        TestFrame steepFar(before);
        TestFrame steepNear(before);
        // Swapping x and y makes y the longer axis, so the walk along y is tested with the same
        // distances.
        drawThickLine(steepFar.view(), -kFar / 2, -kFar, kFar / 2, kFar, colour, thickness);
        literal::drawThickLine(steepNear.view(), -20, -40, 20, 40, colour, thickness);
        EXPECT_EQ(steepFar.differenceFrom(steepNear), "");
    }
}

// Draws a complete set of settings. The order of the statements is part of the test data, since
// each one takes the next numbers from the shared engine.
RenderSettings randomSettings(Random& random) {
    RenderSettings s = defaultRenderSettings();
    s.time = random.chance(20) ? 0.0f : random.real(-50.0f, 200.0f);
    s.lineColor = random.colour();
    s.nodeColor = random.colour();
    s.textColor = random.colour();
    s.triToneColor2 = random.colour();
    s.triToneColor3 = random.colour();
    s.lineWidth = random.real(0.0f, 50.0f);
    // Straight lines need exactly 0, so it gets a 40 percent share of its own.
    s.lineCurvature = random.chance(40) ? 0.0f : random.real(0.0f, 100.0f);
    s.fadeByDistance = random.real(0.0f, 100.0f);
    s.nodeSize = random.real(0.0f, 50.0f);
    s.triToneColors = random.chance(50);
    s.showLines = random.chance(85);
    // The bounds are inclusive enumerator values, here and for nodeShape and labelContent below.
    // An enumerator above the upper bound is not drawn until that bound is raised.
    s.connectType = static_cast<ConnectType>(random.between32(0, 2));
    s.maxDistance = random.real(0.0f, 2000.0f);
    s.maxConnections = random.between32(0, 20);
    // The continuous range stops short of 100, so the setting at which no pair is skipped is given
    // its own share. invertFill and labelDensity are treated the same way.
    s.connectionChance = random.chance(40) ? 100.0f : random.real(0.0f, 100.0f);
    s.nodeShape = static_cast<NodeShape>(random.between32(0, 5));
    s.fillOpacity = random.real(0.0f, 100.0f);
    s.textSize = random.between32(0, 20);
    s.showLabels = random.chance(80);
    s.labelContent = static_cast<LabelContent>(random.between32(0, 10));
    s.invertFill = random.chance(30) ? 100.0f : random.real(0.0f, 100.0f);
    s.labelDensity = random.chance(30) ? 100.0f : random.real(0.0f, 100.0f);
    s.targetSize = random.real(0.0f, 300.0f);
    return s;
}

TEST(SpanVersusLiteral, WholeOverlayFrames) {
    Random random(5);
    for (int scene = 0; scene < 40; ++scene) {
        const std::int32_t w = random.between32(40, 160);
        const std::int32_t h = random.between32(30, 120);
        const RenderSettings settings = randomSettings(random);
        // Counts of 0 and 1 are included, scenes in which there is no pair to connect.
        std::vector<TrackedObject> objects(static_cast<std::size_t>(random.between(0, 12)));
        for (TrackedObject& o : objects) {
            // Positions reach 80 pixels beyond each edge, so lines and nodes that are partly or
            // wholly outside the frame have to be clipped alike.
            o.x = random.real(-80.0f, static_cast<float>(w + 80));
            o.y = random.real(-80.0f, static_cast<float>(h + 80));
            o.id = static_cast<std::uint32_t>(random.between(0, 65535));
        }
        SCOPED_TRACE("scene " + std::to_string(scene));
        const TestFrame before = TestFrame::noise(w, h, 13u);
        TestFrame fast(before);
        // Connections come before nodes on both sides. The order matters because node shapes can
        // blend with or invert the pixels already drawn.
        drawConnections(fast.view(), objects, settings);
        drawNodes(fast.view(), objects, settings);
        TestFrame literal(before);
        // Same objects and settings as above; only the ops argument differs, so a mismatch comes
        // from how the pixels are filled.
        drawConnections(literal.view(), objects, settings, literal::literalRasterOps());
        drawNodes(literal.view(), objects, settings, literal::literalRasterOps());
        EXPECT_EQ(fast.differenceFrom(literal), "");
        EXPECT_TRUE(fast.alphaSameAs(before));
    }
}

} // namespace
} // namespace vextrel

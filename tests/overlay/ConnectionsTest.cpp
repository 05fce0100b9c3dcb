/*
 * Checks which pairs of objects drawConnections joins, and in what colour and shape. Each test
 * starts from plainLines, changes the few settings it is about, draws on a small frame, and then
 * probes single pixels, counts changed ones or compares with a frame built from the line
 * primitives. Pairs are visited as (0, 1), (0, 2), (1, 2), and several expectations depend on that
 * order, because an earlier pair can use up an object's connections.
 */
#include "TestFrame.h"

#include "overlay/Nodes.h"
#include "overlay/Overlay.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

namespace vextrel {
namespace {

using test::TestFrame;

constexpr ColorTriple kBlack{0.0f, 0.0f, 0.0f};
constexpr ColorTriple kWhite{1.0f, 1.0f, 1.0f};

/// Straight one-pixel white lines, every pair in reach, no fade, no chance.
RenderSettings plainLines() {
    RenderSettings s = defaultRenderSettings();
    s.lineColor = kWhite;
    s.lineWidth = 1.0f;
    s.lineCurvature = 0.0f;
    s.fadeByDistance = 0.0f;
    s.connectType = ConnectType::Lines;
    s.maxDistance = 2000.0f;
    s.maxConnections = 20;
    s.connectionChance = 100.0f;
    return s;
}

// The two middle members stay zero; the tests here vary just the position and the identifier.
TrackedObject at(float x, float y, std::uint32_t id) {
    return {x, y, 0.0f, 0.0f, id};
}

/// Three objects: 0-1 joined by row 10, 0-2 and 1-2 by diagonals through (20, 20) and (40, 20).
const std::vector<TrackedObject> kTriangle{at(10, 10, 1), at(50, 10, 2), at(30, 30, 3)};

// Works only on frames that start black, and not on noise frames.
bool lit(const TestFrame& frame, int x, int y) {
    return frame.rgb(x, y) != kBlack;
}

TEST(Connections, NothingForFewerThanTwoObjectsOrLinesOff) {
    const TestFrame before(64, 48);
    struct Case {
        const char* name;
        std::vector<TrackedObject> objects;
        RenderSettings settings;
    };
    RenderSettings hidden = plainLines();
    hidden.showLines = false;
    RenderSettings none = plainLines();
    none.connectType = ConnectType::None;
    RenderSettings noConnections = plainLines();
    noConnections.maxConnections = 0;
    const Case cases[] = {
        {"no object", {}, plainLines()},
        {"one object", {at(10, 10, 1)}, plainLines()},
        {"showLines off", kTriangle, hidden},
        {"type None", kTriangle, none},
        {"maxConnections 0", kTriangle, noConnections},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case draws on its own copy, so a stray pixel from one case cannot show up in the
        // next.
        TestFrame frame(before);
        drawConnections(frame.view(), c.objects, c.settings);
        EXPECT_EQ(frame.differenceFrom(before), "");
    }
}

TEST(Connections, MaxConnectionsOneTakesTheFirstPairOnly) {
    RenderSettings s = plainLines();
    // The limit holds per object, not per frame: joining (0, 1) brings both objects to one, which
    // also shuts out object 2, although it has no connection yet.
    s.maxConnections = 1;
    TestFrame frame(64, 48);
    drawConnections(frame.view(), kTriangle, s);
    EXPECT_TRUE(lit(frame, 30, 10));  // (0, 1)
    EXPECT_FALSE(lit(frame, 20, 20)); // (0, 2): object 0 is full
    EXPECT_FALSE(lit(frame, 40, 20)); // (1, 2): object 1 is full
    s.maxConnections = 2;
    TestFrame all(64, 48);
    drawConnections(all.view(), kTriangle, s);
    EXPECT_TRUE(lit(all, 30, 10) && lit(all, 20, 20) && lit(all, 40, 20));
}

TEST(Connections, MaxDistanceZeroJoinsOnlyCoincidentObjects) {
    RenderSettings s = plainLines();
    // Distance and reach are both zero for the coincident pair, so a plain distance / reach would
    // be 0 / 0; the pair must still come out at full strength.
    s.maxDistance = 0.0f;
    s.fadeByDistance = 100.0f;
    s.lineWidth = 3.0f;
    TestFrame frame(64, 48);
    drawConnections(frame.view(), {at(20.5f, 20.5f, 1), at(20.5f, 20.5f, 2), at(40, 20, 3)}, s);
    // The coincident pair is one full-strength brush stamp; nothing else is drawn.
    EXPECT_EQ(frame.rgb(21, 21), kWhite);
    // A width of 3 gives a 3 by 3 stamp, hence 9 pixels.
    EXPECT_EQ(frame.changedPixels(TestFrame(64, 48)), 9);
}

TEST(Connections, FadeReachesBlackAtMaxDistanceButStillCounts) {
    RenderSettings s = plainLines();
    s.fadeByDistance = 100.0f;
    s.maxDistance = 40.0f;
    // With room for one connection each, the invisible pair (0, 1) must fill both objects. If it
    // were not counted, object 2, about 22 pixels from either, would be joined by a visible line.
    s.maxConnections = 1;
    // 0-1 lie exactly maxDistance apart; 2 is close to both.
    const std::vector<TrackedObject> objects{at(10, 10, 1), at(50, 10, 2), at(30, 20, 3)};
    TestFrame faded(64, 48);
    drawConnections(faded.view(), objects, s);
    EXPECT_EQ(faded.changedPixels(TestFrame(64, 48)), 0);

    // Halfway to the reach the colour is halved; lines are stored, not blended.
    s.maxConnections = 20;
    // The noisy background shows that the line overwrites: a distance of 20 out of 40 leaves half
    // of white, and any blending would let the noise into the exact 0.5.
    TestFrame frame = TestFrame::noise(64, 48, 3);
    drawConnections(frame.view(), {at(10, 10, 1), at(30, 10, 2)}, s);
    EXPECT_EQ(frame.rgb(20, 10), (ColorTriple{0.5f, 0.5f, 0.5f}));
}

TEST(Connections, ChanceSkipsPairsWithoutCountingThem) {
    RenderSettings s = plainLines();
    s.connectionChance = 0.0f;
    // Object 0 has room for one connection, so it reaches object 2 only if the skipped pair (0, 1)
    // left its count at zero. The fraction is h mod 1000 over 1000, which is why an identifier of
    // 1000 gives exactly 0.
    s.maxConnections = 1;
    // Pair (0, 1): h = 17 * 1 + 31 * 0 = 17, fraction 0.017 > 0: skipped, not counted.
    // Pair (0, 2): h = 17 * 1000 = 17000, fraction 0: joined.
    const std::vector<TrackedObject> objects{at(10, 10, 0), at(50, 10, 1), at(10, 40, 1000)};
    TestFrame frame(64, 48);
    drawConnections(frame.view(), objects, s);
    EXPECT_FALSE(lit(frame, 30, 10));
    EXPECT_TRUE(lit(frame, 10, 25));
}

TEST(Connections, CurvesBendByIdentifierParity) {
    RenderSettings s = plainLines();
    s.lineCurvature = 60.0f;
    s.lineWidth = 2.0f;
    const struct {
        const char* name;
        std::uint32_t idA, idB;
        // The parity of idA + idB picks the side: 4 + 6 = 10 bends by +1, 4 + 7 = 11 by -1.
        std::int32_t bend;
    } cases[] = {{"even sum", 4, 6, 1}, {"odd sum", 4, 7, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame(80, 60);
        // The fractional start must be truncated, not rounded: 10.9 becomes 10 and 30.2 becomes
        // 30, as in the expected call below. The curvature setting is a percentage, so 60 is
        // passed on as 0.6.
        drawConnections(frame.view(), {at(10.9f, 30.2f, c.idA), at(70, 30, c.idB)}, s);
        TestFrame expected(80, 60);
        drawCurvedLine(expected.view(), 10, 30, 70, 30, kWhite, 0.6f, c.bend,
                       lineBrushSide(s.lineWidth));
        EXPECT_EQ(frame.differenceFrom(expected), "");
        // The chord lies on row 30; the curve's middle lies 4.5 rows off it.
        EXPECT_TRUE(lit(frame, 40, c.bend > 0 ? 34 : 25));
        EXPECT_FALSE(lit(frame, 40, c.bend > 0 ? 25 : 34));
    }
}

TEST(Connections, EachDottedConnectionStartsItsOwnPattern) {
    RenderSettings s = plainLines();
    s.connectType = ConnectType::Dotted;
    const std::vector<TrackedObject> objects{at(5, 10, 1), at(45, 10, 2), at(5, 30, 3)};
    TestFrame frame(64, 48);
    drawConnections(frame.view(), objects, s);
    TestFrame expected(64, 48);
    for (auto [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        // Declared inside the loop so that each pair starts from 0. A counter carried over from
        // the previous line would shift the dots of the second and third.
        std::int32_t counter = 0;
        drawDottedLine(
            expected.view(), static_cast<std::int64_t>(objects[a].x),
            static_cast<std::int64_t>(objects[a].y), static_cast<std::int64_t>(objects[b].x),
            static_cast<std::int64_t>(objects[b].y), kWhite, counter, lineBrushSide(s.lineWidth));
    }
    EXPECT_EQ(frame.differenceFrom(expected), "");
}

TEST(Connections, TriToneLinesTakeThePaletteByFirstObject) {
    RenderSettings s = plainLines();
    // The palette replaces lineColor, which plainLines sets to white. Its entries 0, 1 and 2 are
    // nodeColor, triToneColor2 and triToneColor3.
    s.triToneColors = true;
    s.nodeColor = {0.1f, 0.2f, 0.3f};
    s.triToneColor2 = {0.4f, 0.5f, 0.6f};
    s.triToneColor3 = {0.7f, 0.8f, 0.9f};
    // Entry (13 id(i) + 11 i) mod 3 of the palette, i being the first object of the pair.
    TestFrame frame(64, 48);
    drawConnections(frame.view(), {at(10, 10, 2), at(50, 10, 9)}, s);
    EXPECT_EQ(frame.rgb(30, 10), s.triToneColor3); // (26 + 0) mod 3 = 2
    TestFrame second(64, 48);
    drawConnections(second.view(), {at(10, 10, 3), at(50, 10, 9)}, s);
    EXPECT_EQ(second.rgb(30, 10), s.nodeColor); // (39 + 0) mod 3 = 0
}

} // namespace
} // namespace vextrel

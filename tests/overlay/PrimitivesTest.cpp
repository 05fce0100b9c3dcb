/*
 * Checks the overlay's drawing primitives pixel by pixel on small frames built in memory. A test
 * draws through a TestFrame's view, then either lists the pixels that hold the drawing colour and
 * compares them with a hand-made list, or compares the frame bit for bit with a copy or a second
 * drawing. Curves are also tested without pixels, by collecting the segments that
 * forEachCurveSegment hands out. Noise frames serve where a write has to show against arbitrary
 * old values, blank ones where the drawn shape itself is listed.
 */
#include "TestFrame.h"

#include "overlay/CurvePath.h"
#include "overlay/Primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace vextrel {
namespace {

using test::TestFrame;

constexpr ColorTriple kRed{1.0f, 0.0f, 0.0f};

/// The (x, y) of the pixels that hold `colour`, in row order.
std::vector<std::pair<int, int>> pixelsOf(const TestFrame& frame, const ColorTriple& colour) {
    std::vector<std::pair<int, int>> found;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            // The match is exact, so a pixel that was only blended towards the colour is not
            // listed.
            if (frame.rgb(x, y) == colour) {
                found.emplace_back(x, y);
            }
        }
    }
    return found;
}

// Both ends of each range are included and rows come first, the order pixelsOf uses, so the two
// lists compare without sorting: square(9, 10, 9, 10) gives (9,9), (10,9), (9,10), (10,10).
std::vector<std::pair<int, int>> square(int firstX, int lastX, int firstY, int lastY) {
    std::vector<std::pair<int, int>> cells;
    for (int y = firstY; y <= lastY; ++y) {
        for (int x = firstX; x <= lastX; ++x) {
            cells.emplace_back(x, y);
        }
    }
    return cells;
}

TEST(ThickLine, BrushSquareAroundOnePoint) {
    struct Case {
        const char* name;
        std::int32_t thickness;
        std::vector<std::pair<int, int>> expected;
    };
    // The line starts and ends on one point, so the result is the brush itself. A brush of
    // thickness t begins t / 2 pixels (rounded down) before the point and spans t pixels: 2 covers
    // 9 to 10, 3 covers 9 to 11.
    const Case cases[] = {
        {"thickness 0", 0, {}},
        {"thickness -3", -3, {}},
        {"thickness 1", 1, square(10, 10, 10, 10)},
        {"thickness 2 extends to the negative side", 2, square(9, 10, 9, 10)},
        {"thickness 3", 3, square(9, 11, 9, 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame(20, 20);
        drawThickLine(frame.view(), 10, 10, 10, 10, kRed, c.thickness);
        EXPECT_EQ(pixelsOf(frame, kRed), c.expected);
    }
}

TEST(ThickLine, WalkIncludesBothEndsAndDiagonalSteps) {
    TestFrame frame(8, 8);
    drawThickLine(frame.view(), 1, 1, 5, 3, kRed, 1);
    // The longer axis sets the number of points: dx = 4 and dy = 2 give 5 points, one per column,
    // and the row changes on entering columns 2 and 4.
    const std::vector<std::pair<int, int>> expected{{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}};
    auto drawn = pixelsOf(frame, kRed);
    // Pairs sort by x and then y, the order in which the expected points are written.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, expected);
}

TEST(DottedLine, BrushBelowOneDrawsNothingAndKeepsTheCounter) {
    TestFrame frame(50, 10);
    // The start value is not 0, so a call that reset the counter would be noticed as well as one
    // that advanced it.
    std::int32_t counter = 5;
    drawDottedLine(frame.view(), 0, 5, 39, 5, kRed, counter, 0);
    EXPECT_EQ(counter, 5);
    EXPECT_TRUE(pixelsOf(frame, kRed).empty());
}

TEST(DottedLine, EightOnEightOffAlongFortyPoints) {
    TestFrame frame(50, 10);
    std::int32_t counter = 0;
    drawDottedLine(frame.view(), 0, 5, 39, 5, kRed, counter, 1);
    // The counter moves once per step between points, not once per point, so 40 points add 39.
    EXPECT_EQ(counter, 39);
    std::vector<std::pair<int, int>> expected;
    for (int x = 0; x < 40; ++x) {
        // Columns 0-7, 16-23 and 32-39 are on, 24 pixels in total.
        if (x % 16 < 8) {
            expected.emplace_back(x, 5);
        }
    }
    EXPECT_EQ(pixelsOf(frame, kRed), expected);
}

TEST(DottedLine, CounterCarriesThePatternAcrossSegments) {
    TestFrame whole(50, 10);
    TestFrame pieces(50, 10);
    std::int32_t wholeCounter = 3;
    drawDottedLine(whole.view(), 0, 5, 39, 5, kRed, wholeCounter, 1);
    std::int32_t counter = 3;
    drawDottedLine(pieces.view(), 0, 5, 13, 5, kRed, counter, 1);
    // This segment starts on the point where the first one ended. From 3, the first 13 steps bring
    // the counter to 16 and the next 26 to 42, as one run of 39 steps does. Column 13 is visited
    // twice at the same count, so its state in the pattern does not change.
    drawDottedLine(pieces.view(), 13, 5, 39, 5, kRed, counter, 1);
    EXPECT_EQ(counter, wholeCounter);
    EXPECT_EQ(pieces.differenceFrom(whole), "");
}

TEST(CurvedLine, StraightCasesDrawTheThickLine) {
    struct Case {
        const char* name;
        std::int64_t x1, y1;
        float curvature;
    };
    const Case cases[] = {
        {"curvature 0", 30, 17, 0.0f},
        {"negative curvature", 30, 17, -0.5f},
        {"both ends equal", 4, 9, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame curved(40, 30);
        TestFrame straight(40, 30);
        drawCurvedLine(curved.view(), 4, 9, c.x1, c.y1, kRed, c.curvature, 1, 3);
        drawThickLine(straight.view(), 4, 9, c.x1, c.y1, kRed, 3);
        EXPECT_EQ(curved.differenceFrom(straight), "");
        // Two blank frames would also be equal, so the line must have left some pixels.
        EXPECT_GT(pixelsOf(curved, kRed).size(), 0u);
    }
}

// The defaulted comparison goes member by member and lets EXPECT_EQ compare whole vectors of
// segments.
struct Segment {
    std::int64_t ax, ay, bx, by;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// Keeps the segments in the order of the callbacks, which the chain and mirror tests rely on.
std::vector<Segment> curveSegments(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                   std::int64_t y1, float curvature, std::int32_t bendSign) {
    std::vector<Segment> segments;
    forEachCurveSegment(x0, y0, x1, y1, curvature, bendSign,
                        [&](std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
                            segments.push_back({ax, ay, bx, by});
                        });
    return segments;
}

TEST(CurvePath, SegmentCountFollowsTheChord) {
    // A 1000-pixel chord would take 2 + 333 pieces, capped at 200; every piece is about five
    // pixels long, so none is skipped.
    EXPECT_EQ(curveSegments(0, 0, 1000, 0, 0.5f, 1).size(), 200u);
    // A 3-pixel chord takes 2 + 1 pieces: (0,0)-(1,0)-(2,0)-(3,0).
    const std::vector<Segment> shortChord{{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 3, 0}};
    // The bend of so short a chord rounds away even at curvature 1, so the points stay on row 0.
    EXPECT_EQ(curveSegments(0, 0, 3, 0, 1.0f, 1), shortChord);
}

TEST(CurvePath, SegmentsFormOneChainFromStartToEnd) {
    const std::vector<Segment> segments = curveSegments(3, -7, 250, 90, 0.8f, -1);
    // front() and back() are undefined on an empty vector, so the test has to stop here if nothing
    // was produced.
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().ax, 3);
    EXPECT_EQ(segments.front().ay, -7);
    EXPECT_EQ(segments.back().bx, 250);
    EXPECT_EQ(segments.back().by, 90);
    for (std::size_t i = 1; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].ax, segments[i - 1].bx);
        EXPECT_EQ(segments[i].ay, segments[i - 1].by);
    }
}

TEST(CurvePath, BendSignsMirrorAboutTheChord) {
    // On a chord along the x axis every float step is sign-symmetric, so the two bends are
    // exact mirror images; +1 bends to the left of the direction of travel (up the picture).
    const std::vector<Segment> up = curveSegments(-300, 0, 417, 0, 0.7f, 1);
    const std::vector<Segment> down = curveSegments(-300, 0, 417, 0, 0.7f, -1);
    ASSERT_EQ(up.size(), down.size());
    std::int64_t highest = 0;
    for (std::size_t i = 0; i < up.size(); ++i) {
        EXPECT_EQ(down[i], (Segment{up[i].ax, -up[i].ay, up[i].bx, -up[i].by}));
        // End points are enough, because the first segment starts on the chord at y = 0. The peak
        // of 62.75 rounds to 63.
        highest = std::max(highest, up[i].by);
    }
    // The middle of the curve lies half the control point's offset (125.5 / 2) off the chord.
    EXPECT_EQ(highest, 63);
}

TEST(FillCircle, AlphaPicksStoreOrBlend) {
    const ColorTriple colour{0.25f, 0.5f, 1.0f};
    const TestFrame before = TestFrame::noise(9, 9, 7);
    {
        SCOPED_TRACE("alpha 255 stores");
        TestFrame frame(before);
        fillCircle(frame.view(), 4, 4, 2, colour, 255);
        EXPECT_EQ(frame.rgb(4, 4), colour);
        // (4, 6) lies exactly on the radius, 0 + 2^2 = 2^2, and still belongs to the disc.
        EXPECT_EQ(frame.rgb(4, 6), colour);
        EXPECT_EQ(frame.rgb(6, 6), before.rgb(6, 6)); // 2^2 + 2^2 > 2^2
        // The rows of a radius 2 disc hold 1, 3, 5, 3 and 1 pixels, 13 together.
        EXPECT_EQ(frame.changedPixels(before), 13);
    }
    {
        SCOPED_TRACE("alpha 0 changes nothing");
        TestFrame frame(before);
        fillCircle(frame.view(), 4, 4, 3, colour, 0);
        EXPECT_EQ(frame.differenceFrom(before), "");
    }
    {
        SCOPED_TRACE("alpha 127 blends");
        TestFrame frame(before);
        fillCircle(frame.view(), 4, 4, 3, colour, 127);
        const float a = 127.0f / 255.0f;
        const ColorTriple old = before.rgb(5, 3);
        // Colours are compared exactly, so this must stay in float and in this order of
        // operations; a rearranged formula could differ in the last bit.
        const ColorTriple expected{(1.0f - a) * old.r + a * colour.r,
                                   (1.0f - a) * old.g + a * colour.g,
                                   (1.0f - a) * old.b + a * colour.b};
        EXPECT_EQ(frame.rgb(5, 3), expected);
        EXPECT_TRUE(frame.alphaSameAs(before));
    }
}

TEST(CircleOutline, RadiusZeroAndNegative) {
    const std::int32_t half = 1; // 3 x 3 brush
    TestFrame frame(11, 11);
    drawCircleOutline(frame.view(), 5, 5, 0, kRed, half);
    // Radius 0 leaves one stamp at the centre, which the brush widens to columns and rows 4 to 6.
    EXPECT_EQ(pixelsOf(frame, kRed), square(4, 6, 4, 6));
    TestFrame untouched(11, 11);
    drawCircleOutline(untouched.view(), 5, 5, -1, kRed, half);
    EXPECT_TRUE(pixelsOf(untouched, kRed).empty());
}

TEST(CircleOutline, RadiusThreeStampsTwelvePoints) {
    TestFrame frame(11, 11);
    drawCircleOutline(frame.view(), 5, 5, 3, kRed, 0); // one-pixel brush
    // This counts distinct pixels, so stamps that fall on the same place count once.
    EXPECT_EQ(pixelsOf(frame, kRed).size(), 12u);
}

TEST(Boxes, InvertIsTheInteriorOfTheFilledBox) {
    const TestFrame before = TestFrame::noise(12, 12, 3);
    {
        SCOPED_TRACE("half width 1 inverts one column");
        TestFrame frame(before);
        invertBox(frame.view(), 5, 5, 1, 3);
        // The inverted area stops one pixel short of the half sizes: 2 * (1 - 1) + 1 = 1 column by
        // 2 * (3 - 1) + 1 = 5 rows, here rows 3 to 7.
        EXPECT_EQ(frame.changedPixels(before), 5);
        const ColorTriple old = before.rgb(5, 7);
        EXPECT_EQ(frame.rgb(5, 7), (ColorTriple{1.0f - old.r, 1.0f - old.g, 1.0f - old.b}));
        EXPECT_TRUE(frame.alphaSameAs(before));
    }
    {
        SCOPED_TRACE("half width 0 inverts nothing");
        TestFrame frame(before);
        invertBox(frame.view(), 5, 5, 0, 3);
        EXPECT_EQ(frame.differenceFrom(before), "");
    }
    {
        SCOPED_TRACE("fillBox covers 2 half + 1 per side and blends at 255");
        TestFrame frame(before);
        fillBox(frame.view(), 5, 5, 2, 1, kRed, 255);
        // Half sizes 2 and 1 give 5 columns by 3 rows. The pixel checked next, (7, 6), is a corner
        // of that box.
        EXPECT_EQ(frame.changedPixels(before), 15);
        EXPECT_EQ(frame.rgb(7, 6), kRed);
    }
}

TEST(AllPrimitives, OutsideTheFrameChangeNothing) {
    const TestFrame before = TestFrame::noise(16, 16, 11);
    const std::int32_t side = 5;
    // Several shapes pass close by the 16 x 16 frame, so an error of a pixel or two would show.
    // The thick line ends at column -4 and its brush reaches 3 further, to -1. The filled circle
    // also ends at column -1. The inverted box has only row -1 as its interior, while the outline
    // of radius 30 runs right round the frame.
    const std::vector<std::pair<const char*, std::function<void(FrameView&)>>> draws{
        {"thick line", [](FrameView& f) { drawThickLine(f, -40, -3, -4, 60, kRed, 7); }},
        {"dotted line",
         [&](FrameView& f) {
             std::int32_t counter = 0;
             drawDottedLine(f, 19, -30, 60, 40, kRed, counter, side);
         }},
        {"curved line",
         [&](FrameView& f) { drawCurvedLine(f, -50, 30, 50, 30, kRed, 0.2f, 1, side); }},
        {"dotted curve",
         [&](FrameView& f) { drawDottedCurve(f, -50, -9, 50, -9, kRed, 0.2f, -1, side); }},
        {"filled circle", [](FrameView& f) { fillCircle(f, -10, 8, 9, kRed, 255); }},
        {"circle outline", [&](FrameView& f) { drawCircleOutline(f, 8, 8, 30, kRed, side / 2); }},
        {"filled box", [](FrameView& f) { fillBox(f, 8, 30, 40, 13, kRed, 200); }},
        {"inverted box", [](FrameView& f) { invertBox(f, 8, -1, 40, 1); }},
    };
    for (const auto& [name, draw] : draws) {
        SCOPED_TRACE(name);
        TestFrame frame(before);
        draw(frame.view());
        EXPECT_EQ(frame.differenceFrom(before), "");
    }
}

} // namespace
} // namespace vextrel

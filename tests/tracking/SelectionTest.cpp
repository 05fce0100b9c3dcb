/*
 * Checks the selection of spread objects in two ways: small tables with fixed expected results,
 * and comparison with the literal reference on generated candidates. Candidates come from scenario
 * or from clustering a painted frame, and expectSameSelection hands the same list to both routines
 * and requires equal bits in equal order. The random generators have fixed seeds, and one
 * generator runs through all the stressed sets, so a changed draw alters the later cases too.
 */
#include "tracking/Selection.h"

#include "LiteralReference.h"
#include "Scenes.h"
#include "params/ParamTable.h"
#include "tracking/Detection.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

namespace vextrel {
namespace {

using test::OwnedFrame;
using test::sameBits;

RenderSettings settingsWith(std::int32_t maxObjects) {
    RenderSettings s = defaultRenderSettings();
    s.maxObjects = maxObjects;
    return s;
}

// The id tells apart objects at one position, which the table of duplicates needs.
TrackedObject at(float x, float y, std::uint32_t id = 0) {
    return {x, y, 60.0f, 60.0f, id};
}

TEST(MinSeparation, FollowsTheObjectCountAndTheFrameSize) {
    struct Case {
        std::string name;
        std::int32_t maxObjects, width, height;
        float expected;
    };
    // Counts sit on both sides of the changes at 20 and 50. Below 20 the value is half the longer
    // side divided by one more than the count: 3840 / 11 / 2 = 174.545. With 19 objects, 1920 / 20
    // / 2 = 48 is raised to 50.
    const Case cases[] = {
        {"1920x1080, 5 objects", 5, 1920, 1080, 160.0f},
        {"1080x1920, 5 objects", 5, 1080, 1920, 160.0f},
        {"1920x1080, 1 object", 1, 1920, 1080, 480.0f},
        {"1920x1080, 19 objects: at least 50", 19, 1920, 1080, 50.0f},
        {"3840x2160, 10 objects", 10, 3840, 2160, 174.545454545f},
        {"20 objects", 20, 1920, 1080, 30.0f},
        {"49 objects", 49, 1920, 1080, 30.0f},
        {"50 objects", 50, 1920, 1080, 15.0f},
        {"100 objects", 100, 1920, 1080, 15.0f},
        {"empty frame", 5, 0, 0, 50.0f},
        {"no objects", 0, 1920, 1080, 960.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The floats are compared exactly, so reordering the arithmetic can fail this test through
        // rounding alone.
        EXPECT_EQ(minSeparation(c.maxObjects, c.width, c.height), c.expected);
    }
}

TEST(SelectionGrid, HasAboutMaxObjectsCellsOfTheFrameAspect) {
    struct Case {
        std::int32_t width, height, maxObjects, columns, rows;
        float cellWidth, cellHeight;
    };
    // Columns are the root of count times aspect, rounded up, and rows follow from them. For 30
    // objects on 1920x1080 the root is 7.3, so 8 columns, and 30 / 8 rounds up to 4 rows of 240 x
    // 270 cells.
    const Case cases[] = {
        {1920, 1080, 1, 2, 1, 960.0f, 1080.0f},
        {1920, 1080, 5, 3, 2, 640.0f, 540.0f},
        {1920, 1080, 30, 8, 4, 240.0f, 270.0f},
        {1920, 1080, 50, 10, 5, 192.0f, 216.0f},
        {1920, 1080, 100, 14, 8, 137.142857142857f, 135.0f},
        {1080, 1920, 5, 2, 3, 540.0f, 640.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                     std::to_string(c.maxObjects) + " objects");
        const SelectionGrid g = selectionGrid(c.maxObjects, c.width, c.height);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.cellWidth, c.cellWidth);
        EXPECT_EQ(g.cellHeight, c.cellHeight);
    }
    // Rounding both counts up must leave at least one cell per object, even on a 1x500 frame,
    // where 100 objects give one column of 100 rows.
    for (std::int32_t m = 1; m <= 100; ++m) {
        for (const auto& [w, h] : {std::pair{1920, 1080}, {1080, 1920}, {20, 19}, {1, 500}}) {
            const SelectionGrid g = selectionGrid(m, w, h);
            EXPECT_GE(static_cast<std::int64_t>(g.columns) * g.rows, m)
                << w << "x" << h << ", " << m;
        }
    }
}

// Each row lists candidates and the indices of the expected selection, in order. 1920x1080
// with 5 objects: cells 640 x 540, cell 0 centred on (320, 270), minSeparation 160.
TEST(SelectSpreadObjects, KeepsSpreadCandidatesInCellOrder) {
    struct Case {
        std::string name;
        std::int32_t maxObjects;
        std::vector<TrackedObject> candidates;
        std::vector<std::size_t> expected;
    };
    // This lies beyond the 999999 limit from every cell centre. Without the limit the second cell
    // would take it, and it would come before candidate 1 in the result.
    const float far = 2.0e6f;
    // The order of the result shows which pass admitted a candidate. In the rows with 50 objects,
    // (111, 108) is exactly 15 from the first pick, so cell 1 takes it before the distant
    // candidate. At 110.9 it is too close for the grid pass and follows in the fill-up, after the
    // distant one. With 5 objects, the candidate at (1600, 800) lies in the second row of cells,
    // yet the third cell of the first row takes it, as nothing else is left.
    const Case cases[] = {
        {"a lone candidate anywhere", 5, {at(1900, 1000)}, {0}},
        {"order of cells, not of candidates",
         5,
         {at(1600, 800), at(300, 300), at(900, 250)},
         {1, 2, 0}},
        {"closer than the separation: fill-up adds it", 5, {at(320, 270), at(420, 270)}, {0, 1}},
        {"closer than half of it: never both", 5, {at(320, 270), at(370, 270)}, {0}},
        {"tie at the centre goes to the earlier", 5, {at(340, 270), at(300, 270)}, {0}},
        {"tie, listed the other way", 5, {at(300, 270), at(340, 270)}, {0}},
        {"never more than maxObjects", 1, {at(480, 540), at(1440, 540)}, {0}},
        {"same position: the first is kept", 5, {at(320, 270, 1), at(320, 270, 2)}, {0}},
        {"999999 or more from every centre: fill-up only",
         5,
         {at(320, 270), at(420, 270), at(far, 0)},
         {0, 1, 2}},
        {"no objects", 0, {at(320, 270)}, {}},
        {"no candidates", 5, {}, {}},
        // 50 objects: cells 192 x 216, cell 0 centred on (96, 108), minSeparation 15.
        {"exactly the separation: kept by the grid pass",
         50,
         {at(96, 108), at(1800, 1000), at(111, 108)},
         {0, 2, 1}},
        {"just inside it: left to the fill-up",
         50,
         {at(96, 108), at(1800, 1000), at(110.9f, 108)},
         {0, 1, 2}},
        {"exactly half of it: admitted by the fill-up", 50, {at(96, 108), at(103.5f, 108)}, {0, 1}},
        {"just inside half of it", 50, {at(96, 108), at(103.4f, 108)}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackedObject> expected;
        for (const std::size_t i : c.expected)
            expected.push_back(c.candidates[i]);
        EXPECT_EQ(selectSpreadObjects(c.candidates, 1920, 1080, settingsWith(c.maxObjects)),
                  expected);
    }
}

void expectSameSelection(const std::vector<TrackedObject>& candidates, std::int32_t width,
                         std::int32_t height, std::int32_t maxObjects) {
    const RenderSettings s = settingsWith(maxObjects);
    const std::vector<TrackedObject> fast = selectSpreadObjects(candidates, width, height, s);
    const std::vector<TrackedObject> reference =
        literal::selectSpreadObjects(candidates, width, height, s);
    EXPECT_LE(fast.size(), static_cast<std::size_t>(std::max(maxObjects, 0)));
    // On a difference in length this leaves only the helper, so the calling test goes on with its
    // next case.
    ASSERT_EQ(fast.size(), reference.size());
    // Ordinary float comparison would call matching NaN positions different and would miss a swap
    // of 0 and -0.
    EXPECT_TRUE(sameBits(fast, reference));
}

// The values lie on both sides of each change of rule: 19 and 20, 49 and 50 for the separation, 30
// and 31 for the sampling step and cluster radius. Zero must give an empty selection.
constexpr std::int32_t kMaxObjectsValues[] = {0, 1, 5, 19, 20, 30, 31, 49, 50, 100};

// Candidate sets that stress the exact rules: ties on a lattice around the cell centres,
// spacings of exactly the separation and half of it, crowds, duplicates, positions outside the
// frame, huge and non-finite ones.
std::vector<TrackedObject> scenario(int kind, std::int32_t width, std::int32_t height,
                                    std::int32_t maxObjects, std::mt19937& rng) {
    // A side of zero counts as one pixel here, because the lattice loops below would otherwise
    // yield no candidates for a frame without area.
    const float w = static_cast<float>(std::max(width, 1));
    const float h = static_cast<float>(std::max(height, 1));
    std::uniform_real_distribution<float> ux(0.0f, w);
    std::uniform_real_distribution<float> uy(0.0f, h);
    std::uniform_int_distribution<std::uint32_t> id(0, 65535);
    std::vector<TrackedObject> out;
    // Kinds 2 and 3 are scaled by this separation, so that their distances fall on or around the
    // limits for each positive object count.
    const float sep = minSeparation(std::max(maxObjects, 1), width, height);
    switch (kind) {
    case 0: // uniform
        for (int i = 0; i < 150; ++i)
            out.push_back(at(ux(rng), uy(rng), id(rng)));
        break;
    case 1: // whole-number lattice: many equal distances to half-pixel cell centres
        for (float y = 0; y < h; y += std::max(1.0f, h / 9.0f)) {
            for (float x = 0; x < w; x += std::max(1.0f, w / 13.0f)) {
                out.push_back(at(std::floor(x), std::floor(y), id(rng)));
            }
        }
        // Ties go to the earlier candidate, so shuffling varies which of several equally near ones
        // must win.
        std::shuffle(out.begin(), out.end(), rng);
        break;
    case 2: // spacing of exactly the separation and exactly half of it
        // Each spacing gives 8 by 5 positions. The half-spaced lattice meets the other at every
        // second place, so 12 positions occur twice, with ids drawn separately.
        for (const float spacing : {sep, sep * 0.5f}) {
            for (int i = 0; i < 40; ++i) {
                out.push_back(at(static_cast<float>(i % 8) * spacing,
                                 static_cast<float>(i / 8) * spacing, id(rng)));
            }
        }
        break;
    case 3: { // a crowd, with duplicates
        // At 0.3 separations of spread per axis, two members typically lie about half a separation
        // apart, right around the fill-up limit.
        std::normal_distribution<float> n(0.0f, sep * 0.3f);
        const TrackedObject centre = at(ux(rng), uy(rng));
        for (int i = 0; i < 120; ++i) {
            out.push_back(at(centre.x + n(rng), centre.y + n(rng), id(rng)));
            if (i % 4 == 0)
                out.push_back(out.back());
        }
        break;
    }
    default: { // outside the frame, huge and non-finite
        constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
        constexpr float kInf = std::numeric_limits<float>::infinity();
        std::uniform_real_distribution<float> outside(-3.0f * w, 3.0f * w);
        // The square of 1e30 overflows to an infinite distance. 1000400 is out of reach for
        // centres near the left edge but within 999999 of those beyond about x = 401. The zeros of
        // either sign share a position but differ in bits, so it shows which one was kept.
        const TrackedObject odd[] = {at(kNaN, 5),       at(5, kInf),
                                     at(-kInf, kNaN),   at(1e30f, 1e30f),
                                     at(-1e30f, 3),     at(999999.0f, 0),
                                     at(1000400.0f, 0), at(std::numeric_limits<float>::max(), 0),
                                     at(-0.0f, -0.0f),  at(0.0f, 0.0f)};
        // Every fifth entry is an odd one, 12 in all, so the first two of the ten appear twice.
        for (int i = 0; i < 60; ++i) {
            out.push_back(i % 5 == 0 ? odd[static_cast<std::size_t>(i / 5) % std::size(odd)]
                                     : at(outside(rng), outside(rng), id(rng)));
        }
        break;
    }
    }
    return out;
}

TEST(SelectionDifferential, StressedCandidateSetsOnEveryFrameShape) {
    // The two sizes without area send divisions by zero through the grid formula, and both
    // routines must still agree there.
    const std::int32_t sizes[][2] = {{1920, 1080}, {1080, 1920}, {640, 360}, {20, 20},  {19, 19},
                                     {1, 1},       {0, 100},     {100, 0},   {19, 300}, {300, 20}};
    std::mt19937 rng(5);
    for (const auto& size : sizes) {
        for (const std::int32_t maxObjects : kMaxObjectsValues) {
            for (int kind = 0; kind < 5; ++kind) {
                SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                             ", maxObjects " + std::to_string(maxObjects) + ", scenario " +
                             std::to_string(kind));
                expectSameSelection(scenario(kind, size[0], size[1], maxObjects, rng), size[0],
                                    size[1], maxObjects);
            }
        }
    }
}

// Candidates as clustering makes them: from frames with blobs and from a frame that matches
// everywhere (thousands of candidates at step 2).
TEST(SelectionDifferential, CandidatesFromClusteredFrames) {
    for (const std::int32_t maxObjects : kMaxObjectsValues) {
        // The same settings go to sampling and clustering, so the count changes the candidates as
        // well as the selection.
        const RenderSettings s = settingsWith(maxObjects);
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("blobs, seed " + std::to_string(seed) + ", maxObjects " +
                         std::to_string(maxObjects));
            OwnedFrame frame =
                test::blobScene(1280, 720, static_cast<int>(seed * 10), s.targetColor, seed);
            expectSameSelection(clusterHits(collectColorHits(frame.view(), s), s), 1280, 720,
                                maxObjects);
        }
        SCOPED_TRACE("everywhere, maxObjects " + std::to_string(maxObjects));
        // With more than 30 objects the margins of 64 and 36 leave 576 by 324 samples, 186624 hits
        // to cluster.
        OwnedFrame dense(1280, 720, s.targetColor);
        expectSameSelection(clusterHits(collectColorHits(dense.view(), s), s), 1280, 720,
                            maxObjects);
    }
}

} // namespace
} // namespace vextrel

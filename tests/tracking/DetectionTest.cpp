/*
 * Checks the path from pixels to candidate objects: colour hits are sampled from a frame, joined
 * into clusters around seed hits, and given ids computed from the cluster centres. The hit tests
 * build small frames, while the clustering tests pass hit lists in directly, so a failure points
 * to one stage. Most expected values are worked out by hand in tables; random frames are compared
 * with a literal reference instead. The object limit matters in both stages, since it selects the
 * sample step and the cluster radius.
 */
#include "tracking/Detection.h"

#include "LiteralReference.h"
#include "Scenes.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vextrel {
namespace {

using test::OwnedFrame;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Everything not passed in keeps the default of the parameter table. The usual target is pure red
// with tolerance 80.
RenderSettings settingsWith(std::int32_t maxObjects, ColorTriple target = {1.0f, 0.0f, 0.0f},
                            float tolerance = 80.0f) {
    RenderSettings s = defaultRenderSettings();
    s.maxObjects = maxObjects;
    s.targetColor = target;
    s.colorTolerance = tolerance;
    return s;
}

TEST(CollectColorHits, SamplesInsideTheMarginsWithTheStepOfMaxObjects) {
    struct Case {
        std::string name;
        std::int32_t width, height, maxObjects;
        std::size_t columns, rows;
        SamplePoint first, last;
    };
    // The margin is a twentieth of each side, rounded down, and the far margin is exclusive. For
    // 1920 pixels, x runs from 96 to below 1824 in steps of 4: 432 samples, the last at 96 + 431 ×
    // 4 = 1820. For 19 pixels the margin is 0, so x takes 0, 4, 8, 12 and 16.
    const Case cases[] = {
        {"1920x1080 step 4", 1920, 1080, 5, 432, 243, {96, 54}, {1820, 1022}},
        {"100x100 step 4", 100, 100, 5, 23, 23, {5, 5}, {93, 93}},
        {"100x100 step 2", 100, 100, 31, 45, 45, {5, 5}, {93, 93}},
        {"30 objects still step 4", 100, 100, 30, 23, 23, {5, 5}, {93, 93}},
        {"19 wide has no x margin", 19, 100, 5, 5, 23, {0, 5}, {16, 93}},
        {"19 high has no y margin", 100, 19, 31, 45, 10, {5, 0}, {93, 18}},
        {"20x20 has margin 1", 20, 20, 5, 5, 5, {1, 1}, {17, 17}},
        {"1x1", 1, 1, 100, 1, 1, {0, 0}, {0, 0}},
        {"1x40", 1, 40, 5, 1, 9, {0, 2}, {0, 34}},
        {"0 wide", 0, 100, 5, 0, 0, {}, {}},
        {"0 high", 100, 0, 5, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderSettings s = settingsWith(c.maxObjects);
        // A frame filled with the target colour makes each sample a hit, so the hit count is the
        // sample count.
        OwnedFrame frame(c.width, c.height, s.targetColor);
        const std::vector<SamplePoint> hits = collectColorHits(frame.view(), s);
        ASSERT_EQ(hits.size(), c.columns * c.rows);
        // The checks below read the first and last hit, which an empty list does not have.
        if (hits.empty())
            continue;
        EXPECT_EQ(hits.front(), c.first);
        EXPECT_EQ(hits.back(), c.last);
        // The hit that ends the first row still has the first hit's y, which shows that x advances
        // before y.
        EXPECT_EQ(hits[c.columns - 1].y, c.first.y) << "one row has " << c.columns << " samples";
    }
}

TEST(CollectColorHits, MatchesWhenTheColourDistanceIsBelowTheTolerance) {
    // Scaled by 255 this is 100 per channel, so white differs by 155 in each and lies 155 × √3 ≈
    // 268.5 away, beyond the tolerance of 255.
    const ColorTriple grey{100.0f / 255.0f, 100.0f / 255.0f, 100.0f / 255.0f};
    struct Case {
        std::string name;
        ColorTriple target, pixel;
        float tolerance;
        bool match;
    };
    // Channel differences are scaled by 255, cut toward zero and compared as a distance that must
    // be strictly below the tolerance. For (0.9, 0.1, 0) against red they are -25 and 25, so the
    // distance is √1250 ≈ 35.36. Cutting the channel before subtracting would give 229 - 255 = -26
    // and miss the tolerance of 25.5. A difference of 65536 squares to 2^32, which is 0 in 32
    // bits, so the sum needs a wider type.
    const Case cases[] = {
        {"distance 35.36 at tolerance 80", {1, 0, 0}, {0.9f, 0.1f, 0.0f}, 80.0f, true},
        {"distance 35.36 at tolerance 35.3", {1, 0, 0}, {0.9f, 0.1f, 0.0f}, 35.3f, false},
        {"distance 35.36 at tolerance 35.4", {1, 0, 0}, {0.9f, 0.1f, 0.0f}, 35.4f, true},
        {"-25.5 truncates to -25, not -26", {1, 0, 0}, {0.9f, 0.0f, 0.0f}, 25.5f, true},
        {"distance 25 is not below 25", {1, 0, 0}, {0.9f, 0.0f, 0.0f}, 25.0f, false},
        {"white against grey is 268.5 away", grey, {1, 1, 1}, 255.0f, false},
        {"exact colour at tolerance 0", {1, 0, 0}, {1, 0, 0}, 0.0f, false},
        {"exact colour at a tiny tolerance", {1, 0, 0}, {1, 0, 0}, 0.001f, true},
        {"NaN channel", {1, 0, 0}, {kNaN, 0, 0}, 255.0f, false},
        {"infinite channel", {1, 0, 0}, {1, kInf, 0}, 255.0f, false},
        {"minus infinite channel", {1, 0, 0}, {1, 0, -kInf}, 255.0f, false},
        {"NaN target", {kNaN, 0, 0}, {1, 0, 0}, 255.0f, false},
        {"square of 65536 would wrap to 0", {0, 0, 0}, {257.004f, 0, 0}, 1.0f, false},
        {"difference beyond 32 bits", {0, 0, 0}, {0, 0, 1e10f}, 255.0f, false},
        {"NaN tolerance", {1, 0, 0}, {1, 0, 0}, kNaN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In a frame of one pixel the single sample is that pixel, so the list holds one hit or
        // none.
        OwnedFrame frame(1, 1, c.pixel);
        const std::vector<SamplePoint> hits =
            collectColorHits(frame.view(), settingsWith(5, c.target, c.tolerance));
        EXPECT_EQ(hits.size(), c.match ? 1u : 0u);
    }
}

// Random pixels, many of them near the target, with NaN, infinities, huge values and
// differences around the 32-bit limit; the reference computes the distance in wide integers.
TEST(CollectColorHits, EqualsTheWideIntegerReferenceOnRandomFrames) {
    std::mt19937 rng(7);
    const float specials[] = {kNaN,   kInf,    -kInf,    1e10f, -1e10f, 104.9f,
                              105.0f, -104.0f, 257.004f, 3e38f, -0.0f};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> near(-0.3f, 0.3f);
    std::uniform_int_distribution<int> kind(0, 9);
    // Both ends of this distribution are included, hence the last index and not the size.
    std::uniform_int_distribution<std::size_t> special(0, std::size(specials) - 1);
    // The sizes include 19 and 20, the two sides of the point where the margin goes from 0 to 1,
    // as well as frames one pixel wide or high.
    const std::int32_t sizes[][2] = {{64, 48}, {19, 20}, {20, 19}, {1, 7}, {33, 1}};
    for (const auto& size : sizes) {
        for (const std::int32_t maxObjects : {5, 31}) {
            for (const float tolerance : {0.0f, 30.0f, 80.0f, 255.0f}) {
                const RenderSettings s = settingsWith(maxObjects, {0.8f, 0.3f, 0.1f}, tolerance);
                OwnedFrame frame(size[0], size[1], {0, 0, 0});
                for (std::int32_t y = 0; y < size[1]; ++y) {
                    for (std::int32_t x = 0; x < size[0]; ++x) {
                        float channel[3];
                        // These must stay equal to the target in the settings above, or the near
                        // values would gather around another colour.
                        const float target[3] = {0.8f, 0.3f, 0.1f};
                        for (int c = 0; c < 3; ++c) {
                            const int k = kind(rng);
                            // Of ten equally likely kinds, one takes a special value, two take any
                            // value from 0 to 1 and seven stay within 0.3 of the target. That is
                            // up to 76.5 per channel after scaling, so distances fall on both
                            // sides of the tolerances 30 and 80.
                            channel[c] = k == 0  ? specials[special(rng)]
                                         : k < 3 ? unit(rng)
                                                 : target[c] + near(rng);
                        }
                        frame.setPixel(x, y, {channel[0], channel[1], channel[2]});
                    }
                }
                SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                             " maxObjects " + std::to_string(maxObjects) + " tolerance " +
                             std::to_string(tolerance));
                // The lists must agree in order as well as in content, so this also checks the
                // scan order.
                EXPECT_EQ(collectColorHits(frame.view(), s),
                          literal::collectColorHits(frame.view(), s));
            }
        }
    }
}

TEST(ObjectIdAt, HashesTheTwentyPixelCell) {
    struct Case {
        std::string name;
        float x, y;
        std::uint32_t id;
    };
    // The id is the low 16 bits of 31 × column + 17 × row, with cells of 20 pixels cut toward
    // zero. (100, 50) is column 5, row 2: 155 + 34 = 189. At x = -39.9 the column is -1, not -2,
    // and -31 wraps to 65505. INT32_MIN has zeros in its low 16 bits, so a coordinate that counts
    // as it adds nothing: NaN with y = 20 leaves 17.
    const Case cases[] = {
        {"(100, 50)", 100.0f, 50.0f, 189},
        {"(59.9, 39.9)", 59.9f, 39.9f, 79},
        {"(12, 10)", 12.0f, 10.0f, 0},
        {"(960.5, 540.25)", 960.5f, 540.25f, 1947},
        {"(20, 20)", 20.0f, 20.0f, 48},
        {"negative truncates toward zero", -39.9f, 0.0f, 65536 - 31},
        {"low 16 bits of a large sum", 1400000.0f, 0.0f, 2170000 % 65536},
        {"wrapping product", 20.0f * 100000000.0f, 0.0f,
         static_cast<std::uint32_t>(31u * 100000000u) & 0xFFFFu},
        {"NaN counts as INT32_MIN", kNaN, 20.0f, 17},
        {"infinity counts as INT32_MIN", kInf, -kInf, 0},
        {"beyond 32 bits counts as INT32_MIN", 1e12f, 40.0f, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(objectIdAt(c.x, c.y), c.id);
    }
}

// Puts hits on one horizontal line, so that distances are plain differences in x.
std::vector<SamplePoint> row(std::initializer_list<float> xs, float y = 0.0f) {
    std::vector<SamplePoint> hits;
    for (const float x : xs)
        hits.push_back({x, y});
    return hits;
}

TEST(ClusterHits, JoinsHitsCloserThanTheRadiusToTheSeed) {
    struct Case {
        std::string name;
        std::int32_t maxObjects;
        std::vector<SamplePoint> hits;
        std::vector<SamplePoint> centres;
    };
    // The first hit not yet taken becomes a seed, and free hits strictly closer to it than the
    // radius join it; the centre is their mean. With 10, 45 and 80 the seed 10 takes 45, giving
    // 27.5, while 80 is left alone although it is 35 from 45. Output follows the seeds, so the
    // cluster begun at (100, 0) comes first. Two equal infinite hits do not join, since infinity
    // minus infinity is NaN and no comparison with the radius holds.
    const Case cases[] = {
        {"80 is 70 from the seed at 10", 5, row({10, 45, 80}), {{27.5f, 0}, {80, 0}}},
        {"spacing 36 pairs hits", 5, row({0, 36, 72, 108, 144}), {{18, 0}, {90, 0}, {144, 0}}},
        {"exactly the radius apart", 5, row({0, 40}), {{0, 0}, {40, 0}}},
        {"just inside the radius", 5, row({0, 39}), {{19.5f, 0}}},
        {"diagonal of exactly 40", 5, {{0, 0}, {24, 32}}, {{0, 0}, {24, 32}}},
        {"radius 20 above 30 objects", 31, row({0, 19, 40}), {{9.5f, 0}, {40, 0}}},
        {"diagonal of exactly 20", 31, {{0, 0}, {12, 16}}, {{0, 0}, {12, 16}}},
        // dx^2 + dy^2 is the float just below the squared radius; its root rounds up to it.
        {"squared distance below 1600, root 40",
         5,
         {{0, 0}, {24, 31.9999981f}},
         {{0, 0}, {24, 31.9999981f}}},
        {"squared distance below 400, root 20",
         31,
         {{0, 0}, {12, 15.999999f}},
         {{0, 0}, {12, 15.999999f}}},
        {"a single hit is its own centre", 5, row({13}, 7), {{13, 7}}},
        {"duplicates join their seed", 5, row({5, 5, 5, 100, 100}), {{5, 0}, {100, 0}}},
        {"order of seeds, not of centres",
         5,
         {{100, 0}, {0, 10}, {100, 39}},
         {{100, 19.5f}, {0, 10}}},
        {"NaN and infinite hits stand alone",
         5,
         {{kNaN, 0}, {kInf, 0}, {kInf, 0}, {0, 0}},
         {{kNaN, 0}, {kInf, 0}, {kInf, 0}, {0, 0}}},
        {"no hits", 5, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s = settingsWith(c.maxObjects);
        // A size chosen for this test, so the box checks below show that both sides come from the
        // settings.
        s.targetSize = 33.0f;
        const std::vector<TrackedObject> candidates = clusterHits(c.hits, s);
        ASSERT_EQ(candidates.size(), c.centres.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const TrackedObject& o = candidates[i];
            // NaN never equals itself, so x is first checked for being NaN on both sides and
            // compared by value just when it is a number. The expected y values are finite in all
            // the cases.
            EXPECT_EQ(std::isnan(o.x), std::isnan(c.centres[i].x));
            if (!std::isnan(o.x)) {
                EXPECT_EQ(o.x, c.centres[i].x) << "candidate " << i;
            }
            EXPECT_EQ(o.y, c.centres[i].y) << "candidate " << i;
            EXPECT_EQ(o.boxWidth, 33.0f);
            EXPECT_EQ(o.boxHeight, 33.0f);
            // The id belongs to the centre and not to the seed: a centre at x = 27.5 is in column
            // 1, while its seed at 10 is in column 0.
            EXPECT_EQ(o.id, objectIdAt(o.x, o.y));
        }
    }
}

} // namespace
} // namespace vextrel

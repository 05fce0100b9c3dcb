// The grid-indexed clustering against the literal seed scan, on frames and hit lists built to
// stress the seed rule, the radius test and the order of the sums.

#include "tracking/Detection.h"

#include "LiteralReference.h"
#include "Scenes.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>

namespace vextrel {
namespace {

using test::OwnedFrame;
using test::sameBits;

// 30 and 31 lie on either side of the switch from sample step 4 and radius 40 to step 2 and radius
// 20. The tests that use just 5 and 31 cover one value from each side.
constexpr std::int32_t kMaxObjectsValues[] = {0, 1, 19, 20, 30, 31, 49, 50, 100};

RenderSettings settingsWith(std::int32_t maxObjects) {
    RenderSettings s = defaultRenderSettings();
    s.maxObjects = maxObjects;
    return s;
}

// Both versions get the same hits and settings, so a difference comes from the clustering alone.
// The size is asserted first, which leaves this helper but not the calling test, so later cases
// still run. Comparing bits lets NaN positions match themselves, which == would not, and shows
// sums added in another order.
void expectSameClusters(const std::vector<SamplePoint>& hits, const RenderSettings& s) {
    const std::vector<TrackedObject> fast = clusterHits(hits, s);
    const std::vector<TrackedObject> reference = literal::clusterHits(hits, s);
    ASSERT_EQ(fast.size(), reference.size()) << hits.size() << " hits";
    EXPECT_TRUE(sameBits(fast, reference)) << hits.size() << " hits";
}

TEST(ClusteringDifferential, FrameMatchingEverywhere) {
    for (const std::int32_t maxObjects : kMaxObjectsValues) {
        SCOPED_TRACE("maxObjects " + std::to_string(maxObjects));
        const RenderSettings s = settingsWith(maxObjects);
        // The frame is filled with the target colour, so each sample is a hit and the lists are as
        // dense as the sampling allows.
        OwnedFrame frame(640, 360, s.targetColor);
        expectSameClusters(collectColorHits(frame.view(), s), s);
    }
}

TEST(ClusteringDifferential, RandomBlobFrames) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        for (const std::int32_t maxObjects : {5, 31}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " maxObjects " +
                         std::to_string(maxObjects));
            const RenderSettings s = settingsWith(maxObjects);
            // The seed also sets the number of blobs, from 6 for the first frame to 36 for the
            // last.
            OwnedFrame frame =
                test::blobScene(480, 270, static_cast<int>(seed * 6), s.targetColor, seed);
            expectSameClusters(collectColorHits(frame.view(), s), s);
        }
    }
}

// Hits on the sample lattice, each present with a given probability, in scan order: the seed
// rule decides every boundary.
TEST(ClusteringDifferential, RandomSubsetsOfTheSampleLattice) {
    // The generator is seeded with a constant and shared by the loops below, so the lists repeat
    // from run to run, but changing the loops or their order changes the later lists.
    std::mt19937 rng(11);
    for (const double density : {0.03, 0.3, 0.8}) {
        for (const std::int32_t maxObjects : {5, 31}) {
            SCOPED_TRACE("density " + std::to_string(density) + " maxObjects " +
                         std::to_string(maxObjects));
            // The lattice uses the real sample step: 4 for 5 objects and 2 for 31. Either radius,
            // 40 or 20, is then exactly ten steps, so many pairs of hits lie right on the
            // boundary. The coordinates are small whole numbers, which float adds without error.
            const float step = static_cast<float>(sampleStep(maxObjects));
            std::bernoulli_distribution keep(density);
            std::vector<SamplePoint> hits;
            for (float y = 3; y < 250; y += step) {
                for (float x = 5; x < 400; x += step) {
                    if (keep(rng))
                        hits.push_back({x, y});
                }
            }
            expectSameClusters(hits, settingsWith(maxObjects));
        }
    }
}

// Fractional positions with clumps, in scan order and shuffled, with and without duplicates:
// the sums are not exact, so their order shows.
TEST(ClusteringDifferential, FractionalPositionsInAnyOrder) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> wide(-50.0f, 350.0f);
    std::normal_distribution<float> clump(0.0f, 15.0f);
    for (int round = 0; round < 8; ++round) {
        std::vector<SamplePoint> hits;
        for (int i = 0; i < 300; ++i) {
            const SamplePoint centre{wide(rng), wide(rng)};
            // Six hits are scattered around each of 300 centres, 1800 in total. The factors 1.37
            // and 0.71 make the clumps wider than they are high.
            for (int k = 0; k < 6; ++k) {
                hits.push_back({centre.x + clump(rng) * 1.37f, centre.y + clump(rng) * 0.71f});
            }
        }
        if (round % 2 == 1) {
            // The size is taken before the loop because the loop appends to the same vector. Every
            // third of the 1800 hits is repeated, which adds 600.
            const std::size_t n = hits.size();
            for (std::size_t i = 0; i < n; i += 3)
                hits.push_back(hits[i]);
        }
        // Odd rounds have duplicates, and rounds 0, 1, 4 and 5 are sorted while the others are
        // shuffled. Over eight rounds each pairing of the two choices comes up twice.
        if (round % 4 < 2) {
            std::sort(hits.begin(), hits.end(), [](const SamplePoint& a, const SamplePoint& b) {
                return a.y != b.y ? a.y < b.y : a.x < b.x;
            });
        } else {
            std::shuffle(hits.begin(), hits.end(), rng);
        }
        for (const std::int32_t maxObjects : {5, 31}) {
            SCOPED_TRACE("round " + std::to_string(round) + " maxObjects " +
                         std::to_string(maxObjects));
            expectSameClusters(hits, settingsWith(maxObjects));
        }
    }
}

TEST(ClusteringDifferential, DegenerateHitLists) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    // Builds hits at equal steps from the start. A step of (0, 0) repeats one position, which
    // gives the list of 500 equal hits and the single hit.
    const auto line = [](float dx, float dy, int count, SamplePoint start = {0, 0}) {
        std::vector<SamplePoint> hits;
        for (int i = 0; i < count; ++i) {
            hits.push_back(
                {start.x + dx * static_cast<float>(i), start.y + dy * static_cast<float>(i)});
        }
        return hits;
    };
    struct Case {
        std::string name;
        std::vector<SamplePoint> hits;
    };
    // Neighbours are exactly 20 apart along a row and exactly 40 apart between rows, so both radii
    // meet their boundary on this lattice.
    std::vector<SamplePoint> grid40;
    for (float y = 0; y <= 400; y += 40) {
        for (float x = 0; x <= 400; x += 20)
            grid40.push_back({x, y});
    }
    std::vector<SamplePoint> specials = line(7, 0, 30);
    // The insertions go in rising order, so the non-finite hits end up at indexes 5, 9 and 12,
    // inside the ordinary row. Scans from the finite seeds have to get past them and still join
    // the hits beyond.
    specials.insert(specials.begin() + 5, {kNaN, 3});
    specials.insert(specials.begin() + 9, {kInf, 0});
    specials.insert(specials.begin() + 12, {-kInf, kNaN});
    // Two equal hits at the largest float are at distance 0, yet adding their coordinates
    // overflows to infinity.
    specials.push_back({kMax, kMax});
    specials.push_back({kMax, kMax});
    specials.push_back({-kMax, 1e30f});
    specials.push_back({1e30f, 1e30f});
    // 1e24 is larger than the gap between floats near 1e30, so this stays a separate position from
    // the one before, and the square of their difference overflows float.
    specials.push_back({1e30f + 1e24f, 1e30f});
    // Several spacings fall on a radius: 24² + 32² = 40² and 12² + 16² = 20². A spacing of 36 or
    // 39 is just inside 40, so the pairs depend on which hit became the seed.
    const Case cases[] = {
        {"row spaced exactly 40", line(40, 0, 50)},
        {"row spaced exactly 20", line(20, 0, 100)},
        {"row spaced 36", line(36, 0, 60)},
        {"column spaced 39", line(0, 39, 60)},
        {"diagonal spaced 24, 32", line(24, 32, 40)},
        {"diagonal spaced 12, 16", line(12, 16, 80)},
        {"one position many times", line(0, 0, 500, {7, 9})},
        {"lattice 20 by 40", grid40},
        {"non-finite and huge hits", specials},
        {"negative coordinates", line(-13.5f, -3.25f, 200, {100, 100})},
        {"single hit", line(0, 0, 1)},
    };
    for (const Case& c : cases) {
        for (const std::int32_t maxObjects : {5, 31}) {
            SCOPED_TRACE(c.name + ", maxObjects " + std::to_string(maxObjects));
            expectSameClusters(c.hits, settingsWith(maxObjects));
        }
    }
}

} // namespace
} // namespace vextrel

#include "tracking/TrackingStep.h"

#include "Scenes.h"
#include "params/ParamTable.h"
#include "tracking/Detection.h"
#include "tracking/ReadingOrderSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace vextrel {
namespace {

TrackedObject at(float x, float y, std::uint32_t id = 0) {
    return {x, y, 60.0f, 60.0f, id};
}

RenderSettings speed(float trackingSpeed) {
    RenderSettings s = defaultRenderSettings();
    s.trackingSpeed = trackingSpeed;
    return s;
}

class TrackObjects : public ::testing::Test {
protected:
    void SetUp() override { clearPreviousObjects(); }
    void TearDown() override { clearPreviousObjects(); }
};

TEST(MoveLimit, GrowsWithTheSpeedUntilNinetyNine) {
    EXPECT_EQ(moveLimit(0.0f), 5.0f);
    EXPECT_EQ(moveLimit(40.0f), 85.0f);
    EXPECT_EQ(moveLimit(47.5f), 100.0f);
    EXPECT_EQ(moveLimit(98.9f), 98.9f * 2.0f + 5.0f);
    EXPECT_EQ(moveLimit(99.0f), 99999.0f);
    EXPECT_EQ(moveLimit(100.0f), 99999.0f);
}

TEST_F(TrackObjects, MovesTowardThePairedObjectByAtMostTheLimit) {
    struct Case {
        std::string name;
        float speed;
        TrackedObject current;
        float x, y;
    };
    const Case cases[] = {
        {"speed 0 moves 5 of 100", 0.0f, at(200, 100), 105.0f, 100.0f},
        {"speed 40 moves 85 of 100", 40.0f, at(200, 100), 185.0f, 100.0f},
        {"speed 47.5 reaches it", 47.5f, at(200, 100), 200.0f, 100.0f},
        {"speed 100 jumps", 100.0f, at(5000, 9000), 5000.0f, 9000.0f},
        {"distance equal to the limit goes all the way", 0.0f, at(103, 104), 103.0f, 104.0f},
        {"diagonal move keeps the direction", 0.0f, at(130, 140), 103.0f, 104.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearPreviousObjects();
        trackObjects({at(100, 100, 7)}, speed(c.speed));
        const std::vector<TrackedObject> tracked =
            trackObjects({at(c.current.x, c.current.y, 99)}, speed(c.speed));
        ASSERT_EQ(tracked.size(), 1u);
        EXPECT_EQ(tracked[0], at(c.x, c.y, 7)) << "keeps the id of its track";
        EXPECT_EQ(previousObjectsCopy(), tracked);
    }
}

TEST_F(TrackObjects, FirstFrameAndFramesAfterAnEmptyOneKeepTheSelection) {
    const std::vector<TrackedObject> selected = {at(900, 0, 1), at(10, 500, 2), at(400, 80, 3)};
    EXPECT_EQ(trackObjects(selected, speed(0)), selected) << "selection order, fields as given";
    EXPECT_EQ(previousObjectsCopy(), selected);

    EXPECT_TRUE(trackObjects({}, speed(0)).empty());
    EXPECT_TRUE(previousObjectsCopy().empty());

    const std::vector<TrackedObject> next = {at(1, 2, 3), at(4, 5, 6)};
    EXPECT_EQ(trackObjects(next, speed(0)), next) << "no smoothing after an empty frame";
}

TEST_F(TrackObjects, PairsByReadingOrderAndKeepsTheTrackIds) {
    trackObjects({at(300, 0, 1), at(100, 0, 2), at(200, 200, 3)}, speed(100));
    // Sorted: previous (100,0)#2 (300,0)#1 (200,200)#3, current (110,10) (290,0) (190,210).
    const std::vector<TrackedObject> tracked =
        trackObjects({at(190, 210, 8), at(290, 0, 8), at(110, 10, 8)}, speed(100));
    EXPECT_EQ(tracked, (std::vector{at(110, 10, 2), at(290, 0, 1), at(190, 210, 3)}));
}

TEST_F(TrackObjects, ObjectsThatOvertakeWithinARowSwapTracks) {
    trackObjects({at(100, 0, 1), at(200, 0, 2)}, speed(100));
    const std::vector<TrackedObject> tracked =
        trackObjects({at(230, 0, 0), at(170, 0, 0)}, speed(0));
    // Ranked by x: track 1 pairs with (170, 0), track 2 with (230, 0), each moving 5.
    EXPECT_EQ(tracked, (std::vector{at(105, 0, 1), at(205, 0, 2)}));
}

TEST_F(TrackObjects, MoreSelectedObjectsJoinWithTheirOwnIds) {
    trackObjects({at(0, 0, 1), at(400, 0, 2), at(800, 0, 3)}, speed(100));
    const std::vector<TrackedObject> selected = {at(805, 0, 9), at(405, 0, 9), at(5, 0, 9),
                                                 at(300, 300, 9), at(100, 300, 9)};
    const std::vector<TrackedObject> tracked = trackObjects(selected, speed(100));
    // Entries 3 and 4 of the selection join with objectIdAt of their positions; then all five
    // are ranked: row 0 by x, then row 300 by x.
    EXPECT_EQ(tracked, (std::vector{at(5, 0, 1), at(405, 0, 2), at(805, 0, 3),
                                    at(100, 300, objectIdAt(100, 300)),
                                    at(300, 300, objectIdAt(300, 300))}));
}

TEST_F(TrackObjects, FewerSelectedObjectsDropTheLastStoredOnes) {
    trackObjects({at(0, 0, 1), at(100, 0, 2), at(200, 0, 3), at(300, 0, 4), at(400, 0, 5)},
                 speed(100));
    const std::vector<TrackedObject> tracked =
        trackObjects({at(390, 0, 0), at(0, 0, 0), at(200, 0, 0)}, speed(100));
    EXPECT_EQ(tracked, (std::vector{at(0, 0, 1), at(200, 0, 2), at(390, 0, 3)}));
    EXPECT_EQ(previousObjectsCopy(), tracked);
}

// Each thread tracks its own list (distinct x per thread) at full speed, so every result has
// exactly the caller's positions; every stored list must be one whole result of one thread.
TEST_F(TrackObjects, ConcurrentStepsStoreWholeLists) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 400;
    const auto ownerOf = [](const TrackedObject& o) { return static_cast<int>(o.x) / 1000; };
    std::atomic<bool> done{false};
    std::atomic<int> badStored{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::vector<TrackedObject> stored = previousObjectsCopy();
            std::this_thread::yield();
            if (stored.empty())
                continue;
            const int owner = ownerOf(stored.front());
            const bool whole =
                stored.size() == static_cast<std::size_t>(owner + 2) &&
                std::all_of(stored.begin(), stored.end(),
                            [&](const TrackedObject& o) { return ownerOf(o) == owner; });
            if (!whole)
                ++badStored;
        }
    });
    std::vector<std::thread> workers;
    std::atomic<int> badResults{0};
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<TrackedObject> mine;
            for (int k = 0; k < t + 2; ++k) {
                mine.push_back(at(static_cast<float>(t * 1000 + k * 100),
                                  static_cast<float>(k * 37 % 120), static_cast<std::uint32_t>(t)));
            }
            std::vector<TrackedObject> expected = mine;
            sortReadingOrder(expected);
            for (int step = 0; step < kSteps; ++step) {
                const std::vector<TrackedObject> tracked = trackObjects(mine, speed(100));
                bool samePositions = tracked.size() == mine.size();
                for (std::size_t i = 0; samePositions && i < tracked.size(); ++i) {
                    samePositions = tracked[i].x == expected[i].x && tracked[i].y == expected[i].y;
                }
                // Right after a step by another thread the pairing starts from its list, so
                // the order is the sorted one, or the selection order after an empty list.
                if (!samePositions && tracked != mine)
                    ++badResults;
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    done = true;
    reader.join();
    EXPECT_EQ(badResults.load(), 0);
    EXPECT_EQ(badStored.load(), 0);
    const std::vector<TrackedObject> last = previousObjectsCopy();
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [&](const TrackedObject& o) {
        return ownerOf(o) == ownerOf(last.front());
    }));
}

} // namespace
} // namespace vextrel

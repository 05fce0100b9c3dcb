// The module-wide tracking state as renders use it: a turn from the read of the previous
// objects to the store of the result, on any thread.

#include "render/TrackingState.h"
#include "tracking/ReadingOrderSort.h"
#include "tracking/TrackingStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vextrel {
namespace {

using Objects = std::vector<TrackedObject>;

TrackedObject at(float x, float y, std::uint32_t id = 0) {
    return {x, y, 60.0f, 60.0f, id};
}

Objects previousObjectsOf(TrackingState& state) {
    const TrackingTurn turn(state);
    return turn.previousObjects();
}

TEST(TrackingState, OnlyAStoredTurnChangesTheList) {
    TrackingState state;
    EXPECT_TRUE(previousObjectsOf(state).empty()) << "empty when made";
    const Objects first = {at(10, 20, 1), at(30, 40, 2)};
    {
        TrackingTurn turn(state);
        turn.store(Objects(first));
        EXPECT_EQ(turn.previousObjects(), first);
    }
    {
        // A failed render: the step ran, nothing was stored.
        const TrackingTurn turn(state);
        const Objects tracked = trackObjects(turn.previousObjects(), {at(500, 500, 3)}, 0.0f);
        EXPECT_NE(tracked, first);
    }
    EXPECT_EQ(previousObjectsOf(state), first);
}

// Each thread tracks its own list (distinct x per thread) at full speed, so every result has
// exactly the caller's positions; every stored list must be one whole result of one thread.
// Some turns end without a store, as failed renders do, and each turn yields between its read
// and its store, as the drawing of a render does.
TEST(TrackingState, ConcurrentTurnsStoreWholeLists) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 400;
    TrackingState state;
    const auto ownerOf = [](const TrackedObject& o) { return static_cast<int>(o.x) / 1000; };
    std::atomic<bool> done{false};
    std::atomic<int> badStored{0};
    std::thread reader([&] {
        while (!done.load()) {
            const Objects stored = previousObjectsOf(state);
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
    std::atomic<int> staleReads{0};
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            Objects mine;
            for (int k = 0; k < t + 2; ++k) {
                mine.push_back(at(static_cast<float>(t * 1000 + k * 100),
                                  static_cast<float>(k * 37 % 120), static_cast<std::uint32_t>(t)));
            }
            Objects expected = mine;
            sortReadingOrder(expected);
            for (int step = 0; step < kSteps; ++step) {
                TrackingTurn turn(state);
                const Objects before = turn.previousObjects();
                Objects tracked = trackObjects(turn.previousObjects(), mine, 100.0f);
                bool samePositions = tracked.size() == mine.size();
                for (std::size_t i = 0; samePositions && i < tracked.size(); ++i) {
                    samePositions = tracked[i].x == expected[i].x && tracked[i].y == expected[i].y;
                }
                // The pairing starts from the stored list, so the order is the sorted one, or
                // the selection order after an empty list.
                if (!samePositions && tracked != mine)
                    ++badResults;
                std::this_thread::yield();
                // No other turn stores while this one lasts.
                if (turn.previousObjects() != before)
                    ++staleReads;
                if (step % 3 != 2)
                    turn.store(std::move(tracked));
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    done = true;
    reader.join();
    EXPECT_EQ(badResults.load(), 0);
    EXPECT_EQ(badStored.load(), 0);
    EXPECT_EQ(staleReads.load(), 0);
    const Objects last = previousObjectsOf(state);
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [&](const TrackedObject& o) {
        return ownerOf(o) == ownerOf(last.front());
    }));
}

} // namespace
} // namespace vextrel

// Runs the tracking routines with every allocation in turn failing.

#include "FailingAllocation.h"
#include "Scenes.h"
#include "params/ParamTable.h"
#include "tracking/Tracking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vextrel {
namespace {

TrackedObject at(float x, float y, std::uint32_t id) {
    return {x, y, 60.0f, 60.0f, id};
}

/// Calls `step` with the k-th allocation failing for k = 0, 1, ... until it succeeds; after
/// each failure `check` runs with allocations allowed again. Returns the number of failures.
template <class Step, class Check> int failEachAllocation(Step step, Check check) {
    int failures = 0;
    for (long k = 0;; ++k) {
        test::limitAllocations(k);
        try {
            step();
            test::limitAllocations(-1);
            return failures;
        } catch (const std::bad_alloc&) {
            test::limitAllocations(-1);
            ++failures;
            check(k);
        }
    }
}

// A step that runs out of memory leaves cleanly, and the same step repeated gives what an
// unhindered one gives.
TEST(TrackObjectsOutOfMemory, AFailedStepCanBeRepeated) {
    const std::vector<TrackedObject> first = {at(0, 0, 1), at(300, 0, 2), at(600, 400, 3)};
    const std::vector<TrackedObject> second = {at(20, 5, 0), at(280, 10, 0), at(610, 390, 0),
                                               at(900, 0, 0), at(100, 800, 0)};
    struct Case {
        const char* name;
        std::vector<TrackedObject> previous, selected;
    };
    const Case cases[] = {
        {"pairing with joining objects", first, second},
        {"pairing with dropped objects", second, first},
        {"first frame", {}, second},
        {"empty frame", first, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TrackedObject> expected = trackObjects(c.previous, c.selected, 10.0f);
        std::vector<TrackedObject> tracked;
        const int failures = failEachAllocation(
            [&] { tracked = trackObjects(c.previous, c.selected, 10.0f); }, [](long) {});
        if (!c.selected.empty()) {
            EXPECT_GT(failures, 0) << "a non-empty result needs memory";
        }
        EXPECT_EQ(tracked, expected);
    }
}

// Under the address sanitizer this also shows that nothing leaks on the way out.
TEST(DetectionOutOfMemory, EveryFailedAllocationLeavesCleanly) {
    for (const std::int32_t maxObjects : {5, 31}) {
        SCOPED_TRACE("maxObjects " + std::to_string(maxObjects));
        RenderSettings s = defaultRenderSettings();
        s.maxObjects = maxObjects;
        test::OwnedFrame frame = test::blobScene(320, 200, 12, s.targetColor, 4);
        std::vector<SamplePoint> hits = collectColorHits(frame.view(), s);
        std::reverse(hits.begin(), hits.end()); // the general path allocates more
        std::vector<TrackedObject> selected;
        const int failures = failEachAllocation(
            [&] {
                selected = selectSpreadObjects(clusterHits(collectColorHits(frame.view(), s), s),
                                               320, 200, s);
                clusterHits(hits, s);
            },
            [](long) {});
        EXPECT_GT(failures, 3);
        EXPECT_FALSE(selected.empty());
    }
}

} // namespace
} // namespace vextrel

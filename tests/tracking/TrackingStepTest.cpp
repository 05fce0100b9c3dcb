/*
 * Checks moveLimit and trackObjects, the step that carries tracked objects from one frame to the
 * next. Each call takes the previous frame's result, the newly selected objects and a speed; both
 * lists are ranked in reading order and paired by rank, and a paired object moves toward its
 * partner by at most moveLimit(speed) while keeping its id. The result is meant to be passed back
 * in as the next call's previous list.
 */
#include "tracking/TrackingStep.h"

#include "tracking/Detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vextrel {
namespace {

// The third and fourth fields are the same in every object, so results differ only in position and
// id.
TrackedObject at(float x, float y, std::uint32_t id = 0) {
    return {x, y, 60.0f, 60.0f, id};
}

using Objects = std::vector<TrackedObject>;

TEST(MoveLimit, GrowsWithTheSpeedUntilNinetyNine) {
    EXPECT_EQ(moveLimit(0.0f), 5.0f);
    EXPECT_EQ(moveLimit(40.0f), 85.0f);
    EXPECT_EQ(moveLimit(47.5f), 100.0f);
    // Still on the linear branch at 202.8: the limit is not capped at 100, and the switch to 99999
    // comes only at 99.
    EXPECT_EQ(moveLimit(98.9f), 98.9f * 2.0f + 5.0f);
    EXPECT_EQ(moveLimit(99.0f), 99999.0f);
    EXPECT_EQ(moveLimit(100.0f), 99999.0f);
}

TEST(TrackObjects, MovesTowardThePairedObjectByAtMostTheLimit) {
    struct Case {
        std::string name;
        float speed;
        TrackedObject current;
        float x, y;
    };
    // In the diagonal case the offset (30, 40) is 50 long and the limit is 5, so a tenth of it is
    // applied: (103, 104).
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
        // The differing ids, 7 and 99, show which side the result's id comes from.
        const Objects tracked =
            trackObjects({at(100, 100, 7)}, {at(c.current.x, c.current.y, 99)}, c.speed);
        ASSERT_EQ(tracked.size(), 1u);
        EXPECT_EQ(tracked[0], at(c.x, c.y, 7)) << "keeps the id of its track";
    }
}

TEST(TrackObjects, FirstFrameAndFramesAfterAnEmptyOneKeepTheSelection) {
    // Deliberately not in reading order, so a sort on this path would fail the comparison.
    const Objects selected = {at(900, 0, 1), at(10, 500, 2), at(400, 80, 3)};
    const Objects first = trackObjects({}, selected, 0.0f);
    EXPECT_EQ(first, selected) << "selection order, fields as given";

    const Objects empty = trackObjects(first, {}, 0.0f);
    EXPECT_TRUE(empty.empty());

    const Objects next = {at(1, 2, 3), at(4, 5, 6)};
    EXPECT_EQ(trackObjects(empty, next, 0.0f), next) << "no smoothing after an empty frame";
}

TEST(TrackObjects, PairsByReadingOrderAndKeepsTheTrackIds) {
    const Objects previous = {at(300, 0, 1), at(100, 0, 2), at(200, 200, 3)};
    // Sorted: previous (100,0)#2 (300,0)#1 (200,200)#3, current (110,10) (290,0) (190,210).
    const Objects tracked =
        trackObjects(previous, {at(190, 210, 8), at(290, 0, 8), at(110, 10, 8)}, 100.0f);
    EXPECT_EQ(tracked, (Objects{at(110, 10, 2), at(290, 0, 1), at(190, 210, 3)}));
}

TEST(TrackObjects, ObjectsThatOvertakeWithinARowSwapTracks) {
    // Pairing by list position instead would pull track 2 back toward 170, to 195.
    const Objects tracked =
        trackObjects({at(100, 0, 1), at(200, 0, 2)}, {at(230, 0, 0), at(170, 0, 0)}, 0.0f);
    // Ranked by x: track 1 pairs with (170, 0), track 2 with (230, 0), each moving 5.
    EXPECT_EQ(tracked, (Objects{at(105, 0, 1), at(205, 0, 2)}));
}

TEST(TrackObjects, MoreSelectedObjectsJoinWithTheirOwnIds) {
    const Objects previous = {at(0, 0, 1), at(400, 0, 2), at(800, 0, 3)};
    const Objects selected = {at(805, 0, 9), at(405, 0, 9), at(5, 0, 9), at(300, 300, 9),
                              at(100, 300, 9)};
    const Objects tracked = trackObjects(previous, selected, 100.0f);
    // Entries 3 and 4 of the selection join with objectIdAt of their positions; then all five
    // are ranked: row 0 by x, then row 300 by x.
    EXPECT_EQ(tracked,
              (Objects{at(5, 0, 1), at(405, 0, 2), at(805, 0, 3),
                       at(100, 300, objectIdAt(100, 300)), at(300, 300, objectIdAt(300, 300))}));
}

TEST(TrackObjects, FewerSelectedObjectsDropTheLastStoredOnes) {
    const Objects previous = {at(0, 0, 1), at(100, 0, 2), at(200, 0, 3), at(300, 0, 4),
                              at(400, 0, 5)};
    // Rank decides, not distance: (390, 0) is nearest to track 5 but takes track 3, the third in
    // order, and ids 4 and 5 vanish.
    const Objects tracked =
        trackObjects(previous, {at(390, 0, 0), at(0, 0, 0), at(200, 0, 0)}, 100.0f);
    EXPECT_EQ(tracked, (Objects{at(0, 0, 1), at(200, 0, 2), at(390, 0, 3)}));
}

} // namespace
} // namespace vextrel

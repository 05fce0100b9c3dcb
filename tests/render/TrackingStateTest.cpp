// The module-wide tracking state as renders use it: each render's tracking step is locked
// alone and stored at once; a failed render undoes its store only while no other render has
// stored since.

#include "render/TrackingState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vextrel {
namespace {

using Objects = std::vector<TrackedObject>;

TrackedObject at(float x, float y, std::uint32_t id = 0) {
    return {x, y, 60.0f, 60.0f, id};
}

// Each turn selects objects of its own, far apart, at tracking speed 0, so that every result
// shows which list it was tracked from.
Objects selectionOf(char turn) {
    const auto k = static_cast<float>(turn - 'A');
    return {at(100.0f + 300.0f * k, 100.0f), at(120.0f + 300.0f * k, 400.0f)};
}

TEST(TrackingState, AFailedRenderUndoesItsStoreOnlyWhileNoOtherRenderStoredSince) {
    // A script of turns: "A" tracks for turn A, "A+" keeps it (a render that succeeded), "A-"
    // ends it without keeping (a failed render), "clear" is an unload. The list must end as
    // the result of the named turn ("" for empty; "I" is the initial list).
    struct Case {
        const char* name;
        std::vector<std::string> script;
        const char* expected;
    };
    const Case cases[] = {
        {"kept alone", {"A", "A+"}, "A"},
        {"failed alone", {"A", "A-"}, "I"},
        {"failed before it tracked", {"A-"}, "I"},
        {"failed after another tracked from it and stored", {"A", "B", "B+", "A-"}, "B"},
        {"failed after the other tracked from it and failed too", {"A", "B", "B-", "A-"}, "I"},
        {"each failed after the other", {"A", "B", "A-", "B-"}, "A"},
        {"failed after the other tracked before it", {"B", "A", "B+", "A-"}, "B"},
        {"the later of two failures first", {"A", "B", "C", "C+", "B-", "A-"}, "C"},
        {"failed after an unload", {"A", "clear", "A-"}, ""},
        {"kept across an unload", {"A", "clear", "A+", "B", "B+"}, "B"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TrackingState state;
        std::map<std::string, Objects> results{{"", {}}};
        {
            TrackingTurn initial(state);
            results["I"] = initial.track({at(50, 50, 7), at(60, 300, 8)}, 0.0f);
            initial.keep();
        }
        std::map<char, std::unique_ptr<TrackingTurn>> turns;
        for (const std::string& step : test.script) {
            if (step == "clear") {
                state.clear();
                continue;
            }
            std::unique_ptr<TrackingTurn>& turn = turns[step[0]];
            if (!turn) {
                turn = std::make_unique<TrackingTurn>(state);
            }
            if (step.size() == 1) {
                results[step] = turn->track(selectionOf(step[0]), 0.0f);
                ASSERT_NE(turn->trackedObjects(), nullptr);
                EXPECT_EQ(*turn->trackedObjects(), results[step]);
                EXPECT_EQ(state.previousObjects(), results[step]) << "stored at once";
            } else {
                if (step[1] == '+') {
                    turn->keep();
                }
                turn.reset();
            }
        }
        EXPECT_EQ(state.previousObjects(), results.at(test.expected));
    }
}

// Turns on several threads, some failing, each tracking its own objects (distinct x per
// thread) at full speed: every list stored is one whole result, and every result is tracked
// from a whole list (so it holds exactly its thread's positions).
TEST(TrackingState, ConcurrentTurnsStoreWholeLists) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 400;
    TrackingState state;
    const auto ownerOf = [](const TrackedObject& o) { return static_cast<int>(o.x) / 1000; };
    const auto whole = [&](const Objects& objects) {
        return objects.empty() ||
               (objects.size() == static_cast<std::size_t>(ownerOf(objects.front()) + 2) &&
                std::all_of(objects.begin(), objects.end(), [&](const TrackedObject& o) {
                    return ownerOf(o) == ownerOf(objects.front());
                }));
    };
    std::atomic<bool> done{false};
    std::atomic<int> badStored{0};
    std::thread reader([&] {
        while (!done.load()) {
            badStored += whole(state.previousObjects()) ? 0 : 1;
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    std::atomic<int> badResults{0};
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            Objects mine;
            for (int k = 0; k < t + 2; ++k) {
                mine.push_back(at(static_cast<float>(t * 1000 + k * 100),
                                  static_cast<float>(k * 37 % 120), static_cast<std::uint32_t>(t)));
            }
            for (int step = 0; step < kSteps; ++step) {
                TrackingTurn turn(state);
                const Objects tracked = turn.track(mine, 100.0f);
                badResults += whole(tracked) && ownerOf(tracked.front()) == t ? 0 : 1;
                std::this_thread::yield(); // the drawing of a render
                if (step % 3 != 2) {
                    turn.keep();
                }
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    done = true;
    reader.join();
    EXPECT_EQ(badResults.load(), 0);
    EXPECT_EQ(badStored.load(), 0);
    EXPECT_TRUE(whole(state.previousObjects()));
}

} // namespace
} // namespace vextrel

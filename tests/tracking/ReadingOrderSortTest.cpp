#include "tracking/ReadingOrderSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace vextrel {
namespace {

TrackedObject at(float x, float y, std::uint32_t id = 0) {
    return {x, y, 60.0f, 60.0f, id};
}

TEST(ReadingOrderLess, ComparesRowsBeyondFiftyPixelsElseColumns) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string name;
        TrackedObject a, b;
        bool less;
    };
    const Case cases[] = {
        {"cycle: (0, 90) before (50, 45)", at(0, 90), at(50, 45), true},
        {"cycle: (50, 45) before (100, 0)", at(50, 45), at(100, 0), true},
        {"cycle: (100, 0) before (0, 90)", at(100, 0), at(0, 90), true},
        {"cycle, reversed", at(50, 45), at(0, 90), false},
        {"50 apart is one row: by x", at(0, 50), at(10, 0), true},
        {"50 apart, the other way", at(10, 50), at(0, 0), false},
        {"just over 50 apart: by y", at(10, 0), at(0, 50.01f), true},
        {"alike: same column, 30 apart", at(0, 30), at(0, 0), false},
        {"NaN row difference: by x", at(0, kNaN), at(1, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readingOrderLess(c.a, c.b), c.less);
    }
}

// Short lists are finished by the insertion sort that first tests the new entry against the
// range's first entry; the expected orders are traced by hand from that rule.
TEST(SortReadingOrder, ShortListsFollowTheFrontTestingInsertionSort) {
    struct Case {
        std::string name;
        std::vector<TrackedObject> input, expected;
    };
    const Case cases[] = {
        {"three-object cycle",
         {at(0, 90), at(50, 45), at(100, 0)},
         {at(100, 0), at(0, 90), at(50, 45)}},
        {"cycle, rotated once",
         {at(50, 45), at(100, 0), at(0, 90)},
         {at(0, 90), at(50, 45), at(100, 0)}},
        {"cycle, rotated twice",
         {at(100, 0), at(0, 90), at(50, 45)},
         {at(50, 45), at(100, 0), at(0, 90)}},
        // (0, 0) is alike to (0, 30) but before (0, 60): it goes to the front. A sort that
        // only scans back from the end would leave the list as it is.
        {"column of alike objects",
         {at(0, 60), at(0, 30), at(0, 0)},
         {at(0, 0), at(0, 60), at(0, 30)}},
        {"the backward scan stops above the first entry",
         {at(0, 0), at(20, 100), at(10, 120), at(5, 30)},
         {at(0, 0), at(5, 30), at(10, 120), at(20, 100)}},
        {"empty", {}, {}},
        {"one", {at(3, 4)}, {at(3, 4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackedObject> list = c.input;
        sortReadingOrder(list);
        EXPECT_EQ(list, c.expected);
    }
}

std::vector<TrackedObject> pattern(const std::string& name, std::size_t n, std::mt19937& rng) {
    std::vector<TrackedObject> out;
    std::uniform_int_distribution<int> few(0, 4);
    std::uniform_int_distribution<int> many(0, 1000);
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<float>(i);
        const auto nf = static_cast<float>(n);
        float x = 0.0f;
        if (name == "ascending")
            x = k;
        if (name == "descending")
            x = nf - k;
        if (name == "organ pipe")
            x = std::min(k, nf - k);
        if (name == "few values")
            x = static_cast<float>(few(rng));
        if (name == "random")
            x = static_cast<float>(many(rng));
        out.push_back(at(x, 0.0f, static_cast<std::uint32_t>(i)));
    }
    return out;
}

// Where the ordering is a strict weak one (one row, or rows far apart), any correct sort
// orders the list; these lists drive the partition through its gathering and rotating
// branches and the median of medians.
TEST(SortReadingOrder, OrdersListsWhereTheOrderingIsConsistent) {
    std::mt19937 rng(3);
    for (const std::string name :
         {"ascending", "descending", "organ pipe", "few values", "random", "all alike"}) {
        for (std::size_t n = 0; n <= 300; n += (n < 70 ? 1 : 23)) {
            SCOPED_TRACE(name + ", " + std::to_string(n) + " objects");
            std::vector<TrackedObject> list = pattern(name, n, rng);
            std::vector<TrackedObject> banded = list;
            for (TrackedObject& o : banded) {
                o.y = static_cast<float>(static_cast<int>(o.x) % 3) * 100.0f;
            }
            for (std::vector<TrackedObject>* l : {&list, &banded}) {
                std::vector<std::uint32_t> ids;
                for (const TrackedObject& o : *l)
                    ids.push_back(o.id);
                sortReadingOrder(*l);
                EXPECT_TRUE(std::is_sorted(l->begin(), l->end(), readingOrderLess));
                std::vector<std::uint32_t> after;
                for (const TrackedObject& o : *l)
                    after.push_back(o.id);
                EXPECT_TRUE(
                    std::is_permutation(ids.begin(), ids.end(), after.begin(), after.end()));
            }
        }
    }
}

// Lists where the ordering is neither transitive nor consistent: columns of alike objects,
// cycles, rows near the 50-pixel boundary. Every comparison must see entries of the list.
TEST(SortReadingOrder, StaysInsideListsWithCyclesAndAlikeChains) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> near(0.0f, 160.0f);
    std::uniform_int_distribution<int> column(0, 3);
    for (std::size_t n = 0; n <= 400; n += (n < 100 ? 1 : 37)) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(n) + " objects");
            std::vector<TrackedObject> list;
            for (std::size_t i = 0; i < n; ++i) {
                const auto id = static_cast<std::uint32_t>(i + 1);
                const float k = static_cast<float>(i);
                if (kind == 0)
                    list.push_back(at(static_cast<float>(column(rng)), near(rng), id));
                if (kind == 1) {
                    const TrackedObject cycle[] = {at(0, 90), at(50, 45), at(100, 0)};
                    const TrackedObject& c = cycle[i % 3];
                    list.push_back(at(c.x + k * 0.001f, c.y, id));
                }
                if (kind == 2)
                    list.push_back(at(near(rng), near(rng), id));
            }
            std::vector<TrackedObject> checked = list;
            bool inside = true;
            const auto guardedLess = [&](const TrackedObject& a, const TrackedObject& b) {
                inside = inside && a.id >= 1 && a.id <= n && b.id >= 1 && b.id <= n;
                return readingOrderLess(a, b);
            };
            detail::introsort(std::span<TrackedObject>(checked), guardedLess);
            EXPECT_TRUE(inside);
            sortReadingOrder(list);
            EXPECT_EQ(list, checked);
            std::vector<std::uint32_t> ids;
            for (const TrackedObject& o : list)
                ids.push_back(o.id);
            std::sort(ids.begin(), ids.end());
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(ids[i], i + 1);
        }
    }
}

int medianOfThreeValues(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// With distinct values the pivot is the value median of the sampled entries: first, middle
// and last up to 41 entries, the median of three medians spaced (count + 1) / 8 apart from 42.
TEST(SortReadingOrder, PartitionSplitsAroundTheMedianGuess) {
    std::mt19937 rng(41);
    for (int n = 33; n <= 160; ++n) {
        SCOPED_TRACE(std::to_string(n) + " entries");
        std::vector<int> list(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            list[static_cast<std::size_t>(i)] = i;
        std::shuffle(list.begin(), list.end(), rng);
        const auto v = [&](int i) { return list[static_cast<std::size_t>(i)]; };
        const int mid = n / 2;
        const int last = n - 1;
        int pivot = medianOfThreeValues(v(0), v(mid), v(last));
        if (last > 40) {
            const int step = (last + 1) >> 3;
            pivot = medianOfThreeValues(
                medianOfThreeValues(v(0), v(step), v(2 * step)),
                medianOfThreeValues(v(mid - step), v(mid), v(mid + step)),
                medianOfThreeValues(v(last - 2 * step), v(last - step), v(last)));
        }
        detail::FixedIntrosort<int, std::less<int>> sorter{std::span<int>(list), {}};
        const auto [pivotFirst, pivotLast] = sorter.partition(0, n);
        ASSERT_EQ(pivotLast, pivotFirst + 1);
        EXPECT_EQ(pivotFirst, pivot) << "entries below the pivot";
        EXPECT_EQ(v(static_cast<int>(pivotFirst)), pivot);
    }
}

// A comparison counter shows where insertion sort ends and partitioning begins: a reversed
// list of 32 needs one comparison per entry, each moving to the front.
TEST(SortReadingOrder, InsertionSortFinishesRangesOfUpToThirtyTwo) {
    for (const int n : {31, 32, 33}) {
        std::vector<int> list(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            list[static_cast<std::size_t>(i)] = n - i;
        long comparisons = 0;
        detail::introsort(std::span<int>(list), [&](int a, int b) {
            ++comparisons;
            return a < b;
        });
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        if (n <= 32) {
            EXPECT_EQ(comparisons, n - 1) << n << " entries";
        } else {
            EXPECT_GT(comparisons, n - 1) << n << " entries";
        }
    }
}

using ObjectSort =
    detail::FixedIntrosort<TrackedObject, bool (*)(const TrackedObject&, const TrackedObject&)>;

/// The driver in its plainest recursive form, over the sort's own steps.
void recursiveIntrosort(ObjectSort& sort, std::ptrdiff_t first, std::ptrdiff_t last,
                        std::ptrdiff_t budget) {
    if (last - first <= 32) {
        sort.insertionSort(first, last);
        return;
    }
    if (budget <= 0) {
        sort.heapSort(first, last);
        return;
    }
    const auto [pivotFirst, pivotLast] = sort.partition(first, last);
    budget = budget / 2 + budget / 4;
    if (pivotFirst - first < last - pivotLast) {
        recursiveIntrosort(sort, first, pivotFirst, budget);
        recursiveIntrosort(sort, pivotLast, last, budget);
    } else {
        recursiveIntrosort(sort, pivotLast, last, budget);
        recursiveIntrosort(sort, first, pivotFirst, budget);
    }
}

// On lists where the ordering is not consistent every path gives its own order, so equal
// results show that the looping driver takes the same steps: which part recurses, how the
// budget shrinks (small budgets reach the heap sort) and where insertion sort takes over.
TEST(SortReadingOrder, DriverTakesTheStepsOfTheRecursiveForm) {
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> near(0.0f, 160.0f);
    for (const std::ptrdiff_t n : {33, 41, 42, 60, 100, 257}) {
        std::vector<TrackedObject> list;
        for (std::ptrdiff_t i = 0; i < n; ++i)
            list.push_back(at(near(rng), near(rng)));
        for (const std::ptrdiff_t budget : {std::ptrdiff_t{0}, std::ptrdiff_t{1}, std::ptrdiff_t{4},
                                            std::ptrdiff_t{7}, std::ptrdiff_t{12}, n}) {
            std::vector<TrackedObject> looped = list;
            std::vector<TrackedObject> recursive = list;
            ObjectSort(std::span<TrackedObject>(looped), readingOrderLess).sortRange(0, n, budget);
            ObjectSort sort(std::span<TrackedObject>(recursive), readingOrderLess);
            recursiveIntrosort(sort, 0, n, budget);
            EXPECT_EQ(looped, recursive) << n << " entries, budget " << budget;
        }
        std::vector<TrackedObject> viaPublic = list;
        std::vector<TrackedObject> recursive = list;
        sortReadingOrder(viaPublic);
        ObjectSort sort(std::span<TrackedObject>(recursive), readingOrderLess);
        recursiveIntrosort(sort, 0, n, n);
        EXPECT_EQ(viaPublic, recursive) << n << " entries, budget from the length";
    }
}

// McIlroy's adversary answers each comparison so as to make the partitions as bad as
// possible; only the heap sort at the end of the depth budget keeps the count of comparisons
// near n log n.
TEST(SortReadingOrder, FallsBackToHeapSortWhenPartitionsDegenerate) {
    const int n = 3000;
    std::vector<int> value(n, n);
    int solid = 0;
    int candidate = 0;
    long comparisons = 0;
    const auto freeze = [&](int item) { value[static_cast<std::size_t>(item)] = solid++; };
    const auto adversary = [&](int a, int b) {
        ++comparisons;
        auto& va = value[static_cast<std::size_t>(a)];
        auto& vb = value[static_cast<std::size_t>(b)];
        if (va == n && vb == n)
            freeze(a == candidate ? a : b);
        if (va == n) {
            candidate = a;
        } else if (vb == n) {
            candidate = b;
        }
        return va < vb;
    };
    std::vector<int> items(n);
    for (int i = 0; i < n; ++i)
        items[static_cast<std::size_t>(i)] = i;
    detail::introsort(std::span<int>(items), adversary);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [&](int a, int b) {
        return value[static_cast<std::size_t>(a)] < value[static_cast<std::size_t>(b)];
    }));
    EXPECT_LT(comparisons, 10L * n * static_cast<long>(std::log2(n)));
}

TEST(SortReadingOrder, HeapSortOrdersARange) {
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> values(0, 50);
    for (int n = 0; n <= 90; ++n) {
        std::vector<int> list(static_cast<std::size_t>(n) + 4, -1);
        for (int i = 2; i < n + 2; ++i)
            list[static_cast<std::size_t>(i)] = values(rng);
        detail::FixedIntrosort<int, std::less<int>> sorter(std::span<int>(list), {});
        sorter.heapSort(2, n + 2);
        EXPECT_TRUE(std::is_sorted(list.begin() + 2, list.begin() + n + 2)) << n << " entries";
        EXPECT_EQ(list[0] + list[1] + list[static_cast<std::size_t>(n) + 2] +
                      list[static_cast<std::size_t>(n) + 3],
                  -4)
            << "outside the range";
    }
}

} // namespace
} // namespace vextrel

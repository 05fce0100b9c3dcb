#pragma once

#include "core/TrackedObject.h"

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace vextrel {

/// Reading order of two objects: when their y differ (a.y - b.y in single precision) by
/// strictly more than 50 pixels the lower row comes first, otherwise the lower column. Not a
/// strict weak ordering: it is not transitive ((0, 90) < (50, 45) < (100, 0) < (0, 90)), and
/// objects in one column are alike pairwise yet ordered end to end.
bool readingOrderLess(const TrackedObject& a, const TrackedObject& b);

/// Sorts by `readingOrderLess` with the fixed introsort of `detail::introsort`. The result
/// depends on every step of that algorithm, since the ordering is not a strict weak one; it
/// never reads or writes outside the list.
void sortReadingOrder(std::vector<TrackedObject>& objects);

namespace detail {

/// An unstable introsort whose every step is fixed, so that a comparison that is not a strict
/// weak ordering still gives one defined order: ranges of 32 or fewer entries are finished by
/// insertion sort; longer ones get a three-way partition around a median guess (median of
/// three, or from 42 entries up the median of three medians of three spaced count / 8 apart);
/// the smaller outer part recurses and the larger continues; a budget that starts at the
/// length and becomes budget / 2 + budget / 4 at each partition hands a long range to heap
/// sort once it is used up. Every scan is bounded by the range's ends.
template <class T, class Less> class FixedIntrosort {
public:
    using Index = std::ptrdiff_t;
    static constexpr Index kInsertionSortMax = 32;

    FixedIntrosort(std::span<T> entries, Less less) : e_(entries), less_(less) {}

    void sort() {
        const auto n = static_cast<Index>(e_.size());
        if (n >= 2)
            sortRange(0, n, n);
    }

    void sortRange(Index first, Index last, Index budget) {
        for (;;) {
            if (last - first <= kInsertionSortMax) {
                insertionSort(first, last);
                return;
            }
            if (budget <= 0) {
                heapSort(first, last);
                return;
            }
            const auto [pivotFirst, pivotLast] = partition(first, last);
            budget = budget / 2 + budget / 4;
            if (pivotFirst - first < last - pivotLast) {
                sortRange(first, pivotFirst, budget);
                first = pivotLast;
            } else {
                sortRange(pivotLast, last, budget);
                last = pivotFirst;
            }
        }
    }

    void insertionSort(Index first, Index last) {
        for (Index i = first + 1; i < last; ++i) {
            T v = at(i);
            if (less_(v, at(first))) {
                for (Index j = i; j > first; --j)
                    at(j) = at(j - 1);
                at(first) = v;
            } else {
                // at(first) is not after v and has not moved, so the scan stops above it.
                Index hole = i;
                while (hole > first + 1 && less_(v, at(hole - 1))) {
                    at(hole) = at(hole - 1);
                    --hole;
                }
                at(hole) = v;
            }
        }
    }

    /// Three-way partition of [first, last) around the median guess; returns the run of
    /// entries alike to the pivot (neither before nor after it).
    std::pair<Index, Index> partition(Index first, Index last) {
        const Index mid = first + (last - first) / 2;
        const Index lastIncl = last - 1;
        const Index count = lastIncl - first;
        if (count > 40) {
            const Index step = (count + 1) >> 3;
            const Index two = 2 * step;
            medianOfThree(first, first + step, first + two);
            medianOfThree(mid - step, mid, mid + step);
            medianOfThree(lastIncl - two, lastIncl - step, lastIncl);
            medianOfThree(first + step, mid, lastIncl - step);
        } else {
            medianOfThree(first, mid, lastIncl);
        }

        Index pFirst = mid;
        Index pLast = mid + 1;
        while (first < pFirst && !less_(at(pFirst - 1), at(pFirst)) &&
               !less_(at(pFirst), at(pFirst - 1))) {
            --pFirst;
        }
        while (pLast < last && !less_(at(pLast), at(pFirst)) && !less_(at(pFirst), at(pLast))) {
            ++pLast;
        }

        Index gFirst = pLast;
        Index gLast = pFirst;
        for (;;) {
            for (; gFirst < last; ++gFirst) {
                if (less_(at(pFirst), at(gFirst)))
                    continue;
                if (less_(at(gFirst), at(pFirst)))
                    break;
                if (pLast != gFirst)
                    swapAt(pLast, gFirst);
                ++pLast;
            }
            for (; first < gLast; --gLast) {
                if (less_(at(gLast - 1), at(pFirst)))
                    continue;
                if (less_(at(pFirst), at(gLast - 1)))
                    break;
                --pFirst;
                if (pFirst != gLast - 1)
                    swapAt(pFirst, gLast - 1);
            }
            if (gLast == first && gFirst == last) {
                return {pFirst, pLast};
            }
            if (gLast == first) {
                // No room below: rotate the pivot run up past the entry at gFirst.
                if (pLast != gFirst)
                    swapAt(pFirst, pLast);
                ++pLast;
                swapAt(pFirst, gFirst);
                ++pFirst;
                ++gFirst;
            } else if (gFirst == last) {
                // No room above: rotate the pivot run down past the entry below gLast.
                --gLast;
                --pFirst;
                if (gLast != pFirst)
                    swapAt(gLast, pFirst);
                --pLast;
                swapAt(pFirst, pLast);
            } else {
                --gLast;
                swapAt(gFirst, gLast);
                ++gFirst;
            }
        }
    }

    void heapSort(Index first, Index last) {
        const Index n = last - first;
        for (Index hole = n / 2 - 1; hole >= 0; --hole) {
            popHoleByIndex(first, hole, n, at(first + hole));
        }
        for (Index bottom = n - 1; bottom >= 1; --bottom) {
            T v = at(first + bottom);
            at(first + bottom) = at(first);
            popHoleByIndex(first, 0, bottom, v);
        }
    }

private:
    T& at(Index i) { return e_[static_cast<std::size_t>(i)]; }
    void swapAt(Index a, Index b) { std::swap(at(a), at(b)); }

    void medianOfThree(Index a, Index b, Index c) {
        if (less_(at(b), at(a)))
            swapAt(a, b);
        if (less_(at(c), at(b))) {
            swapAt(b, c);
            if (less_(at(b), at(a)))
                swapAt(a, b);
        }
    }

    /// Moves the hole at `hole` (indices relative to `base`) down to a leaf of the heap
    /// [0, bottom) along the larger children, then pushes `v` up from there.
    void popHoleByIndex(Index base, Index hole, Index bottom, T v) {
        const Index top = hole;
        Index idx = hole;
        const Index maxNonLeaf = (bottom - 1) / 2;
        while (idx < maxNonLeaf) {
            idx = 2 * idx + 2;
            if (less_(at(base + idx), at(base + idx - 1)))
                --idx;
            at(base + hole) = at(base + idx);
            hole = idx;
        }
        if (idx == maxNonLeaf && bottom % 2 == 0) {
            at(base + hole) = at(base + bottom - 1);
            hole = bottom - 1;
        }
        while (top < hole && less_(at(base + (hole - 1) / 2), v)) {
            at(base + hole) = at(base + (hole - 1) / 2);
            hole = (hole - 1) / 2;
        }
        at(base + hole) = v;
    }

    std::span<T> e_;
    Less less_;
};

template <class T, class Less> void introsort(std::span<T> entries, Less less) {
    FixedIntrosort<T, Less>(entries, less).sort();
}

} // namespace detail

} // namespace vextrel

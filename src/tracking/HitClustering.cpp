#include "tracking/Detection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vextrel {

namespace {

/// The least float t whose square root is at least `radius`. The single-precision square root
/// is monotonic, so for every float s, sqrt(s) < radius exactly when s < t.
float squaredRadiusLimit(float radius) {
    float t = radius * radius;
    while (std::sqrt(std::nextafter(t, 0.0f)) >= radius) {
        t = std::nextafter(t, 0.0f);
    }
    while (std::sqrt(t) < radius) {
        t = std::nextafter(t, std::numeric_limits<float>::infinity());
    }
    return t;
}

/// Running sums of a cluster's coordinates and its member count.
struct ClusterSums {
    float x;
    float y;
    std::uint32_t size;
};

/// The hits with finite coordinates ordered by row, then column, then index ("positions"),
/// grouped into rows of equal y, with one taken bit per position. In scan order positions are
/// the indices themselves and nothing is copied.
///
/// A hit joins a seed only when its single-precision distance is below the radius. That
/// distance never falls as |dx| or |dy| grows (every rounding step is monotonic), so only rows
/// whose dy is below the radius can join, and in a row the joining hits are one run in x.
class HitIndex {
public:
    static constexpr std::uint32_t kNotIndexed = std::numeric_limits<std::uint32_t>::max();

    HitIndex(const std::vector<SamplePoint>& hits, float radius)
        : hits_(hits.data()), radius_(radius), limit_(squaredRadiusLimit(radius)) {
        scanOrder_ = indexInScanOrder(hits);
        if (!scanOrder_) {
            indexSorted(hits);
        }
        taken_.assign(count_ / 64 + 1, 0);
    }

    bool inScanOrder() const { return scanOrder_; }
    std::uint32_t count() const { return count_; }

    /// The position of hit `index`, or kNotIndexed for a hit with a non-finite coordinate.
    std::uint32_t positionOf(std::uint32_t index) const {
        return scanOrder_ ? index : position_[index];
    }

    bool isTaken(std::uint32_t position) const {
        return (taken_[position / 64] >> (position % 64) & 1u) != 0;
    }
    void take(std::uint32_t position) {
        taken_[position / 64] |= std::uint64_t{1} << (position % 64);
    }

    /// The first untaken position from `p` on; `count()` or more when there is none.
    std::uint32_t firstUntakenFrom(std::uint32_t p) const {
        std::size_t word = p / 64;
        std::uint64_t free = ~taken_[word] & (~std::uint64_t{0} << (p % 64));
        while (free == 0) {
            if (++word == taken_.size()) {
                return count_;
            }
            free = ~taken_[word];
        }
        return static_cast<std::uint32_t>(word * 64 +
                                          static_cast<std::size_t>(std::countr_zero(free)));
    }

    /// Takes every untaken hit closer than the radius to the seed at `seedPosition` and adds
    /// them to `sums`, in index order.
    ClusterSums takeNeighbours(std::uint32_t seedPosition, ClusterSums sums) {
        if (scanOrder_) {
            return takeRows<true>(seedPosition, sums);
        }
        members_.clear();
        sums = takeRows<false>(seedPosition, sums);
        // Rows come in position order, which is index order only for hits in scan order.
        std::sort(members_.begin(), members_.end());
        for (const std::uint32_t index : members_) {
            sums.x += hits_[index].x;
            sums.y += hits_[index].y;
            ++sums.size;
        }
        return sums;
    }

private:
    /// Takes the hits of the rows around the seed in position order; in scan order they are
    /// added to `sums` at once, otherwise their indices are kept in `members_`.
    template <bool kScanOrder> ClusterSums takeRows(std::uint32_t seedPosition, ClusterSums sums) {
        const SamplePoint seed = points_[seedPosition];
        // In scan order every position before the seed is taken, so rows below it are too.
        std::size_t row = kScanOrder ? rowOf(seedPosition) : firstRowNear(seed.y);
        for (; row < rowY_.size() && rowY_[row] - seed.y < radius_; ++row) {
            const float dy = rowY_[row] - seed.y;
            const float dy2 = dy * dy;
            const auto inside = [&](std::uint32_t p) {
                const float dx = points_[p].x - seed.x;
                return dx * dx + dy2 < limit_;
            };
            const std::uint32_t begin = rowStart_[row];
            const std::uint32_t end = rowStart_[row + 1];
            // The run of the row inside the circle: find where it starts, then step to its end.
            const float edge = seed.x - std::sqrt(std::max(radius_ * radius_ - dy2, 0.0f));
            const std::uint32_t first =
                searchFrom(begin, end, guessPosition(begin, end, edge),
                           [&](std::uint32_t q) { return points_[q].x < seed.x && !inside(q); });
            std::uint32_t last = first;
            while (last < end && inside(last)) {
                ++last;
            }
            takeRun(first, last, [&](std::uint32_t p) {
                if constexpr (kScanOrder) {
                    sums.x += points_[p].x;
                    sums.y += points_[p].y;
                    ++sums.size;
                } else {
                    members_.push_back(order_[p]);
                }
            });
        }
        return sums;
    }

    /// Calls join(p) for each untaken position of [first, last) in order, then marks them
    /// all taken, a word of 64 positions at a time.
    template <class Join> void takeRun(std::uint32_t first, std::uint32_t last, Join&& join) {
        for (std::uint64_t word = first / 64; word * 64 < last; ++word) {
            const std::uint64_t low = std::max<std::uint64_t>(first, word * 64) - word * 64;
            const std::uint64_t high = std::min<std::uint64_t>(last, word * 64 + 64) - word * 64;
            const std::uint64_t mask =
                (high - low == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (high - low)) - 1)
                << low;
            for (std::uint64_t free = ~taken_[word] & mask; free != 0; free &= free - 1) {
                join(static_cast<std::uint32_t>(
                    word * 64 + static_cast<std::uint64_t>(std::countr_zero(free))));
            }
            taken_[word] |= mask;
        }
    }

    /// Checks that the hits are finite and in scan order and groups them into rows; false
    /// (with nothing kept) when they are not.
    bool indexInScanOrder(const std::vector<SamplePoint>& hits) {
        const auto n = static_cast<std::uint32_t>(hits.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            const SamplePoint h = hits[i];
            if (!std::isfinite(h.x) || !std::isfinite(h.y)) {
                rowY_.clear();
                rowStart_.clear();
                return false;
            }
            if (i == 0 || h.y != hits[i - 1].y) {
                if (i > 0 && h.y < hits[i - 1].y) {
                    rowY_.clear();
                    rowStart_.clear();
                    return false;
                }
                rowY_.push_back(h.y);
                rowStart_.push_back(i);
            } else if (h.x < hits[i - 1].x) {
                rowY_.clear();
                rowStart_.clear();
                return false;
            }
        }
        rowStart_.push_back(n);
        points_ = hits.data();
        count_ = n;
        return true;
    }

    /// Orders the finite hits by row, column and index and groups them into rows.
    void indexSorted(const std::vector<SamplePoint>& hits) {
        const auto n = static_cast<std::uint32_t>(hits.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            if (std::isfinite(hits[i].x) && std::isfinite(hits[i].y)) {
                order_.push_back(i);
            }
        }
        std::sort(order_.begin(), order_.end(), [&hits](std::uint32_t a, std::uint32_t b) {
            const SamplePoint& pa = hits[a];
            const SamplePoint& pb = hits[b];
            if (pa.y != pb.y)
                return pa.y < pb.y;
            if (pa.x != pb.x)
                return pa.x < pb.x;
            return a < b;
        });
        count_ = static_cast<std::uint32_t>(order_.size());
        position_.assign(n, kNotIndexed);
        sorted_.reserve(order_.size());
        for (std::uint32_t p = 0; p < count_; ++p) {
            position_[order_[p]] = p;
            sorted_.push_back(hits[order_[p]]);
            if (p == 0 || sorted_[p].y != sorted_[p - 1].y) {
                rowY_.push_back(sorted_[p].y);
                rowStart_.push_back(p);
            }
        }
        rowStart_.push_back(count_);
        points_ = sorted_.data();
    }

    std::size_t rowOf(std::uint32_t position) const {
        return static_cast<std::size_t>(
            std::upper_bound(rowStart_.begin(), rowStart_.end() - 1, position) - rowStart_.begin() -
            1);
    }

    /// The first row whose dy from `seedY` is above -radius.
    std::size_t firstRowNear(float seedY) const {
        return static_cast<std::size_t>(
            std::partition_point(rowY_.begin(), rowY_.end(),
                                 [&](float y) { return y - seedY <= -radius_; }) -
            rowY_.begin());
    }

    /// Where `x` would lie in the row [begin, end) if its hits were evenly spaced.
    std::uint32_t guessPosition(std::uint32_t begin, std::uint32_t end, float x) const {
        const std::uint32_t n = end - begin;
        const double first = points_[begin].x;
        const double span = static_cast<double>(points_[end - 1].x) - first;
        const double t = (static_cast<double>(x) - first) / span * (n - 1);
        if (!(t > 0.0)) {
            return begin; // also for a row of one hit or of equal x
        }
        return t < n ? begin + static_cast<std::uint32_t>(t) : end;
    }

    /// The first position in [begin, end) for which `before` is false (`before` holds on a
    /// prefix), found by galloping out from `guess` and bisecting the last step.
    template <class Before>
    static std::uint32_t searchFrom(std::uint32_t begin, std::uint32_t end, std::uint32_t guess,
                                    Before before) {
        const auto bisect = [&](std::uint32_t low, std::uint32_t high) {
            while (low < high) {
                const std::uint32_t mid = low + (high - low) / 2;
                if (before(mid)) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            return low;
        };
        std::uint32_t known = guess;
        if (known < end && before(known)) {
            for (std::uint64_t step = 1;; step *= 2) {
                const std::uint32_t probe =
                    end - known > step ? known + static_cast<std::uint32_t>(step) : end;
                if (probe == end || !before(probe)) {
                    return bisect(known + 1, probe);
                }
                known = probe;
            }
        }
        for (std::uint64_t step = 1;; step *= 2) {
            if (known == begin) {
                return begin;
            }
            const std::uint32_t probe =
                known - begin > step ? known - static_cast<std::uint32_t>(step) : begin;
            if (before(probe)) {
                return bisect(probe + 1, known);
            }
            known = probe;
        }
    }

    const SamplePoint* hits_;
    float radius_;
    float limit_;
    bool scanOrder_ = false;
    const SamplePoint* points_ = nullptr;
    std::uint32_t count_ = 0;
    std::vector<std::uint32_t> order_;    // position -> index; empty in scan order
    std::vector<std::uint32_t> position_; // index -> position; empty in scan order
    std::vector<SamplePoint> sorted_;     // hits by position; empty in scan order
    std::vector<float> rowY_;
    std::vector<std::uint32_t> rowStart_;
    std::vector<std::uint64_t> taken_; // one bit per position
    std::vector<std::uint32_t> members_;
};

} // namespace

std::vector<TrackedObject> clusterHits(const std::vector<SamplePoint>& hits,
                                       const RenderSettings& settings) {
    std::vector<TrackedObject> candidates;
    // Positions are 32-bit; a hit list this long would not fit in memory beside its frame.
    if (hits.size() >= HitIndex::kNotIndexed) {
        throw std::length_error("clusterHits: too many hits");
    }
    if (hits.empty()) {
        return candidates;
    }
    HitIndex index(hits, clusterRadius(settings.maxObjects));
    const auto cluster = [&](std::uint32_t seedIndex, std::uint32_t seedPosition) {
        ClusterSums sums{hits[seedIndex].x, hits[seedIndex].y, 1};
        if (seedPosition != HitIndex::kNotIndexed) {
            index.take(seedPosition);
            // Float addition is not associative: members are added in hit-list order.
            sums = index.takeNeighbours(seedPosition, sums);
        }
        const float x = sums.x / static_cast<float>(sums.size);
        const float y = sums.y / static_cast<float>(sums.size);
        candidates.push_back({x, y, settings.targetSize, settings.targetSize, objectIdAt(x, y)});
    };
    if (index.inScanOrder()) {
        // Positions are indices: jump from seed to seed over taken hits.
        for (std::uint32_t p = index.firstUntakenFrom(0); p < index.count();
             p = index.firstUntakenFrom(p + 1)) {
            cluster(p, p);
        }
    } else {
        const auto count = static_cast<std::uint32_t>(hits.size());
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t position = index.positionOf(i);
            if (position == HitIndex::kNotIndexed || !index.isTaken(position)) {
                cluster(i, position);
            }
        }
    }
    return candidates;
}

} // namespace vextrel

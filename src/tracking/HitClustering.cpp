#include "tracking/Detection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vextrel {

namespace {

/// The hits with finite coordinates ordered by row, then column, then index ("positions"),
/// grouped into rows of equal y, with a skip list that jumps over taken positions. In scan
/// order positions are the indices themselves and nothing is copied.
///
/// A hit joins a seed only when the single-precision distance is below the radius; that
/// cannot happen when |dx| or |dy| is the radius or more (the radius is 20 or 40, whose square
/// is exact), so only rows and columns within [seed - radius, seed + radius] are looked at.
class HitIndex {
public:
    static constexpr std::uint32_t kNotIndexed = std::numeric_limits<std::uint32_t>::max();

    explicit HitIndex(const std::vector<SamplePoint>& hits) {
        const auto count = static_cast<std::uint32_t>(hits.size());
        scanOrder_ = inScanOrder(hits);
        if (scanOrder_) {
            points_ = hits.data();
            indexedCount_ = count;
        } else {
            for (std::uint32_t i = 0; i < count; ++i) {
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
            indexedCount_ = static_cast<std::uint32_t>(order_.size());
            position_.assign(count, kNotIndexed);
            sorted_.reserve(order_.size());
            for (std::uint32_t p = 0; p < indexedCount_; ++p) {
                position_[order_[p]] = p;
                sorted_.push_back(hits[order_[p]]);
            }
            points_ = sorted_.data();
        }
        for (std::uint32_t p = 0; p < indexedCount_; ++p) {
            if (p == 0 || points_[p].y != points_[p - 1].y) {
                rowY_.push_back(points_[p].y);
                rowStart_.push_back(p);
            }
        }
        rowStart_.push_back(indexedCount_);
        next_.resize(static_cast<std::size_t>(indexedCount_) + 1);
        for (std::uint32_t p = 0; p <= indexedCount_; ++p) {
            next_[p] = p;
        }
    }

    /// The position of hit `index`, or kNotIndexed for a hit with a non-finite coordinate.
    std::uint32_t positionOf(std::uint32_t index) const {
        return scanOrder_ ? index : position_[index];
    }

    bool isTaken(std::uint32_t position) const { return next_[position] != position; }
    void take(std::uint32_t position) { next_[position] = position + 1; }

    /// Takes every untaken hit closer than `radius` to `seed` and puts their indices into
    /// `members`, ascending.
    void takeNeighbours(SamplePoint seed, float radius, std::vector<std::uint32_t>& members) {
        members.clear();
        const float lowX = seed.x - radius;
        const float highX = seed.x + radius;
        const float highY = seed.y + radius;
        auto row = static_cast<std::size_t>(
            std::lower_bound(rowY_.begin(), rowY_.end(), seed.y - radius) - rowY_.begin());
        for (; row < rowY_.size() && rowY_[row] <= highY; ++row) {
            const std::uint32_t end = rowStart_[row + 1];
            std::uint32_t p = firstUntakenFrom(rowStart_[row]);
            if (p >= end) {
                continue;
            }
            const SamplePoint* lower =
                std::lower_bound(points_ + p, points_ + end, lowX,
                                 [](const SamplePoint& hit, float x) { return hit.x < x; });
            p = firstUntakenFrom(static_cast<std::uint32_t>(lower - points_));
            while (p < end && points_[p].x <= highX) {
                const float dx = points_[p].x - seed.x;
                const float dy = points_[p].y - seed.y;
                if (std::sqrt(dx * dx + dy * dy) < radius) {
                    take(p);
                    members.push_back(indexAt(p));
                }
                p = firstUntakenFrom(p + 1);
            }
        }
        // Rows come in position order, which is index order only for hits in scan order.
        if (!scanOrder_) {
            std::sort(members.begin(), members.end());
        }
    }

private:
    static bool inScanOrder(const std::vector<SamplePoint>& hits) {
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const SamplePoint& h = hits[i];
            if (!std::isfinite(h.x) || !std::isfinite(h.y)) {
                return false;
            }
            if (i > 0) {
                const SamplePoint& prev = hits[i - 1];
                if (h.y < prev.y || (h.y == prev.y && h.x < prev.x)) {
                    return false;
                }
            }
        }
        return true;
    }

    std::uint32_t indexAt(std::uint32_t position) const {
        return scanOrder_ ? position : order_[position];
    }

    /// Union-find with path halving: taken positions point past themselves.
    std::uint32_t firstUntakenFrom(std::uint32_t p) {
        while (next_[p] != p) {
            next_[p] = next_[next_[p]];
            p = next_[p];
        }
        return p;
    }

    bool scanOrder_ = false;
    const SamplePoint* points_ = nullptr;
    std::uint32_t indexedCount_ = 0;
    std::vector<std::uint32_t> order_;    // position -> index; empty in scan order
    std::vector<std::uint32_t> position_; // index -> position; empty in scan order
    std::vector<SamplePoint> sorted_;     // hits by position; empty in scan order
    std::vector<float> rowY_;
    std::vector<std::uint32_t> rowStart_;
    std::vector<std::uint32_t> next_;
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
    const float radius = clusterRadius(settings.maxObjects);
    HitIndex index(hits);
    std::vector<std::uint32_t> members;
    const auto count = static_cast<std::uint32_t>(hits.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const SamplePoint seed = hits[i];
        float sumX = seed.x;
        float sumY = seed.y;
        std::uint32_t size = 1;
        const std::uint32_t position = index.positionOf(i);
        if (position != HitIndex::kNotIndexed) {
            if (index.isTaken(position)) {
                continue;
            }
            index.take(position);
            index.takeNeighbours(seed, radius, members);
            // Float addition is not associative: members are added in hit-list order.
            for (const std::uint32_t m : members) {
                sumX += hits[m].x;
                sumY += hits[m].y;
            }
            size += static_cast<std::uint32_t>(members.size());
        }
        const float x = sumX / static_cast<float>(size);
        const float y = sumY / static_cast<float>(size);
        candidates.push_back({x, y, settings.targetSize, settings.targetSize, objectIdAt(x, y)});
    }
    return candidates;
}

} // namespace vextrel

/*
 * Reduces a list of candidate objects to at most maxObjects entries spread over the frame, in two
 * passes. The grid pass asks CandidateIndex for the candidate nearest each grid cell's centre,
 * then has it flag whatever lies too close to that pick, so each pick narrows the choice for later
 * cells. If room remains, the fill-up pass walks the candidates in input order and accepts those
 * that KeptIndex finds at least half the separation from what is kept. Both indexes are built over
 * the box around the finite candidates; when there is none, neither index exists and the fill-up
 * pass alone adds entries.
 */
#include "tracking/Selection.h"

#include "core/Numeric.h"
#include "tracking/PointGrid.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vextrel {

namespace {

using detail::Bounds;
using detail::distanceBetween;
using detail::GridGeometry;

// Starting value of the nearest search. Comparisons against it are strict, so a candidate at
// exactly this distance is not picked.
constexpr float kFarAway = 999999.0f;
// Stands for "no candidate" in cellOf and search results, and ends the chains in KeptIndex. Being
// negative, it cannot equal an index.
constexpr std::int32_t kNone = -1;

bool isFinite(const TrackedObject& o) {
    return std::isfinite(o.x) && std::isfinite(o.y);
}

// Empty when no candidate is finite, so callers must test the result. The coordinates are widened
// to double, which keeps the later max - min from overflowing for very distant floats.
std::optional<Bounds> finiteBounds(const std::vector<TrackedObject>& candidates) {
    std::optional<Bounds> bounds;
    for (const TrackedObject& c : candidates) {
        if (!isFinite(c))
            continue;
        const double x = c.x;
        const double y = c.y;
        if (!bounds) {
            bounds = Bounds{x, y, x, y};
        } else {
            bounds->minX = std::min(bounds->minX, x);
            bounds->minY = std::min(bounds->minY, y);
            bounds->maxX = std::max(bounds->maxX, x);
            bounds->maxY = std::max(bounds->maxY, y);
        }
    }
    return bounds;
}

// Zero when there is a single finite candidate or they all coincide.
double largerExtent(const Bounds& b) {
    return std::max(b.maxX - b.minX, b.maxY - b.minY);
}

/// The finite candidates binned by cell, each cell's indices ascending, with the grid pass's
/// exclusion flags. Candidates with a non-finite coordinate are in no cell: their distances
/// are NaN or infinite, so the grid pass never picks them and they never exclude anything.
class CandidateIndex {
public:
    // Builds the cell lists by counting sort: count per cell, turn counts into start offsets, then
    // place the indices. With 2, 0 and 1 members in three cells, cellStart_ goes from {0, 2, 0, 1}
    // to {0, 2, 2, 3}.
    CandidateIndex(const std::vector<TrackedObject>& candidates, const Bounds& bounds)
        : candidates_(candidates),
          geometry_(bounds, largerExtent(bounds) / cellsPerAxis(candidates.size()),
                    cellsPerAxis(candidates.size())),
          excluded_(candidates.size(), 0) {
        const auto cells = static_cast<std::size_t>(geometry_.cellCount());
        std::vector<std::int32_t> cellOf(candidates.size(), kNone);
        cellStart_.assign(cells + 1, 0);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!isFinite(candidates[i]))
                continue;
            cellOf[i] = static_cast<std::int32_t>(geometry_.cellIndex(
                geometry_.columnOf(candidates[i].x), geometry_.rowOf(candidates[i].y)));
            // Counted one slot further on, so that the running sum below leaves each cell's own
            // start in its slot.
            ++cellStart_[static_cast<std::size_t>(cellOf[i]) + 1];
            ++selectable_;
        }
        for (std::size_t c = 0; c < cells; ++c) {
            cellStart_[c + 1] += cellStart_[c];
        }
        members_.resize(static_cast<std::size_t>(cellStart_[cells]));
        // Write cursors, one per cell. They are a copy because cellStart_ must keep the starts for
        // cellMembers; the last entry is the total, not a cell, and is left out.
        std::vector<std::int32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
        // Going through the candidates in input order is what makes each cell's indices ascending,
        // which firstAtPosition relies on.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (cellOf[i] != kNone) {
                members_[static_cast<std::size_t>(fill[static_cast<std::size_t>(cellOf[i])]++)] =
                    static_cast<std::int32_t>(i);
            }
        }
    }

    /// Whether some candidate may still be picked by the grid pass.
    bool anySelectable() const { return selectable_ > 0; }

    /// The candidate the grid pass picks for the cell centred on (x, y): the nearest one not
    /// excluded, ties to the lower index, none at kFarAway or beyond.
    std::int32_t nearestSelectable(float x, float y) const {
        float best = kFarAway;
        std::int32_t bestIndex = kNone;
        // (x, y) is a cell centre of the frame's grid, while the geometry covers the candidates'
        // box, so the point can lie outside that box.
        const std::int32_t column = geometry_.columnOf(x);
        const std::int32_t row = geometry_.rowOf(y);
        for (std::int32_t ring = 0; geometry_.ringInGrid(column, row, ring); ++ring) {
            // Strictly greater: a ring whose bound equals the best distance may still hold a tie
            // with a lower index.
            if (geometry_.ringLowerBound(ring) > best)
                break;
            geometry_.forEachCellInRing(column, row, ring, [&](std::int64_t cell) {
                for (const std::int32_t i : cellMembers(cell)) {
                    if (excluded_[static_cast<std::size_t>(i)])
                        continue;
                    const TrackedObject& c = candidates_[static_cast<std::size_t>(i)];
                    const float d = distanceBetween(c.x, c.y, x, y);
                    // Rings do not visit candidates in index order, so ties need the index test:
                    // if 7 is found first at distance 12 and then 3 at the same distance, 3
                    // replaces it.
                    if (d < best || (d == best && bestIndex != kNone && i < bestIndex)) {
                        best = d;
                        bestIndex = i;
                    }
                }
            });
        }
        return bestIndex;
    }

    /// Excludes every candidate closer than `separation` to `kept` from later grid cells.
    void excludeAround(const TrackedObject& kept, float separation) {
        geometry_.forEachCellWithin(
            geometry_.columnOf(kept.x), geometry_.rowOf(kept.y), geometry_.ringsWithin(separation),
            [&](std::int64_t cell) {
                for (const std::int32_t i : cellMembers(cell)) {
                    const TrackedObject& c = candidates_[static_cast<std::size_t>(i)];
                    auto& flag = excluded_[static_cast<std::size_t>(i)];
                    // Testing the flag first lowers selectable_ once per candidate, however many
                    // kept objects are near it. The kept candidate itself is at distance 0 and is
                    // flagged too, so it cannot be picked twice.
                    if (!flag && distanceBetween(c.x, c.y, kept.x, kept.y) < separation) {
                        flag = 1;
                        --selectable_;
                    }
                }
            });
    }

    /// The lowest index of a candidate at exactly the position of `o`, or kNone. Equal
    /// positions share a cell.
    std::int32_t firstAtPosition(const TrackedObject& o) const {
        if (!isFinite(o))
            return kNone;
        for (const std::int32_t i :
             cellMembers(geometry_.cellIndex(geometry_.columnOf(o.x), geometry_.rowOf(o.y)))) {
            const TrackedObject& c = candidates_[static_cast<std::size_t>(i)];
            if (c.x == o.x && c.y == o.y)
                return i;
        }
        return kNone;
    }

private:
    // About one candidate per cell, at most 1024 cells along an axis.
    static std::int32_t cellsPerAxis(std::size_t count) {
        // 10 candidates give ceil(3.16) = 4 cells per axis; 2,000,000 would give 1415 and are held
        // to 1024. The limit is tested before the conversion to an integer.
        const double side = std::ceil(std::sqrt(static_cast<double>(count)));
        return side < 1024.0 ? std::max(truncToInt32(side), 1) : 1024;
    }

    // A view into members_ for range-for loops; it owns nothing and holds as long as members_ is
    // not resized.
    struct Span {
        const std::int32_t* first;
        const std::int32_t* last;
        const std::int32_t* begin() const { return first; }
        const std::int32_t* end() const { return last; }
    };
    // The slice between two neighbouring starts; equal starts make an empty span.
    Span cellMembers(std::int64_t cell) const {
        const auto c = static_cast<std::size_t>(cell);
        return {members_.data() + cellStart_[c], members_.data() + cellStart_[c + 1]};
    }

    // A reference, so the caller's vector must outlive the index and keep its order and positions.
    const std::vector<TrackedObject>& candidates_;
    GridGeometry geometry_;
    // One entry per cell plus a last one holding the total.
    std::vector<std::int32_t> cellStart_;
    std::vector<std::int32_t> members_;
    std::vector<std::uint8_t> excluded_;
    // Finite candidates not yet excluded, kept in step with excluded_ so that anySelectable needs
    // no scan.
    std::int64_t selectable_ = 0;
};

/// The kept objects with finite positions, binned by cells of at least the fill-up
/// separation, so that a check looks at the 3 x 3 cells around a candidate.
class KeptIndex {
public:
    // Cells are the larger of slightly more than the separation and 1/64 of the extent: separation
    // 25 over 1920 pixels gives 30, over 640 pixels about 25.02. head_ is sized from geometry_,
    // which must therefore be declared before it.
    KeptIndex(const Bounds& bounds, float separation)
        : geometry_(bounds,
                    std::max(static_cast<double>(separation) * (1.0 + 1.0 / 1024.0),
                             largerExtent(bounds) / kCellsPerAxis),
                    kCellsPerAxis),
          head_(static_cast<std::size_t>(geometry_.cellCount()), kNone) {}

    void add(const TrackedObject& o) {
        if (!isFinite(o))
            return;
        const std::int64_t cell =
            geometry_.cellIndex(geometry_.columnOf(o.x), geometry_.rowOf(o.y));
        kept_.push_back(o);
        // The old head must be saved here before the next line replaces it. Objects 0 and 1 in one
        // cell end as head 1, link_[1] = 0, link_[0] = -1.
        link_.push_back(head_[static_cast<std::size_t>(cell)]);
        head_[static_cast<std::size_t>(cell)] = static_cast<std::int32_t>(kept_.size() - 1);
    }

    /// Whether a kept object lies closer than `separation` to `c`. Kept objects that are not
    /// finite are never closer than anything.
    bool anyCloserThan(const TrackedObject& c, float separation) const {
        if (!isFinite(c))
            return false;
        bool found = false;
        geometry_.forEachCellWithin(
            geometry_.columnOf(c.x), geometry_.rowOf(c.y), geometry_.ringsWithin(separation),
            [&](std::int64_t cell) {
                // A hit ends this chain, and the chains of cells still to be visited stop before
                // their first step.
                for (std::int32_t k = head_[static_cast<std::size_t>(cell)]; k != kNone && !found;
                     k = link_[static_cast<std::size_t>(k)]) {
                    const TrackedObject& o = kept_[static_cast<std::size_t>(k)];
                    found = distanceBetween(c.x, c.y, o.x, o.y) < separation;
                }
            });
        return found;
    }

private:
    static constexpr std::int32_t kCellsPerAxis = 64;

    GridGeometry geometry_;
    // Per cell, the index in kept_ of the object added last, or kNone.
    std::vector<std::int32_t> head_;
    // Parallel to kept_: the object added before it in the same cell, or kNone.
    std::vector<std::int32_t> link_;
    std::vector<TrackedObject> kept_;
};

// maxObjects must not be negative, as the cast would turn it into a huge limit;
// selectSpreadObjects returns before this for 0 or less.
bool isFull(const std::vector<TrackedObject>& selected, std::int32_t maxObjects) {
    return selected.size() >= static_cast<std::size_t>(maxObjects);
}

} // namespace

float minSeparation(std::int32_t maxObjects, std::int32_t width, std::int32_t height) {
    if (maxObjects >= 50)
        return 15.0f;
    if (maxObjects >= 20)
        return 30.0f;
    // For 1920 x 1080, 5 objects give 1920 / 6 / 2 = 160, while 19 give 48, which is raised to 50.
    const float larger = static_cast<float>(std::max(width, height));
    return std::max(50.0f, larger / static_cast<float>(maxObjects + 1) * 0.5f);
}

SelectionGrid selectionGrid(std::int32_t maxObjects, std::int32_t width, std::int32_t height) {
    SelectionGrid grid;
    const float objects = static_cast<float>(maxObjects);
    // 10 objects on 1920 x 1080: sqrt(17.8) = 4.2 rounds up to 5 columns, which leaves 2 rows of
    // 384 x 540 pixel cells.
    grid.columns = truncToInt32(
        std::ceil(std::sqrt(objects * static_cast<float>(width) / static_cast<float>(height))));
    grid.rows = truncToInt32(std::ceil(objects / static_cast<float>(grid.columns)));
    grid.cellWidth = static_cast<float>(width) / static_cast<float>(grid.columns);
    grid.cellHeight = static_cast<float>(height) / static_cast<float>(grid.rows);
    return grid;
}

std::vector<TrackedObject> selectSpreadObjects(const std::vector<TrackedObject>& candidates,
                                               std::int32_t width, std::int32_t height,
                                               const RenderSettings& settings) {
    std::vector<TrackedObject> selected;
    const std::int32_t maxObjects = settings.maxObjects;
    if (candidates.empty() || maxObjects <= 0) {
        return selected;
    }
    const float separation = minSeparation(maxObjects, width, height);
    const std::optional<Bounds> bounds = finiteBounds(candidates);
    std::optional<CandidateIndex> index;
    if (bounds) {
        index.emplace(candidates, *bounds);
    }

    // Grid pass. Exclusion only grows, so once nothing is selectable no cell adds anything.
    const SelectionGrid grid = selectionGrid(maxObjects, width, height);
    for (std::int32_t r = 0; r < grid.rows && index && index->anySelectable(); ++r) {
        if (isFull(selected, maxObjects))
            break;
        const float centreY = (static_cast<float>(r) + 0.5f) * grid.cellHeight;
        for (std::int32_t c = 0; c < grid.columns && index->anySelectable(); ++c) {
            if (isFull(selected, maxObjects))
                break;
            const float centreX = (static_cast<float>(c) + 0.5f) * grid.cellWidth;
            const std::int32_t best = index->nearestSelectable(centreX, centreY);
            if (best != kNone) {
                selected.push_back(candidates[static_cast<std::size_t>(best)]);
                index->excludeAround(selected.back(), separation);
            }
        }
    }

    if (isFull(selected, maxObjects) || selected.size() >= candidates.size()) {
        return selected;
    }
    // Fill-up pass.
    std::vector<std::uint8_t> chosen(candidates.size(), 0);
    // Entries are copies without their index, so it is found again by position. Candidates at one
    // position are equally far from any centre and are excluded together, so the one picked was
    // the first of them.
    for (const TrackedObject& o : selected) {
        const std::int32_t first = index ? index->firstAtPosition(o) : kNone;
        if (first != kNone)
            chosen[static_cast<std::size_t>(first)] = 1;
    }
    const float halfSeparation = separation * 0.5f;
    std::optional<KeptIndex> kept;
    if (bounds) {
        kept.emplace(*bounds, halfSeparation);
        for (const TrackedObject& o : selected)
            kept->add(o);
    }
    for (std::size_t i = 0; i < candidates.size() && !isFull(selected, maxObjects); ++i) {
        const TrackedObject& c = candidates[i];
        // Unchosen duplicates of a kept position are at distance 0 and are rejected here. A
        // non-finite candidate is close to nothing and gets through while there is room.
        if (chosen[i] || (kept && kept->anyCloserThan(c, halfSeparation)))
            continue;
        selected.push_back(c);
        // Later candidates must keep their distance from this one as well, not just from the grid
        // picks.
        if (kept)
            kept->add(c);
    }
    return selected;
}

} // namespace vextrel

/*
 * Finds the pixels of a frame that match a target colour, groups them around seed hits and keeps a
 * well separated subset of the groups, using nothing but nested loops. Each routine takes the list
 * the previous one returns: hits in row order, then candidates in seed order, then the selection.
 * No state outlives a call, but the order of each list is part of the result, because earlier hits
 * become seeds and earlier candidates win ties.
 */
#include "LiteralReference.h"

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vextrel::literal {

namespace {

float distance(float ax, float ay, float bx, float by) {
    const float dx = ax - bx;
    const float dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

/// |trunc(v)| for a finite v, saturated at 2^31: that alone is a distance beyond every
/// tolerance, and three such squares still fit 64 bits.
std::uint64_t truncatedMagnitude(float v) {
    const double m = std::fabs(std::trunc(static_cast<double>(v)));
    // A NaN would fail this comparison and also come back as 2^31, so the caller checks for a
    // finite value first.
    return m < 2147483648.0 ? static_cast<std::uint64_t>(m) : 2147483648ull;
}

} // namespace

std::vector<SamplePoint> collectColorHits(const FrameView& frame, const RenderSettings& settings) {
    std::vector<SamplePoint> hits;
    // The step and the cluster radius in clusterHits change at the same count, so the radius stays
    // ten steps: 40 / 4 or 20 / 2.
    const std::int32_t step = settings.maxObjects <= 30 ? 4 : 2;
    // Integer division: 1920x1080 gives margins of 96 and 54, and a side under 20 pixels has no
    // margin.
    const std::int32_t marginX = frame.width / 20;
    const std::int32_t marginY = frame.height / 20;
    const float target[3] = {settings.targetColor.r, settings.targetColor.g,
                             settings.targetColor.b};
    for (std::int32_t y = marginY; y < frame.height - marginY; y += step) {
        for (std::int32_t x = marginX; x < frame.width - marginX; x += step) {
            const float* p = frame.pixels + frame.offset(x, y);
            bool finite = true;
            std::uint64_t sum = 0;
            for (int c = 0; c < 3; ++c) {
                const float d = (p[c] - target[c]) * 255.0f;
                // Once one channel is not finite the flag stays false for this pixel, so later
                // channels add nothing either.
                finite = finite && std::isfinite(d);
                const std::uint64_t q = finite ? truncatedMagnitude(d) : 0;
                sum += q * q;
            }
            // Each channel is cut to a whole number before squaring: differences of 3.9, 4.2 and 0
            // count as 3, 4 and 0, a distance of 5, which a tolerance of 5 rejects.
            if (finite && std::sqrt(static_cast<float>(sum)) < settings.colorTolerance) {
                hits.push_back({static_cast<float>(x), static_cast<float>(y)});
            }
        }
    }
    return hits;
}

std::vector<TrackedObject> clusterHits(const std::vector<SamplePoint>& hits,
                                       const RenderSettings& settings) {
    const float radius = settings.maxObjects <= 30 ? 40.0f : 20.0f;
    std::vector<TrackedObject> candidates;
    std::vector<bool> taken(hits.size(), false);
    // Hits before i are all taken by now, so scanning from i + 1 misses none.
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (taken[i])
            continue;
        taken[i] = true;
        float sx = hits[i].x;
        float sy = hits[i].y;
        int count = 1;
        for (std::size_t j = i + 1; j < hits.size(); ++j) {
            if (taken[j])
                continue;
            // Distance is measured from the seed, not from the moving mean, so a cluster cannot
            // creep along a chain. With radius 40, hits at x = 0, 36 and 72 in one row give
            // clusters at 18 and 72.
            if (distance(hits[j].x, hits[j].y, hits[i].x, hits[i].y) < radius) {
                taken[j] = true;
                sx += hits[j].x;
                sy += hits[j].y;
                ++count;
            }
        }
        const float x = sx / static_cast<float>(count);
        const float y = sy / static_cast<float>(count);
        candidates.push_back({x, y, settings.targetSize, settings.targetSize, objectIdAt(x, y)});
    }
    return candidates;
}

std::vector<TrackedObject> selectSpreadObjects(const std::vector<TrackedObject>& candidates,
                                               std::int32_t width, std::int32_t height,
                                               const RenderSettings& settings) {
    std::vector<TrackedObject> selected;
    const std::int32_t maxObjects = settings.maxObjects;
    // Leaving on a count of zero also keeps the grid below from dividing by zero columns.
    if (candidates.empty() || maxObjects <= 0)
        return selected;
    const auto full = [&] { return selected.size() >= static_cast<std::size_t>(maxObjects); };

    float minSeparation = 15.0f;
    if (maxObjects < 20) {
        minSeparation = std::max(50.0f, static_cast<float>(std::max(width, height)) /
                                            static_cast<float>(maxObjects + 1) * 0.5f);
    } else if (maxObjects < 50) {
        minSeparation = 30.0f;
    }
    const float objects = static_cast<float>(maxObjects);
    const std::int32_t columns = truncToInt32(
        std::ceil(std::sqrt(objects * static_cast<float>(width) / static_cast<float>(height))));
    const std::int32_t rows = truncToInt32(std::ceil(objects / static_cast<float>(columns)));
    const float cellWidth = static_cast<float>(width) / static_cast<float>(columns);
    const float cellHeight = static_cast<float>(height) / static_cast<float>(rows);

    for (std::int32_t r = 0; r < rows && !full(); ++r) {
        for (std::int32_t c = 0; c < columns && !full(); ++c) {
            const float cx = (static_cast<float>(c) + 0.5f) * cellWidth;
            const float cy = (static_cast<float>(r) + 0.5f) * cellHeight;
            // A candidate 999999 or more from the centre, or at a NaN distance, is never picked
            // here and can enter only through the fill-up pass.
            float best = 999999.0f;
            const TrackedObject* bestCandidate = nullptr;
            for (const TrackedObject& candidate : candidates) {
                const float d = distance(candidate.x, candidate.y, cx, cy);
                bool out = false;
                for (const TrackedObject& kept : selected) {
                    // Candidates are not confined to the cell. One already kept has distance 0 to
                    // itself, so this test also stops a later cell from picking it again.
                    out = out || distance(candidate.x, candidate.y, kept.x, kept.y) < minSeparation;
                }
                if (!out && d < best) {
                    best = d;
                    bestCandidate = &candidate;
                }
            }
            if (bestCandidate)
                selected.push_back(*bestCandidate);
        }
    }

    if (full() || selected.size() >= candidates.size())
        return selected;
    std::vector<bool> chosen(candidates.size(), false);
    for (const TrackedObject& kept : selected) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // The selection holds copies, so they are found again by position. A second candidate
            // at the same position stays unmarked, but the fill-up rejects it at distance 0.
            if (candidates[i].x == kept.x && candidates[i].y == kept.y) {
                chosen[i] = true;
                break;
            }
        }
    }
    // Objects added in this pass count as kept for the candidates after them, so list order
    // decides which of two close leftovers gets in.
    for (std::size_t i = 0; i < candidates.size() && !full(); ++i) {
        if (chosen[i])
            continue;
        bool out = false;
        for (const TrackedObject& kept : selected) {
            out = out ||
                  distance(candidates[i].x, candidates[i].y, kept.x, kept.y) < minSeparation * 0.5f;
        }
        if (!out)
            selected.push_back(candidates[i]);
    }
    return selected;
}

} // namespace vextrel::literal

#pragma once

#include <cstdint>
#include <vector>

namespace vextrel {

/// A set of pixels of a frame as runs along rows, numbered in a packed array: the pixels that
/// an overlay covers, moved between device and host without the rest of the frame.
class PixelRuns {
public:
    /// One run: columns first .. last (both included) of `row`, stored from packed index
    /// `packed` on.
    struct Run {
        std::int32_t row = 0;
        std::int32_t first = 0;
        std::int32_t last = 0;
        std::int64_t packed = 0;
    };

    /// Longest run after finish(): one work item of a kernel moves one run.
    static constexpr std::int32_t kMaxRun = 256;

    /// An empty set on a frame of `width` x `height` pixels (one bit per pixel until finish()).
    PixelRuns(std::int32_t width, std::int32_t height);

    /// Adds columns `first` .. `last` of `row`, which lie inside the frame.
    void add(std::int32_t row, std::int32_t first, std::int32_t last);

    /// Turns what was added into disjoint runs in row and column order (spans that overlap
    /// or touch become one run, cut into runs of at most kMaxRun pixels) and numbers the
    /// packed pixels in that order: the pixels of each added span stay consecutive in the
    /// packed array. Nothing may be added after it.
    void finish();

    const std::vector<Run>& runs() const { return runs_; }
    /// Pixels in the packed array (after finish()).
    std::int64_t pixels() const { return pixels_; }
    /// Packed index of pixel (x, row), which must lie in a run (after finish()).
    std::int64_t packedIndex(std::int32_t row, std::int32_t x) const;

private:
    std::int64_t wordsPerRow_;
    std::int32_t height_;
    std::vector<std::uint64_t> bits_; ///< the added pixels, rows on whole words
    std::vector<bool> rowsAdded_;     ///< rows with any added pixel
    std::vector<Run> runs_;
    std::int64_t pixels_ = 0;
};

} // namespace vextrel

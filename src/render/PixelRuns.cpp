/*
 * Collects spans of pixels in a bitmap with one bit per pixel, then turns the bitmap into a sorted
 * list of runs and looks pixels up in it. Marking bits makes the order and overlap of spans
 * irrelevant. The calls go add(), finish(), packedIndex(): finish() empties the bitmap that add()
 * writes into, and the search needs its runs.
 */
#include "render/PixelRuns.h"

#include <algorithm>
#include <bit>

namespace vextrel {

namespace {

constexpr std::uint64_t kAll = ~std::uint64_t{0};

} // namespace

// A row takes whole words, so 100 columns need (100 + 63) / 64 = 2. The sum is 64-bit because a
// width near the int32 limit would overflow; negative sizes count as 0.
PixelRuns::PixelRuns(std::int32_t width, std::int32_t height)
    : wordsPerRow_((std::max<std::int64_t>(width, 0) + 63) / 64), height_(std::max(height, 0)),
      bits_(static_cast<std::size_t>(wordsPerRow_ * height_), 0),
      rowsAdded_(static_cast<std::size_t>(height_), false) {}

void PixelRuns::add(std::int32_t row, std::int32_t first, std::int32_t last) {
    std::uint64_t* const words = bits_.data() + wordsPerRow_ * row;
    rowsAdded_[static_cast<std::size_t>(row)] = true;
    const std::int32_t firstWord = first >> 6;
    const std::int32_t lastWord = last >> 6;
    // Columns 60 .. 70 give head bits 60 to 63 of word 0 and tail bits 0 to 6 of word 1.
    const std::uint64_t head = kAll << (first & 63);
    const std::uint64_t tail = kAll >> (63 - (last & 63));
    if (firstWord == lastWord) {
        words[firstWord] |= head & tail;
        return;
    }
    words[firstWord] |= head;
    std::fill(words + firstWord + 1, words + lastWord, kAll);
    words[lastWord] |= tail;
}

void PixelRuns::finish() {
    runs_.clear();
    pixels_ = 0;
    auto addRun = [&](std::int32_t row, std::int64_t first, std::int64_t last) {
        // 600 columns from 0 become 0..255, 256..511 and 512..599, with consecutive packed
        // indexes.
        for (; first <= last; first += kMaxRun) {
            const std::int64_t end = std::min<std::int64_t>(last, first + kMaxRun - 1);
            runs_.push_back(
                {row, static_cast<std::int32_t>(first), static_cast<std::int32_t>(end), pixels_});
            pixels_ += end - first + 1;
        }
    };
    for (std::int32_t row = 0; row < height_; ++row) {
        if (!rowsAdded_[static_cast<std::size_t>(row)]) {
            continue;
        }
        const std::uint64_t* const words = bits_.data() + wordsPerRow_ * row;
        std::int64_t open = -1; // first column of the run being read, or -1
        for (std::int64_t w = 0; w < wordsPerRow_; ++w) {
            const std::uint64_t word = words[w];
            std::int64_t bit = 0;
            while (bit < 64) {
                // Skip to the next change between added and not added.
                const std::uint64_t rest = word >> bit;
                // An open run carries over into the next word, so a run may cross word borders.
                const int same = open < 0 ? std::countr_zero(rest) : std::countr_one(rest);
                if (bit + same >= 64) {
                    break;
                }
                bit += same;
                if (open < 0) {
                    open = w * 64 + bit;
                } else {
                    addRun(row, open, w * 64 + bit - 1);
                    open = -1;
                }
            }
        }
        // Only a run that reaches bit 63 of the row's last word is still open here.
        if (open >= 0) {
            addRun(row, open, wordsPerRow_ * 64 - 1);
        }
    }
    bits_ = {};
    rowsAdded_ = {};
}

std::int64_t PixelRuns::packedIndex(std::int32_t row, std::int32_t x) const {
    // The last run that starts at or before (row, x).
    const auto after = std::upper_bound(
        runs_.begin(), runs_.end(), Run{row, x, x, 0}, [](const Run& a, const Run& b) {
            return a.row != b.row ? a.row < b.row : a.first < b.first;
        });
    // With runs 0..255 at packed 10 and 256..299 at packed 266, x = 260 finds the second and gives
    // 266 + 4 = 270.
    const Run& run = *(after - 1);
    return run.packed + (x - run.first);
}

} // namespace vextrel

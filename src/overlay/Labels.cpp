/*
 * Turns an object's identifier, its position k in the list and the time into a label, and stores
 * that label in the frame as square dots. drawLabel first asks for a glyph word; a null answer
 * sends it on to formatted text, and both routes place dot-matrix cells from left to right.
 * Whether a label appears, and where and how large, is decided separately by labelShown and
 * labelPlacement before drawLabel is called. Nothing is remembered between calls: the font and
 * word tables are fixed, so equal inputs give equal labels.
 */
#include "overlay/Labels.h"

#include "core/Numeric.h"
#include "overlay/Nodes.h"
#include "overlay/PixelWriter.h"
#include "overlay/Primitives.h"

#include <algorithm>
#include <cstdio>

namespace vextrel {

namespace {

// The three low bits of a row are its columns, bit 2 on the left: a row of 5 (binary 101) sets the
// left and right dots.
struct SmallGlyph {
    char character;
    std::array<std::uint8_t, 5> rows;
};

constexpr SmallGlyph kSmallFont[] = {
#include "overlay/font_small.inc"
};

// Looked up by position (glyph number minus 1), so reordering entries changes what the words show;
// the small font is searched by character instead.
constexpr LargeGlyph kLargeFont[] = {
#include "overlay/font_large.inc"
};

#include "overlay/glyph_words.inc"

// The Sequential style indexes this table modulo a literal 8, so that number must change along
// with the entry count.
constexpr std::string_view kSequencePrefixes[] = {"VXR", "GEF", "BLB", "LNE",
                                                  "WUD", "NOD", "PTR", "SRC"};

/// C remainder brought into 0 .. size - 1 for the table indices that a negative time can
/// push below zero.
std::int32_t tableIndex(std::int32_t value, std::int32_t size) {
    // The remainder takes the sign of value: -3 with size 8 gives -3, which becomes 5. A size of
    // zero must be ruled out by the caller.
    const std::int32_t index = value % size;
    return index < 0 ? index + size : index;
}

// Tests just the cell's corner, both limits included, before dot offsets are added to it.
bool withinReach(std::int64_t x, std::int64_t y) {
    return x >= -kCoordinateReach && x <= kCoordinateReach && y >= -kCoordinateReach &&
           y <= kCoordinateReach;
}

/// Stores the set bits of `rows` (top row first, `width` columns, the left column in the
/// highest of the used bits) as s x s blocks of a cell whose lower-left corner is (x, y).
template <std::size_t Rows>
void drawDots(FrameView& frame, const std::array<std::uint8_t, Rows>& rows, std::int32_t width,
              std::int64_t x, std::int64_t y, const ColorTriple& colour, std::int32_t s) {
    if (!withinReach(x, y)) {
        return;
    }
    const PixelWriter writer = PixelWriter::store(frame, colour);
    for (std::size_t r = 0; r < Rows; ++r) {
        // y grows upwards while rows are stored top first: with five rows and s = 2, row 0 starts
        // at y + 8 and row 4 at y.
        const std::int64_t bottom = y + static_cast<std::int64_t>(Rows - 1 - r) * s;
        for (std::int32_t j = 0; j < width; ++j) {
            if ((rows[r] >> (width - 1 - j)) & 1u) {
                const std::int64_t left = x + static_cast<std::int64_t>(j) * s;
                // Both ends of the ranges passed here are inclusive, hence the - 1 for a block s
                // pixels wide.
                writer.rect(left, left + s - 1, bottom, bottom + s - 1);
            }
        }
    }
}

} // namespace

// Each style mixes id, k and a truncated multiple of time, so the text changes in steps; styles
// without a case leave the length at 0.
LabelText formatLabelText(std::int32_t id, std::int32_t k, float time, LabelContent labelContent) {
    LabelText text;
    const std::int32_t m = wrapAdd(k, truncToInt32(time * 0.5f));
    int written = 0;
    switch (labelContent) {
    case LabelContent::Coordinates:
    case LabelContent::RandomHex:
    case LabelContent::Custom: {
        // The factor k + 1 makes later objects count faster. For id 5, k 1 and time 2 the sum is 5
        // + 20 * 2 = 45, printed as 0X002D; the mask below keeps four digits even for a negative
        // sum.
        const std::int32_t sum = wrapAdd(id, wrapMul(truncToInt32(time * 10.0f), wrapAdd(k, 1)));
        written = std::snprintf(text.chars.data(), text.chars.size(), "0X%04X",
                                static_cast<unsigned>(sum) & 0xFFFFu);
        break;
    }
    case LabelContent::Sequential: {
        // m already contains k, so the index is 2k + trunc(time / 2). With k 3 and time 5 it is 8,
        // which wraps to entry 0, and the number is 3 + 10 + 1 = 14: VXR014.
        const std::string_view prefix = kSequencePrefixes[tableIndex(wrapAdd(k, m), 8)];
        const std::int32_t number = wrapAdd(wrapAdd(k, truncToInt32(time * 2.0f)), 1) % 1000;
        written = std::snprintf(text.chars.data(), text.chars.size(), "%.*s%03d",
                                static_cast<int>(prefix.size()), prefix.data(), number);
        break;
    }
    case LabelContent::Timecode: {
        // v counts frames at 24 per second, so 1440 make a minute and 86400 an hour. For id 3, k 1
        // and time 2, v = 111 + 48 + 127 = 286, which prints as 00:00:11:22.
        const std::int32_t v =
            wrapAdd(wrapAdd(wrapMul(id % 100, 37), truncToInt32(time * 24.0f)), wrapMul(127, k));
        written = std::snprintf(text.chars.data(), text.chars.size(), "%02d:%02d:%02d:%02d",
                                (v / 86400) % 24, (v / 1440) % 60, (v / 24) % 60, v % 24);
        break;
    }
    case LabelContent::Binary: {
        const std::int32_t v =
            wrapAdd(wrapAdd(wrapMul(31, k), truncToInt32(time * 8.0f)), wrapMul(17, id));
        // Writes the low eight bits, highest first: v = 73 gives 01001001. No terminator is added
        // here, since the array starts out zeroed.
        for (int bit = 7; bit >= 0; --bit) {
            text.chars[static_cast<std::size_t>(7 - bit)] =
                ((static_cast<std::uint32_t>(v) >> bit) & 1u) ? '1' : '0';
        }
        written = 8;
        break;
    }
    case LabelContent::HexMemory: {
        // The low half may overflow into higher bits, so it is masked before being joined to the
        // low 16 bits of id. For id 2, k 1 and time 1 it is 4660 + 100 = 0x1298, giving
        // 0X00021298.
        const std::int32_t low = wrapAdd(wrapMul(4660, k), truncToInt32(time * 100.0f));
        const std::uint32_t value =
            (static_cast<std::uint32_t>(id) << 16) | (static_cast<std::uint32_t>(low) & 0xFFFFu);
        written = std::snprintf(text.chars.data(), text.chars.size(), "0X%08X",
                                static_cast<unsigned>(value));
        break;
    }
    default:
        break;
    }
    // snprintf returns the length it wanted, or a negative value on failure; the clamp keeps
    // length within the characters stored.
    text.length = std::clamp<std::int32_t>(written, 0, kLabelTextCapacity - 1);
    return text;
}

std::span<const GlyphWord> glyphWordVariants(LabelContent labelContent) {
    switch (labelContent) {
    case LabelContent::JapaneseTrack:
        return kJapaneseTrack;
    case LabelContent::JapaneseTarget:
        return kJapaneseTarget;
    case LabelContent::Katakana:
        return kKatakana;
    case LabelContent::ChineseLock:
        return kChineseLock;
    default:
        return {};
    }
}

const GlyphWord* chooseGlyphWord(std::int32_t k, float time, LabelContent labelContent) {
    const std::span<const GlyphWord> variants = glyphWordVariants(labelContent);
    // This test also keeps the remainder below from dividing by zero.
    if (variants.empty()) {
        return nullptr;
    }
    const std::int32_t m = wrapAdd(k, truncToInt32(time * 0.5f));
    return &variants[static_cast<std::size_t>(
        tableIndex(wrapAdd(k, m), static_cast<std::int32_t>(variants.size())))];
}

// Numbers start at 1 and are not range-checked; 0 would turn into a huge index.
const LargeGlyph& largeGlyph(std::int32_t number) {
    return kLargeFont[static_cast<std::size_t>(number - 1)];
}

void drawSmallGlyph(FrameView& frame, char character, std::int64_t x, std::int64_t y,
                    const ColorTriple& colour, std::int32_t s) {
    // An unmatched character leaves a blank cell, because drawLabel advances regardless.
    for (const SmallGlyph& glyph : kSmallFont) {
        if (glyph.character == character) {
            drawDots(frame, glyph.rows, 3, x, y, colour, s);
            return;
        }
    }
}

void drawLargeGlyph(FrameView& frame, const LargeGlyph& glyph, std::int64_t x, std::int64_t y,
                    const ColorTriple& colour, std::int32_t s) {
    drawDots(frame, glyph, 8, x, y, colour, s);
}

void drawLabel(FrameView& frame, std::int32_t id, std::int32_t k, float time, std::int64_t lx,
               std::int64_t ly, const ColorTriple& colour, std::int32_t s,
               LabelContent labelContent) {
    if (const GlyphWord* word = chooseGlyphWord(k, time, labelContent)) {
        for (std::int32_t i = 0; i < word->count; ++i) {
            // Eight columns plus one empty column make the advance of 9s; the 64-bit factor keeps
            // the product from overflowing.
            drawLargeGlyph(frame, largeGlyph(word->glyphs[static_cast<std::size_t>(i)]),
                           lx + std::int64_t{9} * i * s, ly, colour, s);
        }
        return;
    }
    const LabelText text = formatLabelText(id, k, time, labelContent);
    const bool squareLetters = labelContent == LabelContent::Sequential;
    const PixelWriter writer = PixelWriter::store(frame, colour);
    for (std::int32_t i = 0; i < text.length; ++i) {
        const char c = text.chars[static_cast<std::size_t>(i)];
        const std::int64_t x = lx + std::int64_t{4} * i * s;
        // Letters A to F and digits still use the font, so in GEF just the G becomes a square.
        if (squareLetters && c >= 'G' && c <= 'Z') {
            // drawDots makes this test for itself, but the square bypasses it.
            if (withinReach(x, ly)) {
                writer.rect(x, x + std::int64_t{2} * s - 1, ly + std::int64_t{2} * s,
                            ly + std::int64_t{4} * s - 1);
            }
        } else {
            drawSmallGlyph(frame, c, x, ly, colour, s);
        }
    }
}

bool labelShown(std::uint32_t id, std::int32_t k, const RenderSettings& settings) {
    if (settings.nodeShape == NodeShape::None || !settings.showLabels ||
        settings.labelDensity <= 0.0f) {
        return false;
    }
    if (settings.labelDensity >= 100.0f) {
        return true;
    }
    // For id 2 and k 1 the hash is 183 % 100 = 83, so the label appears from density 84 up. A
    // wrapped, negative sum leaves a negative hash, which passes at any density above 0.
    const std::int32_t hash =
        wrapAdd(wrapMul(73, static_cast<std::int32_t>(id)), wrapMul(37, k)) % 100;
    return hash < truncToInt32(settings.labelDensity);
}

LabelPlacement labelPlacement(const TrackedObject& object, std::int32_t k, std::int32_t halfWidth,
                              std::int32_t halfHeight, const RenderSettings& settings) {
    const std::int64_t x = truncToInt32(object.x);
    const std::int64_t y = truncToInt32(object.y);
    const std::int32_t textSize = settings.textSize;
    if (settings.nodeShape != NodeShape::TextOnly) {
        // Eight dot rows fit exactly under the node: with y 100, halfHeight 12 and size 2 the cell
        // starts at 72 and ends at 87, one below the node's edge at 88.
        return {x - halfWidth, y - std::int64_t{8} * textSize - halfHeight, textSize};
    }
    const std::int32_t h =
        wrapAdd(wrapMul(13, static_cast<std::int32_t>(object.id)), wrapMul(7, k)) % 100;
    // For h from 0 up, the four bands give factors of about 2.5 to 3.4, 1.5 to 2.3, 1.0 to 1.4 and
    // 0.6 to 0.9. With h = 20 it is 5 / 25 * 0.8 + 1.5 = 1.66, so a text size of 3 becomes 4.
    float enlargement = 0.0f;
    if (h < 15) {
        enlargement = static_cast<float>(h) / 15.0f + 2.5f;
    } else if (h < 40) {
        enlargement = static_cast<float>(h - 15) / 25.0f * 0.8f + 1.5f;
    } else if (h < 70) {
        enlargement = static_cast<float>(h - 40) / 30.0f * 0.4f + 1.0f;
    } else {
        enlargement = static_cast<float>(h - 70) / 30.0f * 0.3f + 0.6f;
    }
    // The floor of 1 keeps dots visible when a small text size, or a negative h in the first band,
    // would truncate to zero or less.
    const std::int32_t s = std::max(1, truncToInt32(static_cast<float>(textSize) * enlargement));
    // 12s is half of six 4s-wide cells and 5s / 2 half the height of a small character, so a
    // six-character text sits centred.
    return {x - std::int64_t{12} * s, y - (std::int64_t{5} * s) / 2, s};
}

} // namespace vextrel

#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"
#include "core/TrackedObject.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vextrel {

/// Room for the longest text any style can print with any 32-bit field values.
inline constexpr std::size_t kLabelTextCapacity = 48;

/// The formatted text of a label in the styles Coordinates to HexMemory.
struct LabelText {
    std::array<char, kLabelTextCapacity> chars{};
    std::int32_t length = 0;

    std::string_view view() const { return {chars.data(), static_cast<std::size_t>(length)}; }
};

/// Eight rows of a large glyph, top row first, bit 7 the left column.
using LargeGlyph = std::array<std::uint8_t, 8>;

/// A word of large glyphs: `count` glyph numbers (1 to 25) in drawing order.
struct GlyphWord {
    std::int32_t count;
    std::array<std::uint8_t, 4> glyphs;
};

/// The text of the label of object number `k` with identifier `id` at `time`, for the styles
/// Coordinates to HexMemory (empty for the glyph-word styles and for values without an
/// enumerator). All hash arithmetic wraps in 32 bits; negative fields print as printf prints
/// them.
LabelText formatLabelText(std::int32_t id, std::int32_t k, float time, LabelContent labelContent);

/// The variants of a glyph-word style (JapaneseTrack to ChineseLock); empty for any other.
std::span<const GlyphWord> glyphWordVariants(LabelContent labelContent);

/// The variant that object number `k` shows at `time`; null unless `labelContent` is a
/// glyph-word style.
const GlyphWord* chooseGlyphWord(std::int32_t k, float time, LabelContent labelContent);

/// Large glyph `number`, 1 to 25.
const LargeGlyph& largeGlyph(std::int32_t number);

/// Stores `colour` in the dots of one 3 x 5 character whose cell has its lower-left corner at
/// (x, y), every dot an s x s block; a character without a glyph draws nothing. Pixels outside
/// the frame are skipped; a cell beyond kCoordinateReach draws nothing.
void drawSmallGlyph(FrameView& frame, char character, std::int64_t x, std::int64_t y,
                    const ColorTriple& colour, std::int32_t s);

/// The same for an 8 x 8 glyph.
void drawLargeGlyph(FrameView& frame, const LargeGlyph& glyph, std::int64_t x, std::int64_t y,
                    const ColorTriple& colour, std::int32_t s);

/// Draws the label of object number `k` from (lx, ly), the lower-left corner of its first cell:
/// a text with advance 4s per character, or a glyph word with advance 9s per glyph. In the
/// sequence style the letters 'G' to 'Z' are solid 2s x 2s squares over the cell's third and
/// fourth dot rows.
void drawLabel(FrameView& frame, std::int32_t id, std::int32_t k, float time, std::int64_t lx,
               std::int64_t ly, const ColorTriple& colour, std::int32_t s,
               LabelContent labelContent);

/// Whether object number `k` carries a label: never under "None" or with labels off, always at
/// `labelDensity` >= 100, else when (73 id + 37 k) mod 100 < trunc(`labelDensity`).
bool labelShown(std::uint32_t id, std::int32_t k, const RenderSettings& settings);

/// Where and how large a label is drawn: the lower-left corner of its first cell and the dot
/// size.
struct LabelPlacement {
    std::int64_t x;
    std::int64_t y;
    std::int32_t size;
};

/// Under "Text Only" the label is enlarged by a hash of `id` and `k` and centred on the object;
/// otherwise it starts at the node's left edge just below the node.
LabelPlacement labelPlacement(const TrackedObject& object, std::int32_t k, std::int32_t halfWidth,
                              std::int32_t halfHeight, const RenderSettings& settings);

} // namespace vextrel

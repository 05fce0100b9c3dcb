#pragma once

#include "core/RenderSettings.h"

#include <array>
#include <cstdint>

namespace vextrel {

/// `nodeColor`, `triToneColor2`, `triToneColor3`: the colours of nodes, and of lines when
/// `triToneColors` is on.
std::array<ColorTriple, 3> triTonePalette(const RenderSettings& settings);

/// Palette entry for a hash remainder; a negative remainder (an `id` beyond 0..65535 or a
/// wrapped hash) counts from the end, so every value picks an entry.
const ColorTriple& paletteEntry(const std::array<ColorTriple, 3>& palette, std::int32_t hash);

/// The node of one object: half width and half height (at least 15 and 12) and the radius
/// (their mean, rounded down), breathing with `time`.
struct NodeGeometry {
    std::int32_t halfWidth;
    std::int32_t halfHeight;
    std::int32_t radius;
};

/// The node size of object number `k`: a size group and base size from `id` and
/// `targetSize`, swollen and squeezed by a sine of k and `time`.
NodeGeometry nodeGeometry(std::uint32_t id, std::int32_t k, const RenderSettings& settings);

/// The node colour of object number `k`: `nodeColor`, or with tri-tone on the palette entry
/// (7 k + 17 id) mod 3.
ColorTriple nodeColourOfObject(std::uint32_t id, std::int32_t k, const RenderSettings& settings);

/// Alpha of the filled shapes: trunc(`fillOpacity` x 2.55), 0..255 over the parameter's range.
std::int32_t fillAlpha(const RenderSettings& settings);

/// Side of a node's outline: max(1, trunc(`nodeSize` + 0.5)). Outlined boxes draw their edges
/// this thick; circle outlines use a brush of half this side.
std::int32_t nodeEdge(float nodeSize);

/// Whether an "Outlined Box" node inverts its interior: always at `invertFill` >= 100, else
/// when `invertFill` > 0 and (43 k + 59 id) mod 100 < trunc(`invertFill`).
bool boxInverted(std::uint32_t id, std::int32_t k, const RenderSettings& settings);

} // namespace vextrel

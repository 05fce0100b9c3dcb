/*
 * Draws a shape and, where wanted, a label for each tracked object. drawNodes derives colour and
 * size from the object's id, its index k and the settings, passes them to the raster operations,
 * and then hands the same size to the label placement. The variety comes from wrapping integer
 * hashes rather than stored random state, so a frame can be repeated exactly. The palette helpers
 * also serve the connection lines.
 */
#include "overlay/Nodes.h"

#include "core/Numeric.h"
#include "overlay/Labels.h"
#include "overlay/Overlay.h"
#include "overlay/PortableSine.h"

#include <algorithm>

namespace vextrel {

std::array<ColorTriple, 3> triTonePalette(const RenderSettings& settings) {
    return {settings.nodeColor, settings.triToneColor2, settings.triToneColor3};
}

const ColorTriple& paletteEntry(const std::array<ColorTriple, 3>& palette, std::int32_t hash) {
    // The remainder lies in -2 to 2, and adding 3 to a negative one gives a valid index: -1
    // becomes 2. The returned reference lives no longer than the palette passed in.
    const std::int32_t index = hash % 3;
    return palette[static_cast<std::size_t>(index < 0 ? index + 3 : index)];
}

// The id picks one of three size classes, and a sine over time then stretches the node one way
// while squeezing it the other. Id 3 gives group 21 % 10 = 1, so with targetSize 20 the base is
// (0.09 + 2.5) * 20 = 51.8, and both half extents are 25 when pulse is 1.
NodeGeometry nodeGeometry(std::uint32_t id, std::int32_t k, const RenderSettings& settings) {
    const auto signedId = static_cast<std::int32_t>(id);
    const std::int32_t group = wrapMul(7, signedId) % 10;
    float base = 0.0f;
    float amplitude = 0.35f;
    // A negative remainder also lands in this group.
    if (group < 2) {
        base = (static_cast<float>(signedId % 50) / 50.0f * 1.5f + 2.5f) * settings.targetSize;
        amplitude = 0.5f;
    } else if (group < 5) {
        base = (static_cast<float>(signedId % 40) / 40.0f * 0.8f + 1.2f) * settings.targetSize;
    } else {
        base = (static_cast<float>(signedId % 30) / 30.0f * 0.5f + 0.5f) * settings.targetSize;
    }
    // Each index shifts the phase by 0.7, so neighbours in the list do not pulse in step.
    const float phase = static_cast<float>(k) * 0.7f + settings.time * 1.5f;
    // An amplitude below 1 keeps pulse above zero, which the division for halfHeight relies on.
    const float pulse = amplitude * portableSinf(phase) + 1.0f;
    // Width is multiplied by pulse and height divided by it, so their product stays constant until
    // truncation or the minimums of 15 and 12 apply.
    const std::int32_t halfWidth = std::max(15, truncToInt32(pulse * base * 0.5f));
    const std::int32_t halfHeight = std::max(12, truncToInt32(base / pulse * 0.5f));
    // Summed in 64 bits because two large half extents could overflow 32; the mean fits again. The
    // minimums give 27 / 2 = 13.
    const auto radius =
        static_cast<std::int32_t>((static_cast<std::int64_t>(halfWidth) + halfHeight) / 2);
    return {halfWidth, halfHeight, radius};
}

ColorTriple nodeColourOfObject(std::uint32_t id, std::int32_t k, const RenderSettings& settings) {
    if (!settings.triToneColors) {
        return settings.nodeColor;
    }
    // The palette is a temporary, so the chosen entry has to be returned by value. For k 1 and id
    // 2 the hash is 41, and 41 % 3 = 2 picks the third colour.
    return paletteEntry(triTonePalette(settings),
                        wrapAdd(wrapMul(7, k), wrapMul(17, static_cast<std::int32_t>(id))));
}

// Rounds to whole pixels, 2.5 becoming 3, and never goes below 1.
std::int32_t nodeEdge(float nodeSize) {
    return std::max(1, truncToInt32(nodeSize + 0.5f));
}

// Scales a percentage to the 0 to 255 range without clamping: 50 gives 127.
std::int32_t fillAlpha(const RenderSettings& settings) {
    return truncToInt32(settings.fillOpacity * 2.55f);
}

bool boxInverted(std::uint32_t id, std::int32_t k, const RenderSettings& settings) {
    if (settings.invertFill >= 100.0f) {
        return true;
    }
    // Written as a negation so that NaN also returns false.
    if (!(settings.invertFill > 0.0f)) {
        return false;
    }
    // For k 1 and id 1 the hash is 102 % 100 = 2, so the box is inverted from a setting of 3 up.
    const std::int32_t hash =
        wrapAdd(wrapMul(43, k), wrapMul(59, static_cast<std::int32_t>(id))) % 100;
    return hash < truncToInt32(settings.invertFill);
}

void drawNodes(FrameView& frame, const std::vector<TrackedObject>& objects,
               const RenderSettings& settings) {
    drawNodes(frame, objects, settings, spanRasterOps());
}

void drawNodes(FrameView& frame, const std::vector<TrackedObject>& objects,
               const RenderSettings& settings, const RasterOps& ops) {
    const std::int32_t alpha = fillAlpha(settings);
    const std::int32_t edge = nodeEdge(settings.nodeSize);
    for (std::size_t index = 0; index < objects.size(); ++index) {
        const TrackedObject& object = objects[index];
        // k is the position in the vector, so reordering the objects changes their colours, pulse
        // and labels.
        const auto k = static_cast<std::int32_t>(index);
        const std::int64_t x = truncToInt32(object.x);
        const std::int64_t y = truncToInt32(object.y);
        const ColorTriple colour = nodeColourOfObject(object.id, k, settings);
        const NodeGeometry node = nodeGeometry(object.id, k, settings);
        switch (settings.nodeShape) {
        case NodeShape::FilledCircle:
            ops.circle(frame, x, y, node.radius, colour, alpha);
            break;
        case NodeShape::CircleOutline:
            ops.circleOutline(frame, x, y, node.radius, colour, edge / 2);
            break;
        case NodeShape::FilledBox:
            ops.box(frame, x, y, node.halfWidth, node.halfHeight, colour, alpha);
            break;
        case NodeShape::OutlinedBox: {
            // Inversion comes before the edges; done afterwards it would also alter the edge
            // pixels it covers.
            if (boxInverted(object.id, k, settings)) {
                ops.boxInvert(frame, x, y, node.halfWidth, node.halfHeight);
            }
            const std::int64_t left = x - node.halfWidth;
            const std::int64_t right = x + node.halfWidth;
            const std::int64_t bottom = y - node.halfHeight;
            const std::int64_t top = y + node.halfHeight;
            ops.thickLine(frame, left, bottom, right, bottom, colour, edge);
            ops.thickLine(frame, right, bottom, right, top, colour, edge);
            ops.thickLine(frame, right, top, left, top, colour, edge);
            ops.thickLine(frame, left, top, left, bottom, colour, edge);
            break;
        }
        case NodeShape::TextOnly:
        case NodeShape::None:
            break;
        }
        // Drawn after the object's own shape and so on top of it, though a later object may still
        // cover it.
        if (labelShown(object.id, k, settings)) {
            const LabelPlacement place =
                labelPlacement(object, k, node.halfWidth, node.halfHeight, settings);
            drawLabel(frame, static_cast<std::int32_t>(object.id), k, settings.time, place.x,
                      place.y, settings.textColor, place.size, settings.labelContent);
        }
    }
}

} // namespace vextrel

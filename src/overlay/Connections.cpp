#include "core/Numeric.h"
#include "overlay/Nodes.h"
#include "overlay/Overlay.h"
#include "overlay/Strokes.h"

#include <cmath>

namespace vextrel {

namespace {

/// One line that the stage draws, in the stage's own terms.
struct Connection {
    std::int64_t x0, y0, x1, y1;
    ColorTriple colour; ///< faded by distance
    std::int32_t bendSign;
};

/// Clamps to 0..1; NaN stays NaN and then fails every "> 0.001" test, so it draws nothing.
float clampUnit(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

/// Visits the pairs in order, keeps the per-object connection counts, and calls draw(c) for
/// every connection that is drawn (those faded to nothing still count).
template <typename Draw>
void forEachConnection(const std::vector<TrackedObject>& objects, const RenderSettings& settings,
                       Draw&& draw) {
    const float fade = clampUnit(settings.fadeByDistance / 100.0f);
    const float inverseDistance = settings.maxDistance > 0.0f ? 1.0f / settings.maxDistance : 0.0f;
    const float chance = settings.connectionChance / 100.0f;
    const std::array<ColorTriple, 3> palette = triTonePalette(settings);
    // Connections each object has taken part in this frame, drawn or not.
    std::vector<std::int32_t> connectionCounts(objects.size(), 0);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const TrackedObject& a = objects[i];
        const auto idA = static_cast<std::int32_t>(a.id);
        for (std::size_t j = i + 1; j < objects.size(); ++j) {
            if (connectionCounts[i] >= settings.maxConnections ||
                connectionCounts[j] >= settings.maxConnections) {
                continue;
            }
            const TrackedObject& b = objects[j];
            const float dx = b.x - a.x;
            const float dy = b.y - a.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (distance > settings.maxDistance) {
                continue;
            }
            const float strength = clampUnit(1.0f - distance * inverseDistance * fade);
            const auto idB = static_cast<std::int32_t>(b.id);
            if (chance < 1.0f) {
                const std::int32_t h = wrapAdd(wrapMul(17, idB), wrapMul(31, idA)) % 65536;
                if (static_cast<float>(h % 1000) / 1000.0f > chance) {
                    continue;
                }
            }
            const ColorTriple& base =
                settings.triToneColors
                    ? paletteEntry(palette, wrapAdd(wrapMul(13, idA),
                                                    wrapMul(11, static_cast<std::int32_t>(i))))
                    : settings.lineColor;
            if (strength > 0.001f) {
                draw(Connection{truncToInt32(a.x),
                                truncToInt32(a.y),
                                truncToInt32(b.x),
                                truncToInt32(b.y),
                                {base.r * strength, base.g * strength, base.b * strength},
                                wrapAdd(idA, idB) % 2 == 0 ? 1 : -1});
            }
            ++connectionCounts[i];
            ++connectionCounts[j];
        }
    }
}

bool drawsLines(const RenderSettings& settings) {
    return settings.showLines && (settings.connectType == ConnectType::Lines ||
                                  settings.connectType == ConnectType::Dotted);
}

} // namespace

void drawConnections(FrameView& frame, const std::vector<TrackedObject>& objects,
                     const RenderSettings& settings) {
    if (!drawsLines(settings) || frame.width <= 0 || frame.height <= 0) {
        return;
    }
    const std::int32_t side = lineBrushSide(settings.lineWidth);
    if (side <= 1) {
        // One-pixel lines meet only where they cross: the mask would cost more than it saves.
        drawConnections(frame, objects, settings, spanRasterOps());
        return;
    }
    std::vector<Connection> connections;
    forEachConnection(objects, settings, [&](const Connection& c) { connections.push_back(c); });
    if (connections.empty()) {
        return;
    }
    const bool dotted = settings.connectType == ConnectType::Dotted;
    const float curvature = settings.lineCurvature / 100.0f;
    // Every line is a plain store, so a pixel ends with the colour of the last line over it:
    // drawing last to first and skipping covered pixels writes each pixel once.
    CoverageMask covered(frame.width, frame.height);
    for (auto c = connections.rbegin(); c != connections.rend(); ++c) {
        const PixelWriter writer = PixelWriter::storeUncovered(frame, c->colour, covered);
        if (curvature > 0.0f) {
            strokeCurve(writer, c->x0, c->y0, c->x1, c->y1, curvature, c->bendSign, side, dotted);
        } else if (dotted) {
            std::int32_t dashCounter = 0;
            strokeDottedLine(writer, c->x0, c->y0, c->x1, c->y1, side, dashCounter);
        } else {
            strokeThickLine(writer, c->x0, c->y0, c->x1, c->y1, side);
        }
    }
}

void drawConnections(FrameView& frame, const std::vector<TrackedObject>& objects,
                     const RenderSettings& settings, const RasterOps& ops) {
    if (!drawsLines(settings)) {
        return;
    }
    const bool dotted = settings.connectType == ConnectType::Dotted;
    const float curvature = settings.lineCurvature / 100.0f;
    const std::int32_t side = lineBrushSide(settings.lineWidth);
    forEachConnection(objects, settings, [&](const Connection& c) {
        if (curvature > 0.0f) {
            (dotted ? ops.dottedCurve : ops.curvedLine)(frame, c.x0, c.y0, c.x1, c.y1, c.colour,
                                                        curvature, c.bendSign, side);
        } else if (dotted) {
            std::int32_t dashCounter = 0;
            ops.dottedLine(frame, c.x0, c.y0, c.x1, c.y1, c.colour, dashCounter, side);
        } else {
            ops.thickLine(frame, c.x0, c.y0, c.x1, c.y1, c.colour, side);
        }
    });
}

} // namespace vextrel

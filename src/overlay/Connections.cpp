#include "overlay/Nodes.h"
#include "overlay/Overlay.h"
#include "render/Numeric.h"

#include <cmath>

namespace vextrel {

namespace {

enum class ConnectType : std::int32_t { Lines = 1, Dotted = 2, None = 3 };

/// Clamps to 0..1; NaN stays NaN and then fails every "> 0.001" test, so it draws nothing.
float clampUnit(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

void drawConnections(FrameView& frame, const std::vector<TrackedObject>& objects,
                     const RenderSettings& settings) {
    drawConnections(frame, objects, settings, spanRasterOps());
}

void drawConnections(FrameView& frame, const std::vector<TrackedObject>& objects,
                     const RenderSettings& settings, const RasterOps& ops) {
    const auto type = static_cast<ConnectType>(settings.connectType);
    if (!settings.showLines || type == ConnectType::None) {
        return;
    }
    const float curvature = settings.lineCurvature / 100.0f;
    const float fade = clampUnit(settings.fadeByDistance / 100.0f);
    const float inverseDistance = settings.maxDistance > 0.0f ? 1.0f / settings.maxDistance : 0.0f;
    const float chance = settings.connectionChance / 100.0f;
    const std::int32_t thickness = lineBrushSide(settings);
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
            const ColorTriple colour{base.r * strength, base.g * strength, base.b * strength};
            if (strength > 0.001f) {
                const std::int64_t x0 = truncToInt32(a.x);
                const std::int64_t y0 = truncToInt32(a.y);
                const std::int64_t x1 = truncToInt32(b.x);
                const std::int64_t y1 = truncToInt32(b.y);
                const std::int32_t bendSign = wrapAdd(idA, idB) % 2 == 0 ? 1 : -1;
                if (type == ConnectType::Lines) {
                    if (curvature > 0.0f) {
                        ops.curvedLine(frame, x0, y0, x1, y1, colour, curvature, bendSign,
                                       settings);
                    } else {
                        ops.thickLine(frame, x0, y0, x1, y1, colour, thickness);
                    }
                } else if (type == ConnectType::Dotted) {
                    if (curvature > 0.0f) {
                        ops.dottedCurve(frame, x0, y0, x1, y1, colour, curvature, bendSign,
                                        settings);
                    } else {
                        std::int32_t dashCounter = 0;
                        ops.dottedLine(frame, x0, y0, x1, y1, colour, dashCounter, settings);
                    }
                }
            }
            ++connectionCounts[i];
            ++connectionCounts[j];
        }
    }
}

} // namespace vextrel

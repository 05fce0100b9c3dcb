#pragma once

#include <cstdint>

namespace vextrel {

/// A colour in the host's 0..1 scale, converted from the doubles of an RGB parameter.
struct ColorTriple {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    friend bool operator==(const ColorTriple&, const ColorTriple&) = default;
};

/// The settings of one render, read from the parameters at the render time and converted
/// once. Percentages stay percentages and pixel sizes stay pixel sizes: nothing here is
/// scaled or clamped; each consumer applies its own fraction, clamp or minimum.
/// The parameter table (src/params/ParamTable.h) says which parameter fills which field.
struct RenderSettings {
    float time = 0.0f;
    ColorTriple targetColor;
    float colorTolerance = 0.0f;
    std::int32_t maxObjects = 0;
    float targetSize = 0.0f;
    ColorTriple lineColor;
    float lineWidth = 0.0f;
    float lineCurvature = 0.0f;
    float fadeByDistance = 0.0f;
    float nodeSize = 0.0f;
    ColorTriple nodeColor;
    ColorTriple textColor;
    bool triToneColors = false;
    ColorTriple triToneColor2;
    ColorTriple triToneColor3;
    float trackingSpeed = 0.0f;
    bool showLines = false;
    std::int32_t connectType = 0;  ///< 1 "Lines", 2 "Dotted", 3 "None"
    float maxDistance = 0.0f;
    std::int32_t maxConnections = 0;
    float connectionChance = 0.0f;
    std::int32_t nodeShape = 0;  ///< 1 "Filled Circle" ... 6 "None"
    float fillOpacity = 0.0f;
    std::int32_t textSize = 0; ///< at least 1 in a snapshot made from the parameter table
    bool showLabels = false;
    std::int32_t labelContent = 0;  ///< 0 "Coordinates" ... 10 "Chinese Lock"
    float invertFill = 0.0f;
    float labelDensity = 0.0f;
};

} // namespace vextrel

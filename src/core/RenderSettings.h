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

// The choices: each enumerator's value is the index of its option in the parameter table
// (src/params/ParamTable.h checks each against its option text), which is the value hosts
// store in their projects. A host may hand any index: a value without an enumerator draws
// what the default branch of its user draws.

/// "ConnectType": how connections are drawn.
enum class ConnectType : std::int32_t { Lines, Dotted, None };

/// "NodeShape": what marks each object.
enum class NodeShape : std::int32_t {
    FilledCircle,
    CircleOutline,
    FilledBox,
    OutlinedBox,
    TextOnly,
    None,
};

/// "LabelContent": what the labels show.
enum class LabelContent : std::int32_t {
    Coordinates,
    RandomHex,
    Custom,
    Sequential,
    Timecode,
    Binary,
    HexMemory,
    JapaneseTrack,
    JapaneseTarget,
    Katakana,
    ChineseLock,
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
    ConnectType connectType = ConnectType::Lines;
    float maxDistance = 0.0f;
    std::int32_t maxConnections = 0;
    float connectionChance = 0.0f;
    NodeShape nodeShape = NodeShape::FilledCircle;
    float fillOpacity = 0.0f;
    std::int32_t textSize = 0; ///< at least 1 in a snapshot made from the parameter table
    bool showLabels = false;
    LabelContent labelContent = LabelContent::Coordinates;
    float invertFill = 0.0f;
    float labelDensity = 0.0f;
};

} // namespace vextrel

#pragma once

#include "core/RenderSettings.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <variant>

namespace vextrel {

/// The effect's page; its children are the rows with `onPage` set, in table order.
inline constexpr std::string_view kPageName = "Controls";

enum class ParamType { Double, Integer, Boolean, Choice, Rgb, Group };

/// How the render turns the host's value into its snapshot field.
enum class Conversion {
    None,       ///< not read by the render
    ToFloat,    ///< double -> nearest float
    Unchanged,  ///< integer, as given
    Choice,     ///< choice index -> the enumerator of that value
    NonZero,    ///< boolean: true when the host's integer is non-zero
    AtLeastOne, ///< double -> integer, truncated toward zero, then raised to 1 when below 1
    Color,      ///< RGB -> three floats
};

/// The snapshot field a parameter fills, if any.
using SnapshotField = std::variant<std::monostate, float RenderSettings::*,
                                   std::int32_t RenderSettings::*, bool RenderSettings::*,
                                   ColorTriple RenderSettings::*, ConnectType RenderSettings::*,
                                   NodeShape RenderSettings::*, LabelContent RenderSettings::*>;

/// One parameter of the effect: what the host is told, how the instance fetches it and where
/// the render puts its value. Written once, in definition order.
struct ParamRow {
    std::string_view scriptName;
    ParamType type;
    std::string_view label;
    std::string_view parent;            ///< group script name; empty for none
    bool onPage;                        ///< appended to the page's children
    std::array<double, 3> defaultValue; ///< [0] for every type but RGB
    double maximum;                     ///< double and integer only; the minimum is 0
    std::span<const std::string_view> options;
    Conversion conversion;
    SnapshotField field;
};

/// One option of a choice parameter: the snapshot's enumerator and the text the host shows.
template <typename Choice> struct ChoiceOption {
    Choice value;
    std::string_view text;
};

/// Whether every option's enumerator has the value of the option's index (what the host
/// stores), and the list names the last enumerator, `last`, last.
template <typename Choice, std::size_t N>
constexpr bool inChoiceOrder(const std::array<ChoiceOption<Choice>, N>& options, Choice last) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(options[i].value) != i) {
            return false;
        }
    }
    return N > 0 && options[N - 1].value == last;
}

/// The texts of `options`, in order, as the table's rows hold them.
template <typename Choice, std::size_t N>
constexpr std::array<std::string_view, N>
optionTexts(const std::array<ChoiceOption<Choice>, N>& options) {
    std::array<std::string_view, N> texts{};
    for (std::size_t i = 0; i < N; ++i) {
        texts[i] = options[i].text;
    }
    return texts;
}

inline constexpr std::array<ChoiceOption<ConnectType>, 3> kConnectTypeChoices{{
    {ConnectType::Lines, "Lines"},
    {ConnectType::Dotted, "Dotted"},
    {ConnectType::None, "None"},
}};
inline constexpr std::array<ChoiceOption<NodeShape>, 6> kNodeShapeChoices{{
    {NodeShape::FilledCircle, "Filled Circle"},
    {NodeShape::CircleOutline, "Circle Outline"},
    {NodeShape::FilledBox, "Filled Box"},
    {NodeShape::OutlinedBox, "Outlined Box"},
    {NodeShape::TextOnly, "Text Only"},
    {NodeShape::None, "None"},
}};
inline constexpr std::array<ChoiceOption<LabelContent>, 11> kLabelContentChoices{{
    {LabelContent::Coordinates, "Coordinates"},
    {LabelContent::RandomHex, "Random Hex"},
    {LabelContent::Custom, "Custom"},
    {LabelContent::Sequential, "Sequential 001"},
    {LabelContent::Timecode, "Timecode"},
    {LabelContent::Binary, "Binary"},
    {LabelContent::HexMemory, "Hex Memory"},
    {LabelContent::JapaneseTrack, "Japanese Track"},
    {LabelContent::JapaneseTarget, "Japanese Target"},
    {LabelContent::Katakana, "Katakana"},
    {LabelContent::ChineseLock, "Chinese Lock"},
}};
static_assert(inChoiceOrder(kConnectTypeChoices, ConnectType::None),
              "ConnectType's enumerators must follow the options of \"ConnectType\"");
static_assert(inChoiceOrder(kNodeShapeChoices, NodeShape::None),
              "NodeShape's enumerators must follow the options of \"NodeShape\"");
static_assert(inChoiceOrder(kLabelContentChoices, LabelContent::ChineseLock),
              "LabelContent's enumerators must follow the options of \"LabelContent\"");

namespace detail {
inline constexpr auto kConnectTypeOptions = optionTexts(kConnectTypeChoices);
inline constexpr auto kNodeShapeOptions = optionTexts(kNodeShapeChoices);
inline constexpr auto kLabelContentOptions = optionTexts(kLabelContentChoices);

// The 8-bit colour levels 100 and 200 as 0..1 values: 100/255 and 200/255 rounded to single
// precision, then widened.
inline constexpr double kLevel100Of255 = 0.3921568691730499;
inline constexpr double kLevel200Of255 = 0.7843137383460999;

using RS = RenderSettings;
using PT = ParamType;
using CV = Conversion;
inline constexpr std::span<const std::string_view> kNoOptions{};
} // namespace detail

// One row a line, so that each parameter reads as one record.
// clang-format off
inline constexpr auto kParamTable = [] {
    using namespace detail;
    return std::array<ParamRow, 34>{{
        {"MasterIntensity", PT::Double, "Master Intensity %", "", true, {100}, 100, kNoOptions, CV::None, {}},
        {"TrackingEngineGroup", PT::Group, "Tracking Engine", "", true, {}, 0, kNoOptions, CV::None, {}},
        {"TargetColor", PT::Rgb, "Target Color", "TrackingEngineGroup", false, {1.0, kLevel100Of255, kLevel100Of255}, 0, kNoOptions, CV::Color, &RS::targetColor},
        {"ColorTolerance", PT::Double, "Color Tolerance", "TrackingEngineGroup", false, {80}, 255, kNoOptions, CV::ToFloat, &RS::colorTolerance},
        {"MinBlobSize", PT::Double, "Min Blob Size", "TrackingEngineGroup", false, {45}, 500, kNoOptions, CV::None, {}},
        {"MaxObjects", PT::Integer, "Max Objects", "TrackingEngineGroup", false, {5}, 100, kNoOptions, CV::Unchanged, &RS::maxObjects},
        {"TrackingSpeed", PT::Double, "Tracking Speed %", "TrackingEngineGroup", false, {100}, 100, kNoOptions, CV::ToFloat, &RS::trackingSpeed},
        {"ConnectionsGroup", PT::Group, "Connections", "", true, {}, 0, kNoOptions, CV::None, {}},
        {"ShowLines", PT::Boolean, "Show Lines", "ConnectionsGroup", false, {1}, 0, kNoOptions, CV::NonZero, &RS::showLines},
        {"ConnectType", PT::Choice, "Type", "ConnectionsGroup", false, {0}, 0, kConnectTypeOptions, CV::Choice, &RS::connectType},
        {"MaxDistance", PT::Double, "Max Distance", "ConnectionsGroup", false, {2000}, 2000, kNoOptions, CV::ToFloat, &RS::maxDistance},
        {"MaxConnections", PT::Integer, "Max Connections", "ConnectionsGroup", false, {10}, 20, kNoOptions, CV::Unchanged, &RS::maxConnections},
        {"ConnectionChance", PT::Double, "Connection Chance %", "ConnectionsGroup", false, {100}, 100, kNoOptions, CV::ToFloat, &RS::connectionChance},
        {"Visuals", PT::Group, "Visuals", "", false, {}, 0, kNoOptions, CV::None, {}},
        {"TriToneColors", PT::Boolean, "Tri-Tone Colors", "Visuals", false, {0}, 0, kNoOptions, CV::NonZero, &RS::triToneColors},
        {"TriToneColor2", PT::Rgb, "Color 2", "Visuals", false, {0.0, kLevel200Of255, 1.0}, 0, kNoOptions, CV::Color, &RS::triToneColor2},
        {"TriToneColor3", PT::Rgb, "Color 3", "Visuals", false, {1.0, kLevel100Of255, kLevel200Of255}, 0, kNoOptions, CV::Color, &RS::triToneColor3},
        {"LineWidth", PT::Double, "Line Width", "Visuals", false, {1}, 50, kNoOptions, CV::ToFloat, &RS::lineWidth},
        {"Linecolor", PT::Rgb, "Line Color", "Visuals", false, {1.0, 1.0, 1.0}, 0, kNoOptions, CV::Color, &RS::lineColor},
        {"LineCurvature", PT::Double, "Line Curvature %", "Visuals", false, {0}, 100, kNoOptions, CV::ToFloat, &RS::lineCurvature},
        {"FadeByDistance", PT::Double, "Fade by Distance %", "Visuals", false, {0}, 100, kNoOptions, CV::ToFloat, &RS::fadeByDistance},
        {"NodeSize", PT::Double, "Node Size", "Visuals", false, {2}, 50, kNoOptions, CV::ToFloat, &RS::nodeSize},
        {"NodeColor", PT::Rgb, "Node Color", "Visuals", false, {1.0, 1.0, 1.0}, 0, kNoOptions, CV::Color, &RS::nodeColor},
        {"NodeShape", PT::Choice, "Node Shape", "Visuals", false, {3}, 0, kNodeShapeOptions, CV::Choice, &RS::nodeShape},
        {"FillOpacity", PT::Double, "Fill Opacity %", "Visuals", false, {50}, 100, kNoOptions, CV::ToFloat, &RS::fillOpacity},
        {"BoxPadding", PT::Double, "BoxPadding %", "Visuals", false, {0}, 200, kNoOptions, CV::None, {}},
        {"UniformBoxSize", PT::Boolean, "Uniform Box Size", "Visuals", false, {0}, 0, kNoOptions, CV::None, {}},
        {"TargetSize", PT::Double, "Target Size", "Visuals", false, {60}, 300, kNoOptions, CV::ToFloat, &RS::targetSize},
        {"LabelDensity", PT::Double, "Label Density %", "Visuals", false, {23}, 100, kNoOptions, CV::ToFloat, &RS::labelDensity},
        {"LabelContent", PT::Choice, "Label Content", "Visuals", false, {1}, 0, kLabelContentOptions, CV::Choice, &RS::labelContent},
        {"ShowLabels", PT::Boolean, "Show Labels", "Visuals", false, {1}, 0, kNoOptions, CV::NonZero, &RS::showLabels},
        {"TextSize", PT::Double, "Text Size", "Visuals", false, {2}, 20, kNoOptions, CV::AtLeastOne, &RS::textSize},
        {"TextColor", PT::Rgb, "Text Color", "Visuals", false, {1.0, 1.0, 1.0}, 0, kNoOptions, CV::Color, &RS::textColor},
        {"InvertFill", PT::Double, "Invert Fill %", "Visuals", false, {0}, 100, kNoOptions, CV::ToFloat, &RS::invertFill},
    }};
}();
// clang-format on

/// Whether every choice row, and no other, is read as a choice, into a field of the enumeration
/// whose options it offers.
constexpr bool choiceRowsFillTheirEnumerations() {
    for (const ParamRow& row : kParamTable) {
        const bool choice = row.type == ParamType::Choice;
        if (choice != (row.conversion == Conversion::Choice)) {
            return false;
        }
        const auto offers = [&](const auto& options) {
            return row.options.data() == options.data();
        };
        if (choice &&
            !(std::holds_alternative<ConnectType RenderSettings::*>(row.field) &&
              offers(detail::kConnectTypeOptions)) &&
            !(std::holds_alternative<NodeShape RenderSettings::*>(row.field) &&
              offers(detail::kNodeShapeOptions)) &&
            !(std::holds_alternative<LabelContent RenderSettings::*>(row.field) &&
              offers(detail::kLabelContentOptions))) {
            return false;
        }
    }
    return true;
}
static_assert(choiceRowsFillTheirEnumerations());

/// A value as the host's parameter suite gives it: a double, an int (integer, boolean,
/// choice) or three doubles (RGB).
using ParamValue = std::variant<double, int, std::array<double, 3>>;

/// Stores `value` of `row` into its snapshot field with the row's conversion; rows the
/// render does not read are ignored.
void storeParamValue(RenderSettings& settings, const ParamRow& row, const ParamValue& value);

/// The value a row holds before the user changes it, in the form the host gives it.
ParamValue defaultParamValue(const ParamRow& row);

/// The snapshot of a render at time 0 with every parameter at its default.
RenderSettings defaultRenderSettings();

} // namespace vextrel

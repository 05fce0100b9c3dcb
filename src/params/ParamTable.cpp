/*
 * Moves parameter values into RenderSettings by following table rows. A row's conversion picks
 * both the variant alternative read from the value and the kind of member written, so the two must
 * agree with the row's field. The defaults take the same path: each row's default is put in the
 * form a host value has and then stored like one.
 */
#include "params/ParamTable.h"

#include "core/Numeric.h"

#include <algorithm>
#include <type_traits>

namespace vextrel {

namespace {

// std::get throws std::bad_variant_access when the row's field holds a member pointer of another
// type.
template <typename T> T& fieldOf(RenderSettings& settings, const SnapshotField& field) {
    return settings.*std::get<T RenderSettings::*>(field);
}

} // namespace

void storeParamValue(RenderSettings& settings, const ParamRow& row, const ParamValue& value) {
    switch (row.conversion) {
    case Conversion::None:
        return;
    case Conversion::ToFloat:
        fieldOf<float>(settings, row.field) = toNearestFloat(std::get<double>(value));
        return;
    case Conversion::Unchanged:
        fieldOf<std::int32_t>(settings, row.field) = std::get<int>(value);
        return;
    case Conversion::Choice:
        std::visit(
            [&](auto member) {
                // The visitor is compiled for every alternative of SnapshotField, so these
                // compile-time tests keep the enum cast away from the empty, float, bool and
                // colour cases.
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                    using Field = std::remove_reference_t<decltype(settings.*member)>;
                    if constexpr (std::is_enum_v<Field>) {
                        // Any index is kept: the enumerations hold every 32-bit value.
                        settings.*member = static_cast<Field>(std::get<int>(value));
                    }
                }
            },
            row.field);
        return;
    case Conversion::NonZero:
        fieldOf<bool>(settings, row.field) = std::get<int>(value) != 0;
        return;
    case Conversion::AtLeastOne:
        // Truncation comes before the clamp: 2.7 gives 2, while 0.9 gives 0 and is raised to 1.
        fieldOf<std::int32_t>(settings, row.field) =
            std::max(truncToInt32(std::get<double>(value)), 1);
        return;
    case Conversion::Color: {
        const auto& rgb = std::get<std::array<double, 3>>(value);
        fieldOf<ColorTriple>(settings, row.field) = {toNearestFloat(rgb[0]), toNearestFloat(rgb[1]),
                                                     toNearestFloat(rgb[2])};
        return;
    }
    }
}

ParamValue defaultParamValue(const ParamRow& row) {
    switch (row.type) {
    case ParamType::Rgb:
        return row.defaultValue;
    case ParamType::Integer:
    case ParamType::Boolean:
    case ParamType::Choice:
        // Must be an int, since the NonZero, Choice and Unchanged conversions read that
        // alternative; NodeShape's 3 becomes OutlinedBox.
        return static_cast<int>(row.defaultValue[0]);
    case ParamType::Double:
    case ParamType::Group:
        break;
    }
    return row.defaultValue[0];
}

RenderSettings defaultRenderSettings() {
    RenderSettings settings;
    // Rows with Conversion::None pass through without effect, so they need no field.
    for (const ParamRow& row : kParamTable) {
        storeParamValue(settings, row, defaultParamValue(row));
    }
    return settings;
}

} // namespace vextrel

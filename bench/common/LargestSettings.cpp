#include "common/LargestSettings.h"

#include "params/ParamTable.h"

#include <array>
#include <string_view>

namespace vextrel::bench {

namespace {

/// The row named `name`; a name without a row does not compile.
constexpr const ParamRow& row(std::string_view name) {
    for (const ParamRow& candidate : kParamTable) {
        if (candidate.scriptName == name) {
            return candidate;
        }
    }
    throw "no parameter of that name";
}

// Each at the top of its range draws the most pixels (objects, connections, labels, sizes).
constexpr std::array<const ParamRow*, 10> kLargest = {
    &row("MaxObjects"),   &row("MaxDistance"),   &row("MaxConnections"), &row("ConnectionChance"),
    &row("LineWidth"),    &row("LineCurvature"), &row("NodeSize"),       &row("TargetSize"),
    &row("LabelDensity"), &row("TextSize"),
};

} // namespace

RenderSettings largestRenderSettings() {
    RenderSettings settings = defaultRenderSettings();
    for (const ParamRow* largest : kLargest) {
        const ParamValue maximum = largest->type == ParamType::Integer
                                       ? ParamValue{static_cast<int>(largest->maximum)}
                                       : ParamValue{largest->maximum};
        storeParamValue(settings, *largest, maximum);
    }
    return settings;
}

} // namespace vextrel::bench

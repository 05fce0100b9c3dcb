#pragma once

#include "core/RenderSettings.h"
#include "ofx/Params.h"
#include "params/ParamTable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <variant>

namespace vextrel {

/// Value parameters of the table: every row but the groups (the page is no row).
inline constexpr std::size_t kValueParamCount = static_cast<std::size_t>(
    std::count_if(kParamTable.begin(), kParamTable.end(),
                  [](const ParamRow& row) { return row.type != ParamType::Group; }));
static_assert(kValueParamCount == 31);

/// An instance's handles of the value parameters of kParamTable, in table order. The handles
/// belong to the instance's ParamSet, which must outlive this object.
class RenderParams {
public:
    /// Fetches every value parameter by its script name with the fetch of its type; pages and
    /// groups are not fetched. A parameter the host lacks throws as a suite call does, one of
    /// another type throws "Parameter exists but is of the wrong type".
    explicit RenderParams(OFX::ParamSet& params);

    /// Reads every parameter the render uses at `time` (value at time, per the row's type) and
    /// stores it in `settings` with the row's conversion. Parameters without a snapshot field
    /// are not read; `settings.time` is left alone. A failing read throws as suite calls do.
    void read(double time, RenderSettings& settings) const;

private:
    using Handle = std::variant<OFX::DoubleParam*, OFX::IntParam*, OFX::BooleanParam*,
                                OFX::ChoiceParam*, OFX::RGBParam*>;

    std::array<Handle, kValueParamCount> handles_{};
};

} // namespace vextrel

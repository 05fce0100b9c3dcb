/*
 * Keeps one handle per value parameter and copies the values at a given time into the render
 * settings. The constructor and read() walk kParamTable in the same order and count only rows that
 * are not groups, which is what ties a handle to its row.
 */
#include "render/RenderParams.h"

#include <string>

namespace vextrel {

namespace {

ParamValue valueAt(const OFX::DoubleParam* param, double time) {
    return param->getValueAtTime(time);
}
ParamValue valueAt(const OFX::IntParam* param, double time) {
    return param->getValueAtTime(time);
}
ParamValue valueAt(const OFX::BooleanParam* param, double time) {
    return param->getValueAtTime(time) ? 1 : 0;
}
ParamValue valueAt(const OFX::ChoiceParam* param, double time) {
    return param->getValueAtTime(time);
}
ParamValue valueAt(const OFX::RGBParam* param, double time) {
    return param->getValueAtTime(time);
}

} // namespace

RenderParams::RenderParams(OFX::ParamSet& params) {
    std::size_t next = 0;
    for (const ParamRow& row : kParamTable) {
        const std::string name(row.scriptName);
        switch (row.type) {
        case ParamType::Double:
            handles_[next++] = params.fetchDoubleParam(name);
            break;
        case ParamType::Integer:
            handles_[next++] = params.fetchIntParam(name);
            break;
        case ParamType::Boolean:
            handles_[next++] = params.fetchBooleanParam(name);
            break;
        case ParamType::Choice:
            handles_[next++] = params.fetchChoiceParam(name);
            break;
        case ParamType::Rgb:
            handles_[next++] = params.fetchRGBParam(name);
            break;
        // A group takes no slot: if row 0 is a group and row 1 a Double, the Double gets
        // handles_[0].
        case ParamType::Group:
            break;
        }
    }
}

void RenderParams::read(double time, RenderSettings& settings) const {
    std::size_t next = 0;
    for (const ParamRow& row : kParamTable) {
        if (row.type == ParamType::Group) {
            continue;
        }
        // The counter moves on before the conversion test; otherwise a skipped row would shift
        // every later row onto the wrong handle.
        const Handle& handle = handles_[next++];
        if (row.conversion == Conversion::None) {
            continue;
        }
        // The handle's own type picks the valueAt overload. If a read throws, the rows before it
        // are already stored in `settings`.
        storeParamValue(
            settings, row,
            std::visit([time](const auto* param) { return valueAt(param, time); }, handle));
    }
}

} // namespace vextrel

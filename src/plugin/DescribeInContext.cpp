// The effect's clips and parameters, defined by walking the parameter table.

#include "params/ParamTable.h"
#include "plugin/VextrelPluginFactory.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace vextrel {

namespace {

// The lower bound shared by double and integer rows, which is why ParamRow carries a maximum only.
constexpr double kMinimum = 0.0;
// One step for all double rows, whatever their range: TextSize (0 to 20) and MaxDistance (0 to
// 2000) both move by 0.1.
constexpr double kDoubleIncrement = 0.1;

/// Groups are found by name when their children are defined, so each must come first.
constexpr bool parentsPrecedeChildren() {
    for (std::size_t i = 0; i < kParamTable.size(); ++i) {
        if (kParamTable[i].parent.empty()) {
            continue;
        }
        bool found = false;
        // Looks only at rows before i, so a row cannot be its own parent. TargetColor at index 2,
        // for example, finds TrackingEngineGroup at index 1. The type test also rejects a parent
        // name that belongs to an ordinary parameter.
        for (std::size_t j = 0; j < i; ++j) {
            found = found || (kParamTable[j].type == ParamType::Group &&
                              kParamTable[j].scriptName == kParamTable[i].parent);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
// A misspelt parent or a group moved below its children stops the build here, instead of making
// the lookup in defineParams throw while the host describes the effect.
static_assert(parentsPrecedeChildren());

// The source offers RGBA only, while the output offers Alpha as well. Tiles are refused on both
// clips, in line with what describe declares for the whole effect.
void defineClips(OFX::ImageEffectDescriptor& desc) {
    const OFX::ClipDescriptor& source = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
    source.addSupportedComponent(kOfxImageComponentRGBA);
    source.setTemporalClipAccess(false);
    source.setSupportsTiles(false);
    source.setIsMask(false);

    const OFX::ClipDescriptor& output = desc.defineClip(kOfxImageEffectOutputClipName);
    output.addSupportedComponent(kOfxImageComponentRGBA);
    output.addSupportedComponent(kOfxImageComponentAlpha);
    output.setSupportsTiles(false);
}

using GroupsByName = std::map<std::string_view, const OFX::GroupParamDescriptor*>;

/// Defines `row`'s parameter and writes everything but its place in the tree, in the order
/// its type calls for. A group is filed in `groups` for its children.
OFX::ValueParamDescriptor& defineParam(OFX::ImageEffectDescriptor& desc, const ParamRow& row,
                                       GroupsByName& groups) {
    const std::string name(row.scriptName);
    const std::string label(row.label);
    switch (row.type) {
    case ParamType::Double: {
        auto& param = desc.defineDoubleParam(name);
        param.setLabel(label);
        param.setRange(kMinimum, row.maximum);
        // The display range equals the hard range, so the host's slider spans every value that can
        // be entered, such as 0 to 255 for ColorTolerance.
        param.setDisplayRange(kMinimum, row.maximum);
        param.setIncrement(kDoubleIncrement);
        param.setDefault(row.defaultValue[0]);
        param.setDoubleType(kOfxParamDoubleTypeScale);
        return param;
    }
    case ParamType::Integer: {
        auto& param = desc.defineIntParam(name);
        const int minimum = static_cast<int>(kMinimum);
        const int maximum = static_cast<int>(row.maximum);
        param.setLabel(label);
        param.setRange(minimum, maximum);
        param.setDisplayRange(minimum, maximum);
        param.setDefault(static_cast<int>(row.defaultValue[0]));
        return param;
    }
    case ParamType::Boolean: {
        auto& param = desc.defineBooleanParam(name);
        param.setLabel(label);
        param.setDefault(row.defaultValue[0] != 0.0);
        return param;
    }
    case ParamType::Choice: {
        auto& param = desc.defineChoiceParam(name);
        param.setLabel(label);
        // The host stores an option's position, so the options must be appended in table order;
        // the table's static_asserts tie each position to its enumerator.
        for (std::string_view option : row.options) {
            // Each option is its own label, so the hint lists "Text: Text" per option.
            param.appendOption(std::string(option), std::string(option));
        }
        // An index into the options just appended: 3 for NodeShape selects "Outlined Box".
        param.setDefault(static_cast<int>(row.defaultValue[0]));
        return param;
    }
    case ParamType::Rgb: {
        auto& param = desc.defineRGBParam(name);
        param.setLabel(label);
        param.setDefault(row.defaultValue[0], row.defaultValue[1], row.defaultValue[2]);
        return param;
    }
    // Leaves the switch for the group code below, which also gives the function a return on every
    // path.
    case ParamType::Group:
        break;
    }
    auto& group = desc.defineGroupParam(name);
    group.setLabel(label);
    // The key is a view of the row's own name, which lives as long as the table, so no string is
    // copied. Children find the group through this entry.
    groups[row.scriptName] = &group;
    return group;
}

// Makes one pass over the table, so the table's order is the order of definition. A group is filed
// in the map by its own row before any child row asks for it.
void defineParams(OFX::ImageEffectDescriptor& desc) {
    const OFX::PageParamDescriptor& page = desc.definePageParam(std::string(kPageName));
    GroupsByName groups;
    for (const ParamRow& row : kParamTable) {
        const OFX::ValueParamDescriptor& param = defineParam(desc, row, groups);
        if (!row.parent.empty()) {
            // at() always finds the name, because parentsPrecedeChildren has been checked at
            // compile time.
            param.setParent(*groups.at(row.parent));
        }
        // Independent of the parent: MasterIntensity is put on the page directly, while
        // TargetColor is reached through its group, which is on the page.
        if (row.onPage) {
            page.addChild(param);
        }
    }
}

} // namespace

void VextrelPluginFactory::describeInContext(OFX::ImageEffectDescriptor& desc,
                                             const std::string& /*context*/) {
    defineClips(desc);
    defineParams(desc);
}

} // namespace vextrel

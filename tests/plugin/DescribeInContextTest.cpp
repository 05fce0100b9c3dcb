// "OfxImageEffectActionDescribeInContext" through our host: the clips, the page, the groups and
// the parameters the host learns, in both contexts.

#include "VextrelBundle.h"

#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vextrel::test;
using Strings = std::vector<std::string>;

// The tests that loop over these expect the same result in both contexts.
constexpr const char* kContexts[] = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral};

/// Describes in `context` on a fresh host; the host must outlive the plug-in it returns.
ofxhost::Plugin describedIn(ofxhost::Host& host, const char* context) {
    ofxhost::Plugin plugin = host.load(kBundleDir);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(plugin.describeInContext(context), kOfxStatOK) << context;
    return plugin;
}

/// "OfxParamPropParent", empty for a parameter without one.
std::string parentOf(const ofxhost::Param& param) {
    const ofxhost::PropertySet& props = param.properties();
    // A missing property reads as an empty string, which compares equal to an empty parent in the
    // parameter table.
    return props.has(kOfxParamPropParent) ? props.getString(kOfxParamPropParent) : std::string();
}

/// Everything the plug-in wrote in one context: clips, then parameters, each with its writes.
Strings definitions(const ofxhost::Effect& effect) {
    // Flattens clips and parameters into one list of text lines, so a single comparison covers
    // names, types, written values and their order, and a failure shows readable lines.
    Strings lines;
    for (const auto& clip : effect.clips()) {
        lines.push_back("clip " + clip->name());
        for (const std::string& write : writeLines(clip->properties())) {
            lines.push_back("  " + write);
        }
    }
    for (const auto& param : effect.params().params()) {
        lines.push_back(param->type() + " " + param->name());
        for (const std::string& write : writeLines(param->properties())) {
            lines.push_back("  " + write);
        }
    }
    return lines;
}

TEST(DescribeInContext, BothContextsGetTheSameDefinitions) {
    // As a host does: one describe, then describe-in-context once per context.
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kBundleDir);
    for (const char* context : kContexts) {
        ASSERT_EQ(plugin.describeInContext(context), kOfxStatOK) << context;
    }
    const ofxhost::Effect& filter = plugin.descriptor(kOfxImageEffectContextFilter);
    // The two counts come first because two empty descriptions would also be equal.
    ASSERT_EQ(filter.clips().size(), 2u);
    // The parameter table has no row for the page, so the plug-in defines one parameter more than
    // the table has rows.
    ASSERT_EQ(filter.params().params().size(), vextrel::kParamTable.size() + 1);
    EXPECT_EQ(definitions(filter), definitions(plugin.descriptor(kOfxImageEffectContextGeneral)));
}

TEST(DescribeInContext, DefinesSourceThenOutputClip) {
    for (const char* context : kContexts) {
        SCOPED_TRACE(context);
        // A fresh host per context keeps the writes of one description out of the next.
        ofxhost::Host host;
        ofxhost::Plugin plugin = describedIn(host, context);
        const auto& clips = plugin.descriptor(context).clips();
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ(clips[0]->name(), "Source");
        // The full list of writes is compared, so an additional property or a different order
        // fails as well as a wrong value. A line has the form name[index]=value.
        EXPECT_EQ(writeLines(clips[0]->properties()),
                  (Strings{"OfxImageEffectPropSupportedComponents[0]=OfxImageComponentRGBA",
                           "OfxImageEffectPropTemporalClipAccess[0]=0",
                           "OfxImageEffectPropSupportsTiles[0]=0", "OfxImageClipPropIsMask[0]=0"}));
        EXPECT_EQ(clips[1]->name(), "Output");
        // Unlike the source, the output also offers the alpha component, written at index 1 of the
        // same property.
        EXPECT_EQ(writeLines(clips[1]->properties()),
                  (Strings{"OfxImageEffectPropSupportedComponents[0]=OfxImageComponentRGBA",
                           "OfxImageEffectPropSupportedComponents[1]=OfxImageComponentAlpha",
                           "OfxImageEffectPropSupportsTiles[0]=0"}));
        // Reads the values the property ends up with, where the check before it looks at the
        // writes that led there.
        EXPECT_EQ(clips[1]->properties().strings(kOfxImageEffectPropSupportedComponents),
                  (Strings{kOfxImageComponentRGBA, kOfxImageComponentAlpha}));
    }
}

TEST(DescribeInContext, PageHoldsThreeChildrenAndVisualsHangsFree) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = describedIn(host, kOfxImageEffectContextFilter);
    const ofxhost::ParamSet& params = plugin.descriptor(kOfxImageEffectContextFilter).params();
    // front() on an empty list is undefined, so the test must stop here if nothing was defined.
    ASSERT_FALSE(params.params().empty());
    const ofxhost::Param& page = *params.params().front();
    EXPECT_EQ(page.name(), "Controls");
    EXPECT_EQ(page.type(), kOfxParamTypePage);
    // The order of the children counts. The Visuals group is not among them.
    EXPECT_EQ(page.properties().strings(kOfxParamPropPageChild),
              (Strings{"MasterIntensity", "TrackingEngineGroup", "ConnectionsGroup"}));
    // No label is written on the page.
    EXPECT_EQ(writeLines(page.properties()),
              (Strings{"OfxParamPropPageChild[0]=MasterIntensity",
                       "OfxParamPropPageChild[1]=TrackingEngineGroup",
                       "OfxParamPropPageChild[2]=ConnectionsGroup"}));

    const ofxhost::Param* visuals = params.find("Visuals");
    ASSERT_NE(visuals, nullptr);
    EXPECT_EQ(visuals->type(), kOfxParamTypeGroup);
    // The label is the group's only write, so it has no parent either and is reached from neither
    // the page nor another group.
    EXPECT_EQ(writeLines(visuals->properties()), Strings{"OfxPropLabel[0]=Visuals"});
    int visualsChildren = 0;
    int valueParams = 0;
    for (const auto& param : params.params()) {
        const std::string& type = param->type();
        // Adds 1 for a parameter that is neither a page nor a group, that is, one that holds a
        // value.
        valueParams += type != kOfxParamTypePage && type != kOfxParamTypeGroup;
        visualsChildren += parentOf(*param) == "Visuals";
    }
    // These totals are written as plain numbers, not taken from the table, so adding or removing a
    // parameter means changing them here on purpose.
    EXPECT_EQ(valueParams, 31);
    EXPECT_EQ(visualsChildren, 20);
}

// One parameter of each type with its writes in full: the order is the type's own.
TEST(DescribeInContext, EachTypeWritesItsPropertiesInOrder) {
    struct Case {
        const char* param;
        Strings writes;
    };
    // The label comes first and the parent, where there is one, last. MasterIntensity sits
    // directly on the page and writes no parent. The integer has the same limits as a double but
    // no increment and no double type, and a group writes its label alone.
    const Case cases[] = {
        {"MasterIntensity",
         {"OfxPropLabel[0]=Master Intensity %", "OfxParamPropMin[0]=0", "OfxParamPropMax[0]=100",
          "OfxParamPropDisplayMin[0]=0", "OfxParamPropDisplayMax[0]=100",
          "OfxParamPropIncrement[0]=" + num(0.1), "OfxParamPropDefault[0]=100",
          "OfxParamPropDoubleType[0]=OfxParamDoubleTypeScale"}},
        {"ColorTolerance",
         {"OfxPropLabel[0]=Color Tolerance", "OfxParamPropMin[0]=0", "OfxParamPropMax[0]=255",
          "OfxParamPropDisplayMin[0]=0", "OfxParamPropDisplayMax[0]=255",
          "OfxParamPropIncrement[0]=" + num(0.1), "OfxParamPropDefault[0]=80",
          "OfxParamPropDoubleType[0]=OfxParamDoubleTypeScale",
          "OfxParamPropParent[0]=TrackingEngineGroup"}},
        {"MaxConnections",
         {"OfxPropLabel[0]=Max Connections", "OfxParamPropMin[0]=0", "OfxParamPropMax[0]=20",
          "OfxParamPropDisplayMin[0]=0", "OfxParamPropDisplayMax[0]=20",
          "OfxParamPropDefault[0]=10", "OfxParamPropParent[0]=ConnectionsGroup"}},
        {"ShowLines",
         {"OfxPropLabel[0]=Show Lines", "OfxParamPropDefault[0]=1",
          "OfxParamPropParent[0]=ConnectionsGroup"}},
        // The hint grows by one line with each option.
        {"ConnectType",
         {"OfxPropLabel[0]=Type", "OfxParamPropChoiceOption[0]=Lines",
          "OfxParamPropHint[0]=Lines: Lines", "OfxParamPropChoiceOption[1]=Dotted",
          "OfxParamPropHint[0]=Lines: Lines\nDotted: Dotted", "OfxParamPropChoiceOption[2]=None",
          "OfxParamPropHint[0]=Lines: Lines\nDotted: Dotted\nNone: None",
          "OfxParamPropDefault[0]=0", "OfxParamPropParent[0]=ConnectionsGroup"}},
        {"TargetColor",
         {"OfxPropLabel[0]=Target Color", "OfxParamPropDefault[0]=1",
          "OfxParamPropDefault[1]=" + num(0.3921568691730499),
          "OfxParamPropDefault[2]=" + num(0.3921568691730499),
          "OfxParamPropParent[0]=TrackingEngineGroup"}},
        {"TrackingEngineGroup", {"OfxPropLabel[0]=Tracking Engine"}},
    };
    ofxhost::Host host;
    ofxhost::Plugin plugin = describedIn(host, kOfxImageEffectContextGeneral);
    const ofxhost::ParamSet& params = plugin.descriptor(kOfxImageEffectContextGeneral).params();
    for (const Case& c : cases) {
        const ofxhost::Param* param = params.find(c.param);
        // Fatal, since the next line dereferences the pointer.
        ASSERT_NE(param, nullptr) << c.param;
        EXPECT_EQ(writeLines(param->properties()), c.writes) << c.param;
    }
}

// Walks the table and the described parameters side by side, so the plug-in must define them in
// table order with nothing between them. Name, label and parent are checked for every row, groups
// included; the switch then checks what belongs to the type.
TEST(DescribeInContext, ParametersMatchTheTable) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = describedIn(host, kOfxImageEffectContextFilter);
    const ofxhost::ParamSet& params = plugin.descriptor(kOfxImageEffectContextFilter).params();
    ASSERT_EQ(params.params().size(), vextrel::kParamTable.size() + 1);
    std::size_t position = 1; // after the page
    for (const vextrel::ParamRow& row : vextrel::kParamTable) {
        const std::string name(row.scriptName);
        SCOPED_TRACE(name);
        // The size check above keeps this index in range for every row.
        const ofxhost::Param& param = *params.params()[position++];
        const ofxhost::PropertySet& props = param.properties();
        EXPECT_EQ(param.name(), name);
        EXPECT_EQ(props.getString(kOfxPropLabel), row.label);
        EXPECT_EQ(parentOf(param), row.parent);
        switch (row.type) {
        case vextrel::ParamType::Double:
            EXPECT_EQ(param.type(), kOfxParamTypeDouble);
            EXPECT_EQ(props.getDouble(kOfxParamPropDefault), row.defaultValue[0]);
            EXPECT_EQ(props.getDouble(kOfxParamPropMax), row.maximum);
            // The displayed maximum equals the hard one, so the table needs a single column for
            // both.
            EXPECT_EQ(props.getDouble(kOfxParamPropDisplayMax), row.maximum);
            break;
        case vextrel::ParamType::Integer:
            EXPECT_EQ(param.type(), kOfxParamTypeInteger);
            // Integer, boolean and choice defaults are held in the first element of the row's
            // default value; for a choice it is the index of the option.
            EXPECT_EQ(props.getInt(kOfxParamPropDefault), row.defaultValue[0]);
            EXPECT_EQ(props.getInt(kOfxParamPropMax), row.maximum);
            break;
        case vextrel::ParamType::Boolean:
            EXPECT_EQ(param.type(), kOfxParamTypeBoolean);
            EXPECT_EQ(props.getInt(kOfxParamPropDefault), row.defaultValue[0]);
            break;
        case vextrel::ParamType::Choice:
            EXPECT_EQ(param.type(), kOfxParamTypeChoice);
            EXPECT_EQ(props.getInt(kOfxParamPropDefault), row.defaultValue[0]);
            // Compares the whole option list in order, because the stored value of a choice is an
            // index into it.
            EXPECT_EQ(props.strings(kOfxParamPropChoiceOption),
                      Strings(row.options.begin(), row.options.end()));
            break;
        case vextrel::ParamType::Rgb:
            EXPECT_EQ(param.type(), kOfxParamTypeRGB);
            // A colour uses the row's entire default value, one element per component, not just
            // the first.
            EXPECT_EQ(props.doubles(kOfxParamPropDefault),
                      std::vector<double>(row.defaultValue.begin(), row.defaultValue.end()));
            break;
        case vextrel::ParamType::Group:
            EXPECT_EQ(param.type(), kOfxParamTypeGroup);
            break;
        }
    }
}

// Facts a user sees, stated independently of the table.
TEST(DescribeInContext, LabelsDefaultsAndHintsAsShown) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = describedIn(host, kOfxImageEffectContextFilter);
    const ofxhost::ParamSet& params = plugin.descriptor(kOfxImageEffectContextFilter).params();
    // Fetches the properties by parameter name. It throws when the name is unknown, because a
    // fatal assertion cannot be used in a lambda that returns a value; the test framework reports
    // the exception as a failure with the name in it.
    auto props = [&](const char* name) -> const ofxhost::PropertySet& {
        const ofxhost::Param* param = params.find(name);
        if (param == nullptr) {
            throw std::runtime_error(std::string("no parameter ") + name);
        }
        return param->properties();
    };

    // The script name is spelled "Linecolor" while the label reads "Line Color". Lookup is by the
    // exact spelling, so the tidier name must find nothing.
    EXPECT_EQ(params.find("LineColor"), nullptr);
    EXPECT_EQ(props("Linecolor").getString(kOfxPropLabel), "Line Color");
    EXPECT_EQ(props("BoxPadding").getString(kOfxPropLabel), "BoxPadding %");

    struct Rgb {
        const char* param;
        std::vector<double> rgb;
    };
    const Rgb rgbDefaults[] = {
        {"TargetColor", {1.0, 0.3921568691730499, 0.3921568691730499}},
        {"TriToneColor2", {0.0, 0.7843137383460999, 1.0}},
        {"TriToneColor3", {1.0, 0.3921568691730499, 0.7843137383460999}},
        {"Linecolor", {1.0, 1.0, 1.0}},
    };
    // Doubles are compared exactly, so the digits above have to be kept in full.
    for (const Rgb& c : rgbDefaults) {
        EXPECT_EQ(props(c.param).doubles(kOfxParamPropDefault), c.rgb) << c.param;
    }

    // The default is given as the option's text, so inserting an option ahead of it without moving
    // the default index is caught.
    struct Choice {
        const char* param;
        Strings options;
        const char* defaultOption;
    };
    const Choice choices[] = {
        {"ConnectType", {"Lines", "Dotted", "None"}, "Lines"},
        {"NodeShape",
         {"Filled Circle", "Circle Outline", "Filled Box", "Outlined Box", "Text Only", "None"},
         "Outlined Box"},
        {"LabelContent",
         {"Coordinates", "Random Hex", "Custom", "Sequential 001", "Timecode", "Binary",
          "Hex Memory", "Japanese Track", "Japanese Target", "Katakana", "Chinese Lock"},
         "Random Hex"},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.param);
        const ofxhost::PropertySet& choice = props(c.param);
        ASSERT_EQ(choice.strings(kOfxParamPropChoiceOption), c.options);
        const auto index = static_cast<std::size_t>(choice.getInt(kOfxParamPropDefault));
        // Guards the indexing on the next line. A negative default would turn into a huge unsigned
        // number and fail here too.
        ASSERT_LT(index, c.options.size());
        EXPECT_EQ(c.options[index], c.defaultOption);
        std::string hint;
        for (const std::string& option : c.options) {
            // Rebuilds the hint with one "option: option" line each and a newline only between
            // lines, so three options give two newlines and none at the end.
            hint += (hint.empty() ? "" : "\n") + option + ": " + option;
        }
        EXPECT_EQ(choice.getString(kOfxParamPropHint), hint);
    }
}

// Makes the host refuse one property at a time and checks the status the action returns. Unknown
// and unsupported properties are reported as a missing host feature and an illegal value as a
// plain failure, while out of memory and bad index come back unchanged.
TEST(DescribeInContext, RefusedWriteFailsTheAction) {
    struct Case {
        const char* name;
        ofxhost::PropertyFault fault;
        OfxStatus expected;
    };
    ofxhost::PropertyFault sourceMask = refuseWrites(kOfxImageClipPropIsMask, kOfxStatErrUnknown);
    // Limits this fault to clip descriptors. The second case refuses the same property with no
    // such limit and with another status.
    sourceMask.only = ofxhost::SetKind::ClipDescriptor;
    const Case cases[] = {
        {"mask flag unknown", sourceMask, kOfxStatErrMissingHostFeature},
        {"mask flag illegal", refuseWrites(kOfxImageClipPropIsMask, kOfxStatErrValue),
         kOfxStatFailed},
        {"hint unreadable", refuseReads(kOfxParamPropHint, kOfxStatErrUnsupported),
         kOfxStatErrMissingHostFeature},
        {"double type out of memory", refuseWrites(kOfxParamPropDoubleType, kOfxStatErrMemory),
         kOfxStatErrMemory},
        {"page child bad index", refuseWrites(kOfxParamPropPageChild, kOfxStatErrBadIndex),
         kOfxStatErrBadIndex},
        {"parent unknown", refuseWrites(kOfxParamPropParent, kOfxStatErrUnknown),
         kOfxStatErrMissingHostFeature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are stored in the host, so a new one per case keeps them from adding up.
        ofxhost::Host host;
        ofxhost::Plugin plugin = host.load(kBundleDir);
        // Describe has to succeed before the fault is installed; otherwise a refusal during
        // describe could be mistaken for one during describe-in-context.
        ASSERT_EQ(plugin.describe(), kOfxStatOK);
        host.faults().properties.push_back(c.fault);
        EXPECT_EQ(plugin.describeInContext(kOfxImageEffectContextFilter), c.expected);
    }
}

} // namespace

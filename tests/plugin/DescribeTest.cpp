// "OfxActionDescribe" and "OfxActionLoad" through our host: what the effect tells every host,
// and how refusing hosts are answered.

#include "VextrelBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vextrel::test;
using ofxhost::PropertyFault;

/// describe's writes, in order; the CUDA properties are not among them.
const std::vector<std::string> kDescribeWrites = {
    "OfxPropLabel[0]=Vextrel",
    "OfxPropShortLabel[0]=Vextrel",
    "OfxPropLongLabel[0]=Vextrel",
    "OfxImageEffectPluginPropGrouping[0]=Quillmoor",
    "OfxPropPluginDescription[0]=",
    "OfxImageEffectPropSupportedContexts[0]=OfxImageEffectContextFilter",
    "OfxImageEffectPropSupportedContexts[1]=OfxImageEffectContextGeneral",
    "OfxImageEffectPropSupportedPixelDepths[0]=OfxBitDepthFloat",
    "OfxImageEffectPluginPropSingleInstance[0]=0",
    "OfxImageEffectPluginPropHostFrameThreading[0]=0",
    "OfxImageEffectPropSupportsMultiResolution[0]=0",
    "OfxImageEffectPropSupportsTiles[0]=0",
    "OfxImageEffectPropTemporalClipAccess[0]=0",
    "OfxImageEffectPluginPropFieldRenderTwiceAlways[0]=0",
    "OfxImageEffectPropSupportsMultipleClipPARs[0]=0",
    "OfxImageEffectPropOpenCLRenderSupported[0]=true",
    "OfxImageEffectPropNoSpatialAwareness[0]=true",
};

/// The property a line of kDescribeWrites writes.
std::string nameOf(const std::string& writeLine) {
    // Cuts at the first '[', so
    // "OfxImageEffectPropSupportedContexts[1]=OfxImageEffectContextGeneral" gives
    // "OfxImageEffectPropSupportedContexts". A line without '[' would come back whole, because
    // substr then takes npos characters.
    return writeLine.substr(0, writeLine.find('['));
}

// kOfxPropLabel is deliberately absent from this list: a host refusing the main label ends
// describe, while the short label, the long label and the description may be lost without harm.
bool ignoredWhenRefused(const std::string& name) {
    return name == kOfxPropShortLabel || name == kOfxPropLongLabel ||
           name == kOfxPropPluginDescription;
}

TEST(Describe, WritesTheDescriptionInOrder) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kBundleDir);
    ASSERT_EQ(plugin.describe(), kOfxStatOK);
    const ofxhost::PropertySet& props = plugin.descriptor().properties();
    // The whole log is compared, so an extra, missing or reordered write fails here. A refused
    // write fails too, since writeLines prints it with " -> " and its status in place of '=' and
    // the value.
    EXPECT_EQ(writeLines(props), kDescribeWrites);

    // The log shows what was sent; these two checks read back what the descriptor holds
    // afterwards. Both contexts must be there, in order, so the second append must not have
    // overwritten index 0.
    EXPECT_EQ(
        props.strings(kOfxImageEffectPropSupportedContexts),
        (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(props.strings(kOfxImageEffectPropSupportedPixelDepths),
              std::vector<std::string>{kOfxBitDepthFloat});
}

TEST(Describe, DeclaresNoCudaSupport) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kBundleDir);
    ASSERT_EQ(plugin.describe(), kOfxStatOK);
    const ofxhost::PropertySet& props = plugin.descriptor().properties();
    for (const char* name :
         {kOfxImageEffectPropCudaRenderSupported, kOfxImageEffectPropCudaStreamSupported}) {
        // A write of "false" would leave the same value behind as no write at all, so the log is
        // searched as well as the value.
        for (const ofxhost::PropertyWrite& write : props.writes()) {
            EXPECT_NE(write.name, name);
        }
        // A host need not define these properties. The value is compared only where the property
        // exists.
        if (props.has(name)) {
            EXPECT_EQ(props.getString(name), "false") << name << " keeps the host's default";
        }
    }
}

// Every written property refused in turn: the three labels of the host's choice are dropped
// and describe goes on; any other refusal stops describe at that write.
TEST(Describe, RefusedPropertyStopsDescribeUnlessIgnorable) {
    for (std::size_t refused = 0; refused < kDescribeWrites.size(); ++refused) {
        const std::string name = nameOf(kDescribeWrites[refused]);
        // Faults match by name, so refusing the second context (entry 6) would already refuse the
        // first (entry 5) and repeat the run before it. This relies on appends to one property
        // standing next to each other in kDescribeWrites.
        if (refused > 0 && nameOf(kDescribeWrites[refused - 1]) == name) {
            continue; // the second append of the same property
        }
        SCOPED_TRACE(name);
        ofxhost::Host host;
        // The fault is in place before the bundle is loaded, and each pass has a fresh host, so
        // exactly one property is refused per run.
        host.faults().properties.push_back(refuseWrites(name, kOfxStatErrUnknown));
        ofxhost::Plugin plugin = host.load(kBundleDir);
        const bool ignorable = ignoredWhenRefused(name);
        EXPECT_EQ(plugin.describe(), ignorable ? kOfxStatOK : kOfxStatErrMissingHostFeature);
        // The host saw the refused write, and after it every write (ignorable) or none.
        const auto lines = writeLines(plugin.descriptor().properties());
        // Refusing the grouping (entry 3) must leave 4 lines, entries 0 to 3, the last being the
        // refused write itself. Refusing the short label (entry 1) must leave all 17. The
        // assertion is fatal because lines[refused] is indexed below.
        ASSERT_EQ(lines.size(), ignorable ? kDescribeWrites.size() : refused + 1);
        std::string expected = kDescribeWrites[refused];
        // Turns the accepted form into the refused one: "OfxPropShortLabel[0]=Vextrel" becomes
        // "OfxPropShortLabel[0] -> kOfxStatErrUnknown", as writeLines prints it.
        expected.replace(expected.find('='), std::string::npos, " -> kOfxStatErrUnknown");
        EXPECT_EQ(lines[refused], expected);
    }
}

TEST(Describe, RefusalStatusBecomesActionStatus) {
    struct Case {
        const char* name;
        PropertyFault fault;
        OfxStatus expected;
    };
    const char* grouping = kOfxImageEffectPluginPropGrouping;
    const char* contexts = kOfxImageEffectPropSupportedContexts;
    // Most rows refuse the grouping, whose failure is not ignored, so the status mapping shows
    // through: unknown and unsupported become a missing host feature, an illegal value becomes a
    // plain failure, and memory, bad index and fatal pass unchanged. The long label row shows that
    // an ignorable property swallows even an out of memory status. The last row refuses a read,
    // not a write.
    const Case cases[] = {
        {"unknown", refuseWrites(grouping, kOfxStatErrUnknown), kOfxStatErrMissingHostFeature},
        {"unsupported", refuseWrites(grouping, kOfxStatErrUnsupported),
         kOfxStatErrMissingHostFeature},
        {"out of memory", refuseWrites(grouping, kOfxStatErrMemory), kOfxStatErrMemory},
        {"illegal value", refuseWrites(grouping, kOfxStatErrValue), kOfxStatFailed},
        {"bad index", refuseWrites(grouping, kOfxStatErrBadIndex), kOfxStatErrBadIndex},
        {"fatal", refuseWrites(grouping, kOfxStatErrFatal), kOfxStatErrFatal},
        {"reply default counts as success", refuseWrites(grouping, kOfxStatReplyDefault),
         kOfxStatOK},
        {"memory on an ignorable label", refuseWrites(kOfxPropLongLabel, kOfxStatErrMemory),
         kOfxStatOK},
        {"append's dimension read refused", refuseReads(contexts, kOfxStatErrUnsupported),
         kOfxStatErrMissingHostFeature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ofxhost::Host host;
        host.faults().properties.push_back(c.fault);
        ofxhost::Plugin plugin = host.load(kBundleDir);
        EXPECT_EQ(plugin.describe(), c.expected);
    }
}

TEST(Load, MissingSuiteFailsLoadOnlyWhenRequired) {
    struct Case {
        const char* suite;
        OfxStatus expected;
    };
    // A suite left out here is one the test says nothing about. The interact suite is optional
    // only while the host announces no interact support; the next test covers the other half of
    // that rule.
    const Case cases[] = {
        {kOfxImageEffectSuite, kOfxStatErrMissingHostFeature},
        {kOfxPropertySuite, kOfxStatErrMissingHostFeature},
        {kOfxParameterSuite, kOfxStatErrMissingHostFeature},
        {kOfxMemorySuite, kOfxStatErrMissingHostFeature},
        {kOfxMultiThreadSuite, kOfxStatErrMissingHostFeature},
        {kOfxMessageSuite, kOfxStatErrMissingHostFeature},
        {kOfxProgressSuite, kOfxStatOK},
        {kOfxTimeLineSuite, kOfxStatOK},
        {kOfxInteractSuite, kOfxStatOK}, // the host supports no interacts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suite);
        ofxhost::Host host;
        // The suite is withheld before the bundle is loaded, so the load action never finds it.
        // The status under test comes from plugin.load(), not from host.load().
        host.faults().missingSuites.insert(c.suite);
        ofxhost::Plugin plugin = host.load(kBundleDir);
        EXPECT_EQ(plugin.load(), c.expected);
    }
}

TEST(Load, InteractSuiteRequiredWhenHostSupportsInteracts) {
    // Either capability alone must make the suite required. A new host per pass keeps the first
    // capability from still being set when the second is tried.
    for (const char* capability :
         {kOfxImageEffectPropSupportsOverlays, kOfxParamHostPropSupportsCustomInteract}) {
        SCOPED_TRACE(capability);
        ofxhost::Host host;
        host.properties().setInt(capability, 1);
        host.faults().missingSuites.insert(kOfxInteractSuite);
        ofxhost::Plugin plugin = host.load(kBundleDir);
        EXPECT_EQ(plugin.load(), kOfxStatErrMissingHostFeature);
    }
}

TEST(MainEntry, ActionOutsideTheTableGetsReplyDefault) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kBundleDir);
    ASSERT_EQ(plugin.load(), kOfxStatOK);
    const OfxPlugin& record = plugin.record();
    // The entry point is called directly with a null handle and null property sets, so the answer
    // has to come from the action name alone. The draw action belongs to interacts, and the empty
    // name checks that no prefix or default entry matches it.
    for (const char* action : {"OfxActionNoSuchThing", "OfxInteractActionDraw", ""}) {
        EXPECT_EQ(record.mainEntry(action, nullptr, nullptr, nullptr), kOfxStatReplyDefault)
            << '"' << action << '"';
    }
}

} // namespace

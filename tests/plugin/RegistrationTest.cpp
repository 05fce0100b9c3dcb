// Registration and the plug-in record, through the host's loader.

#include "VextrelBundle.h"

#include "ofxhost/Library.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace vextrel::test;

TEST(Registration, BundleHoldsTheModuleInTheLinuxFolder) {
    EXPECT_EQ(kModuleFile, kBundleDir / "Contents" / "Linux-x86-64" / "Vextrel.ofx");
    EXPECT_EQ(ofxhost::Library::binaryOf(kBundleDir), kModuleFile);
}

TEST(Registration, OnePluginHoweverOftenAsked) {
    ofxhost::Library library(kBundleDir);
    for (int call = 0; call < 4; ++call) {
        EXPECT_EQ(library.numberOfPlugins(), 1) << "call " << call;
    }
}

TEST(Registration, SameRecordOnEveryRequest) {
    ofxhost::Library library(kBundleDir);
    const OfxPlugin* first = library.plugin(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(library.plugin(0), first);
    EXPECT_EQ(library.numberOfPlugins(), 1);
    EXPECT_EQ(library.plugin(0), first);

    EXPECT_STREQ(first->pluginApi, "OfxImageEffectPluginAPI");
    EXPECT_EQ(first->apiVersion, 1);
    EXPECT_STREQ(first->pluginIdentifier, "Vextrel");
    EXPECT_EQ(first->pluginVersionMajor, 1u);
    EXPECT_EQ(first->pluginVersionMinor, 0u);
    EXPECT_NE(first->setHost, nullptr);
    EXPECT_NE(first->mainEntry, nullptr);
}

TEST(Registration, OnlyIndexZeroHasARecord) {
    ofxhost::Library library(kBundleDir);
    // Asked first, before any valid request, and again after one.
    for (int nth : {1, -1, 2, INT_MAX, INT_MIN}) {
        EXPECT_EQ(library.plugin(nth), nullptr) << "index " << nth;
    }
    EXPECT_NE(library.plugin(0), nullptr);
    for (int nth : {1, -1}) {
        EXPECT_EQ(library.plugin(nth), nullptr) << "index " << nth << " after index 0";
    }
    EXPECT_EQ(library.numberOfPlugins(), 1);
}

TEST(Registration, LoadsAndDescribesAgainAfterUnload) {
    ofxhost::Host host;
    ofxhost::Plugin first = host.load(kBundleDir);
    ASSERT_EQ(first.describe(), kOfxStatOK);
    ASSERT_EQ(first.unload(), kOfxStatOK);

    // The unload freed the record; the host asks again and gets an equal one, and the suites
    // are fetched anew at the next load.
    ofxhost::Plugin again = host.load(kBundleDir);
    EXPECT_STREQ(again.record().pluginIdentifier, "Vextrel");
    EXPECT_EQ(again.library().numberOfPlugins(), 1);
    ASSERT_EQ(again.describe(), kOfxStatOK);
    EXPECT_EQ(again.descriptor().properties().getString(kOfxPropLabel), "Vextrel");
}

TEST(Registration, TheSamePluginLoadsAgainAfterUnload) {
    // Found by fuzz-plugin: the load after an unload went through the record the unload had
    // freed (AddressSanitizer: heap-use-after-free).
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kBundleDir);
    ASSERT_EQ(plugin.describeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
    ASSERT_EQ(plugin.unload(), kOfxStatOK);
    ASSERT_EQ(plugin.load(), kOfxStatOK);
    EXPECT_STREQ(plugin.record().pluginIdentifier, "Vextrel");
    EXPECT_EQ(plugin.describe(), kOfxStatOK);
}

TEST(Registration, TwoHostsShareTheModule) {
    ofxhost::Host second;
    ofxhost::Plugin secondPlugin = second.load(kBundleDir);
    {
        ofxhost::Host first;
        ofxhost::Plugin firstPlugin = first.load(kBundleDir);
        ASSERT_EQ(firstPlugin.describe(), kOfxStatOK);
        ASSERT_EQ(secondPlugin.describe(), kOfxStatOK);
        EXPECT_EQ(&firstPlugin.record(), &secondPlugin.record());
        // The first host unloads here; the second's load is still open.
    }
    EXPECT_EQ(secondPlugin.describeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    EXPECT_EQ(secondPlugin.unload(), kOfxStatOK);
}

} // namespace

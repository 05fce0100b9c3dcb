#pragma once

// The set-up every render test through our host starts from: the plug-in of the built bundle
// loaded into a host of its own. The host makes its OpenCL context and queue (device and queue
// order from its options) at the first OpenCL render.

#include "RenderScene.h"

#include <gtest/gtest.h>

#include <utility>

namespace vextrel::test {

/// A host with `options` and the plug-in loaded into it; no action sent yet.
struct LoadedEffect {
    explicit LoadedEffect(ofxhost::HostOptions options = {}) : host(std::move(options)) {}

    /// A new instance in the filter context, every parameter at its default.
    ofxhost::Instance filterInstance() {
        return plugin.createInstance(kOfxImageEffectContextFilter);
    }

    ofxhost::Host host; ///< outlives the plug-in and every instance
    ofxhost::Plugin plugin = host.load(kBundleDir);
};

/// A test with the loaded plug-in and one filter instance.
struct EffectInstanceTest : ::testing::Test, LoadedEffect {
    explicit EffectInstanceTest(ofxhost::HostOptions options = {})
        : LoadedEffect(std::move(options)) {}

    /// Sends `request` and gives the plug-in's status; whatever it is, the render must leave
    /// no image outstanding.
    OfxStatus renderReleasingImages(const ofxhost::RenderRequest& request) {
        const OfxStatus status = instance.render(request);
        EXPECT_EQ(instance.outstandingImages(), 0);
        return status;
    }

    ofxhost::Instance instance = filterInstance();
};

} // namespace vextrel::test

// The host against what a plug-in declares: its record, its render support and its thread
// safety, with the DeclaredCopy fixture effect.

#include "ofxhost/Host.h"
#include "ofxhost/RenderSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using ofxhost::Host;
using ofxhost::HostError;
using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using ofxhost::RenderRequest;
using ofxhost::RenderThreadSafety;

constexpr const char* kBundle = DECLARED_COPY_BUNDLE;

/// The fixture's variant for the life of the holder.
class Variant {
public:
    explicit Variant(const char* name) { setenv("DECLARED_COPY", name, 1); }
    ~Variant() { unsetenv("DECLARED_COPY"); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

ImageBuffer counting(OfxRectI bounds) {
    ImageBuffer frame(bounds);
    std::iota(frame.pixels.begin(), frame.pixels.end(), 0.5f);
    return frame;
}

RenderRequest requestFor(const ImageBuffer& source, ImageBuffer& output, RenderPath path) {
    RenderRequest request;
    request.window = output.bounds;
    request.path = path;
    request.inputs = {{"Source", &source, std::nullopt}};
    request.output = &output;
    return request;
}

TEST(HostRecordTest, RecordsBrokenFieldByFieldAreRefusedNamingTheField) {
    struct Case {
        const char* variant;
        const char* says;
    };
    const Case cases[] = {
        {"api-null", "pluginApi is null"},
        {"api-name", "pluginApi is \"OfxSomethingElse\", not \"OfxImageEffectPluginAPI\""},
        {"api-version", "apiVersion is 99, not 1"},
        {"identifier-null", "pluginIdentifier is null"},
        {"sethost-null", "setHost is null"},
        {"main-null", "mainEntry is null"},
    };
    for (const Case& row : cases) {
        const Variant variant(row.variant);
        Host host;
        try {
            host.load(kBundle);
            ADD_FAILURE() << row.variant << " loaded";
        } catch (const HostError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(row.says), std::string::npos) << message;
            EXPECT_NE(message.find("DeclaredCopy.ofx\""), std::string::npos) << message;
        }
    }
    Host host;
    ofxhost::Plugin plugin = host.load(kBundle);
    ASSERT_EQ(plugin.describe(), kOfxStatOK);
    ASSERT_EQ(plugin.unload(), kOfxStatOK);
    // After an unload the record is asked for again, and checked again.
    const Variant broken("main-null");
    EXPECT_THROW(plugin.load(), HostError);
}

TEST(HostRenderSupportTest, DeclarationsAreReadWithTheStandardsDefaults) {
    struct Case {
        const char* variant;
        bool openCl;
        bool tiles;
        RenderThreadSafety safety;
    };
    const Case cases[] = {
        {"", true, true, RenderThreadSafety::InstanceSafe},
        {"no-opencl", false, true, RenderThreadSafety::InstanceSafe},
        {"unsafe", true, true, RenderThreadSafety::Unsafe},
        {"whole-frames", true, false, RenderThreadSafety::InstanceSafe},
    };
    for (const Case& row : cases) {
        const Variant variant(row.variant);
        Host host;
        ofxhost::Plugin plugin = host.load(kBundle);
        const ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
        const ofxhost::RenderSupport& support = instance.renderSupport();
        EXPECT_EQ(support.openCl, row.openCl) << row.variant;
        EXPECT_EQ(support.tiles, row.tiles) << row.variant;
        EXPECT_EQ(support.multiResolution, row.tiles) << row.variant;
        EXPECT_EQ(support.threadSafety, row.safety) << row.variant;
    }
    // What a plug-in may leave behind: an emptied, retyped or unknown value.
    ofxhost::PropertySet odd(ofxhost::SetKind::EffectDescriptor);
    odd.setStrings(kOfxImageEffectPropOpenCLRenderSupported, {});
    odd.setString(kOfxImageEffectPropSupportsTiles, "0");
    odd.setString(kOfxImageEffectPluginRenderThreadSafety, "OfxImageEffectRenderSomewhatSafe");
    const ofxhost::RenderSupport support = ofxhost::RenderSupport::of(odd);
    EXPECT_FALSE(support.openCl);
    EXPECT_TRUE(support.tiles);
    EXPECT_TRUE(support.multiResolution);
    EXPECT_EQ(support.threadSafety, RenderThreadSafety::Unsafe);
}

TEST(HostRenderSupportTest, OpenClOnlyWhenDeclaredAndTheHostHasIt) {
    struct Case {
        bool declared;
        int device; ///< 99: no such device
        RenderPath wanted;
        RenderPath chosen;
        bool noOpenCl;
    };
    const Case cases[] = {
        {true, 0, RenderPath::OpenCl, RenderPath::OpenCl, false},
        {true, 0, RenderPath::OpenClThumbnail, RenderPath::OpenClThumbnail, false},
        {false, 0, RenderPath::OpenCl, RenderPath::HostMemory, false},
        {false, 0, RenderPath::OpenClThumbnail, RenderPath::HostMemory, false},
        {true, 99, RenderPath::OpenCl, RenderPath::HostMemory, true},
        {false, 99, RenderPath::HostMemory, RenderPath::HostMemory, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.declared) + " " + std::to_string(row.device) + " " +
                     std::to_string(static_cast<int>(row.wanted)));
        ofxhost::HostOptions options;
        options.openClDevice = row.device;
        Host host(options);
        ofxhost::RenderSupport support;
        support.openCl = row.declared;
        const ofxhost::PathChoice choice = ofxhost::choosePath(support, row.wanted, host);
        EXPECT_EQ(choice.path, row.chosen);
        EXPECT_EQ(choice.reason.empty(), row.chosen == row.wanted) << choice.reason;
        EXPECT_EQ(choice.noOpenCl, row.noOpenCl);
    }
}

TEST(HostRenderSupportTest, RendersTheEffectRulesOutAreRefusedBeforeItSeesThem) {
    const ImageBuffer source = counting({0, 0, 12, 8});
    {
        const Variant variant("no-opencl");
        Host host;
        ofxhost::Plugin plugin = host.load(kBundle);
        ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
        for (RenderPath path : {RenderPath::OpenCl, RenderPath::OpenClThumbnail}) {
            ImageBuffer output(source.bounds, -1.0f);
            EXPECT_THROW(instance.render(requestFor(source, output, path)), HostError);
        }
        EXPECT_EQ(plugin.actions().back().action, kOfxActionCreateInstance);
        ImageBuffer output(source.bounds, -1.0f);
        ASSERT_EQ(instance.render(requestFor(source, output, RenderPath::HostMemory)), kOfxStatOK);
        EXPECT_EQ(output.pixels, source.pixels);
    }
    const Variant variant("whole-frames");
    Host host;
    ofxhost::Plugin plugin = host.load(kBundle);
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    ImageBuffer output(source.bounds, -1.0f);
    RenderRequest tile = requestFor(source, output, RenderPath::HostMemory);
    tile.window = {0, 0, 6, 8};
    RenderRequest scaled = requestFor(source, output, RenderPath::HostMemory);
    scaled.renderScale = {1.0, 0.5};
    for (const RenderRequest* request : {&tile, &scaled}) {
        plugin.clearActions();
        host.faults().undeclaredRenders = false;
        EXPECT_THROW(instance.render(*request), HostError);
        EXPECT_TRUE(plugin.actions().empty());
        host.faults().undeclaredRenders = true;
        EXPECT_EQ(instance.render(*request), kOfxStatOK);
    }
}

TEST(HostRenderSupportTest, RendersOfAnUnsafeEffectNeverOverlapAcrossInstances) {
    // The fixture fails a render that starts while another of its renders runs (each takes
    // at least 20 ms).
    const Variant variant("unsafe");
    Host host;
    ofxhost::Plugin plugin = host.load(kBundle);
    const ImageBuffer source = counting({0, 0, 16, 16});
    std::vector<ofxhost::Instance> instances;
    for (int i = 0; i < 3; ++i) {
        instances.push_back(plugin.createInstance(kOfxImageEffectContextFilter));
    }
    std::vector<int> failures(instances.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int frame = 0; frame < 4; ++frame) {
                ImageBuffer output(source.bounds);
                failures[i] +=
                    instances[i].render(requestFor(source, output, RenderPath::HostMemory)) !=
                    kOfxStatOK;
                failures[i] += output.pixels != source.pixels;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(instances.size(), 0));
}

TEST(HostRenderSupportTest, ThumbnailOnAnOutOfOrderQueueReadsBackTheFinishedCopy) {
    // The fixture's device copy waits 50 ms on an event after its render returns: a read-back
    // that does not wait for the queue finds the output as it was.
    const ImageBuffer source = counting({3, 2, 67, 50});
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "buffers over the frames" : "buffers of their own");
        ofxhost::HostOptions options;
        options.openClOutOfOrder = true;
        options.openClSharedFrames = shared;
        Host host(options);
        ofxhost::Plugin plugin = host.load(kBundle);
        ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
        for (RenderPath path : {RenderPath::OpenClThumbnail, RenderPath::OpenCl}) {
            ImageBuffer output(source.bounds, -1.0f);
            ASSERT_EQ(instance.render(requestFor(source, output, path)), kOfxStatOK);
            EXPECT_EQ(output.pixels, source.pixels);
        }
    }
}

} // namespace

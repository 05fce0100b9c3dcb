// The support layer's instance side (creation, clips, images, typed parameters, render
// arguments, the exception ladder) driven through our host on the probe effect of
// probe/ProbePlugin.cpp.

#include "ofxhost/Host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

const std::filesystem::path kProbeBundle = VEXTREL_PROBE_BUNDLE_DIR;
// Corners are x1, y1, x2, y2 with the upper ones excluded: 4 pixels wide and 2 high, 8 in all.
constexpr OfxRectI kFrame{0, 0, 4, 2};

/// The probe's "Mode" options, as ProbePlugin.cpp lists them.
enum Mode { Copy, FetchWrongType, FetchMissingParam, FetchMissingClip, ThrowHoldingImages };

/// A source frame whose samples all differ, an output frame to write and a render request
/// over the whole frame at time 5.
struct Frames {
    ofxhost::ImageBuffer source{kFrame};
    // Source samples are zero or above, so a sample still at -1 after a render was neither copied
    // nor cleared.
    ofxhost::ImageBuffer output{kFrame, -1.0f};
    ofxhost::RenderRequest request;

    // The request holds pointers to this object's own buffers. A copied Frames would still render
    // from and into the original's, so each test builds its own and keeps it alive through the
    // render.
    Frames() {
        for (std::size_t i = 0; i < source.pixels.size(); ++i) {
            // Steps of one eighth (0, 0.125, 0.25 and so on) are exact in float, so the tests can
            // compare the pixels with plain equality.
            source.pixels[i] = static_cast<float>(i) * 0.125f;
        }
        request.time = 5.0;
        request.window = kFrame;
        // The name has to match the clip the probe fetches in its constructor.
        request.inputs = {ofxhost::InputFrame{"Source", &source, std::nullopt}};
        request.output = &output;
    }
};

// The probe sets this property before it acts on "Mode", and each render that gets that far
// replaces the text of the one before.
std::string report(ofxhost::Instance& instance) {
    return instance.properties().getString("ProbeReport");
}

TEST(Instance, RenderSeesItsArgumentsAndParameterValuesAtTheRenderTime) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kProbeBundle);
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    // The render time lies halfway between these keys, so the expected gain is 1 + (5 - 0) / 10 *
    // (5 - 1) = 3. That differs from both keys and from the default of 1.5.
    instance.setParamKey("Gain", 0.0, 1.0);
    instance.setParamKey("Gain", 10.0, 5.0);
    Frames frames;
    frames.request.renderScale = {0.5, 0.25};
    frames.request.sequential = true;
    frames.request.draft = true;

    ASSERT_EQ(instance.render(frames.request), kOfxStatOK);
    // The flags digits are sequential, interactive and draft; the request sets the first and last,
    // giving 101. Count, flag and tint are never set here and show the defaults from the probe's
    // describeInContext.
    EXPECT_EQ(report(instance),
              "time=5 window=0,0,4,2 scale=0.5,0.25 field=OfxFieldNone flags=101 gpu=000 "
              "queues=null,null,null gain=3 count=3 flag=1 tint=0.25,0.5,0.75 thumbnail=0 "
              "abort=0 output=OfxBitDepthFloat,OfxImageComponentRGBA");
    EXPECT_EQ(frames.output.pixels, frames.source.pixels);
    EXPECT_EQ(instance.outstandingImages(), 0);
}

TEST(Instance, GpuFlagsAndQueuesFollowTheRenderPath) {
    struct Case {
        ofxhost::RenderPath path;
        const char* expected;
    };
    // The gpu digits stand for OpenCL, CUDA and Metal, in the same order as the queues. Each row
    // expects the matching queue and no other.
    const Case cases[] = {
        {ofxhost::RenderPath::HostMemory, "gpu=000 queues=null,null,null"},
        {ofxhost::RenderPath::Cuda, "gpu=010 queues=null,set,null"},
        {ofxhost::RenderPath::Metal, "gpu=001 queues=null,null,set"},
    };
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kProbeBundle);
    // One instance serves every path, so flags or queues left over from the previous render would
    // show in the next report.
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Frames frames;
        frames.request.path = c.path;
        ASSERT_EQ(instance.render(frames.request), kOfxStatOK);
        EXPECT_NE(report(instance).find(c.expected), std::string::npos) << report(instance);
    }
}

TEST(Instance, InstancesKeepTheirOwnParameters) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kProbeBundle);
    ofxhost::Instance first = plugin.createInstance(kOfxImageEffectContextFilter);
    ofxhost::Instance second = plugin.createInstance(kOfxImageEffectContextFilter);
    // Both instances exist before either value is set, and they render in reverse order of
    // creation. With a shared parameter both reports would say 22.
    first.setParam("Count", 11);
    second.setParam("Count", 22);
    Frames frames;
    ASSERT_EQ(second.render(frames.request), kOfxStatOK);
    ASSERT_EQ(first.render(frames.request), kOfxStatOK);
    EXPECT_NE(report(first).find("count=11"), std::string::npos) << report(first);
    EXPECT_NE(report(second).find("count=22"), std::string::npos) << report(second);
}

TEST(Instance, FailuresBecomeStatusesAndReleaseTheImages) {
    struct Case {
        const char* name;
        std::function<void(ofxhost::Host&, ofxhost::Instance&)> setUp;
        OfxStatus expected;
    };
    // Each of these three helpers returns a set-up step that runs later, in the loop. The inner
    // lambda captures by copy because the helper's own arguments are gone by then.
    auto mode = [](int value) {
        return [value](ofxhost::Host&, ofxhost::Instance& instance) {
            instance.setParam("Mode", value);
        };
    };
    auto imageFetch = [](const char* clip, OfxStatus status) {
        return [clip, status](ofxhost::Host& host, ofxhost::Instance&) {
            host.faults().imageFetchStatus[clip] = status;
        };
    };
    auto paramRead = [](const char* param, OfxStatus status) {
        return [param, status](ofxhost::Host& host, ofxhost::Instance&) {
            host.faults().paramReadStatus[param] = status;
        };
    };
    // The probe fetches its output before its source, so the failing source rows test the release
    // of an image already held. The fatal output row fails before any image is held, and the
    // parameter rows fail while the report is still being built.
    const Case cases[] = {
        {"parameter of another type", mode(FetchWrongType), kOfxStatFailed},
        {"parameter the host lacks", mode(FetchMissingParam), kOfxStatErrUnknown},
        {"clip the host lacks", mode(FetchMissingClip), kOfxStatErrUnknown},
        {"exception holding both images", mode(ThrowHoldingImages), kOfxStatFailed},
        {"source image out of memory", imageFetch("Source", kOfxStatErrMemory), kOfxStatErrMemory},
        {"source image bad handle", imageFetch("Source", kOfxStatErrBadHandle),
         kOfxStatErrBadHandle},
        {"output image fatal", imageFetch("Output", kOfxStatErrFatal), kOfxStatErrFatal},
        {"parameter read out of memory", paramRead("Gain", kOfxStatErrMemory), kOfxStatErrMemory},
        {"parameter read bad handle", paramRead("Tint", kOfxStatErrBadHandle),
         kOfxStatErrBadHandle},
        {"parameter read reply default is success", paramRead("Count", kOfxStatReplyDefault),
         kOfxStatOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ofxhost::Host host;
        ofxhost::Plugin plugin = host.load(kProbeBundle);
        ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
        // Applied after creation, so the constructor's own fetches cannot meet the fault and the
        // status comes from the render.
        c.setUp(host, instance);
        Frames frames;
        EXPECT_EQ(instance.render(frames.request), c.expected);
        EXPECT_EQ(instance.outstandingImages(), 0);
    }
}

TEST(Instance, MissingThumbnailPropertyIsAMissingHostFeature) {
    ofxhost::Host host;
    // The probe reads the thumbnail property of its source clip while building the report, so the
    // render ends there, before "Mode" is looked at.
    host.faults().noThumbnailProperty = true;
    ofxhost::Plugin plugin = host.load(kProbeBundle);
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    Frames frames;
    EXPECT_EQ(instance.render(frames.request), kOfxStatErrMissingHostFeature);
}

TEST(Instance, SourceWithoutImageIsNoImage) {
    ofxhost::Host host;
    // A plain failure from the fetch means the clip has no image at this time, which is not an
    // error. Compare the memory and bad handle rows above, which end the render with their own
    // status.
    host.faults().imageFetchStatus["Source"] = kOfxStatFailed;
    ofxhost::Plugin plugin = host.load(kProbeBundle);
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    Frames frames;
    ASSERT_EQ(instance.render(frames.request), kOfxStatOK);
    // The buffer started at -1, so all zeros proves that the probe cleared every pixel.
    EXPECT_EQ(frames.output.pixels, std::vector<float>(frames.output.pixels.size(), 0.0f));
    EXPECT_EQ(instance.outstandingImages(), 0);
}

TEST(Instance, FailedConstructionAnswersTheHostsStatus) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kProbeBundle);
    // The probe's generator context has no "Source" clip, which its constructor fetches.
    try {
        plugin.createInstance(kOfxImageEffectContextGenerator);
        // Records the failure without leaving the test, so the check after the handler still runs.
        ADD_FAILURE() << "creation succeeded";
    } catch (const ofxhost::ActionError& error) {
        // The status is the one the host gave for the missing clip, carried out of the constructor
        // to the create action's answer.
        EXPECT_EQ(error.action(), kOfxActionCreateInstance);
        EXPECT_EQ(error.status(), kOfxStatErrUnknown);
    }
    // The plug-in is still usable.
    EXPECT_NO_THROW(plugin.createInstance(kOfxImageEffectContextFilter));
}

TEST(Instance, DefaultOperationsLeaveTheHostItsDefaults) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kProbeBundle);
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    // The probe overrides render alone, so these answers come from the support layer's defaults.
    // Questions the host can answer itself get the default reply, while notifications such as
    // purge and begin edit get OK.
    EXPECT_EQ(instance.isIdentity(0.0, kFrame).status, kOfxStatReplyDefault);
    EXPECT_EQ(instance.purgeCaches(), kOfxStatOK);
    EXPECT_EQ(instance.sendAction(kOfxImageEffectActionGetRegionOfDefinition),
              kOfxStatReplyDefault);
    EXPECT_EQ(instance.sendAction(kOfxActionBeginInstanceEdit), kOfxStatOK);
    EXPECT_EQ(instance.destroy(), kOfxStatOK);
}

} // namespace

// The effect instance through our host: creation, the identity answer and every way a render
// fails, each leaving no image outstanding.

#include "RenderScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using vextrel::test::kBundleDir;
using vextrel::test::renderOf;

// Drives the plug-in through whole life cycles: load, create, ask or render, destroy. Faults
// planted in the host make one step go wrong at a time, and the status that comes back is compared
// with the expected one. A fault acts only if it is set before the step it concerns, so the
// failing renders have one hook before the instance is created and one just before the render.
// Each of those cases has its own host, so no fault reaches the next.
TEST(RenderInstance, BothContextsMakeAnInstanceThatNeverReportsAnIdentity) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(kBundleDir);
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        SCOPED_TRACE(context);
        ofxhost::Instance instance = plugin.createInstance(context);
        instance.setParam("TextSize", 7.5);
        // kOfxStatReplyDefault tells the host to render as usual; the second query shows that an
        // empty window does not change the answer.
        EXPECT_EQ(instance.isIdentity(0.0, {0, 0, 8, 8}).status, kOfxStatReplyDefault);
        EXPECT_EQ(instance.isIdentity(12.0, {0, 0, 0, 0}).status, kOfxStatReplyDefault);
        EXPECT_EQ(instance.destroy(), kOfxStatOK);
    }
}

TEST(RenderInstance, ParameterOfAnotherTypeFailsCreation) {
    ofxhost::Host host;
    host.faults().paramType["LineWidth"] = kOfxParamTypeInteger;
    ofxhost::Plugin plugin = host.load(kBundleDir);
    try {
        // A failed creation arrives as an exception, so the line after this one is reached only if
        // the plug-in accepted the wrong type.
        plugin.createInstance(kOfxImageEffectContextFilter);
        ADD_FAILURE() << "creation succeeded";
    } catch (const ofxhost::ActionError& error) {
        EXPECT_EQ(error.action(), kOfxActionCreateInstance);
        EXPECT_EQ(error.status(), kOfxStatFailed);
    }
}

TEST(RenderInstance, EveryFailingRenderAnswersItsStatusAndReleasesItsImages) {
    using SetUp = std::function<void(ofxhost::Host&, ofxhost::RenderRequest&)>;
    struct Case {
        const char* name;
        SetUp beforeCreation; ///< faults on clips made at creation
        // Runs once the request is filled in, so it can change the path, the window or the output
        // as well as plant faults.
        SetUp beforeRender;
        OfxStatus expected;
    };
    const SetUp none = [](ofxhost::Host&, ofxhost::RenderRequest&) {};
    auto imageFetch = [](const char* clip, OfxStatus status) -> SetUp {
        // Captures by copy, because the returned function is called long after the parameters of
        // the outer lambda are gone.
        return [=](ofxhost::Host& host, ofxhost::RenderRequest&) {
            host.faults().imageFetchStatus[clip] = status;
        };
    };
    auto paramRead = [](const char* param, OfxStatus status) -> SetUp {
        return [=](ofxhost::Host& host, ofxhost::RenderRequest&) {
            host.faults().paramReadStatus[param] = status;
        };
    };
    auto path = [](RenderPath chosen) -> SetUp {
        return [=](ofxhost::Host&, ofxhost::RenderRequest& request) { request.path = chosen; };
    };
    const Case cases[] = {
        // An output fetch would answer kOfxStatErrBadHandle: the format check comes first.
        {"output clip of 8-bit depth",
         [](ofxhost::Host& host, ofxhost::RenderRequest&) {
             host.faults().clipFormat["Output"] = {kOfxBitDepthByte, ""};
         },
         imageFetch("Output", kOfxStatErrBadHandle), kOfxStatErrUnsupported},
        {"output clip of alpha components",
         [](ofxhost::Host& host, ofxhost::RenderRequest&) {
             host.faults().clipFormat["Output"] = {"", kOfxImageComponentAlpha};
         },
         none, kOfxStatErrUnsupported},
        {"source image of other components", none,
         [](ofxhost::Host& host, ofxhost::RenderRequest&) {
             // Only the source image changes, so it disagrees with the output. Two images that
             // agree on a wrong format get kOfxStatErrImageFormat instead.
             host.faults().imageFormat["Source"] = {"", kOfxImageComponentRGB};
         },
         kOfxStatErrValue},
        {"no thumbnail property on the source clip",
         [](ofxhost::Host& host, ofxhost::RenderRequest&) {
             host.faults().noThumbnailProperty = true;
         },
         none, kOfxStatErrMissingHostFeature},
        {"image fetch out of memory", none, imageFetch("Source", kOfxStatErrMemory),
         kOfxStatErrMemory},
        {"parameter read out of memory", none, paramRead("TargetColor", kOfxStatErrMemory),
         kOfxStatErrMemory},
        {"thumbnail read out of memory", none,
         [](ofxhost::Host& host, ofxhost::RenderRequest&) {
             ofxhost::PropertyFault fault;
             fault.name = kOfxImageClipPropThumbnail;
             fault.status = kOfxStatErrMemory;
             // Only reads fail, so the property can still be set and the error comes from the
             // plug-in's own query.
             fault.onSet = false;
             fault.onGet = true;
             host.faults().properties.push_back(fault);
         },
         kOfxStatErrMemory},
        {"parameter read bad handle", none, paramRead("LineWidth", kOfxStatErrBadHandle),
         kOfxStatErrBadHandle},
        {"source fetch bad handle, output already fetched", none,
         imageFetch("Source", kOfxStatErrBadHandle), kOfxStatErrBadHandle},
        {"multi-thread suite fails", none,
         [](ofxhost::Host& host, ofxhost::RenderRequest&) {
             // The suite is entered only when more than one thread is wanted. The 4096 x 12 frame
             // has work for twelve, so four CPUs make four threads and the fault is met.
             host.options().cpuCount = 4;
             host.faults().multiThreadStatus = kOfxStatErrUnknown;
         },
         kOfxStatErrUnknown},
        {"multi-thread suite out of memory", none,
         [](ofxhost::Host& host, ofxhost::RenderRequest&) {
             host.options().cpuCount = 4;
             host.faults().multiThreadStatus = kOfxStatErrMemory;
         },
         kOfxStatErrMemory},
        // Decisions beyond the table.
        {"no output image", none, imageFetch("Output", kOfxStatFailed), kOfxStatFailed},
        {"no source image, output already fetched", none, imageFetch("Source", kOfxStatFailed),
         kOfxStatFailed},
        {"CUDA render", none, path(RenderPath::Cuda), kOfxStatErrUnsupported},
        {"Metal render", none, path(RenderPath::Metal), kOfxStatErrUnsupported},
        {"OpenCL render with output bounds other than the source's", none,
         [](ofxhost::Host&, ofxhost::RenderRequest& request) {
             request.path = RenderPath::OpenCl;
             request.output->bounds.x2 -= 1; // the frame shrinks to match below
             // Removes one column from the buffer to fit the new bounds: 12 rows of 4 samples, 48
             // in all. The samples that remain are still -1.
             request.output->pixels.resize(request.output->pixels.size() -
                                           static_cast<std::size_t>(request.output->height()) * 4);
             // The window has to shrink along with the output; one reaching past it would be
             // unusable and answer kOfxStatOK before the bounds were compared.
             request.window.x2 -= 1;
         },
         kOfxStatErrImageFormat},
    };
    const ImageBuffer source = vextrel::test::blobScene({0, 0, 4096, 12}, {{40, 2}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ofxhost::Host host;
        ofxhost::RenderRequest request;
        // The request is still empty here and is replaced below, so this hook can only usefully
        // change the host.
        c.beforeCreation(host, request);
        ofxhost::Plugin plugin = host.load(kBundleDir);
        ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
        ImageBuffer output(source.bounds, -1.0f);
        request = renderOf(source, output, RenderPath::HostMemory);
        c.beforeRender(host, request);
        EXPECT_EQ(instance.render(request), c.expected);
        EXPECT_EQ(instance.outstandingImages(), 0);
        // The size is taken after the render, so the check also fits the case that shrinks its
        // output.
        EXPECT_EQ(output.pixels, std::vector<float>(output.pixels.size(), -1.0f));
    }
}

} // namespace

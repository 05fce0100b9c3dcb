// A small OpenFX effect written only against ofxapi/OfxApi.h that shows the CLI tests what the
// host handed it: one parameter of every kind the renderer sets, and a render that copies
// the source and then writes the parameter values and the render time into the first four
// pixels of the bottom row (pixel coordinates (0..3, 0)): Amount, Count, Enabled, Mode; time,
// Tint; Glow; Offset, length of Caption, FailAtFrame. At time "FailAtFrame" the render
// answers kOfxStatErrMemory instead; at time "InterruptAtFrame" it renders and then sends
// its own process SIGINT, as a Ctrl-C in the middle of a clip. Each render takes at least
// "RenderMs" milliseconds; with CLI_PROBE_SLOW_LOAD_MARKER set in the environment, the load
// action writes that file and then takes half a second. Begin and end sequence are appended, one
// line each, to the file "ActionLog" names (when set); "FailEndSequence" answers end sequence
// kOfxStatFailed.

#include "ofxapi/OfxApi.h"

#include <CL/cl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// setHost stores the host, then the load action fetches the three suites through it. The other
// actions use these pointers without testing them, so both steps must come first.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gProps = nullptr;
const OfxParameterSuiteV1* gParams = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;

// The OpenFX type name for a pair of doubles, written out so that it can be passed to define like
// the kOfxParamType constants.
constexpr const char* kDouble2D = "OfxParamTypeDouble2D";

// What render needs to know of one fetched image. A null handle means there is nothing to release.
// The data pointer is host memory in a CPU render and a cl_mem in an OpenCL one. The bounds are
// x1, y1, x2, y2, with the upper ends exclusive.
struct Image {
    OfxPropertySetHandle handle = nullptr;
    void* data = nullptr;
    int bounds[4] = {};
};

// Gets the clip's image at the given time, passing a null region to leave the choice of area to
// the host. When it succeeds the caller owns image.handle and must hand it to clipReleaseImage.
OfxStatus fetch(OfxImageEffectHandle effect, const char* clipName, OfxTime time, Image& image) {
    OfxImageClipHandle clip = nullptr;
    OfxStatus status = gEffects->clipGetHandle(effect, clipName, &clip, nullptr);
    if (status == kOfxStatOK) {
        status = gEffects->clipGetImage(clip, time, nullptr, &image.handle);
    }
    if (status == kOfxStatOK) {
        gProps->propGetPointer(image.handle, kOfxImagePropData, 0, &image.data);
        gProps->propGetIntN(image.handle, kOfxImagePropBounds, 4, image.bounds);
    }
    return status;
}

// Looks the handle up by name at each use, so nothing is cached between renders or instances. The
// name must be spelled exactly as in describeInContext.
OfxParamHandle param(OfxImageEffectHandle effect, const char* name) {
    OfxParamSetHandle params = nullptr;
    OfxParamHandle handle = nullptr;
    gEffects->getParamSet(effect, &params);
    gParams->paramGetHandle(params, name, &handle, nullptr);
    return handle;
}

/// The 16 floats written into pixels (0..3, 0).
std::vector<float> report(OfxImageEffectHandle effect, OfxTime time) {
    // paramGetValueAtTime takes its outputs as variadic arguments, so the compiler cannot check
    // them. Each pointer has to suit the kind of parameter: double for doubles and colours, int
    // for integers, booleans and choices, and a char pointer for strings.
    double amount = 0, tint[3] = {}, glow[4] = {}, offset[2] = {};
    int count = 0, enabled = 0, mode = 0, failAt = 0;
    const char* caption = nullptr;
    gParams->paramGetValueAtTime(param(effect, "Amount"), time, &amount);
    gParams->paramGetValueAtTime(param(effect, "Count"), time, &count);
    gParams->paramGetValueAtTime(param(effect, "Enabled"), time, &enabled);
    gParams->paramGetValueAtTime(param(effect, "Mode"), time, &mode);
    // A parameter with several components needs one pointer for each, in component order.
    gParams->paramGetValueAtTime(param(effect, "Tint"), time, &tint[0], &tint[1], &tint[2]);
    gParams->paramGetValueAtTime(param(effect, "Glow"), time, &glow[0], &glow[1], &glow[2],
                                 &glow[3]);
    gParams->paramGetValueAtTime(param(effect, "Offset"), time, &offset[0], &offset[1]);
    gParams->paramGetValueAtTime(param(effect, "Caption"), time, &caption);
    gParams->paramGetValueAtTime(param(effect, "FailAtFrame"), time, &failAt);
    // The tests read values by position, so this order is a contract. Four values fill a pixel:
    // index 4, the time, is the red of pixel 1, and index 15, FailAtFrame, is the alpha of pixel 3
    // and is also read by render. A null caption gives -1, which keeps it distinct from an empty
    // one of length 0.
    const double values[16] = {amount,
                               static_cast<double>(count),
                               static_cast<double>(enabled),
                               static_cast<double>(mode),
                               time,
                               tint[0],
                               tint[1],
                               tint[2],
                               glow[0],
                               glow[1],
                               glow[2],
                               glow[3],
                               offset[0],
                               offset[1],
                               caption ? static_cast<double>(std::strlen(caption)) : -1.0,
                               static_cast<double>(failAt)};
    return std::vector<float>(values, values + 16);
}

OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle args) {
    OfxTime time = 0;
    int openCl = 0;
    void* queue = nullptr;
    gProps->propGetDouble(args, kOfxPropTime, 0, &time);
    gProps->propGetInt(args, kOfxImageEffectPropOpenCLEnabled, 0, &openCl);
    gProps->propGetPointer(args, kOfxImageEffectPropOpenCLCommandQueue, 0, &queue);
    const std::vector<float> values = report(effect, time);
    if (static_cast<double>(values[15]) == time) {
        return kOfxStatErrMemory;
    }
    Image source, output;
    OfxStatus status = fetch(effect, "Output", time, output);
    if (status == kOfxStatOK) {
        status = fetch(effect, "Source", time, source);
    }
    if (status == kOfxStatOK) {
        const int width = source.bounds[2] - source.bounds[0];
        const auto floats = static_cast<std::size_t>(width) *
                            static_cast<std::size_t>(source.bounds[3] - source.bounds[1]) * 4;
        std::vector<float> pixels(floats);
        if (openCl) {
            clEnqueueReadBuffer(static_cast<cl_command_queue>(queue),
                                static_cast<cl_mem>(source.data), CL_TRUE, 0, floats * 4,
                                pixels.data(), 0, nullptr, nullptr);
        } else {
            std::memcpy(pixels.data(), source.data, floats * 4);
        }
        std::memcpy(pixels.data(), values.data(), std::min<std::size_t>(16, floats) * 4);
        if (openCl) {
            clEnqueueWriteBuffer(static_cast<cl_command_queue>(queue),
                                 static_cast<cl_mem>(output.data), CL_TRUE, 0, floats * 4,
                                 pixels.data(), 0, nullptr, nullptr);
        } else {
            std::memcpy(output.data, pixels.data(), floats * 4);
        }
    }
    int interruptAt = -1;
    int renderMs = 0;
    gParams->paramGetValueAtTime(param(effect, "InterruptAtFrame"), time, &interruptAt);
    gParams->paramGetValueAtTime(param(effect, "RenderMs"), time, &renderMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(renderMs));
    if (static_cast<double>(interruptAt) == time) {
        std::raise(SIGINT);
    }
    for (Image* image : {&source, &output}) {
        if (image->handle) {
            gEffects->clipReleaseImage(image->handle);
        }
    }
    return status;
}

/// Notes `action` in the action log; the answer to it.
OfxStatus sequence(OfxImageEffectHandle effect, std::string_view action) {
    const char* log = nullptr;
    int failEnd = 0;
    gParams->paramGetValue(param(effect, "ActionLog"), &log);
    gParams->paramGetValue(param(effect, "FailEndSequence"), &failEnd);
    const bool end = action == kOfxImageEffectActionEndSequenceRender;
    if (log && *log) {
        std::ofstream(log, std::ios::app) << (end ? "end" : "begin") << '\n';
    }
    return end && failEnd ? kOfxStatFailed : kOfxStatOK;
}

// States what holds for every context: float pixels, filter use only, and OpenCL support. That
// last property is a string, so it takes "true" and not a number.
OfxStatus describe(OfxImageEffectHandle effect) {
    OfxPropertySetHandle props = nullptr;
    gEffects->getPropertySet(effect, &props);
    gProps->propSetString(props, kOfxPropLabel, 0, "Probe");
    gProps->propSetString(props, kOfxImageEffectPropSupportedContexts, 0,
                          kOfxImageEffectContextFilter);
    gProps->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    return gProps->propSetString(props, kOfxImageEffectPropOpenCLRenderSupported, 0, "true");
}

// Adds a parameter and returns its property set, so that the caller can go on to set limits and
// defaults. An empty parent puts it at the top level.
OfxPropertySetHandle define(OfxParamSetHandle params, const char* type, const char* name,
                            const char* parent = "") {
    OfxPropertySetHandle props = nullptr;
    gParams->paramDefine(params, type, name, &props);
    gProps->propSetString(props, kOfxParamPropParent, 0, parent);
    return props;
}

// Limits are stored per component, so Offset needs two passes where Amount needs one. This serves
// double parameters only; integer limits go through propSetInt.
void range(OfxPropertySetHandle props, double low, double high, int components = 1) {
    for (int i = 0; i < components; ++i) {
        gProps->propSetDouble(props, kOfxParamPropMin, i, low);
        gProps->propSetDouble(props, kOfxParamPropMax, i, high);
    }
}

OfxStatus describeInContext(OfxImageEffectHandle effect) {
    for (const char* name : {"Source", "Output"}) {
        OfxPropertySetHandle clip = nullptr;
        gEffects->clipDefine(effect, name, &clip);
        gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0,
                              kOfxImageComponentRGBA);
    }
    OfxParamSetHandle params = nullptr;
    gEffects->getParamSet(effect, &params);
    OfxPropertySetHandle p = define(params, kOfxParamTypeDouble, "Amount");
    range(p, -10, 10);
    gProps->propSetDouble(p, kOfxParamPropDefault, 0, 1.0);
    p = define(params, kOfxParamTypeInteger, "Count");
    gProps->propSetInt(p, kOfxParamPropMin, 0, 0);
    gProps->propSetInt(p, kOfxParamPropMax, 0, 9);
    gProps->propSetInt(p, kOfxParamPropDefault, 0, 3);
    define(params, kOfxParamTypeBoolean, "Enabled");
    p = define(params, kOfxParamTypeChoice, "Mode");
    // "7" is an option's text, so "--set Mode=7" must pick it rather than index 7.
    const char* options[] = {"Fast", "Slow Motion", "7"};
    for (int i = 0; i < 3; ++i) {
        gProps->propSetString(p, kOfxParamPropChoiceOption, i, options[i]);
    }
    p = define(params, kOfxParamTypeRGB, "Tint");
    for (int i = 0; i < 3; ++i) {
        gProps->propSetDouble(p, kOfxParamPropDefault, i, 1.0);
    }
    p = define(params, kOfxParamTypeRGBA, "Glow");
    gProps->propSetDouble(p, kOfxParamPropDefault, 3, 1.0);
    define(params, kOfxParamTypeGroup, "Extras");
    range(define(params, kDouble2D, "Offset", "Extras"), -100, 100, 2);
    define(params, kOfxParamTypeString, "Caption", "Extras");
    for (const char* name : {"FailAtFrame", "InterruptAtFrame"}) {
        p = define(params, kOfxParamTypeInteger, name, "Extras");
        gProps->propSetInt(p, kOfxParamPropMin, 0, -1);
        gProps->propSetInt(p, kOfxParamPropDefault, 0, -1);
    }
    p = define(params, kOfxParamTypeInteger, "RenderMs", "Extras");
    gProps->propSetInt(p, kOfxParamPropMin, 0, 0);
    gProps->propSetInt(p, kOfxParamPropMax, 0, 10000);
    define(params, kOfxParamTypeString, "ActionLog", "Extras");
    define(params, kOfxParamTypeBoolean, "FailEndSequence", "Extras");
    return kOfxStatOK;
}

OfxStatus load() {
    // A slow load, announced: tests signal the renderer while the plug-in loads.
    if (const char* marker = std::getenv("CLI_PROBE_SLOW_LOAD_MARKER")) {
        std::ofstream(marker) << "loading\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    gProps = static_cast<const OfxPropertySuiteV1*>(
        gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1));
    gParams = static_cast<const OfxParameterSuiteV1*>(
        gHost->fetchSuite(gHost->host, kOfxParameterSuite, 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(
        gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1));
    return gProps && gParams && gEffects ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle) {
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    const std::string_view name(action);
    if (name == kOfxActionLoad) {
        return load();
    }
    if (name == kOfxActionDescribe) {
        return describe(effect);
    }
    if (name == kOfxImageEffectActionDescribeInContext) {
        return describeInContext(effect);
    }
    if (name == kOfxImageEffectActionRender) {
        return render(effect, inArgs);
    }
    if (name == kOfxImageEffectActionBeginSequenceRender ||
        name == kOfxImageEffectActionEndSequenceRender) {
        return sequence(effect, name);
    }
    return name == kOfxActionCreateInstance || name == kOfxActionDestroyInstance ||
                   name == kOfxActionUnload
               ? kOfxStatOK
               : kOfxStatReplyDefault;
}

void setHost(OfxHost* host) {
    gHost = host;
}

// Has static storage because OfxGetPlugin hands out its address, which the host goes on using
// after the call.
OfxPlugin gPlugin{
    kOfxImageEffectPluginApi, 1, "org.vextrel.test.CliProbe", 1, 0, setHost, mainEntry};

} // namespace

// The host finds this function by name in the loaded module, so it needs C linkage and must stay
// visible even if the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins() {
    return 1;
}

// The only valid index is 0, in step with the count of one returned above.
extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
    return nth == 0 ? &gPlugin : nullptr;
}

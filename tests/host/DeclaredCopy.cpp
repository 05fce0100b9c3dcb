// A copy effect written only against ofxapi/OfxApi.h whose declarations and record the tests
// choose through the environment variable DECLARED_COPY (read at every call, so one loaded
// binary serves every case):
//   (unset)          declares OpenCL buffers; a thumbnail render copies on the device, the
//                    copy waiting on an event that a thread of its own completes 50 ms later
//                    (a device copy that returns unfinished, as the standard allows)
//   no-opencl        declares nothing of OpenCL and reads every image as host memory, as
//                    such a plug-in does
//   unsafe           declares its renders unsafe, and fails a render (kOfxStatFailed) that
//                    overlaps another one of the module
//   whole-frames     declares neither tiles nor multiple resolutions
//   load-fails, describe-fails, create-fails   that action answers an error status
//   api-null, api-name, api-version, identifier-null, sethost-null, main-null   one field
//                    of the record broken

#include "ofxapi/OfxApi.h"

#include <CL/cl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gProps = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
std::atomic<int> gRendering{0};
std::thread gCompleter; ///< completes a thumbnail copy's event; joined before the next use

std::string_view variant() {
    const char* name = std::getenv("DECLARED_COPY");
    return name ? name : "";
}

void joinCompleter() {
    if (gCompleter.joinable()) {
        gCompleter.join();
    }
}

struct Image {
    OfxPropertySetHandle handle = nullptr;
    void* data = nullptr;
    int bounds[4] = {};
    int rowBytes = 0;
};

OfxStatus fetch(OfxImageEffectHandle effect, const char* clipName, OfxTime time, Image& image) {
    OfxImageClipHandle clip = nullptr;
    OfxStatus status = gEffects->clipGetHandle(effect, clipName, &clip, nullptr);
    if (status == kOfxStatOK) {
        status = gEffects->clipGetImage(clip, time, nullptr, &image.handle);
    }
    if (status == kOfxStatOK) {
        gProps->propGetPointer(image.handle, kOfxImagePropData, 0, &image.data);
        gProps->propGetIntN(image.handle, kOfxImagePropBounds, 4, image.bounds);
        gProps->propGetInt(image.handle, kOfxImagePropRowBytes, 0, &image.rowBytes);
    }
    return status;
}

/// The rows of the source inside the output, copied in host memory.
void copyInHostMemory(const Image& source, const Image& output) {
    const int x1 = std::max(source.bounds[0], output.bounds[0]);
    const int x2 = std::min(source.bounds[2], output.bounds[2]);
    for (int y = std::max(source.bounds[1], output.bounds[1]);
         y < std::min(source.bounds[3], output.bounds[3]) && x1 < x2; ++y) {
        auto row = [&](const Image& image) {
            return static_cast<char*>(image.data) +
                   static_cast<std::ptrdiff_t>(y - image.bounds[1]) * image.rowBytes +
                   static_cast<std::ptrdiff_t>(x1 - image.bounds[0]) * 16;
        };
        std::memcpy(row(output), row(source), static_cast<std::size_t>(x2 - x1) * 16);
    }
}

OfxStatus copyOnDevice(OfxImageEffectHandle effect, cl_command_queue queue, const Image& source,
                       const Image& output) {
    const std::size_t bytes = static_cast<std::size_t>(source.bounds[3] - source.bounds[1]) *
                              static_cast<std::size_t>(source.rowBytes);
    OfxPropertySetHandle clipProps = nullptr;
    OfxImageClipHandle clip = nullptr;
    int thumbnail = 0;
    gEffects->clipGetHandle(effect, "Source", &clip, &clipProps);
    gProps->propGetInt(clipProps, kOfxImageClipPropThumbnail, 0, &thumbnail);
    auto* from = static_cast<cl_mem>(source.data);
    auto* to = static_cast<cl_mem>(output.data);
    if (!thumbnail) {
        std::vector<char> pixels(bytes);
        cl_int status =
            clEnqueueReadBuffer(queue, from, CL_TRUE, 0, bytes, pixels.data(), 0, nullptr, nullptr);
        if (status == CL_SUCCESS) {
            status = clEnqueueWriteBuffer(queue, to, CL_TRUE, 0, bytes, pixels.data(), 0, nullptr,
                                          nullptr);
        }
        return status == CL_SUCCESS ? kOfxStatOK : kOfxStatFailed;
    }
    cl_context context = nullptr;
    clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
    cl_int status = CL_SUCCESS;
    cl_event gate = clCreateUserEvent(context, &status);
    if (status != CL_SUCCESS) {
        return kOfxStatFailed;
    }
    status = clEnqueueCopyBuffer(queue, from, to, 0, 0, bytes, 1, &gate, nullptr);
    joinCompleter();
    gCompleter = std::thread([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clSetUserEventStatus(gate, CL_COMPLETE);
        clReleaseEvent(gate);
    });
    return status == CL_SUCCESS ? kOfxStatOK : kOfxStatFailed;
}

OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle args) {
    const bool unsafe = variant() == "unsafe";
    const bool overlapped = gRendering.fetch_add(1) > 0;
    if (unsafe) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    OfxTime time = 0;
    int openCl = 0;
    void* queue = nullptr;
    gProps->propGetDouble(args, kOfxPropTime, 0, &time);
    if (variant() != "no-opencl") {
        gProps->propGetInt(args, kOfxImageEffectPropOpenCLEnabled, 0, &openCl);
        gProps->propGetPointer(args, kOfxImageEffectPropOpenCLCommandQueue, 0, &queue);
    }
    Image source, output;
    OfxStatus status = fetch(effect, "Output", time, output);
    if (status == kOfxStatOK) {
        status = fetch(effect, "Source", time, source);
    }
    if (status == kOfxStatOK) {
        if (openCl) {
            status = copyOnDevice(effect, static_cast<cl_command_queue>(queue), source, output);
        } else {
            copyInHostMemory(source, output);
        }
    }
    for (Image* image : {&source, &output}) {
        if (image->handle) {
            gEffects->clipReleaseImage(image->handle);
        }
    }
    gRendering.fetch_sub(1);
    return unsafe && overlapped && status == kOfxStatOK ? kOfxStatFailed : status;
}

OfxStatus describe(OfxImageEffectHandle effect) {
    if (variant() == "describe-fails") {
        return kOfxStatErrUnsupported;
    }
    OfxPropertySetHandle props = nullptr;
    gEffects->getPropertySet(effect, &props);
    gProps->propSetString(props, kOfxPropLabel, 0, "Declared copy");
    gProps->propSetString(props, kOfxImageEffectPropSupportedContexts, 0,
                          kOfxImageEffectContextFilter);
    gProps->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    if (variant() == "unsafe") {
        gProps->propSetString(props, kOfxImageEffectPluginRenderThreadSafety, 0,
                              kOfxImageEffectRenderUnsafe);
    }
    if (variant() == "whole-frames") {
        gProps->propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 0);
        gProps->propSetInt(props, kOfxImageEffectPropSupportsMultiResolution, 0, 0);
    }
    if (variant() != "no-opencl") {
        gProps->propSetString(props, kOfxImageEffectPropOpenCLRenderSupported, 0, "true");
    }
    return kOfxStatOK;
}

OfxStatus describeInContext(OfxImageEffectHandle effect) {
    for (const char* name : {"Source", "Output"}) {
        OfxPropertySetHandle clip = nullptr;
        gEffects->clipDefine(effect, name, &clip);
        gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0,
                              kOfxImageComponentRGBA);
    }
    return kOfxStatOK;
}

OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle) {
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    const std::string_view name(action);
    if (name == kOfxActionLoad) {
        gProps = static_cast<const OfxPropertySuiteV1*>(
            gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1));
        gEffects = static_cast<const OfxImageEffectSuiteV1*>(
            gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1));
        return variant() == "load-fails" ? kOfxStatErrMissingHostFeature : kOfxStatOK;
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
    if (name == kOfxActionCreateInstance) {
        return variant() == "create-fails" ? kOfxStatErrMemory : kOfxStatOK;
    }
    if (name == kOfxActionDestroyInstance || name == kOfxActionUnload) {
        joinCompleter();
        return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
}

void setHost(OfxHost* host) {
    gHost = host;
}

OfxPlugin gPlugin{};

} // namespace

extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins() {
    return 1;
}

extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
    const std::string_view broken = variant();
    gPlugin = {
        kOfxImageEffectPluginApi, 1, "org.vextrel.test.DeclaredCopy", 1, 0, setHost, mainEntry};
    if (broken == "api-null") {
        gPlugin.pluginApi = nullptr;
    } else if (broken == "api-name") {
        gPlugin.pluginApi = "OfxSomethingElse";
    } else if (broken == "api-version") {
        gPlugin.apiVersion = 99;
    } else if (broken == "identifier-null") {
        gPlugin.pluginIdentifier = nullptr;
    } else if (broken == "sethost-null") {
        gPlugin.setHost = nullptr;
    } else if (broken == "main-null") {
        gPlugin.mainEntry = nullptr;
    }
    return nth == 0 ? &gPlugin : nullptr;
}

// A minimal OpenFX plug-in written only against ofxapi/OfxApi.h, to drive the host without the
// real effect: one clip pair, one "Gain" parameter, and a render that multiplies the source
// by the gain into the output (host memory on the multi-thread suite, or OpenCL buffers; a
// thumbnail render copies on the device). It refuses CUDA and Metal renders.

#include "ofxapi/OfxApi.h"

#include <CL/cl.h>

#include <string_view>
#include <vector>

namespace {

// Set once by setHost and load, then shared by all instances. Render threads read these pointers
// without a lock, so nothing may change them while a render runs.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gProps = nullptr;
const OfxParameterSuiteV1* gParams = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
const OfxMultiThreadSuiteV1* gThreads = nullptr;

// The properties of one fetched image. A non-null handle means the image is held and must be
// released. In an OpenCL render data carries a cl_mem and must not be dereferenced.
struct Image {
    OfxPropertySetHandle handle = nullptr;
    char* data = nullptr;
    int bounds[4] = {};
    int rowBytes = 0;
};

// Looks up the clip and gets its image for the given time. If either step fails, the status is
// returned and the remaining fields keep their defaults; the caller releases whatever handle was
// obtained.
OfxStatus fetch(OfxImageEffectHandle effect, const char* clipName, OfxTime time, Image& image) {
    OfxImageClipHandle clip = nullptr;
    OfxStatus status = gEffects->clipGetHandle(effect, clipName, &clip, nullptr);
    if (status == kOfxStatOK) {
        status = gEffects->clipGetImage(clip, time, nullptr, &image.handle);
    }
    if (status != kOfxStatOK) {
        return status;
    }
    gProps->propGetPointer(image.handle, kOfxImagePropData, 0,
                           reinterpret_cast<void**>(&image.data));
    gProps->propGetIntN(image.handle, kOfxImagePropBounds, 4, image.bounds);
    gProps->propGetInt(image.handle, kOfxImagePropRowBytes, 0, &image.rowBytes);
    return kOfxStatOK;
}

// The job shared by all render threads, which only read it. The window is held as x1, y1, x2, y2
// with the upper ends excluded.
struct Band {
    Image* source;
    Image* output;
    int window[4];
    float gain;
};

// Rows of the window split into equal bands, one per thread; both images cover the window.
void copyRows(unsigned int index, unsigned int count, void* argument) {
    const Band& band = *static_cast<Band*>(argument);
    const int rows = band.window[3] - band.window[1];
    // Rounds up so that no row is left over. With 32 rows and 3 threads the chunk is (32 + 2) / 3
    // = 11, and a window starting at -4 gives bands from -4, 7 and 18. The last would end at 29,
    // so the loop also stops at the window's end, 28.
    const int chunk = (rows + static_cast<int>(count) - 1) / static_cast<int>(count);
    const int first = band.window[1] + static_cast<int>(index) * chunk;
    for (int y = first; y < first + chunk && y < band.window[3]; ++y) {
        for (int x = band.window[0]; x < band.window[2]; ++x) {
            // Each image is addressed from its own origin and row size, so the two may be laid out
            // differently. A pixel takes 16 bytes, four floats.
            auto pixel = [&](Image* image) {
                return reinterpret_cast<float*>(image->data +
                                                (y - image->bounds[1]) * image->rowBytes +
                                                (x - image->bounds[0]) * 16);
            };
            for (int c = 0; c < 4; ++c) {
                pixel(band.output)[c] = pixel(band.source)[c] * band.gain;
            }
        }
    }
}

OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle args) {
    OfxTime time = 0;
    Band band{};
    int openCl = 0;
    int cuda = 0;
    int metal = 0;
    void* queue = nullptr;
    gProps->propGetInt(args, kOfxImageEffectPropCudaEnabled, 0, &cuda);
    gProps->propGetInt(args, kOfxImageEffectPropMetalEnabled, 0, &metal);
    // Refused before any image is fetched, so there is nothing to release.
    if (cuda || metal) {
        return kOfxStatErrUnsupported;
    }
    gProps->propGetDouble(args, kOfxPropTime, 0, &time);
    gProps->propGetIntN(args, kOfxImageEffectPropRenderWindow, 4, band.window);
    gProps->propGetInt(args, kOfxImageEffectPropOpenCLEnabled, 0, &openCl);
    gProps->propGetPointer(args, kOfxImageEffectPropOpenCLCommandQueue, 0, &queue);
    OfxParamSetHandle params = nullptr;
    OfxParamHandle gain = nullptr;
    double gainValue = 1.0;
    gEffects->getParamSet(effect, &params);
    gParams->paramGetHandle(params, "Gain", &gain, nullptr);
    // This return also comes before the fetches. Moving it below them would leave images held when
    // the parameter cannot be read.
    if (OfxStatus status = gParams->paramGetValueAtTime(gain, time, &gainValue);
        status != kOfxStatOK) {
        return status;
    }
    band.gain = static_cast<float>(gainValue);
    Image source, output;
    // Both handles start null. A failure here skips the processing but still reaches the release
    // loop at the end.
    OfxStatus status = fetch(effect, "Output", time, output);
    if (status == kOfxStatOK) {
        status = fetch(effect, "Source", time, source);
    }
    if (status == kOfxStatOK && openCl) {
        // The OpenCL path handles the whole source frame as one block without row padding, and
        // does not use the render window. A frame of 128 by 64 gives 32768 floats, or 131072
        // bytes, and the output buffer has to be just as large.
        const std::size_t floats = static_cast<std::size_t>(source.bounds[2] - source.bounds[0]) *
                                   static_cast<std::size_t>(source.bounds[3] - source.bounds[1]) *
                                   4;
        std::vector<float> pixels(floats);
        auto* commands = static_cast<cl_command_queue>(queue);
        OfxImageClipHandle clip = nullptr;
        OfxPropertySetHandle clipProps = nullptr;
        int thumbnail = 0;
        gEffects->clipGetHandle(effect, "Source", &clip, &clipProps);
        gProps->propGetInt(clipProps, kOfxImageClipPropThumbnail, 0, &thumbnail);
        // The thumbnail copy does not apply the gain.
        if (thumbnail) {
            clEnqueueCopyBuffer(commands, reinterpret_cast<cl_mem>(source.data),
                                reinterpret_cast<cl_mem>(output.data), 0, 0, floats * 4, 0, nullptr,
                                nullptr); // ordered by the host's blocking read
        } else {
            // The blocking read guarantees that the samples have arrived before the loop scales
            // them. The write blocks too, so the local vector can go away once it returns.
            clEnqueueReadBuffer(commands, reinterpret_cast<cl_mem>(source.data), CL_TRUE, 0,
                                floats * 4, pixels.data(), 0, nullptr, nullptr);
            for (float& sample : pixels) {
                sample *= band.gain;
            }
            clEnqueueWriteBuffer(commands, reinterpret_cast<cl_mem>(output.data), CL_TRUE, 0,
                                 floats * 4, pixels.data(), 0, nullptr, nullptr);
        }
    } else if (status == kOfxStatOK) {
        band.source = &source;
        band.output = &output;
        unsigned int cpus = 1;
        gThreads->multiThreadNumCPUs(&cpus);
        // multiThread returns only when all threads are done, so the job and both images can live
        // on this stack frame.
        status = gThreads->multiThread(copyRows, cpus, &band);
    }
    // The common exit once fetching has begun. It releases only what was really obtained, so it
    // serves success and every failure alike.
    for (Image* image : {&source, &output}) {
        if (image->handle) {
            gEffects->clipReleaseImage(image->handle);
        }
    }
    return status;
}

// Writes the contexts at index 0 and then 1, because a property grows only by appending. The drive
// test compares these writes in order, so adding or moving one means changing the expected list
// there.
OfxStatus describe(OfxImageEffectHandle effect) {
    OfxPropertySetHandle props = nullptr;
    gEffects->getPropertySet(effect, &props);
    gProps->propSetString(props, kOfxPropLabel, 0, "Gain copy");
    gProps->propSetString(props, kOfxImageEffectPropSupportedContexts, 0,
                          kOfxImageEffectContextFilter);
    gProps->propSetString(props, kOfxImageEffectPropSupportedContexts, 1,
                          kOfxImageEffectContextGeneral);
    gProps->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    return gProps->propSetString(props, kOfxImageEffectPropOpenCLRenderSupported, 0, "true");
}

OfxStatus describeInContext(OfxImageEffectHandle effect) {
    // Source comes first because the drive test expects it at index 0 in the clip list. A refused
    // write ends the action at once, which passes the host's fault back as its status.
    for (const char* name : {"Source", "Output"}) {
        OfxPropertySetHandle clip = nullptr;
        gEffects->clipDefine(effect, name, &clip);
        if (OfxStatus status = gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents,
                                                     0, kOfxImageComponentRGBA);
            status != kOfxStatOK) {
            return status;
        }
    }
    OfxParamSetHandle params = nullptr;
    OfxPropertySetHandle gain = nullptr;
    gEffects->getParamSet(effect, &params);
    gParams->paramDefine(params, kOfxParamTypeDouble, "Gain", &gain);
    gProps->propSetString(gain, kOfxPropLabel, 0, "Gain");
    // With a default gain of 1, a new instance copies its source unchanged.
    return gProps->propSetDouble(gain, kOfxParamPropDefault, 0, 1.0);
}

// Fetches the four suites the other actions rely on, so setHost must have run before. The host
// returns null for a suite it does not offer, and a single null makes the action fail.
OfxStatus load() {
    gProps = static_cast<const OfxPropertySuiteV1*>(
        gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1));
    gParams = static_cast<const OfxParameterSuiteV1*>(
        gHost->fetchSuite(gHost->host, kOfxParameterSuite, 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(
        gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1));
    gThreads = static_cast<const OfxMultiThreadSuiteV1*>(
        gHost->fetchSuite(gHost->host, kOfxMultiThreadSuite, 1));
    return gProps && gParams && gEffects && gThreads ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

// Single entry point that dispatches on the action name. The handle arrives as a const void
// pointer and is converted up front, but only the describe and render actions use it as an effect.
OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle) {
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    // Comparing as string_view checks the characters; comparing the raw pointers would fail
    // whenever host and plug-in hold separate copies of the name.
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
    // Instances keep no state of their own, so creating, destroying and unloading simply succeed.
    // Other actions, such as the identity query, get the default reply and leave the decision to
    // the host.
    return name == kOfxActionCreateInstance || name == kOfxActionDestroyInstance ||
                   name == kOfxActionUnload
               ? kOfxStatOK
               : kOfxStatReplyDefault;
}

// Has to be called before the load action, which fetches the suites through this pointer.
void setHost(OfxHost* host) {
    gHost = host;
}

// Static, so the pointer handed out by OfxGetPlugin stays valid as long as the library is loaded.
// The drive test checks the identifier.
OfxPlugin gPlugin{
    kOfxImageEffectPluginApi, 1, "org.vextrel.test.GainCopy", 1, 0, setHost, mainEntry};

} // namespace

// C linkage keeps the name unmangled, and default visibility exports it even when the build hides
// symbols. The host needs both to find the function by name.
extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins() {
    return 1;
}

// Valid indices run from 0 to one below the count above; others give null.
extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
    return nth == 0 ? &gPlugin : nullptr;
}

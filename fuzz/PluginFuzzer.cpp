// The plug-in through its entry point, driven by our host library as a host application
// would drive it, but with every choice taken from the input: the order of actions, render
// arguments, image records, parameter values, the effect's declarations, the host's faults
// (OpenCL calls included) and failing allocations.
// Every call must come back with a status, every fetched image must be released, and the
// sanitizers must see no fault and no leak.
//
// The input is never let to make the host lie about memory: image records name memory that
// holds what they claim, GPU flags come with the host's own queue and buffers or with null
// pointers, no action reaches an instance after its destruction, and the instance pointer
// the plug-in stores is always given back to it.
#include "FuzzInput.h"

#include "ofxhost/Host.h"
#include "ofxhost/OpenClFaults.h"
#include "params/ParamTable.h"

#include <dlfcn.h>

#include <atomic>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

/// LeakSanitizer reads these from the program itself: the OpenCL driver (pocl) keeps
/// allocations of the plug-in's kernel builds that it never frees. Nothing of ours is listed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpocl.so\n";
}

namespace {

/// Allocations the plug-in's own code may still make; negative means no limit. Only its
/// allocations fail: a host that runs out of memory answers its suites with a status.
std::atomic<long> gAllocationsLeft{-1};
void* gPluginBase = nullptr;

bool calledFromPlugin(void* caller) {
    Dl_info info{};
    return gPluginBase != nullptr && dladdr(caller, &info) != 0 && info.dli_fbase == gPluginBase;
}

// Every replaceable form but the aligned ones, so that each allocation meets its own kind
// of release.
void* allocate(std::size_t size, void* caller) {
    if (gAllocationsLeft.load(std::memory_order_relaxed) >= 0 && calledFromPlugin(caller)) {
        long left = gAllocationsLeft.load();
        while (left > 0 && !gAllocationsLeft.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 0) {
            throw std::bad_alloc();
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size) {
    return allocate(size, __builtin_return_address(0));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using ofxhost::ImageBuffer;
using ofxhost::PropertySet;
using vextrel::fuzz::Input;

constexpr int kMaxActions = 16;
constexpr int kMaxInstances = 2;
constexpr std::int32_t kMaxSide = 40;

const char* const kContexts[] = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                                 kOfxImageEffectContextGenerator, "", "NoSuchContext"};

const OfxStatus kStatuses[] = {kOfxStatFailed,         kOfxStatErrFatal,
                               kOfxStatErrUnknown,     kOfxStatErrMissingHostFeature,
                               kOfxStatErrUnsupported, kOfxStatErrBadHandle,
                               kOfxStatErrBadIndex,    kOfxStatErrValue,
                               kOfxStatErrMemory,      kOfxStatErrImageFormat,
                               kOfxStatReplyDefault,   kOfxStatOK};

/// Properties a fault may aim at: those the plug-in reads or writes.
const char* const kProperties[] = {kOfxPropAPIVersion,
                                   kOfxPropType,
                                   kOfxPropName,
                                   kOfxPropLabel,
                                   kOfxPropTime,
                                   kOfxPropInstanceData,
                                   kOfxPropPluginDescription,
                                   kOfxImageEffectPropContext,
                                   kOfxImageEffectPropSupportedContexts,
                                   kOfxImageEffectPropSupportedPixelDepths,
                                   kOfxImageEffectPropSupportedComponents,
                                   kOfxImageEffectPluginPropGrouping,
                                   kOfxImageEffectPluginRenderThreadSafety,
                                   kOfxImageEffectPluginPropHostFrameThreading,
                                   kOfxImageEffectPropSupportsTiles,
                                   kOfxImageEffectPropSupportsMultiResolution,
                                   kOfxImageEffectPropOpenCLRenderSupported,
                                   kOfxImageEffectPropOpenCLEnabled,
                                   kOfxImageEffectPropOpenCLCommandQueue,
                                   kOfxImageEffectPropCudaEnabled,
                                   kOfxImageEffectPropMetalEnabled,
                                   kOfxImageEffectPropComponents,
                                   kOfxImageEffectPropPixelDepth,
                                   kOfxImageClipPropThumbnail,
                                   kOfxImageClipPropOptional,
                                   kOfxImagePropData,
                                   kOfxImagePropBounds,
                                   kOfxImagePropRowBytes,
                                   kOfxImagePropRegionOfDefinition,
                                   kOfxImageEffectPropRenderScale,
                                   kOfxImageEffectPropRenderWindow,
                                   kOfxImageEffectPropFieldToRender,
                                   kOfxParamPropType,
                                   kOfxParamPropScriptName,
                                   kOfxParamPropDefault,
                                   kOfxParamPropMin,
                                   kOfxParamPropMax,
                                   kOfxParamPropDisplayMin,
                                   kOfxParamPropDisplayMax,
                                   kOfxParamPropChoiceOption,
                                   kOfxParamPropParent,
                                   kOfxParamPropPageChild,
                                   kOfxParamPropHint,
                                   kOfxParamPropAnimates};

/// OpenCL calls the plug-in may make, and statuses a failing one may give.
const char* const kOpenClCalls[] = {"clCreateBuffer",
                                    "clEnqueueReadBuffer",
                                    "clEnqueueWriteBuffer",
                                    "clEnqueueCopyBuffer",
                                    "clFinish",
                                    "clBuildProgram",
                                    "clCreateProgramWithSource",
                                    "clCreateKernel",
                                    "clSetKernelArg",
                                    "clEnqueueNDRangeKernel",
                                    "clGetCommandQueueInfo",
                                    "clGetContextInfo",
                                    "clGetDeviceInfo",
                                    "clReleaseMemObject",
                                    "clWaitForEvents"};
const std::int32_t kOpenClStatuses[] = {-4 /* CL_MEM_OBJECT_ALLOCATION_FAILURE */,
                                        -5 /* CL_OUT_OF_RESOURCES */,
                                        -6 /* CL_OUT_OF_HOST_MEMORY */,
                                        -30 /* CL_INVALID_VALUE */,
                                        -36 /* CL_INVALID_COMMAND_QUEUE */,
                                        -38 /* CL_INVALID_MEM_OBJECT */,
                                        -9999};

const char* const kSuites[] = {kOfxPropertySuite, kOfxParameterSuite,   kOfxImageEffectSuite,
                               kOfxMemorySuite,   kOfxMultiThreadSuite, kOfxMessageSuite};

const char* const kDepths[] = {kOfxBitDepthFloat, kOfxBitDepthByte, kOfxBitDepthShort,
                               kOfxBitDepthHalf,  kOfxBitDepthNone, ""};
const char* const kComponents[] = {kOfxImageComponentRGBA, kOfxImageComponentRGB,
                                   kOfxImageComponentAlpha, kOfxImageComponentNone, ""};
const char* const kParamTypes[] = {kOfxParamTypeDouble, kOfxParamTypeInteger, kOfxParamTypeBoolean,
                                   kOfxParamTypeChoice, kOfxParamTypeRGB,     kOfxParamTypeString};
const char* const kClips[] = {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName};

const char* const kOtherActions[] = {kOfxImageEffectActionBeginSequenceRender,
                                     kOfxImageEffectActionEndSequenceRender,
                                     kOfxActionPurgeCaches,
                                     kOfxActionSyncPrivateData,
                                     kOfxActionBeginInstanceChanged,
                                     kOfxActionInstanceChanged,
                                     kOfxActionEndInstanceChanged,
                                     kOfxActionBeginInstanceEdit,
                                     kOfxActionEndInstanceEdit,
                                     kOfxImageEffectActionGetRegionOfDefinition,
                                     kOfxImageEffectActionGetRegionsOfInterest,
                                     kOfxImageEffectActionGetFramesNeeded,
                                     kOfxImageEffectActionGetClipPreferences,
                                     kOfxImageEffectActionGetTimeDomain,
                                     kOfxImageEffectActionIsIdentity,
                                     "NoSuchAction"};

template <typename T, std::size_t N> const T& pick(Input& in, const T (&values)[N]) {
    return values[in.below(static_cast<std::int32_t>(N))];
}

/// The plug-in must answer with one of the statuses of the API.
void checkStatus(OfxStatus status) {
    for (OfxStatus known : kStatuses) {
        if (status == known) {
            return;
        }
    }
    std::fprintf(stderr, "the plug-in answered the unknown status %d\n", status);
    std::abort();
}

std::filesystem::path bundlePath() {
    return VEXTREL_BUNDLE_DIR;
}

/// One host for the whole run: its OpenCL context is costly to make. The binary stays
/// mapped from start to end (as some hosts keep it) so that its coverage counters stay put.
ofxhost::Host& theHost() {
    static ofxhost::Host* host = [] {
        const std::string binary = ofxhost::Library::binaryOf(bundlePath()).string();
        void* module = dlopen(binary.c_str(), RTLD_NOW);
        void* entry = module != nullptr ? dlsym(module, "OfxGetPlugin") : nullptr;
        Dl_info info{};
        if (entry == nullptr || dladdr(entry, &info) == 0) {
            std::fprintf(stderr, "cannot open %s: %s\n", binary.c_str(), dlerror());
            std::abort();
        }
        gPluginBase = info.dli_fbase;
        return new ofxhost::Host();
    }();
    return *host;
}

/// A bounds origin: 0, a small offset or near either end of the int range (leaving room
/// for a frame of `side` pixels).
std::int32_t origin(Input& in, std::int32_t side) {
    switch (in.byte() % 4) {
    case 0:
        return 0;
    case 1:
        return in.below(65) - 32;
    case 2:
        return std::numeric_limits<std::int32_t>::min() + in.below(4);
    default:
        return std::numeric_limits<std::int32_t>::max() - side - in.below(4);
    }
}

/// `value` moved by `by`, stopping at the ends of the int range.
std::int32_t shifted(std::int32_t value, std::int32_t by) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{value} + by, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

/// A frame whose pixels take any bits from a small palette.
ImageBuffer frameOf(Input& in, OfxRectI bounds) {
    ImageBuffer frame(bounds);
    const float palette[3] = {in.anyFloat(1.0f), in.anyFloat(1.0f), in.anyFloat(1.0f)};
    const std::uint8_t pattern = in.byte();
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = palette[(i * pattern / 7) % 3];
    }
    return frame;
}

/// What one render lends the plug-in beyond the host's own frames: the memory of rewritten
/// image records, and the choices taken for them.
struct RenderState {
    Input* in = nullptr;
    bool onDevice = false;
    std::vector<std::unique_ptr<std::vector<float>>> memory;
    std::vector<void*> deviceData;
};

/// Rewrites an image record within what a host could honestly give: a null data pointer,
/// another format, inverted bounds, or (in host memory) a layout of its own with any bounds
/// origin, padded or negative row bytes, over memory that holds it exactly.
void rewriteImage(RenderState& state, PropertySet& image) {
    Input& in = *state.in;
    void* const data = image.getPointer(kOfxImagePropData);
    if (state.onDevice) {
        state.deviceData.push_back(data);
    }
    switch (in.byte() % 10) {
    case 0:
        image.setPointer(kOfxImagePropData, nullptr);
        break;
    case 1:
        image.setString(kOfxImageEffectPropPixelDepth, pick(in, kDepths));
        image.setString(kOfxImageEffectPropComponents, pick(in, kComponents));
        break;
    case 2: {
        std::vector<int> bounds = image.ints(kOfxImagePropBounds);
        std::swap(bounds[0], bounds[2]);
        if (in.flag()) {
            std::swap(bounds[1], bounds[3]);
        }
        image.setInts(kOfxImagePropBounds, bounds);
        break;
    }
    case 3: {
        if (state.onDevice) {
            // Another of the render's own buffers.
            image.setPointer(kOfxImagePropData, state.deviceData.front());
            break;
        }
        const std::int32_t width = in.below(kMaxSide + 1);
        const std::int32_t height = in.below(kMaxSide + 1);
        const std::int64_t rowFloats = width * 4 + in.below(5) - (in.flag() ? width * 4 : 0);
        const std::int64_t stride = rowFloats < 0 ? 0 : rowFloats;
        const bool downwards = in.flag();
        const std::int64_t floats = height == 0 ? 0 : (height - 1) * stride + width * 4;
        auto memory = std::make_unique<std::vector<float>>(static_cast<std::size_t>(floats) + 1,
                                                           in.anyFloat(1.0f));
        float* first = memory->data() + (downwards ? (height > 0 ? (height - 1) * stride : 0) : 0);
        const std::int32_t x1 = origin(in, width);
        const std::int32_t y1 = origin(in, height);
        image.setInts(kOfxImagePropBounds, {x1, y1, x1 + width, y1 + height});
        image.setInts(kOfxImagePropRegionOfDefinition, {x1, y1, x1 + width, y1 + height});
        image.setInt(kOfxImagePropRowBytes, static_cast<int>((downwards ? -stride : stride) * 4));
        image.setPointer(kOfxImagePropData, first);
        state.memory.push_back(std::move(memory));
        break;
    }
    default:
        break;
    }
}

/// Changes, adds or removes render arguments; GPU pointers are the host's own or null.
/// A render on the device keeps its OpenCL flag: without it the plug-in would rightly take
/// the images' OpenCL buffers for host memory, a lie about memory that no host tells.
void rewriteRenderArgs(Input& in, bool onDevice, PropertySet& args) {
    const int changes = in.below(4);
    for (int c = 0; c < changes; ++c) {
        switch (in.byte() % 8) {
        case 0: {
            const std::string name = pick(in, kProperties);
            if (!onDevice || name != kOfxImageEffectPropOpenCLEnabled) {
                args.remove(name);
            }
            break;
        }
        case 1: {
            const std::int32_t enabled = in.anyInt32(1);
            args.setPointer(kOfxImageEffectPropOpenCLCommandQueue, nullptr);
            args.setInt(kOfxImageEffectPropOpenCLEnabled, onDevice && enabled == 0 ? 1 : enabled);
            break;
        }
        case 2:
            args.setInt(kOfxImageEffectPropCudaEnabled, in.anyInt32(1));
            args.setInt(kOfxImageEffectPropMetalEnabled, in.anyInt32(1));
            break;
        case 3:
            args.setInts(kOfxImageEffectPropRenderWindow,
                         {in.anyInt32(64), in.anyInt32(64), in.anyInt32(64), in.anyInt32(64)});
            break;
        case 4:
            args.setDoubles(kOfxImageEffectPropRenderScale, {in.anyDouble(2.0), in.anyDouble(2.0)});
            break;
        case 5:
            args.setDoubles(kOfxPropTime, {in.anyDouble(100.0)});
            break;
        case 6:
            // Another type or too few values.
            args.setDoubles(kOfxImageEffectPropRenderWindow, {in.anyDouble(64.0)});
            break;
        default:
            args.setStrings(kOfxImageEffectPropFieldToRender, {in.text(12)});
            break;
        }
    }
}

std::string paramName(Input& in) {
    return std::string(
        vextrel::kParamTable[in.below(static_cast<std::int32_t>(vextrel::kParamTable.size()))]
            .scriptName);
}

/// Changes what the instance declares about its renders, as the plug-in itself may through
/// its instance's properties: the render support the host reads before each render.
void rewriteDeclarations(Input& in, PropertySet& effect) {
    static const char* const kDeclared[] = {
        kOfxImageEffectPropOpenCLRenderSupported, kOfxImageEffectPropSupportsTiles,
        kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPluginRenderThreadSafety};
    static const char* const kValues[] = {"true", "false", kOfxImageEffectRenderUnsafe,
                                          kOfxImageEffectRenderInstanceSafe,
                                          kOfxImageEffectRenderFullySafe};
    const char* name = pick(in, kDeclared);
    switch (in.byte() % 4) {
    case 0:
        effect.remove(name);
        break;
    case 1:
        effect.setInts(name,
                       std::vector<int>(static_cast<std::size_t>(in.below(3)), in.anyInt32(1)));
        break;
    case 2:
        effect.setString(name, pick(in, kValues));
        break;
    default:
        effect.setStrings(name, {in.text(12)});
        break;
    }
}

void setFault(Input& in, ofxhost::Faults& faults, std::vector<ofxhost::Instance>& instances) {
    switch (in.byte() % 14) {
    case 12:
        if (!instances.empty()) {
            const auto chosen = in.below(static_cast<std::int32_t>(instances.size()));
            rewriteDeclarations(in, instances[static_cast<std::size_t>(chosen)].properties());
        }
        break;
    case 13:
        // Renders the declarations rule out are refused by the host, or sent as asked.
        faults.undeclaredRenders = in.flag();
        break;
    case 10:
        // Counted on this thread, the one that renders.
        ofxhost::OpenClFaults::failCall(static_cast<std::size_t>(in.below(32)),
                                        pick(in, kOpenClStatuses));
        break;
    case 11: {
        const char* call = pick(in, kOpenClCalls);
        ofxhost::OpenClFaults::failEvery(call, pick(in, kOpenClStatuses));
        break;
    }
    case 0: {
        ofxhost::PropertyFault fault;
        fault.name = pick(in, kProperties);
        fault.status = pick(in, kStatuses);
        fault.onSet = in.flag();
        // A host that loses the instance pointer the plug-in stored leaves it nothing to
        // free at destruction: reads of it are never refused (writes may be).
        fault.onGet = in.flag() && fault.name != std::string(kOfxPropInstanceData);
        if (in.flag()) {
            fault.only = static_cast<ofxhost::SetKind>(in.below(11));
        }
        faults.properties.push_back(fault);
        break;
    }
    case 1:
        faults.missingSuites.insert(pick(in, kSuites));
        break;
    case 2:
        faults.noThumbnailProperty = in.flag();
        break;
    case 3: {
        const char* clip = pick(in, kClips);
        faults.imageFetchStatus[clip] = pick(in, kStatuses);
        break;
    }
    case 4: {
        const std::string name = paramName(in);
        faults.paramReadStatus[name] = pick(in, kStatuses);
        break;
    }
    case 5: {
        const char* clip = pick(in, kClips);
        faults.clipFormat[clip] = {pick(in, kDepths), pick(in, kComponents)};
        break;
    }
    case 6: {
        const char* clip = pick(in, kClips);
        faults.imageFormat[clip] = {pick(in, kDepths), pick(in, kComponents)};
        break;
    }
    case 7:
        faults.numCpusStatus = pick(in, kStatuses);
        break;
    case 8:
        faults.multiThreadStatus = pick(in, kStatuses);
        break;
    default: {
        const std::string name = paramName(in);
        faults.paramType[name] = pick(in, kParamTypes);
        break;
    }
    }
}

/// Replaying a reproducer with VEXTREL_FUZZ_TRACE set lists the operations read from it and
/// what the plug-in answered.
bool tracing() {
    static const bool trace = std::getenv("VEXTREL_FUZZ_TRACE") != nullptr;
    return trace;
}

/// Lets `count` allocations of the plug-in succeed during the next call, then fails them.
class AllocationLimit {
public:
    explicit AllocationLimit(Input& in) {
        if (in.byte() % 4 == 0) {
            gAllocationsLeft = in.below(64);
        }
    }
    ~AllocationLimit() { gAllocationsLeft = -1; }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

void setParam(Input& in, ofxhost::Instance& instance) {
    const auto& params = instance.effect().params().params();
    if (params.empty()) {
        return;
    }
    ofxhost::Param& param = *params[in.below(static_cast<std::int32_t>(params.size()))];
    const bool key = in.flag();
    const double keyTime = in.anyDouble(50.0);
    std::vector<double> values;
    switch (param.valueKind()) {
    case ofxhost::ValueKind::Double:
        for (int c = 0; c < param.components(); ++c) {
            values.push_back(in.anyDouble(param.components() > 1 ? 1.0 : 300.0));
        }
        break;
    case ofxhost::ValueKind::Int:
        for (int c = 0; c < param.components(); ++c) {
            values.push_back(static_cast<double>(in.anyInt32(12)));
        }
        break;
    case ofxhost::ValueKind::String:
        param.setString(in.text(40));
        return;
    case ofxhost::ValueKind::None:
        return;
    }
    if (key) {
        param.setKey(keyTime, values);
    } else {
        param.setValue(values);
    }
}

void render(Input& in, ofxhost::Host& host, ofxhost::Instance& instance) {
    const std::int32_t width = in.below(kMaxSide + 1);
    const std::int32_t height = in.below(kMaxSide + 1);
    const std::int32_t x1 = origin(in, width);
    const std::int32_t y1 = origin(in, height);
    const OfxRectI bounds{x1, y1, x1 + width, y1 + height};
    const ImageBuffer source = frameOf(in, bounds);
    OfxRectI outputBounds = bounds;
    if (in.byte() % 4 == 0) {
        const std::int32_t w = in.below(kMaxSide + 1);
        const std::int32_t h = in.below(kMaxSide + 1);
        const std::int32_t ox = origin(in, w);
        const std::int32_t oy = origin(in, h);
        outputBounds = {ox, oy, ox + w, oy + h};
    }
    ImageBuffer output(outputBounds, in.anyFloat(1.0f));

    ofxhost::RenderRequest request;
    request.time = in.anyDouble(100.0);
    request.path = static_cast<ofxhost::RenderPath>(in.below(5));
    switch (in.byte() % 4) {
    case 0:
        request.window = outputBounds;
        break;
    case 1:
        request.window = {
            shifted(outputBounds.x1, in.below(8)), shifted(outputBounds.y1, in.below(8)),
            shifted(outputBounds.x2, -in.below(8)), shifted(outputBounds.y2, -in.below(8))};
        break;
    default:
        request.window = {in.anyInt32(64), in.anyInt32(64), in.anyInt32(64), in.anyInt32(64)};
        break;
    }
    request.renderScale = {in.anyDouble(1.0), in.anyDouble(1.0)};
    request.sequential = in.flag();
    request.interactive = in.flag();
    request.draft = in.flag();
    switch (in.byte() % 4) {
    case 0:
        break;
    case 1:
        request.inputs = {{kOfxImageEffectSimpleSourceClipName, &source, in.anyDouble(100.0)}};
        break;
    default:
        request.inputs = {{kOfxImageEffectSimpleSourceClipName, &source, std::nullopt}};
        break;
    }
    request.output = &output;

    RenderState state;
    state.in = &in;
    state.onDevice = request.path == ofxhost::RenderPath::OpenCl ||
                     request.path == ofxhost::RenderPath::OpenClThumbnail;
    ofxhost::Faults& faults = host.faults();
    if (in.flag()) {
        faults.imageRecord = [&state](const std::string&, PropertySet& image) {
            rewriteImage(state, image);
        };
    }
    if (in.flag()) {
        faults.renderArgs = [&in, &state](PropertySet& args) {
            rewriteRenderArgs(in, state.onDevice, args);
        };
    }
    instance.setAbortAfter(in.flag() ? in.below(40) : -1);
    try {
        const AllocationLimit limit(in);
        checkStatus(instance.render(request));
    } catch (const ofxhost::HostError&) {
        // OpenCL unusable here: the render never reached the plug-in.
    }
    faults.imageRecord = nullptr;
    faults.renderArgs = nullptr;
    if (instance.outstandingImages() != 0) {
        std::fprintf(stderr, "the plug-in kept %d images after its render\n",
                     instance.outstandingImages());
        std::abort();
    }
}

/// An action other than render on an instance, with in-arguments the plug-in may find
/// incomplete.
void otherAction(Input& in, ofxhost::Host& host, ofxhost::Instance& instance) {
    const char* action = pick(in, kOtherActions);
    PropertySet inArgs(ofxhost::SetKind::InArgs, &host.core());
    PropertySet outArgs(ofxhost::SetKind::OutArgs, &host.core());
    const bool withArgs = in.flag();
    if (withArgs) {
        inArgs.setDouble(kOfxPropTime, in.anyDouble(100.0));
        inArgs.setDoubles(kOfxImageEffectPropFrameRange,
                          {in.anyDouble(100.0), in.anyDouble(100.0)});
        inArgs.setDouble(kOfxImageEffectPropFrameStep, in.anyDouble(2.0));
        inArgs.setInt(kOfxPropIsInteractive, in.anyInt32(1));
        inArgs.setDoubles(kOfxImageEffectPropRenderScale, {in.anyDouble(1.0), in.anyDouble(1.0)});
        inArgs.setInts(kOfxImageEffectPropRenderWindow,
                       {in.anyInt32(64), in.anyInt32(64), in.anyInt32(64), in.anyInt32(64)});
        inArgs.setString(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
        inArgs.setString(kOfxPropType, in.flag() ? kOfxTypeParameter : kOfxTypeClip);
        inArgs.setString(kOfxPropName, in.flag() ? paramName(in) : in.text(16));
        inArgs.setString(kOfxPropChangeReason, in.text(8));
        inArgs.setInt(kOfxImageEffectPropOpenCLEnabled, in.anyInt32(1));
        inArgs.setPointer(kOfxImageEffectPropOpenCLCommandQueue, nullptr);
        outArgs.setString(kOfxPropName, "");
        outArgs.setDouble(kOfxPropTime, 0.0);
    }
    const AllocationLimit limit(in);
    checkStatus(
        instance.sendAction(action, withArgs ? &inArgs : nullptr, withArgs ? &outArgs : nullptr));
}

void runActions(Input& in, ofxhost::Host& host, ofxhost::Plugin& plugin) {
    std::vector<ofxhost::Instance> instances;
    auto chosenInstance = [&]() -> ofxhost::Instance* {
        return instances.empty()
                   ? nullptr
                   : &instances[in.below(static_cast<std::int32_t>(instances.size()))];
    };
    for (int step = 0; step < kMaxActions && !in.empty(); ++step) {
        const std::size_t position = in.position();
        const std::uint8_t op = in.byte() % 12;
        if (tracing()) {
            std::fprintf(stderr, "operation %d at byte %zu\n", op, position);
        }
        try {
            switch (op) {
            case 0: {
                const AllocationLimit limit(in);
                checkStatus(plugin.load());
                break;
            }
            case 1: {
                const AllocationLimit limit(in);
                checkStatus(plugin.describe());
                break;
            }
            case 2: {
                const char* context = pick(in, kContexts);
                const AllocationLimit limit(in);
                checkStatus(plugin.describeInContext(context));
                break;
            }
            case 3:
                if (instances.size() < kMaxInstances) {
                    const char* context = pick(in, kContexts);
                    const AllocationLimit limit(in);
                    instances.push_back(plugin.createInstance(context));
                }
                break;
            case 4:
            case 5:
                if (ofxhost::Instance* instance = chosenInstance()) {
                    render(in, host, *instance);
                }
                break;
            case 6:
                if (ofxhost::Instance* instance = chosenInstance()) {
                    otherAction(in, host, *instance);
                }
                break;
            case 7:
                if (!instances.empty()) {
                    const auto chosen = in.below(static_cast<std::int32_t>(instances.size()));
                    const AllocationLimit limit(in);
                    checkStatus(instances[chosen].destroy());
                    instances.erase(instances.begin() + chosen);
                }
                break;
            case 8:
                if (ofxhost::Instance* instance = chosenInstance()) {
                    const AllocationLimit limit(in);
                    checkStatus(instance->purgeCaches());
                }
                break;
            case 9:
                if (ofxhost::Instance* instance = chosenInstance()) {
                    setParam(in, *instance);
                }
                break;
            case 10:
                setFault(in, host.faults(), instances);
                break;
            default:
                // The host unloads only once every instance is gone.
                for (ofxhost::Instance& instance : instances) {
                    checkStatus(instance.destroy());
                }
                instances.clear();
                checkStatus(plugin.unload());
                break;
            }
        } catch (const ofxhost::ActionError& error) {
            checkStatus(error.status());
        } catch (const ofxhost::HostError&) {
            // The host refused the request itself (a value of the wrong kind...).
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    ofxhost::Host& host = theHost();
    host.faults() = {};
    // Windows and scales that the effect's declarations rule out reach it unless the input
    // says otherwise: how it copes with them is what is fuzzed.
    host.faults().undeclaredRenders = true;
    ofxhost::OpenClFaults::clear();
    host.options().cpuCount = 1 + static_cast<unsigned int>(in.below(4));
    host.clearRecords();
    ofxhost::Plugin plugin = host.load(bundlePath());
    runActions(in, host, plugin);
    if (tracing()) {
        for (const ofxhost::ActionRecord& action : plugin.actions()) {
            std::fprintf(stderr, "%s -> %d\n", action.action.c_str(), action.status);
        }
    }
    return 0;
}

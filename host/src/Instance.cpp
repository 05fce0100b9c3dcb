#include "ofxhost/Instance.h"

#include "PluginCore.h"
#include "ofxhost/Errors.h"

#include "ofxhost/OpenClRuntime.h"

#include <algorithm>
#include <utility>

namespace ofxhost {

namespace {

/// Stand-ins for a CUDA stream and a Metal queue: this host has neither, and a plug-in must
/// not use them (it can only refuse such a render or leave the output alone).
int gDummyCudaStream = 0;
int gDummyMetalQueue = 0;

// Throws before anything is placed or published, so a refused request leaves the instance's
// buffers and runtime state as they were.
void checkFrame(const ImageBuffer* frame, const std::string& what) {
    if (!frame) {
        throw HostError("render request without " + what);
    }
    // Placing passes on a raw pointer and the bounds separately, so a mismatch would let reads and
    // writes run past the pixels.
    if (!frame->consistent()) {
        throw HostError("render request: the pixels of " + what +
                        " do not match its bounds (width x height x 4 floats)");
    }
}

/// Refuses a request that `support` rules out.
void checkDeclared(const RenderSupport& support, const RenderRequest& request) {
    if (!support.openCl && usesOpenCl(request.path)) {
        throw HostError("the effect does not declare OpenCL render support");
    }
    const OfxRectI& window = request.window;
    const OfxRectI& bounds = request.output->bounds;
    if (!support.tiles && (window.x1 != bounds.x1 || window.y1 != bounds.y1 ||
                           window.x2 != bounds.x2 || window.y2 != bounds.y2)) {
        throw HostError("the effect does not support tiles: the render window must be the "
                        "whole output");
    }
    if (!support.multiResolution &&
        (request.renderScale.x != 1.0 || request.renderScale.y != 1.0)) {
        throw HostError("the effect does not support multiple resolutions: the render scale "
                        "must be 1");
    }
}

/// Where the frames of one render live: their own memory, OpenCL buffers holding copies
/// (the instance's buffers of its last render, reused when the sizes match), or OpenCL
/// buffers over their own memory (for this render only).
class RenderFrames {
public:
    RenderFrames(detail::InstanceCore& instance, const RenderRequest& request)
        : instance_(instance), request_(request), onDevice_(usesOpenCl(request.path)) {}
    RenderFrames(const RenderFrames&) = delete;
    RenderFrames& operator=(const RenderFrames&) = delete;
    ~RenderFrames() {
        if (!wrapped_.empty()) {
            // The frames may go once the render returns: no command may still use them.
            clFinish(instance_.host.openCl().queue());
        }
    }

    void* place(const ImageBuffer& frame) {
        if (!onDevice_) {
            return const_cast<float*>(frame.pixels.data());
        }
        OpenClRuntime& openCl = instance_.host.openCl();
        if (const std::uint64_t generation = instance_.host.openClGeneration();
            instance_.deviceFramesGeneration != generation) {
            instance_.deviceFrames.clear();
            instance_.deviceFramesGeneration = generation;
        }
        if (instance_.host.options.openClSharedFrames && openCl.sharesHostMemory() &&
            frame.byteSize() > 0) {
            // The plug-in must not write its inputs, so their memory may be handed over.
            wrapped_.push_back(
                openCl.wrap(const_cast<float*>(frame.pixels.data()), frame.byteSize()));
            lastWrapped_ = true;
            return wrapped_.back().get();
        }
        lastWrapped_ = false;
        // A buffer may not be empty; an empty frame gets one pixel nobody reads.
        const std::size_t bytes = std::max<std::size_t>(frame.byteSize(), 16);
        std::vector<OpenClBuffer>& buffers = instance_.deviceFrames;
        if (placed_ == buffers.size()) {
            buffers.push_back(openCl.createBuffer(bytes));
        } else if (buffers[placed_].bytes() != bytes) {
            buffers[placed_] = openCl.createBuffer(bytes);
        }
        OpenClBuffer& buffer = buffers[placed_++];
        if (frame.byteSize() > 0) {
            openCl.write(buffer, frame.pixels.data(), frame.byteSize());
        }
        return buffer.get();
    }

    void* queue() {
        return onDevice_ ? static_cast<void*>(instance_.host.openCl().queue()) : nullptr;
    }

    /// Brings the output buffer (placed last) back into the request's output frame.
    void readBack() {
        // Off the device the plug-in wrote straight into the frame, and an empty output has no
        // pixels to fetch.
        if (!onDevice_ || request_.output->byteSize() == 0) {
            return;
        }
        // A wrapped output lies over the frame's own memory, so there is no separate copy to
        // fetch.
        if (lastWrapped_) {
            instance_.host.openCl().settle(wrapped_.back(), request_.output->byteSize());
        } else {
            // The count already stands one past the output: with two copied inputs it is 3 and the
            // output sits in slot 2.
            instance_.host.openCl().read(instance_.deviceFrames[placed_ - 1],
                                         request_.output->pixels.data(),
                                         request_.output->byteSize());
        }
    }

private:
    detail::InstanceCore& instance_;
    const RenderRequest& request_;
    bool onDevice_;
    // Slots of the instance's deviceFrames used by this render so far; slots beyond it are left
    // over from earlier renders.
    std::size_t placed_ = 0;
    std::vector<OpenClBuffer> wrapped_; ///< buffers over frames' own memory, in placing order
    bool lastWrapped_ = false;          ///< the frame placed last (the output) is in wrapped_
};

} // namespace

Instance::Instance(std::shared_ptr<detail::PluginCore> plugin,
                   std::unique_ptr<detail::InstanceCore> core)
    : plugin_(std::move(plugin)), core_(std::move(core)) {}

Instance::~Instance() {
    // A moved-from instance has no core and nothing to destroy. The action's status is dropped, as
    // a destructor cannot report it.
    if (core_ && !core_->destroyed) {
        destroy();
    }
}

Instance::Instance(Instance&&) noexcept = default;

Instance& Instance::operator=(Instance&& other) noexcept {
    if (this != &other) {
        // destroy() needs both the old core and the old plug-in, so it has to come before either
        // is replaced.
        if (core_ && !core_->destroyed) {
            destroy();
        }
        // The old core goes while its plug-in is still held; the other order could release the
        // plug-in first.
        core_ = std::move(other.core_);
        plugin_ = std::move(other.plugin_);
    }
    return *this;
}

Effect& Instance::effect() noexcept {
    return core_->effect;
}

// Never returns null: an unknown name throws, which lets callers chain on the result.
Clip& Instance::clip(std::string_view name) {
    Clip* found = core_->effect.findClip(name);
    if (!found) {
        throw HostError("the instance has no clip \"" + std::string(name) + "\"");
    }
    return *found;
}

Param& Instance::param(std::string_view name) {
    Param* found = core_->effect.params().find(name);
    if (!found) {
        throw HostError("the instance has no parameter \"" + std::string(name) + "\"");
    }
    return *found;
}

// The scalar setters pass a single double, so the int 3 arrives as 3.0 and true as 1.0.
void Instance::setParam(std::string_view name, double value) {
    param(name).setValue({value});
}

void Instance::setParam(std::string_view name, int value) {
    param(name).setValue({static_cast<double>(value)});
}

void Instance::setParam(std::string_view name, bool value) {
    param(name).setValue({value ? 1.0 : 0.0});
}

void Instance::setParam(std::string_view name, std::vector<double> values) {
    param(name).setValue(std::move(values));
}

void Instance::setParamString(std::string_view name, std::string value) {
    param(name).setString(std::move(value));
}

void Instance::setParamKey(std::string_view name, OfxTime time, double value) {
    param(name).setKey(time, {value});
}

void Instance::setParamKey(std::string_view name, OfxTime time, std::vector<double> values) {
    param(name).setKey(time, std::move(values));
}

OfxStatus Instance::render(const RenderRequest& request) {
    const RenderSupport support = renderSupport();
    std::unique_lock<std::mutex> pluginLock;
    if (support.threadSafety == RenderThreadSafety::Unsafe) {
        pluginLock = std::unique_lock(plugin_->unsafeRenderMutex);
    }
    std::lock_guard renderLock(core_->renderMutex);
    checkFrame(request.output, "an output frame");
    for (const InputFrame& input : request.inputs) {
        checkFrame(input.frame, "a frame for clip \"" + input.clip + "\"");
    }
    detail::HostCore& host = core_->host;
    if (!host.options.faults.undeclaredRenders) {
        checkDeclared(support, request);
    }
    RenderFrames placed(*core_, request);
    std::vector<detail::FrameBinding> frames;
    for (const InputFrame& input : request.inputs) {
        frames.push_back({input.clip, input.time.value_or(request.time), input.frame->bounds,
                          placed.place(*input.frame)});
    }
    frames.push_back({kOfxImageEffectOutputClipName, request.time, request.output->bounds,
                      placed.place(*request.output)});

    const bool openCl = usesOpenCl(request.path);
    const bool cuda = request.path == RenderPath::Cuda;
    const bool metal = request.path == RenderPath::Metal;
    PropertySet args(SetKind::InArgs, &host);
    args.setDouble(kOfxPropTime, request.time);
    args.setString(kOfxImageEffectPropFieldToRender, request.field);
    args.setInts(kOfxImageEffectPropRenderWindow,
                 {request.window.x1, request.window.y1, request.window.x2, request.window.y2});
    args.setDoubles(kOfxImageEffectPropRenderScale, {request.renderScale.x, request.renderScale.y});
    args.setInt(kOfxImageEffectPropSequentialRenderStatus, request.sequential ? 1 : 0);
    args.setInt(kOfxImageEffectPropInteractiveRenderStatus, request.interactive ? 1 : 0);
    args.setInt(kOfxImageEffectPropRenderQualityDraft, request.draft ? 1 : 0);
    args.setInt(kOfxImageEffectPropOpenCLEnabled, openCl ? 1 : 0);
    args.setPointer(kOfxImageEffectPropOpenCLCommandQueue, placed.queue());
    args.setInt(kOfxImageEffectPropCudaEnabled, cuda ? 1 : 0);
    args.setPointer(kOfxImageEffectPropCudaStream, cuda ? &gDummyCudaStream : nullptr);
    args.setInt(kOfxImageEffectPropMetalEnabled, metal ? 1 : 0);
    args.setPointer(kOfxImageEffectPropMetalCommandQueue, metal ? &gDummyMetalQueue : nullptr);

    const int thumbnail = request.path == RenderPath::OpenClThumbnail ? 1 : 0;
    auto markThumbnail = [&](int value) {
        for (const InputFrame& input : request.inputs) {
            Clip* clip = core_->effect.findClip(input.clip);
            if (clip && clip->properties().has(kOfxImageClipPropThumbnail)) {
                clip->properties().setInt(kOfxImageClipPropThumbnail, value);
            }
        }
    };
    detail::InstanceRuntime& runtime = core_->runtime;
    {
        std::lock_guard lock(runtime.mutex);
        runtime.frames = std::move(frames);
        runtime.renderScale = request.renderScale;
    }
    runtime.currentTime = request.time;
    runtime.abortQueries = 0;
    {
        std::lock_guard lock(runtime.mutex);
        runtime.abortQueriesByThread.clear();
    }
    if (host.options.faults.renderArgs) {
        host.options.faults.renderArgs(args);
    }
    markThumbnail(thumbnail);
    const OfxStatus status =
        plugin_->call(kOfxImageEffectActionRender, core_->effect.handle(), &args, nullptr);
    markThumbnail(0);
    {
        std::lock_guard lock(runtime.mutex);
        runtime.frames.clear();
    }
    placed.readBack();
    return status;
}

IdentityResult Instance::isIdentity(OfxTime time, OfxRectI window, OfxPointD renderScale) {
    detail::HostCore& host = core_->host;
    PropertySet args(SetKind::InArgs, &host);
    args.setDouble(kOfxPropTime, time);
    args.setString(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
    args.setInts(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    args.setDoubles(kOfxImageEffectPropRenderScale, {renderScale.x, renderScale.y});
    PropertySet out(SetKind::OutArgs, &host);
    // The out set is filled beforehand, so a time the plug-in leaves alone reads back as the time
    // asked for.
    out.setString(kOfxPropName, "");
    out.setDouble(kOfxPropTime, time);
    core_->runtime.currentTime = time;
    IdentityResult result;
    result.status =
        plugin_->call(kOfxImageEffectActionIsIdentity, core_->effect.handle(), &args, &out);
    result.clip = out.getString(kOfxPropName);
    result.time = out.getDouble(kOfxPropTime);
    return result;
}

OfxStatus Instance::purgeCaches() {
    {
        // The lock keeps buffers from vanishing under a running render. It is released before the
        // action is sent; the next OpenCL render that copies frames creates new buffers.
        std::lock_guard renderLock(core_->renderMutex);
        core_->deviceFrames.clear();
    }
    return sendAction(kOfxActionPurgeCaches);
}

OfxStatus Instance::sendAction(const char* action, PropertySet* inArgs, PropertySet* outArgs) {
    return plugin_->call(action, core_->effect.handle(), inArgs, outArgs);
}

OfxStatus Instance::destroy() {
    if (core_->destroyed) {
        return kOfxStatOK;
    }
    // Set before the action, so a failing destroy is not repeated by the destructor.
    core_->destroyed = true;
    return sendAction(kOfxActionDestroyInstance);
}

void Instance::setAbortAfter(int queries) noexcept {
    core_->runtime.abortAfter = queries;
}

int Instance::abortQueries() const noexcept {
    return core_->runtime.abortQueries.load();
}

std::vector<int> Instance::abortQueriesByThread() const {
    std::lock_guard lock(core_->runtime.mutex);
    const std::map<unsigned int, int>& queries = core_->runtime.abortQueriesByThread;
    // Sized by the highest thread index, which is the last key of the ordered map: counts {0: 5,
    // 3: 2} give {5, 0, 0, 2}. An empty map has no last key and gives an empty list.
    std::vector<int> byThread(queries.empty() ? 0 : queries.rbegin()->first + 1, 0);
    for (const auto& [index, count] : queries) {
        byThread[index] = count;
    }
    return byThread;
}

RenderSupport Instance::renderSupport() const {
    return RenderSupport::of(core_->effect.properties());
}

int Instance::outstandingImages() const noexcept {
    return core_->runtime.outstandingImages.load();
}

} // namespace ofxhost

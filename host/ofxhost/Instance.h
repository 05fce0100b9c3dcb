#pragma once

#include "ofxhost/Effect.h"
#include "ofxhost/ImageBuffer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ofxhost {

namespace detail {
struct PluginCore;
struct InstanceCore;
} // namespace detail

struct RenderSupport;

/// How a render reaches the plug-in.
enum class RenderPath {
    HostMemory,      ///< images in host memory, no GPU flag
    OpenCl,          ///< OpenCL buffers: "OfxImageEffectPropOpenCLEnabled" 1 and the queue
    OpenClThumbnail, ///< as OpenCl, with "kOfxImageClipPropThumbnail" 1 on the input clips
    Cuda,            ///< "OfxImageEffectPropCudaEnabled" 1 and a dummy stream; host memory
    Metal,           ///< "OfxImageEffectPropMetalEnabled" 1 and a dummy queue; host memory
};

/// True for the paths that hand the plug-in OpenCL buffers.
constexpr bool usesOpenCl(RenderPath path) noexcept {
    return path == RenderPath::OpenCl || path == RenderPath::OpenClThumbnail;
}

/// A frame an input clip yields at one time.
struct InputFrame {
    std::string clip; ///< e.g. "Source"
    const ImageBuffer* frame = nullptr;
    std::optional<OfxTime> time; ///< the render time when empty
};

/// One "OfxImageEffectActionRender". Frames must outlive the call.
struct RenderRequest {
    OfxTime time = 0.0;
    OfxRectI window{0, 0, 0, 0}; ///< "OfxImageEffectPropRenderWindow", pixels
    RenderPath path = RenderPath::HostMemory;
    OfxPointD renderScale{1.0, 1.0};
    std::string field = kOfxImageFieldNone;
    bool sequential = false;
    bool interactive = false;
    bool draft = false;
    /// What clipGetImage yields for input clips; any other clip or time yields
    /// kOfxStatFailed.
    std::vector<InputFrame> inputs;
    /// The image of the clip "Output" at the render time: the plug-in writes it. On the
    /// OpenCL paths every frame is copied into a buffer of its own (tightly packed, as in
    /// memory) before the action, and the output buffer is read back after it; with the
    /// host option openClSharedFrames on a device sharing the host's memory, the buffers
    /// are the frames' own memory (CL_MEM_USE_HOST_PTR) and nothing is copied.
    ImageBuffer* output = nullptr;
};

/// Answer of "OfxImageEffectActionIsIdentity".
struct IdentityResult {
    OfxStatus status = kOfxStatOK;
    std::string clip;   ///< out-argument "OfxPropName"
    OfxTime time = 0.0; ///< out-argument "OfxPropTime"
};

/// An effect instance. Its destructor sends "OfxActionDestroyInstance" unless destroy() did.
/// One render at a time per instance (concurrent calls wait); different instances may
/// render on different threads at once, unless the effect declares its renders unsafe: then
/// one render of all its instances at a time.
class Instance {
public:
    Instance(std::shared_ptr<detail::PluginCore> plugin, std::unique_ptr<detail::InstanceCore>);
    ~Instance();
    Instance(Instance&&) noexcept;
    Instance& operator=(Instance&&) noexcept;

    Effect& effect() noexcept;
    PropertySet& properties() noexcept { return effect().properties(); }
    /// Throws HostError for an unknown name.
    Clip& clip(std::string_view name);
    Param& param(std::string_view name);

    /// Static values. A double, integer, boolean or choice (index) parameter takes one
    /// value, an RGB three, an RGBA four; throw HostError when kind or count do not fit.
    void setParam(std::string_view name, double value);
    void setParam(std::string_view name, int value);
    void setParam(std::string_view name, bool value);
    void setParam(std::string_view name, std::vector<double> values);
    void setParamString(std::string_view name, std::string value);
    /// Keyframes; see Param for the interpolation.
    void setParamKey(std::string_view name, OfxTime time, double value);
    void setParamKey(std::string_view name, OfxTime time, std::vector<double> values);

    /// Sends the render and returns the plug-in's status. Throws HostError for a request
    /// the host cannot serve (no output, a frame whose pixels do not match its bounds,
    /// OpenCL unusable) or that the effect's declarations rule out (see renderSupport():
    /// an OpenCL path without OpenCL support, a window short of the output's bounds without
    /// tiles, a scale other than 1 without multiple resolutions), unless the host's faults
    /// say to send it anyway.
    OfxStatus render(const RenderRequest& request);
    /// What the effect declares about its renders: its instance's properties (from its
    /// descriptor, or as it changed them since), read by every render.
    RenderSupport renderSupport() const;
    IdentityResult isIdentity(OfxTime time, OfxRectI window, OfxPointD renderScale = {1, 1});
    /// Drops the OpenCL buffers the host keeps for this instance's renders, then sends
    /// "OfxActionPurgeCaches".
    OfxStatus purgeCaches();
    /// Any other action on this instance, with optional argument sets.
    OfxStatus sendAction(const char* action, PropertySet* inArgs = nullptr,
                         PropertySet* outArgs = nullptr);
    /// "OfxActionDestroyInstance" (once).
    OfxStatus destroy();

    /// The abort query answers 0 for the first `queries` calls of each render, then 1;
    /// a negative count never aborts (the default).
    void setAbortAfter(int queries) noexcept;
    /// Abort queries of the last render.
    int abortQueries() const noexcept;
    /// Abort queries of the last render by the multi-thread index of the asking thread
    /// (the render's own thread asks as index 0); as long as the highest index that asked.
    std::vector<int> abortQueriesByThread() const;
    /// Images fetched and not yet released.
    int outstandingImages() const noexcept;

private:
    std::shared_ptr<detail::PluginCore> plugin_;
    std::unique_ptr<detail::InstanceCore> core_;
};

} // namespace ofxhost

#include "ofxhost/RenderSupport.h"

#include "ofxhost/Errors.h"
#include "ofxhost/Host.h"

#include <optional>

namespace ofxhost {

namespace {

/// The first value of a property the plug-in may have removed, emptied or retyped.
std::optional<std::string> firstString(const PropertySet& set, const char* name) {
    if (!set.has(name) || set.type(name) != PropertyType::String || set.dimension(name) < 1) {
        return std::nullopt;
    }
    return set.getString(name);
}

std::optional<int> firstInt(const PropertySet& set, const char* name) {
    if (!set.has(name) || set.type(name) != PropertyType::Int || set.dimension(name) < 1) {
        return std::nullopt;
    }
    return set.getInt(name);
}

} // namespace

RenderSupport RenderSupport::of(const PropertySet& effect) {
    RenderSupport support;
    support.openCl = firstString(effect, kOfxImageEffectPropOpenCLRenderSupported) == "true";
    support.tiles = firstInt(effect, kOfxImageEffectPropSupportsTiles).value_or(1) != 0;
    support.multiResolution =
        firstInt(effect, kOfxImageEffectPropSupportsMultiResolution).value_or(1) != 0;
    const std::string safety = firstString(effect, kOfxImageEffectPluginRenderThreadSafety)
                                   .value_or(kOfxImageEffectRenderInstanceSafe);
    support.threadSafety = safety == kOfxImageEffectRenderFullySafe ? RenderThreadSafety::FullySafe
                           : safety == kOfxImageEffectRenderInstanceSafe
                               ? RenderThreadSafety::InstanceSafe
                               : RenderThreadSafety::Unsafe;
    return support;
}

PathChoice choosePath(const RenderSupport& support, RenderPath wanted, Host& host) {
    if (wanted != RenderPath::OpenCl && wanted != RenderPath::OpenClThumbnail) {
        return {wanted, {}, false};
    }
    if (!support.openCl) {
        return {RenderPath::HostMemory,
                "the effect does not declare OpenCL render support "
                "(OfxImageEffectPropOpenCLRenderSupported): rendering in host memory",
                false};
    }
    try {
        host.openCl();
    } catch (const HostError& error) {
        return {RenderPath::HostMemory, std::string(error.what()) + ": rendering in host memory",
                true};
    }
    return {wanted, {}, false};
}

} // namespace ofxhost

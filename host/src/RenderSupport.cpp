#include "ofxhost/RenderSupport.h"

#include "ofxhost/Errors.h"
#include "ofxhost/Host.h"

#include <optional>
#include <type_traits>
#include <vector>

namespace ofxhost {

namespace {

/// The first value of a property the plug-in may have removed, emptied or retyped, read at
/// once (the plug-in may be changing it on another thread).
template <class T> std::optional<T> first(const PropertySet& set, const char* name) {
    std::vector<T> values;
    try {
        if constexpr (std::is_same_v<T, int>) {
            values = set.ints(name);
        } else {
            values = set.strings(name);
        }
    } catch (const HostError&) {
        return std::nullopt;
    }
    return values.empty() ? std::nullopt : std::optional<T>(values.front());
}

} // namespace

RenderSupport RenderSupport::of(const PropertySet& effect) {
    RenderSupport support;
    support.openCl = first<std::string>(effect, kOfxImageEffectPropOpenCLRenderSupported) == "true";
    support.tiles = first<int>(effect, kOfxImageEffectPropSupportsTiles).value_or(1) != 0;
    support.multiResolution =
        first<int>(effect, kOfxImageEffectPropSupportsMultiResolution).value_or(1) != 0;
    const std::string safety = first<std::string>(effect, kOfxImageEffectPluginRenderThreadSafety)
                                   .value_or(kOfxImageEffectRenderInstanceSafe);
    support.threadSafety = safety == kOfxImageEffectRenderFullySafe ? RenderThreadSafety::FullySafe
                           : safety == kOfxImageEffectRenderInstanceSafe
                               ? RenderThreadSafety::InstanceSafe
                               : RenderThreadSafety::Unsafe;
    return support;
}

PathChoice choosePath(const RenderSupport& support, RenderPath wanted, Host& host) {
    if (!usesOpenCl(wanted)) {
        return {wanted, {}, false};
    }
    if (!support.openCl) {
        return {RenderPath::HostMemory,
                "the effect does not declare OpenCL render support "
                "(OfxImageEffectPropOpenCLRenderSupported)",
                false};
    }
    try {
        host.openCl();
    } catch (const HostError& error) {
        return {RenderPath::HostMemory, error.what(), true};
    }
    return {wanted, {}, false};
}

} // namespace ofxhost

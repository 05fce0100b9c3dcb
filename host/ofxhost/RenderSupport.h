#pragma once

#include "ofxhost/Instance.h"
#include "ofxhost/PropertySet.h"

#include <string>

namespace ofxhost {

class Host;

/// "OfxImageEffectPluginRenderThreadSafety": which renders of an effect may run at once.
enum class RenderThreadSafety {
    Unsafe,       ///< one render of the whole plug-in at a time
    InstanceSafe, ///< one render per instance at a time
    FullySafe,    ///< any renders at once
};

/// What an effect declares about the renders it takes, from its descriptor's properties; a
/// property the effect removed or emptied counts as the standard's default, a value outside
/// the standard's as the most restrictive.
struct RenderSupport {
    bool openCl = false;         ///< "OfxImageEffectPropOpenCLRenderSupported" is "true"
    bool tiles = true;           ///< "OfxImageEffectPropSupportsTiles" is not 0
    bool multiResolution = true; ///< "OfxImageEffectPropSupportsMultiResolution" is not 0
    RenderThreadSafety threadSafety = RenderThreadSafety::InstanceSafe;

    static RenderSupport of(const PropertySet& effect);
};

/// The path a render takes when `wanted` is asked for.
struct PathChoice {
    RenderPath path = RenderPath::HostMemory;
    /// Why it is not `wanted` (one line), or empty.
    std::string reason;
    /// The effect supports the OpenCL path wanted, but the host has no OpenCL to give it.
    bool noOpenCl = false;
};

/// The OpenCL paths when the effect declares OpenCL support and `host` has its OpenCL context
/// and queue (made here on first use), else host memory; any other path as wanted.
PathChoice choosePath(const RenderSupport& support, RenderPath wanted, Host& host);

} // namespace ofxhost

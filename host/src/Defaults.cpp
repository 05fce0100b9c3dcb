/*
 * Fills property sets with starting values in two stages. The descriptor functions write what the
 * host offers, or what holds before a plug-in describes itself; the instance functions then add
 * run-time values such as project size, frame rate and pixel format. The second stage relies on
 * the first: defineClipInstance finds its overrides by the name that defineClipDescriptor stored.
 * For parameters, defineParamDescriptor picks the properties from the value kind and component
 * count that paramTypeInfo returns.
 */
#include "Defaults.h"

#include "ParamTypes.h"

#include <cfloat>
#include <climits>
#include <vector>

namespace ofxhost::detail {

namespace {

// Project size and extent share these values, so they agree while the offset is zero. The extent
// also becomes a clip's region of definition when no frame is bound to it.
constexpr double kProjectWidth = 1920.0;
constexpr double kProjectHeight = 1080.0;
constexpr double kFrameRate = 25.0;

// Writes the widest range the type can hold, with one entry per component: two double components
// give a minimum of {-DBL_MAX, -DBL_MAX}. A kind other than Int is written as doubles, so callers
// pass Int or Double.
void defineNumericRange(PropertySet& param, ValueKind kind, int components) {
    const auto n = static_cast<std::size_t>(components);
    for (const char* name : {kOfxParamPropMin, kOfxParamPropDisplayMin}) {
        if (kind == ValueKind::Int) {
            param.setInts(name, std::vector<int>(n, INT_MIN));
        } else {
            // The lowest double is -DBL_MAX; DBL_MIN is the smallest positive normal value and
            // would shut out zero and negatives.
            param.setDoubles(name, std::vector<double>(n, -DBL_MAX));
        }
    }
    for (const char* name : {kOfxParamPropMax, kOfxParamPropDisplayMax}) {
        if (kind == ValueKind::Int) {
            param.setInts(name, std::vector<int>(n, INT_MAX));
        } else {
            param.setDoubles(name, std::vector<double>(n, DBL_MAX));
        }
    }
}

// Writes the default in the property type that matches the kind, then the flags common to
// parameters that hold a value. Three double components give a default of {0.0, 0.0, 0.0}.
void defineValueProperties(PropertySet& param, const ParamTypeInfo& info) {
    const auto n = static_cast<std::size_t>(info.components);
    switch (info.kind) {
    case ValueKind::Double:
        param.setDoubles(kOfxParamPropDefault, std::vector<double>(n, 0.0));
        break;
    case ValueKind::Int:
        param.setInts(kOfxParamPropDefault, std::vector<int>(n, 0));
        break;
    case ValueKind::String:
        param.setString(kOfxParamPropDefault, "");
        break;
    case ValueKind::None:
        // A parameter without a value gets no default and none of the animation, persistence or
        // undo flags below.
        return;
    }
    // Strings start as not animating, in line with the 0 that defineHostProperties reports for
    // string animation; change the two together.
    param.setInt(kOfxParamPropAnimates, info.kind == ValueKind::String ? 0 : 1);
    param.setInt(kOfxParamPropIsAnimating, 0);
    param.setInt(kOfxParamPropIsAutoKeying, 0);
    param.setInt(kOfxParamPropPersistant, 1);
    param.setInt(kOfxParamPropEvaluateOnChange, 1);
    param.setInt(kOfxParamPropPluginMayWrite, 0);
    param.setInt(kOfxParamPropCanUndo, 1);
    param.setString(kOfxParamPropCacheInvalidation, kOfxParamInvalidateValueChange);
}

} // namespace

void defineHostProperties(PropertySet& host, const HostOptions& options) {
    host.setString(kOfxPropType, kOfxTypeImageEffectHost);
    host.setString(kOfxPropName, options.name);
    host.setString(kOfxPropLabel, options.label);
    // Versions are integer lists, most significant part first: {1, 4} is API 1.4.
    // kOfxPropVersionLabel repeats kOfxPropVersion as text, so both need the same edit.
    host.setInts(kOfxPropAPIVersion, {1, 4});
    host.setInts(kOfxPropVersion, {1, 0, 0});
    host.setString(kOfxPropVersionLabel, "1.0.0");
    host.setPointer(kOfxPropHostOSHandle, nullptr);
    host.setInt(kOfxImageEffectHostPropIsBackground, 1);
    host.setInt(kOfxImageEffectPropSupportsOverlays, 0);
    host.setInt(kOfxImageEffectPropSupportsMultiResolution, 1);
    host.setInt(kOfxImageEffectPropSupportsTiles, 1);
    host.setInt(kOfxImageEffectPropTemporalClipAccess, 1);
    // A plug-in can compare these lists with its own needs, so they have to agree with the RGBA
    // float format that defineClipInstance gives clips by default.
    host.setStrings(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
    host.setStrings(kOfxImageEffectPropSupportedContexts,
                    {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                     kOfxImageEffectContextGenerator});
    host.setStrings(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat});
    host.setInt(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
    host.setInt(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
    host.setInt(kOfxImageEffectPropSetableFrameRate, 0);
    host.setInt(kOfxImageEffectPropSetableFielding, 0);
    host.setInt(kOfxImageEffectInstancePropSequentialRender, 0);
    host.setInt(kOfxImageEffectPropRenderQualityDraft, 0);
    host.setString(kOfxImageEffectHostPropNativeOrigin, kOfxHostNativeOriginBottomLeft);
    host.setInt(kOfxParamHostPropSupportsCustomInteract, 0);
    host.setInt(kOfxParamHostPropSupportsStringAnimation, 0);
    host.setInt(kOfxParamHostPropSupportsChoiceAnimation, 1);
    host.setInt(kOfxParamHostPropSupportsBooleanAnimation, 1);
    host.setInt(kOfxParamHostPropSupportsCustomAnimation, 0);
    host.setInt(kOfxParamHostPropSupportsParametricAnimation, 0);
    // In OFX, -1 means no limit on the number of parameters.
    host.setInt(kOfxParamHostPropMaxParameters, -1);
    host.setInt(kOfxParamHostPropMaxPages, 0);
    host.setInts(kOfxParamHostPropPageRowColumnCount, {0, 0});
    // Support for GPU rendering is stated as the strings "true" and "false", not as integers.
    // OpenCL is the one offered here.
    host.setString(kOfxImageEffectPropOpenGLRenderSupported, "false");
    host.setString(kOfxImageEffectPropOpenCLRenderSupported, "true");
    host.setString(kOfxImageEffectPropCudaRenderSupported, "false");
    host.setString(kOfxImageEffectPropCudaStreamSupported, "false");
    host.setString(kOfxImageEffectPropMetalRenderSupported, "false");
}

// Gives the values that hold until the plug-in describes itself. Temporal clip access and OpenCL
// rendering are on in defineHostProperties but off here, so a plug-in has to opt in to them.
void defineEffectDescriptor(PropertySet& effect, const std::string& binaryPath) {
    effect.setString(kOfxPropType, kOfxTypeImageEffect);
    effect.setString(kOfxPropLabel, "");
    effect.setString(kOfxPropShortLabel, "");
    effect.setString(kOfxPropLongLabel, "");
    effect.setString(kOfxPropPluginDescription, "");
    // Contexts, and pixel depths further down, start empty for the plug-in to declare; nothing is
    // carried over from what the host supports.
    effect.setStrings(kOfxImageEffectPropSupportedContexts, {});
    effect.setString(kOfxImageEffectPluginPropGrouping, "");
    effect.setInt(kOfxImageEffectPluginPropSingleInstance, 0);
    effect.setString(kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderInstanceSafe);
    effect.setInt(kOfxImageEffectPluginPropHostFrameThreading, 1);
    effect.setPointer(kOfxImageEffectPluginPropOverlayInteractV1, nullptr);
    effect.setInt(kOfxImageEffectPropSupportsMultiResolution, 1);
    effect.setInt(kOfxImageEffectPropSupportsTiles, 1);
    effect.setInt(kOfxImageEffectPropTemporalClipAccess, 0);
    effect.setStrings(kOfxImageEffectPropSupportedPixelDepths, {});
    effect.setInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, 1);
    effect.setInt(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
    effect.setInt(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
    effect.setStrings(kOfxImageEffectPropClipPreferencesSlaveParam, {});
    effect.setString(kOfxImageEffectPropOpenGLRenderSupported, "false");
    effect.setString(kOfxPluginPropFilePath, binaryPath);
    effect.setString(kOfxImageEffectPropOpenCLRenderSupported, "false");
    effect.setString(kOfxImageEffectPropCudaRenderSupported, "false");
    effect.setString(kOfxImageEffectPropCudaStreamSupported, "false");
    effect.setString(kOfxImageEffectPropMetalRenderSupported, "false");
    effect.setString(kOfxImageEffectPropNoSpatialAwareness, "false");
}

// The name serves as each label until the plug-in sets its own. It must be stored here because
// defineClipInstance reads it back as a key.
void defineClipDescriptor(PropertySet& clip, const std::string& name) {
    clip.setString(kOfxPropType, kOfxTypeClip);
    clip.setString(kOfxPropName, name);
    clip.setString(kOfxPropLabel, name);
    clip.setString(kOfxPropShortLabel, name);
    clip.setString(kOfxPropLongLabel, name);
    clip.setStrings(kOfxImageEffectPropSupportedComponents, {});
    clip.setInt(kOfxImageEffectPropTemporalClipAccess, 0);
    clip.setInt(kOfxImageClipPropOptional, 0);
    clip.setString(kOfxImageClipPropFieldExtraction, kOfxImageFieldDoubled);
    clip.setInt(kOfxImageClipPropIsMask, 0);
    clip.setInt(kOfxImageEffectPropSupportsTiles, 1);
}

// Looks the type up before the first write, which is what leaves the set untouched on failure. A
// double type with two components then gets a default of {0.0, 0.0} and two entries per limit,
// while a choice takes its own branch and gets an empty option list but no range.
bool defineParamDescriptor(PropertySet& param, std::string_view type, std::string_view name) {
    const ParamTypeInfo* info = paramTypeInfo(type);
    if (!info) {
        return false;
    }
    const std::string text(name);
    param.setString(kOfxPropType, kOfxTypeParameter);
    param.setString(kOfxPropName, text);
    param.setString(kOfxPropLabel, text);
    param.setString(kOfxPropShortLabel, text);
    param.setString(kOfxPropLongLabel, text);
    param.setString(kOfxParamPropType, std::string(type));
    param.setString(kOfxParamPropScriptName, text);
    param.setString(kOfxParamPropHint, "");
    param.setString(kOfxParamPropParent, "");
    param.setInt(kOfxParamPropSecret, 0);
    param.setInt(kOfxParamPropEnabled, 1);
    param.setPointer(kOfxParamPropDataPtr, nullptr);
    defineValueProperties(param, *info);
    if (type == kOfxParamTypeGroup) {
        param.setInt(kOfxParamPropGroupOpen, 1);
    } else if (type == kOfxParamTypePage) {
        param.setStrings(kOfxParamPropPageChild, {});
    } else if (type == kOfxParamTypeChoice) {
        param.setStrings(kOfxParamPropChoiceOption, {});
    } else if (type == kOfxParamTypeString) {
        param.setString(kOfxParamPropStringMode, kOfxParamStringIsSingleLine);
        param.setInt(kOfxParamPropStringFilePathExists, 1);
    } else if (type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA) {
        // Cutting the full list to the component count leaves r, g, b for three components and
        // keeps a for four. Taking this branch also means that colours get no numeric range.
        std::vector<std::string> labels{"r", "g", "b", "a"};
        labels.resize(static_cast<std::size_t>(info->components));
        param.setStrings(kOfxParamPropDimensionLabel, labels);
    } else if (info->kind == ValueKind::Double ||
               (info->kind == ValueKind::Int && type != kOfxParamTypeBoolean)) {
        // Booleans are kept out even when stored as integers, since INT_MIN to INT_MAX is no
        // sensible range for a two-state value.
        defineNumericRange(param, info->kind, info->components);
    }
    // A separate test, not another branch, because double parameters need both the range above and
    // these display settings. Each is a single value, whatever the component count.
    if (info->kind == ValueKind::Double && type != kOfxParamTypeRGB && type != kOfxParamTypeRGBA) {
        param.setDouble(kOfxParamPropIncrement, 1.0);
        param.setInt(kOfxParamPropDigits, 2);
        param.setString(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
        param.setString(kOfxParamPropDefaultCoordinateSystem, kOfxParamCoordinatesCanonical);
        param.setInt(kOfxParamPropShowTimeMarker, 0);
    }
    return true;
}

// The offset is zero, so the extent equals the size, 1920 by 1080. The extent must keep two
// values: clipGetRegionOfDefinition reads both with at().
void defineEffectInstance(PropertySet& instance, std::string_view context) {
    instance.setString(kOfxPropType, kOfxTypeImageEffectInstance);
    instance.setString(kOfxImageEffectPropContext, std::string(context));
    instance.setPointer(kOfxPropInstanceData, nullptr);
    instance.setDoubles(kOfxImageEffectPropProjectSize, {kProjectWidth, kProjectHeight});
    instance.setDoubles(kOfxImageEffectPropProjectOffset, {0.0, 0.0});
    instance.setDoubles(kOfxImageEffectPropProjectExtent, {kProjectWidth, kProjectHeight});
    instance.setDouble(kOfxImageEffectPropProjectPixelAspectRatio, 1.0);
    instance.setDouble(kOfxImageEffectInstancePropEffectDuration, 1.0);
    instance.setInt(kOfxImageEffectInstancePropSequentialRender, 0);
    instance.setDouble(kOfxImageEffectPropFrameRate, kFrameRate);
    instance.setInt(kOfxPropIsInteractive, 0);
}

// Expects the descriptor's name to be in the set already, because the overrides in
// faults.clipFormat are keyed by it.
void defineClipInstance(PropertySet& clip, const Faults& faults) {
    const std::string name = clip.getString(kOfxPropName);
    PixelFormat format{kOfxBitDepthFloat, kOfxImageComponentRGBA};
    if (auto found = faults.clipFormat.find(name); found != faults.clipFormat.end()) {
        // An empty field in an override keeps the default, so an override with just a depth of
        // kOfxBitDepthByte gives byte RGBA.
        format.depth = found->second.depth.empty() ? format.depth : found->second.depth;
        format.components =
            found->second.components.empty() ? format.components : found->second.components;
    }
    clip.setString(kOfxImageEffectPropPixelDepth, format.depth);
    clip.setString(kOfxImageEffectPropComponents, format.components);
    clip.setString(kOfxImageClipPropUnmappedPixelDepth, format.depth);
    clip.setString(kOfxImageClipPropUnmappedComponents, format.components);
    clip.setString(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
    clip.setDouble(kOfxImagePropPixelAspectRatio, 1.0);
    clip.setDouble(kOfxImageEffectPropFrameRate, kFrameRate);
    clip.setDoubles(kOfxImageEffectPropFrameRange, {0.0, 0.0});
    clip.setDouble(kOfxImageEffectPropUnmappedFrameRate, kFrameRate);
    clip.setDoubles(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0});
    clip.setString(kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
    clip.setInt(kOfxImageClipPropConnected, 1);
    clip.setInt(kOfxImageClipPropContinuousSamples, 0);
    // defineClipDescriptor does not write this property either, so the fault leaves it undefined
    // by both stages rather than set to zero.
    if (!faults.noThumbnailProperty) {
        clip.setInt(kOfxImageClipPropThumbnail, 0);
    }
}

} // namespace ofxhost::detail

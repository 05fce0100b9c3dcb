/*
 * Supplies OpenFX names as string constants: property keys, some of the values those properties
 * take, and parameter and message types. The strings are what host and plug-in exchange, so they
 * must match the API letter for letter, while the constants' own names matter only to this code.
 * Being inline constexpr, they can be included in several source files without clashing at link
 * time. They are plain character pointers: compare the text, not the addresses, because equal text
 * from a plug-in lives elsewhere.
 */
#pragma once

// Names of the published OpenFX API that only the host needs, beside those of ofx/OfxApi.h.
// In namespace ofxhost so that a later global declaration of the same name cannot clash.

namespace ofxhost {

// Host properties.
inline constexpr const char* kOfxPropHostOSHandle = "OfxPropHostOSHandle";
inline constexpr const char* kOfxImageEffectPropSupportsMultipleClipDepths =
    "OfxImageEffectPropSupportsMultipleClipDepths";
inline constexpr const char* kOfxImageEffectPropSetableFrameRate =
    "OfxImageEffectPropSetableFrameRate";
inline constexpr const char* kOfxImageEffectPropSetableFielding =
    "OfxImageEffectPropSetableFielding";
// The animation flags are separate keys for each kind of parameter, so supporting one kind says
// nothing about the others.
inline constexpr const char* kOfxParamHostPropSupportsStringAnimation =
    "OfxParamHostPropSupportsStringAnimation";
inline constexpr const char* kOfxParamHostPropSupportsChoiceAnimation =
    "OfxParamHostPropSupportsChoiceAnimation";
inline constexpr const char* kOfxParamHostPropSupportsBooleanAnimation =
    "OfxParamHostPropSupportsBooleanAnimation";
inline constexpr const char* kOfxParamHostPropSupportsCustomAnimation =
    "OfxParamHostPropSupportsCustomAnimation";
inline constexpr const char* kOfxParamHostPropSupportsParametricAnimation =
    "OfxParamHostPropSupportsParametricAnimation";
inline constexpr const char* kOfxParamHostPropMaxParameters = "OfxParamHostPropMaxParameters";
inline constexpr const char* kOfxParamHostPropMaxPages = "OfxParamHostPropMaxPages";
inline constexpr const char* kOfxParamHostPropPageRowColumnCount =
    "OfxParamHostPropPageRowColumnCount";
inline constexpr const char* kOfxImageEffectHostPropNativeOrigin =
    "OfxImageEffectHostPropNativeOrigin";
// A value for the native origin property above, not a key. Its string contains "HostProp" although
// the constant's name does not, so the text cannot be derived from the name.
inline constexpr const char* kOfxHostNativeOriginBottomLeft =
    "OfxImageEffectHostPropNativeOriginBottomLeft";
inline constexpr const char* kOfxImageEffectPropOpenGLRenderSupported =
    "OfxImageEffectPropOpenGLRenderSupported";

// Effect descriptor and instance properties.
inline constexpr const char* kOfxPluginPropFilePath = "OfxPluginPropFilePath";
inline constexpr const char* kOfxImageEffectPluginPropOverlayInteractV1 =
    "OfxImageEffectPluginPropOverlayInteractV1";
inline constexpr const char* kOfxImageEffectPropClipPreferencesSlaveParam =
    "OfxImageEffectPropClipPreferencesSlaveParam";
// A value, not a property key, as the missing "Prop" shows: it is one of the answers to how far a
// plug-in's renders may run at the same time.
inline constexpr const char* kOfxImageEffectRenderInstanceSafe = "OfxImageEffectRenderInstanceSafe";
inline constexpr const char* kOfxImageEffectInstancePropSequentialRender =
    "OfxImageEffectInstancePropSequentialRender";
inline constexpr const char* kOfxImageEffectInstancePropEffectDuration =
    "OfxImageEffectInstancePropEffectDuration";
inline constexpr const char* kOfxImageEffectPropProjectSize = "OfxImageEffectPropProjectSize";
inline constexpr const char* kOfxImageEffectPropProjectOffset = "OfxImageEffectPropProjectOffset";
inline constexpr const char* kOfxImageEffectPropProjectExtent = "OfxImageEffectPropProjectExtent";
inline constexpr const char* kOfxImageEffectPropProjectPixelAspectRatio =
    "OfxImageEffectPropProjectPixelAspectRatio";
inline constexpr const char* kOfxImageEffectPropFrameRate = "OfxImageEffectPropFrameRate";

// Clip properties.
inline constexpr const char* kOfxImageClipPropFieldExtraction = "OfxImageClipPropFieldExtraction";
// A value for the field extraction property. The string has no "Image" in it, unlike the constant,
// and must stay that way to be recognised.
inline constexpr const char* kOfxImageFieldDoubled = "OfxFieldDoubled";
inline constexpr const char* kOfxImageClipPropFieldOrder = "OfxImageClipPropFieldOrder";
inline constexpr const char* kOfxImageClipPropUnmappedPixelDepth =
    "OfxImageClipPropUnmappedPixelDepth";
inline constexpr const char* kOfxImageClipPropUnmappedComponents =
    "OfxImageClipPropUnmappedComponents";
inline constexpr const char* kOfxImageEffectPropUnmappedFrameRange =
    "OfxImageEffectPropUnmappedFrameRange";
// A key of its own beside kOfxImageEffectPropFrameRate; setting one does not change the other.
inline constexpr const char* kOfxImageEffectPropUnmappedFrameRate =
    "OfxImageEffectPropUnmappedFrameRate";
inline constexpr const char* kOfxImageClipPropContinuousSamples =
    "OfxImageClipPropContinuousSamples";
// A value whose string differs from its name twice: it adds "Alpha" and writes "Premultiplied"
// with a small m.
inline constexpr const char* kOfxImagePreMultiplied = "OfxImageAlphaPremultiplied";

// Parameter properties and types.
inline constexpr const char* kOfxParamTypeDouble2D = "OfxParamTypeDouble2D";
inline constexpr const char* kOfxParamTypeDouble3D = "OfxParamTypeDouble3D";
inline constexpr const char* kOfxParamTypeInteger2D = "OfxParamTypeInteger2D";
inline constexpr const char* kOfxParamTypeInteger3D = "OfxParamTypeInteger3D";
inline constexpr const char* kOfxParamTypeCustom = "OfxParamTypeCustom";
inline constexpr const char* kOfxParamPropDataPtr = "OfxParamPropDataPtr";
inline constexpr const char* kOfxParamPropIsAutoKeying = "OfxParamPropIsAutoKeying";
// The unusual spelling belongs to the API's string. Correcting it would name a property that
// plug-ins do not ask for.
inline constexpr const char* kOfxParamPropPersistant = "OfxParamPropPersistant";
inline constexpr const char* kOfxParamPropEvaluateOnChange = "OfxParamPropEvaluateOnChange";
inline constexpr const char* kOfxParamPropPluginMayWrite = "OfxParamPropPluginMayWrite";
inline constexpr const char* kOfxParamPropCacheInvalidation = "OfxParamPropCacheInvalidation";
// A value for the cache invalidation property above.
inline constexpr const char* kOfxParamInvalidateValueChange = "OfxParamInvalidateValueChange";
inline constexpr const char* kOfxParamPropCanUndo = "OfxParamPropCanUndo";
inline constexpr const char* kOfxParamPropDefaultCoordinateSystem =
    "OfxParamPropDefaultCoordinateSystem";
// A value for the default coordinate system property above.
inline constexpr const char* kOfxParamCoordinatesCanonical = "OfxParamCoordinatesCanonical";
inline constexpr const char* kOfxParamPropShowTimeMarker = "OfxParamPropShowTimeMarker";
inline constexpr const char* kOfxParamPropDimensionLabel = "OfxParamPropDimensionLabel";
inline constexpr const char* kOfxParamPropStringMode = "OfxParamPropStringMode";
// A value for the string mode property above.
inline constexpr const char* kOfxParamStringIsSingleLine = "OfxParamStringIsSingleLine";
inline constexpr const char* kOfxParamPropStringFilePathExists = "OfxParamPropStringFilePathExists";
inline constexpr const char* kOfxParamPropGroupOpen = "OfxParamPropGroupOpen";

// Messages.
inline constexpr const char* kOfxMessageQuestion = "OfxMessageQuestion";

} // namespace ofxhost

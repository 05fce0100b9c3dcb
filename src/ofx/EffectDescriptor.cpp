/*
 * Writes an effect's description into the host's property sets and defines its clips and
 * parameters through the suites. The constructor fetches the effect's own property set, which the
 * plain setters write to. Defining a clip or parameter makes the host supply a further property
 * set, which is wrapped in a descriptor, kept in a map under its name and returned by reference
 * for the caller to fill in. A failing suite call throws before the new descriptor is stored.
 */
#include "ofx/EffectDescriptor.h"

#include "ofx/Exceptions.h"
#include "ofx/Suites.h"

namespace OFX {

namespace {

// For the properties that carry a flag as a word; the other flags here are written as ints.
const char* trueOrFalse(bool value) {
    return value ? "true" : "false";
}

} // namespace

void ClipDescriptor::addSupportedComponent(const char* component) const {
    props_.appendString(kOfxImageEffectPropSupportedComponents, component);
}

void ClipDescriptor::setTemporalClipAccess(bool value) const {
    // The bool converts to int, so the host receives 1 or 0; the other int flags below work the
    // same way.
    props_.setInt(kOfxImageEffectPropTemporalClipAccess, value);
}

void ClipDescriptor::setSupportsTiles(bool value) const {
    props_.setInt(kOfxImageEffectPropSupportsTiles, value);
}

void ClipDescriptor::setIsMask(bool value) const {
    props_.setInt(kOfxImageClipPropIsMask, value);
}

// The handle is kept because defineClip and defineParam need it later. If the host gives no
// property set, the exception leaves no descriptor behind, so the setters can count on props_.
ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatus(suites().imageEffect->getPropertySet(handle, &props));
    props_ = PropertySet(props);
}

void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) const {
    // The plain label goes first and must succeed: when the host refuses it, the exception leaves
    // the other two unwritten.
    props_.setString(kOfxPropLabel, label);
    props_.setString(kOfxPropShortLabel, shortLabel, 0, OnFailure::Ignore);
    props_.setString(kOfxPropLongLabel, longLabel, 0, OnFailure::Ignore);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) const {
    props_.setString(kOfxImageEffectPluginPropGrouping, grouping);
}

void ImageEffectDescriptor::setPluginDescription(const std::string& description) const {
    props_.setString(kOfxPropPluginDescription, description, 0, OnFailure::Ignore);
}

void ImageEffectDescriptor::addSupportedContext(const char* context) const {
    // Takes one context per call, so an effect that works in several calls this once for each.
    props_.appendString(kOfxImageEffectPropSupportedContexts, context);
}

void ImageEffectDescriptor::addSupportedBitDepth(const char* depth) const {
    props_.appendString(kOfxImageEffectPropSupportedPixelDepths, depth);
}

void ImageEffectDescriptor::setSingleInstance(bool value) const {
    props_.setInt(kOfxImageEffectPluginPropSingleInstance, value);
}

void ImageEffectDescriptor::setHostFrameThreading(bool value) const {
    props_.setInt(kOfxImageEffectPluginPropHostFrameThreading, value);
}

void ImageEffectDescriptor::setSupportsMultiResolution(bool value) const {
    props_.setInt(kOfxImageEffectPropSupportsMultiResolution, value);
}

void ImageEffectDescriptor::setSupportsTiles(bool value) const {
    props_.setInt(kOfxImageEffectPropSupportsTiles, value);
}

void ImageEffectDescriptor::setTemporalClipAccess(bool value) const {
    props_.setInt(kOfxImageEffectPropTemporalClipAccess, value);
}

void ImageEffectDescriptor::setRenderTwiceAlways(bool value) const {
    props_.setInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, value);
}

void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool value) const {
    props_.setInt(kOfxImageEffectPropSupportsMultipleClipPARs, value);
}

void ImageEffectDescriptor::setSupportsOpenCLRender(bool value) const {
    props_.setString(kOfxImageEffectPropOpenCLRenderSupported, trueOrFalse(value));
}

void ImageEffectDescriptor::setNoSpatialAwareness(bool value) const {
    props_.setString(kOfxImageEffectPropNoSpatialAwareness, trueOrFalse(value));
}

ClipDescriptor& ImageEffectDescriptor::defineClip(const std::string& name) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatus(suites().imageEffect->clipDefine(handle_, name.c_str(), &props));
    // A name defined before gets its old slot back, and the assignment below deletes the earlier
    // descriptor; references returned for that one are then no longer valid.
    auto& slot = clips_[name];
    slot = std::make_unique<ClipDescriptor>(name, props);
    return *slot;
}

// The common path of the typed definers below. The host is told `type` while T is the class that
// wraps the result, and the compiler cannot check that the two agree, so each definer has to pair
// them correctly. The body can stay in this source file because the definers that instantiate it
// are here too.
template <typename T>
T& ImageEffectDescriptor::defineParam(const char* type, const std::string& name) {
    // Asked for only here, so describe, which defines no parameter, never touches it.
    if (paramSet_ == nullptr) {
        throwSuiteStatus(suites().imageEffect->getParamSet(handle_, &paramSet_));
    }
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatus(suites().parameter->paramDefine(paramSet_, type, name.c_str(), &props));
    auto param = std::make_unique<T>(name, props);
    // Taken before the move, which leaves `param` null while the object stays in place on the
    // heap. The map holds it as a plain ParamDescriptor, so this is where the typed reference has
    // to come from. As with clips, defining a name again deletes the earlier descriptor.
    T& result = *param;
    params_[name] = std::move(param);
    return result;
}

PageParamDescriptor& ImageEffectDescriptor::definePageParam(const std::string& name) {
    return defineParam<PageParamDescriptor>(kOfxParamTypePage, name);
}

GroupParamDescriptor& ImageEffectDescriptor::defineGroupParam(const std::string& name) {
    return defineParam<GroupParamDescriptor>(kOfxParamTypeGroup, name);
}

DoubleParamDescriptor& ImageEffectDescriptor::defineDoubleParam(const std::string& name) {
    return defineParam<DoubleParamDescriptor>(kOfxParamTypeDouble, name);
}

IntParamDescriptor& ImageEffectDescriptor::defineIntParam(const std::string& name) {
    return defineParam<IntParamDescriptor>(kOfxParamTypeInteger, name);
}

BooleanParamDescriptor& ImageEffectDescriptor::defineBooleanParam(const std::string& name) {
    return defineParam<BooleanParamDescriptor>(kOfxParamTypeBoolean, name);
}

ChoiceParamDescriptor& ImageEffectDescriptor::defineChoiceParam(const std::string& name) {
    return defineParam<ChoiceParamDescriptor>(kOfxParamTypeChoice, name);
}

RGBParamDescriptor& ImageEffectDescriptor::defineRGBParam(const std::string& name) {
    return defineParam<RGBParamDescriptor>(kOfxParamTypeRGB, name);
}

} // namespace OFX

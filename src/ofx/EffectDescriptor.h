#pragma once

// The effect descriptor of "OfxActionDescribe" and "OfxImageEffectActionDescribeInContext",
// and the clip descriptors it defines. Setters write at once, in call order; they are of the
// failing kind unless their comment says the host's refusal is ignored.

#include "ofx/ParamDescriptors.h"
#include "ofx/PropertySet.h"

#include <map>
#include <memory>
#include <string>

namespace OFX {

class ClipDescriptor {
public:
    ClipDescriptor(std::string name, OfxPropertySetHandle props)
        : name_(std::move(name)), props_(props) {}

    const std::string& name() const { return name_; }
    const PropertySet& propertySet() const { return props_; }

    /// Appends to "OfxImageEffectPropSupportedComponents", e.g. "OfxImageComponentRGBA".
    void addSupportedComponent(const char* component) const;
    void setTemporalClipAccess(bool value) const;
    void setSupportsTiles(bool value) const;
    void setIsMask(bool value) const;

private:
    std::string name_;
    PropertySet props_;
};

class ImageEffectDescriptor {
public:
    explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
    ImageEffectDescriptor(const ImageEffectDescriptor&) = delete;
    ImageEffectDescriptor& operator=(const ImageEffectDescriptor&) = delete;

    OfxImageEffectHandle handle() const { return handle_; }
    const PropertySet& propertySet() const { return props_; }

    /// "OfxPropLabel", then "OfxPropShortLabel" and "OfxPropLongLabel", whose refusal is
    /// ignored: not every host shows them.
    void setLabels(const std::string& label, const std::string& shortLabel,
                   const std::string& longLabel) const;
    /// "OfxImageEffectPluginPropGrouping".
    void setPluginGrouping(const std::string& grouping) const;
    /// "OfxPropPluginDescription"; a refusal is ignored.
    void setPluginDescription(const std::string& description) const;
    /// Appends to "OfxImageEffectPropSupportedContexts".
    void addSupportedContext(const char* context) const;
    /// Appends to "OfxImageEffectPropSupportedPixelDepths".
    void addSupportedBitDepth(const char* depth) const;
    void setSingleInstance(bool value) const;
    void setHostFrameThreading(bool value) const;
    void setSupportsMultiResolution(bool value) const;
    void setSupportsTiles(bool value) const;
    void setTemporalClipAccess(bool value) const;
    void setRenderTwiceAlways(bool value) const;
    void setSupportsMultipleClipPARs(bool value) const;
    /// "OfxImageEffectPropOpenCLRenderSupported" as "true" or "false" (OpenCL buffers).
    void setSupportsOpenCLRender(bool value) const;
    /// "OfxImageEffectPropNoSpatialAwareness" as "true" or "false".
    void setNoSpatialAwareness(bool value) const;

    /// Defines a clip; the descriptor owns it.
    ClipDescriptor& defineClip(const std::string& name);

    /// Define a parameter of the named type with the parameter suite; the descriptor owns it.
    PageParamDescriptor& definePageParam(const std::string& name);
    GroupParamDescriptor& defineGroupParam(const std::string& name);
    DoubleParamDescriptor& defineDoubleParam(const std::string& name);
    IntParamDescriptor& defineIntParam(const std::string& name);
    BooleanParamDescriptor& defineBooleanParam(const std::string& name);
    ChoiceParamDescriptor& defineChoiceParam(const std::string& name);
    RGBParamDescriptor& defineRGBParam(const std::string& name);

private:
    template <typename T> T& defineParam(const char* type, const std::string& name);

    OfxImageEffectHandle handle_;
    PropertySet props_;
    OfxParamSetHandle paramSet_ = nullptr; ///< asked for at the first parameter definition
    std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
    std::map<std::string, std::unique_ptr<ParamDescriptor>> params_;
};

} // namespace OFX

#pragma once

// Parameter descriptors, made by ImageEffectDescriptor's define calls during
// "OfxImageEffectActionDescribeInContext". Every setter is of the failing kind and writes at
// once, so the host sees the properties in the order of the calls.

#include "ofx/PropertySet.h"

#include <string>
#include <utility>

namespace OFX {

class GroupParamDescriptor;

/// What every parameter type shares: its script name and property set.
class ParamDescriptor {
public:
    ParamDescriptor(std::string name, OfxPropertySetHandle props)
        : name_(std::move(name)), props_(props) {}
    ParamDescriptor(const ParamDescriptor&) = delete;
    ParamDescriptor& operator=(const ParamDescriptor&) = delete;
    virtual ~ParamDescriptor() = default;

    const std::string& name() const { return name_; }
    const PropertySet& propertySet() const { return props_; }

    /// "OfxPropLabel".
    void setLabel(const std::string& label) const;

private:
    std::string name_;
    PropertySet props_;
};

/// A value parameter, which can sit in a group.
class ValueParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    /// "OfxParamPropParent": the group's script name.
    void setParent(const GroupParamDescriptor& group) const;
};

class DoubleParamDescriptor : public ValueParamDescriptor {
public:
    using ValueParamDescriptor::ValueParamDescriptor;
    /// "OfxParamPropMin", then "OfxParamPropMax".
    void setRange(double minimum, double maximum) const;
    /// "OfxParamPropDisplayMin", then "OfxParamPropDisplayMax".
    void setDisplayRange(double minimum, double maximum) const;
    void setIncrement(double increment) const;
    void setDefault(double value) const;
    /// "OfxParamPropDoubleType", e.g. "OfxParamDoubleTypeScale".
    void setDoubleType(const char* doubleType) const;
};

class IntParamDescriptor : public ValueParamDescriptor {
public:
    using ValueParamDescriptor::ValueParamDescriptor;
    void setRange(int minimum, int maximum) const;
    void setDisplayRange(int minimum, int maximum) const;
    void setDefault(int value) const;
};

class BooleanParamDescriptor : public ValueParamDescriptor {
public:
    using ValueParamDescriptor::ValueParamDescriptor;
    void setDefault(bool value) const;
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
public:
    using ValueParamDescriptor::ValueParamDescriptor;
    /// Appends `option` to "OfxParamPropChoiceOption". A non-empty `label` adds the line
    /// "option: label" to "OfxParamPropHint", lines separated by a line feed.
    void appendOption(const std::string& option, const std::string& label = {}) const;
    /// The 0-based index of the default option.
    void setDefault(int index) const;
};

class RGBParamDescriptor : public ValueParamDescriptor {
public:
    using ValueParamDescriptor::ValueParamDescriptor;
    /// Indices 0, 1 and 2 of "OfxParamPropDefault", in that order.
    void setDefault(double red, double green, double blue) const;
};

class GroupParamDescriptor : public ValueParamDescriptor {
public:
    using ValueParamDescriptor::ValueParamDescriptor;
};

class PageParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    /// Appends the parameter's script name to "OfxParamPropPageChild".
    void addChild(const ParamDescriptor& child) const;
};

} // namespace OFX

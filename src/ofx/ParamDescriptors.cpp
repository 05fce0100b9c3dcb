/*
 * Writes the properties of newly defined parameters straight into the host's property sets. The
 * descriptors keep no copy of what is set, which is why the setters can be const. Ranges and
 * defaults go out without being compared with each other, so the caller has to keep them
 * consistent. Lists of options and of page children grow by appending, so call order becomes list
 * order.
 */
#include "ofx/ParamDescriptors.h"

namespace OFX {

void ParamDescriptor::setLabel(const std::string& label) const {
    props_.setString(kOfxPropLabel, label);
}

// Links by name: the host gets the group's script name, not a handle.
void ValueParamDescriptor::setParent(const GroupParamDescriptor& group) const {
    propertySet().setString(kOfxParamPropParent, group.name());
}

void DoubleParamDescriptor::setRange(double minimum, double maximum) const {
    propertySet().setDouble(kOfxParamPropMin, minimum);
    propertySet().setDouble(kOfxParamPropMax, maximum);
}

void DoubleParamDescriptor::setDisplayRange(double minimum, double maximum) const {
    propertySet().setDouble(kOfxParamPropDisplayMin, minimum);
    propertySet().setDouble(kOfxParamPropDisplayMax, maximum);
}

void DoubleParamDescriptor::setIncrement(double increment) const {
    propertySet().setDouble(kOfxParamPropIncrement, increment);
}

void DoubleParamDescriptor::setDefault(double value) const {
    propertySet().setDouble(kOfxParamPropDefault, value);
}

void DoubleParamDescriptor::setDoubleType(const char* doubleType) const {
    propertySet().setString(kOfxParamPropDoubleType, doubleType);
}

void IntParamDescriptor::setRange(int minimum, int maximum) const {
    propertySet().setInt(kOfxParamPropMin, minimum);
    propertySet().setInt(kOfxParamPropMax, maximum);
}

void IntParamDescriptor::setDisplayRange(int minimum, int maximum) const {
    propertySet().setInt(kOfxParamPropDisplayMin, minimum);
    propertySet().setInt(kOfxParamPropDisplayMax, maximum);
}

void IntParamDescriptor::setDefault(int value) const {
    propertySet().setInt(kOfxParamPropDefault, value);
}

// A boolean travels as the integer 1 or 0, since the property set has no boolean setter.
void BooleanParamDescriptor::setDefault(bool value) const {
    propertySet().setInt(kOfxParamPropDefault, value ? 1 : 0);
}

// An option without a label leaves the hint alone. From an empty hint, appending A with label
// first, B without one and C with label third gives the lines "A: first" and "C: third".
void ChoiceParamDescriptor::appendOption(const std::string& option,
                                         const std::string& label) const {
    propertySet().appendString(kOfxParamPropChoiceOption, option);
    if (label.empty()) {
        return;
    }
    // Hosts show the hint as a tooltip; it lists each labelled option on its own line.
    std::string hint = propertySet().getString(kOfxParamPropHint);
    // Text already in the hint stays in front, and an empty hint gets no leading line feed.
    if (!hint.empty()) {
        hint += '\n';
    }
    hint += option + ": " + label;
    propertySet().setString(kOfxParamPropHint, hint);
}

void ChoiceParamDescriptor::setDefault(int index) const {
    propertySet().setInt(kOfxParamPropDefault, index);
}

void RGBParamDescriptor::setDefault(double red, double green, double blue) const {
    propertySet().setDouble(kOfxParamPropDefault, red, 0);
    propertySet().setDouble(kOfxParamPropDefault, green, 1);
    propertySet().setDouble(kOfxParamPropDefault, blue, 2);
}

void PageParamDescriptor::addChild(const ParamDescriptor& child) const {
    propertySet().appendString(kOfxParamPropPageChild, child.name());
}

} // namespace OFX

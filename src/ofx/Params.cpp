/*
 * Fetches an instance's parameters by name, checks their declared type and reads their values
 * through the host's parameter suite. The type check matters because the suite's value call is
 * variadic: the compiler cannot tell whether the pointers passed fit the parameter, so each class
 * must match the host's type. Fetched objects stay in the set's map, and later fetches of a name
 * are answered from there without asking the host.
 */
#include "ofx/Params.h"

#include "ofx/Exceptions.h"
#include "ofx/Suites.h"

#include <stdexcept>

namespace OFX {

namespace {

const OfxParameterSuiteV1& parameterSuite() {
    return *suites().parameter;
}

[[noreturn]] void throwWrongType() {
    throw std::runtime_error("Parameter exists but is of the wrong type");
}

} // namespace

double DoubleParam::getValueAtTime(double time) const {
    double value = 0.0;
    throwSuiteStatus(parameterSuite().paramGetValueAtTime(handle(), time, &value));
    return value;
}

int IntParam::getValueAtTime(double time) const {
    int value = 0;
    throwSuiteStatus(parameterSuite().paramGetValueAtTime(handle(), time, &value));
    return value;
}

bool BooleanParam::getValueAtTime(double time) const {
    // The suite writes a boolean as an int, so the address of a bool must not be passed here.
    int value = 0;
    throwSuiteStatus(parameterSuite().paramGetValueAtTime(handle(), time, &value));
    return value != 0;
}

int ChoiceParam::getValueAtTime(double time) const {
    int value = 0;
    throwSuiteStatus(parameterSuite().paramGetValueAtTime(handle(), time, &value));
    return value;
}

std::array<double, 3> RGBParam::getValueAtTime(double time) const {
    std::array<double, 3> rgb{};
    throwSuiteStatus(
        parameterSuite().paramGetValueAtTime(handle(), time, &rgb[0], &rgb[1], &rgb[2]));
    return rgb;
}

ParamSet::~ParamSet() = default;

// A known name is served from the map, where dynamic_cast rejects a request for another type: a
// name fetched as double and then as int throws. A new name is stored only after the host's type
// matches, so a failed fetch leaves no entry.
template <typename T> T* ParamSet::fetchParam(const std::string& name, const char* type) {
    if (auto found = params_.find(name); found != params_.end()) {
        auto* param = dynamic_cast<T*>(found->second.get());
        if (param == nullptr) {
            throwWrongType();
        }
        return param;
    }
    OfxParamHandle handle = nullptr;
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatus(parameterSuite().paramGetHandle(handle_, name.c_str(), &handle, &props));
    if (PropertySet(props).getString(kOfxParamPropType) != type) {
        throwWrongType();
    }
    auto param = std::make_unique<T>(name, handle, props);
    // Taken before the move, which leaves param empty.
    T* result = param.get();
    params_[name] = std::move(param);
    return result;
}

DoubleParam* ParamSet::fetchDoubleParam(const std::string& name) {
    return fetchParam<DoubleParam>(name, kOfxParamTypeDouble);
}

IntParam* ParamSet::fetchIntParam(const std::string& name) {
    return fetchParam<IntParam>(name, kOfxParamTypeInteger);
}

BooleanParam* ParamSet::fetchBooleanParam(const std::string& name) {
    return fetchParam<BooleanParam>(name, kOfxParamTypeBoolean);
}

ChoiceParam* ParamSet::fetchChoiceParam(const std::string& name) {
    return fetchParam<ChoiceParam>(name, kOfxParamTypeChoice);
}

RGBParam* ParamSet::fetchRGBParam(const std::string& name) {
    return fetchParam<RGBParam>(name, kOfxParamTypeRGB);
}

} // namespace OFX

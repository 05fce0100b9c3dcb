#pragma once

// An instance's parameters: typed handles fetched by script name, read at a time through the
// parameter suite.

#include "ofx/PropertySet.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace OFX {

/// One parameter of an instance. Made and owned by its ParamSet.
class Param {
public:
    Param(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
        : name_(std::move(name)), handle_(handle), props_(props) {}
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;
    virtual ~Param() = default;

    const std::string& name() const { return name_; }
    OfxParamHandle handle() const { return handle_; }
    const PropertySet& propertySet() const { return props_; }

private:
    std::string name_;
    OfxParamHandle handle_;
    PropertySet props_;
};

// Value reads throw as suite calls do: std::bad_alloc for kOfxStatErrMemory,
// Exception::Suite with the host's status for any other failure.

class DoubleParam : public Param {
public:
    using Param::Param;
    double getValueAtTime(double time) const;
};

class IntParam : public Param {
public:
    using Param::Param;
    int getValueAtTime(double time) const;
};

class BooleanParam : public Param {
public:
    using Param::Param;
    bool getValueAtTime(double time) const;
};

class ChoiceParam : public Param {
public:
    using Param::Param;
    /// The 0-based index of the chosen option.
    int getValueAtTime(double time) const;
};

class RGBParam : public Param {
public:
    using Param::Param;
    /// Red, green, blue in the host's 0..1 scale.
    std::array<double, 3> getValueAtTime(double time) const;
};

/// The parameters of one instance, fetched by script name and owned here until the set is
/// destroyed. A second fetch of a name gives the same object.
class ParamSet {
public:
    explicit ParamSet(OfxParamSetHandle handle) : handle_(handle) {}
    ParamSet(const ParamSet&) = delete;
    ParamSet& operator=(const ParamSet&) = delete;
    virtual ~ParamSet();

    OfxParamSetHandle paramSetHandle() const { return handle_; }

    // A parameter the host lacks throws as a suite call does (its status); one of another
    // type throws std::runtime_error "Parameter exists but is of the wrong type".
    DoubleParam* fetchDoubleParam(const std::string& name);
    IntParam* fetchIntParam(const std::string& name);
    BooleanParam* fetchBooleanParam(const std::string& name);
    ChoiceParam* fetchChoiceParam(const std::string& name);
    RGBParam* fetchRGBParam(const std::string& name);

private:
    template <typename T> T* fetchParam(const std::string& name, const char* type);

    OfxParamSetHandle handle_;
    std::map<std::string, std::unique_ptr<Param>> params_;
};

} // namespace OFX

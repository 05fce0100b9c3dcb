#pragma once

#include "ofxhost/PropertySet.h"

#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ofxhost {

class Effect;

/// How a parameter type holds its value.
enum class ValueKind {
    None,   ///< group, page, push button: no value
    Double, ///< double, 2D, 3D, RGB, RGBA: `components` doubles
    Int,    ///< integer, 2D, 3D, boolean, choice: `components` ints
    String, ///< string, custom
};

/// One parameter, descriptor or instance. Instances hold a value and keyframes: between keys
/// the value is interpolated linearly for doubles, colours and 2D/3D doubles, while integers,
/// booleans and choices hold the earlier key; before the first and after the last key it is
/// that key's value. Without keys the value is the static one, initially the descriptor's
/// "OfxParamPropDefault".
class Param {
public:
    /// `type` must be a type that parameterTypeKnown() accepts.
    Param(Effect& owner, std::string type, std::string name, SetKind kind);

    const std::string& name() const noexcept { return name_; }
    const std::string& type() const noexcept { return type_; }
    ValueKind valueKind() const noexcept { return kind_; }
    /// Number of values: 1 for scalars and strings, 2 or 3 for 2D and 3D, 3 for RGB, 4 for
    /// RGBA, 0 without a value.
    int components() const noexcept { return components_; }
    PropertySet& properties() noexcept { return properties_; }
    const PropertySet& properties() const noexcept { return properties_; }
    Effect& effect() noexcept { return owner_; }
    OfxParamHandle handle() noexcept { return reinterpret_cast<OfxParamHandle>(this); }
    static Param* fromHandle(OfxParamHandle handle) noexcept {
        return reinterpret_cast<Param*>(handle);
    }

    /// Host side. Numeric values are passed as doubles also for integer kinds (which must be
    /// whole numbers); throw HostError for a wrong count or kind.
    void setValue(std::vector<double> values);
    void setKey(OfxTime time, std::vector<double> values);
    void setString(std::string value);
    void deleteKeys();
    std::vector<double> valueAt(OfxTime time) const;
    std::string stringValue() const;
    std::size_t keyCount() const;
    /// Sets the static value from the properties' "OfxParamPropDefault".
    void resetToDefault();

    /// Suite side: C varargs as the parameter suite passes them (double* / int* / char** per
    /// component for reads; double / int / const char* for writes).
    OfxStatus readValue(OfxTime time, std::va_list args) const;
    OfxStatus writeValue(std::va_list args);
    OfxStatus writeKey(OfxTime time, std::va_list args);
    OfxStatus numKeys(unsigned int* count) const;
    OfxStatus keyTime(unsigned int nth, OfxTime* time) const;
    /// direction 0: the key at `time`; < 0: the last key before; > 0: the first key after.
    OfxStatus keyIndex(OfxTime time, int direction, int* index) const;
    OfxStatus deleteKey(OfxTime time);
    OfxStatus deleteAllKeys();

private:
    std::vector<double> interpolate(OfxTime time) const;
    void checkNumeric(const std::vector<double>& values) const;
    std::vector<double> readArgs(std::va_list args) const;

    Effect& owner_;
    std::string type_;
    std::string name_;
    ValueKind kind_;
    int components_;
    bool stepped_;
    PropertySet properties_;
    mutable std::mutex mutex_;
    std::vector<double> value_;
    std::string string_;
    std::map<OfxTime, std::vector<double>> keys_;
};

/// True for the parameter types this host implements: double, 2D, 3D, integer, 2D, 3D,
/// boolean, choice, RGB, RGBA, string, custom, group, page, push button.
bool parameterTypeKnown(std::string_view type);

/// The parameters of an effect, in definition order, and the set's own properties.
class ParamSet {
public:
    ParamSet(Effect& owner, SetKind paramKind);

    PropertySet& properties() noexcept { return properties_; }
    Effect& effect() noexcept { return owner_; }
    const std::vector<std::unique_ptr<Param>>& params() const noexcept { return params_; }
    Param* find(std::string_view name) const;
    /// Adds a parameter with the standard default properties of its type; null when the
    /// type is unknown. The name must not exist yet.
    Param* define(std::string_view type, std::string_view name);
    /// Adds an instance of a descriptor: its properties, "OfxTypeParameterInstance" as type,
    /// and its default as value.
    Param& addInstanceOf(const Param& descriptor);
    OfxParamSetHandle handle() noexcept { return reinterpret_cast<OfxParamSetHandle>(this); }
    static ParamSet* fromHandle(OfxParamSetHandle handle) noexcept {
        return reinterpret_cast<ParamSet*>(handle);
    }

private:
    Effect& owner_;
    SetKind paramKind_;
    PropertySet properties_;
    std::vector<std::unique_ptr<Param>> params_;
};

} // namespace ofxhost

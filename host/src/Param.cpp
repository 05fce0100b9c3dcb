/*
 * Stores an effect's parameters: each has a plain value, optional keys over time and a property
 * set. The host changes them through setters that throw HostError on a wrong kind or count, while
 * the plug-in's calls arrive as C variable arguments and are answered with an OfxStatus. Numbers
 * of every type are kept as doubles and converted on the way out. One mutex per parameter guards
 * its value, string and keys. ParamSet owns the parameters and builds them either from a type name
 * or as a copy of a descriptor.
 */
#include "ofxhost/Param.h"

#include "Defaults.h"
#include "HostCore.h"
#include "ParamTypes.h"
#include "ofxhost/Effect.h"
#include "ofxhost/Errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace ofxhost {

namespace detail {

namespace {
// The columns are the type name, the kind of value, the number of components and whether keys hold
// their value instead of blending. The kind also decides which C type is taken from a variable
// argument list, so a wrong row would misread the plug-in's arguments.
constexpr std::array<ParamTypeInfo, 15> kParamTypes{{
    {kOfxParamTypeDouble, ValueKind::Double, 1, false},
    {kOfxParamTypeDouble2D, ValueKind::Double, 2, false},
    {kOfxParamTypeDouble3D, ValueKind::Double, 3, false},
    {kOfxParamTypeRGB, ValueKind::Double, 3, false},
    {kOfxParamTypeRGBA, ValueKind::Double, 4, false},
    {kOfxParamTypeInteger, ValueKind::Int, 1, true},
    {kOfxParamTypeInteger2D, ValueKind::Int, 2, true},
    {kOfxParamTypeInteger3D, ValueKind::Int, 3, true},
    {kOfxParamTypeBoolean, ValueKind::Int, 1, true},
    {kOfxParamTypeChoice, ValueKind::Int, 1, true},
    {kOfxParamTypeString, ValueKind::String, 1, true},
    {kOfxParamTypeCustom, ValueKind::String, 1, true},
    {kOfxParamTypeGroup, ValueKind::None, 0, true},
    {kOfxParamTypePage, ValueKind::None, 0, true},
    {kOfxParamTypePushButton, ValueKind::None, 0, true},
}};
} // namespace

// The result points into the static table and stays valid for the whole run; an unknown type gives
// null.
const ParamTypeInfo* paramTypeInfo(std::string_view type) noexcept {
    auto found = std::find_if(kParamTypes.begin(), kParamTypes.end(),
                              [&](const ParamTypeInfo& info) { return info.type == type; });
    return found == kParamTypes.end() ? nullptr : &*found;
}

} // namespace detail

bool parameterTypeKnown(std::string_view type) {
    return detail::paramTypeInfo(type) != nullptr;
}

// The type must be one that parameterTypeKnown accepts, because the table entry is used without a
// test. ParamSet::define checks this first.
Param::Param(Effect& owner, std::string type, std::string name, SetKind kind)
    : owner_(owner), type_(std::move(type)), name_(std::move(name)),
      properties_(kind, owner.host()) {
    const detail::ParamTypeInfo& info = *detail::paramTypeInfo(type_);
    kind_ = info.kind;
    components_ = info.components;
    stepped_ = info.stepped;
    // An RGBA parameter starts as four zeros, a group as an empty list.
    value_.assign(static_cast<std::size_t>(components_), 0.0);
}

void Param::checkNumeric(const std::vector<double>& values) const {
    if (kind_ != ValueKind::Double && kind_ != ValueKind::Int) {
        throw HostError("parameter \"" + name_ + "\" (" + type_ + ") takes no number");
    }
    if (values.size() != static_cast<std::size_t>(components_)) {
        throw HostError("parameter \"" + name_ + "\" (" + type_ + ") takes " +
                        std::to_string(components_) + " values, not " +
                        std::to_string(values.size()));
    }
    // Whole values survive the later conversion to int unchanged: {3, 4} passes for a
    // two-component integer, {3, 4.5} does not. A NaN is refused too, as it differs from itself.
    if (kind_ == ValueKind::Int &&
        std::any_of(values.begin(), values.end(), [](double v) { return v != std::trunc(v); })) {
        throw HostError("parameter \"" + name_ + "\" (" + type_ + ") takes whole numbers");
    }
}

// The check comes first, so a refused value leaves the old one in place. While keys exist, reads
// answer from them and this value stays unseen.
void Param::setValue(std::vector<double> values) {
    checkNumeric(values);
    std::lock_guard lock(mutex_);
    value_ = std::move(values);
}

// A key already at exactly this time is replaced.
void Param::setKey(OfxTime time, std::vector<double> values) {
    checkNumeric(values);
    std::lock_guard lock(mutex_);
    keys_[time] = std::move(values);
}

void Param::setString(std::string value) {
    if (kind_ != ValueKind::String) {
        throw HostError("parameter \"" + name_ + "\" (" + type_ + ") takes no string");
    }
    std::lock_guard lock(mutex_);
    string_ = std::move(value);
}

void Param::deleteKeys() {
    std::lock_guard lock(mutex_);
    keys_.clear();
}

// The lock is taken here because interpolate takes none.
std::vector<double> Param::valueAt(OfxTime time) const {
    std::lock_guard lock(mutex_);
    return interpolate(time);
}

std::string Param::stringValue() const {
    std::lock_guard lock(mutex_);
    return string_;
}

std::size_t Param::keyCount() const {
    std::lock_guard lock(mutex_);
    return keys_.size();
}

// Copies the default property into the plain value and leaves the keys as they are.
void Param::resetToDefault() {
    std::vector<double> values;
    if (kind_ == ValueKind::Double) {
        values = properties_.doubles(kOfxParamPropDefault);
    } else if (kind_ == ValueKind::Int) {
        const std::vector<int> ints = properties_.ints(kOfxParamPropDefault);
        values.assign(ints.begin(), ints.end());
    } else if (kind_ == ValueKind::String) {
        // Returns before the lock below, because setString takes the same mutex itself.
        setString(properties_.getString(kOfxParamPropDefault));
        return;
    }
    // A default of the wrong length is padded with zeros or cut: {0.5} on an RGBA parameter
    // becomes 0.5, 0, 0, 0.
    values.resize(static_cast<std::size_t>(components_), 0.0);
    std::lock_guard lock(mutex_);
    value_ = std::move(values);
}

// Expects mutex_ to be held. Without keys it answers the plain value; before the first key and
// after the last it holds the value of that key.
std::vector<double> Param::interpolate(OfxTime time) const {
    if (keys_.empty()) {
        return value_;
    }
    // Finds the first key at or after time.
    const auto after = keys_.lower_bound(time);
    if (after == keys_.begin()) {
        return after->second;
    }
    if (after == keys_.end()) {
        return std::prev(after)->second;
    }
    const auto before = std::prev(after);
    // Stepped types keep the earlier key's value until the next key is reached: with 1 at time 0
    // and 5 at time 10, time 7 gives 1.
    if (after->first == time || stepped_) {
        return after->first == time ? after->second : before->second;
    }
    // The keys of a map differ, so the divisor is not zero. With 2 at time 0 and 6 at time 10,
    // time 2.5 gives a blend of 0.25 and the value 3.
    const double blend = (time - before->first) / (after->first - before->first);
    std::vector<double> values(before->second.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = before->second[i] + (after->second[i] - before->second[i]) * blend;
    }
    return values;
}

// Takes one argument per component, as double or int by kind, so the plug-in must pass just that
// number and type. The list is used up afterwards.
std::vector<double> Param::readArgs(std::va_list args) const {
    std::vector<double> values(static_cast<std::size_t>(components_));
    for (double& value : values) {
        value = kind_ == ValueKind::Double ? va_arg(args, double)
                                           : static_cast<double>(va_arg(args, int));
    }
    return values;
}

OfxStatus Param::readValue(OfxTime time, std::va_list args) const {
    if (detail::HostCore* host = owner_.host()) {
        // A status configured for this parameter's name is answered before anything else, with the
        // plug-in's outputs left unwritten.
        const auto& statuses = host->options.faults.paramReadStatus;
        if (auto found = statuses.find(name_); found != statuses.end()) {
            return found->second;
        }
    }
    std::lock_guard lock(mutex_);
    switch (kind_) {
    case ValueKind::None:
        return kOfxStatErrUnsupported;
    case ValueKind::String: {
        // The plug-in receives a pointer into string_, not a copy; it holds until the string is
        // next changed.
        auto** out = va_arg(args, const char**);
        if (!out) {
            return kOfxStatErrBadHandle;
        }
        *out = string_.c_str();
        return kOfxStatOK;
    }
    case ValueKind::Double:
        // Components are written in order, so a null third pointer gives an error after the first
        // two have been filled.
        for (double value : interpolate(time)) {
            auto* out = va_arg(args, double*);
            if (!out) {
                return kOfxStatErrBadHandle;
            }
            *out = value;
        }
        return kOfxStatOK;
    case ValueKind::Int:
        for (double value : interpolate(time)) {
            auto* out = va_arg(args, int*);
            if (!out) {
                return kOfxStatErrBadHandle;
            }
            *out = static_cast<int>(value);
        }
        return kOfxStatOK;
    }
    return kOfxStatErrUnsupported;
}

// Sets the plain value, not a key. The kind fixes how many arguments are read, so the count needs
// no check as it does in setValue.
OfxStatus Param::writeValue(std::va_list args) {
    if (kind_ == ValueKind::None) {
        return kOfxStatErrUnsupported;
    }
    if (kind_ == ValueKind::String) {
        const char* text = va_arg(args, const char*);
        std::lock_guard lock(mutex_);
        string_ = text ? text : "";
        return kOfxStatOK;
    }
    std::vector<double> values = readArgs(args);
    std::lock_guard lock(mutex_);
    value_ = std::move(values);
    return kOfxStatOK;
}

// Strings are refused because keys hold numbers only.
OfxStatus Param::writeKey(OfxTime time, std::va_list args) {
    if (kind_ == ValueKind::None || kind_ == ValueKind::String) {
        return kOfxStatErrUnsupported;
    }
    std::vector<double> values = readArgs(args);
    std::lock_guard lock(mutex_);
    keys_[time] = std::move(values);
    return kOfxStatOK;
}

OfxStatus Param::numKeys(unsigned int* count) const {
    if (!count) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard lock(mutex_);
    *count = static_cast<unsigned int>(keys_.size());
    return kOfxStatOK;
}

// Keys are sorted by time, so nth counts from the earliest, starting at 0.
OfxStatus Param::keyTime(unsigned int nth, OfxTime* time) const {
    if (!time) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard lock(mutex_);
    if (nth >= keys_.size()) {
        return kOfxStatErrBadIndex;
    }
    *time = std::next(keys_.begin(), static_cast<std::ptrdiff_t>(nth))->first;
    return kOfxStatOK;
}

// With keys at 0, 10 and 20 and time 10, direction 0 gives index 1, a negative one gives 0 and a
// positive one gives 2. If no key lies that way, the answer is kOfxStatFailed and index is left
// alone.
OfxStatus Param::keyIndex(OfxTime time, int direction, int* index) const {
    if (!index) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard lock(mutex_);
    auto found = keys_.end();
    if (direction == 0) {
        found = keys_.find(time);
    } else if (direction < 0) {
        const auto first = keys_.lower_bound(time);
        // The first key has no predecessor, so this case must not step back.
        found = first == keys_.begin() ? keys_.end() : std::prev(first);
    } else {
        found = keys_.upper_bound(time);
    }
    if (found == keys_.end()) {
        return kOfxStatFailed;
    }
    *index = static_cast<int>(std::distance(keys_.begin(), found));
    return kOfxStatOK;
}

// Only a key at exactly this time is removed.
OfxStatus Param::deleteKey(OfxTime time) {
    std::lock_guard lock(mutex_);
    return keys_.erase(time) ? kOfxStatOK : kOfxStatErrBadIndex;
}

OfxStatus Param::deleteAllKeys() {
    std::lock_guard lock(mutex_);
    keys_.clear();
    return kOfxStatOK;
}

ParamSet::ParamSet(Effect& owner, SetKind paramKind)
    : owner_(owner), paramKind_(paramKind), properties_(SetKind::ParamSet, owner.host()) {}

Param* ParamSet::find(std::string_view name) const {
    auto found = std::find_if(params_.begin(), params_.end(),
                              [&](const auto& param) { return param->name() == name; });
    return found == params_.end() ? nullptr : found->get();
}

// Does not look for duplicates; paramDefine does so before calling. The returned pointer survives
// later additions, because the list holds pointers to the parameters.
Param* ParamSet::define(std::string_view type, std::string_view name) {
    if (!parameterTypeKnown(type)) {
        return nullptr;
    }
    auto param = std::make_unique<Param>(owner_, std::string(type), std::string(name), paramKind_);
    detail::defineParamDescriptor(param->properties(), type, name);
    params_.push_back(std::move(param));
    return params_.back().get();
}

Param& ParamSet::addInstanceOf(const Param& descriptor) {
    auto param = std::make_unique<Param>(owner_, descriptor.type(), descriptor.name(), paramKind_);
    param->properties().copyFrom(descriptor.properties());
    // Must follow copyFrom, which brings in the descriptor's own type property.
    param->properties().setString(kOfxPropType, kOfxTypeParameterInstance);
    // Reads the default from the copied properties, so it has to come after the copy.
    param->resetToDefault();
    params_.push_back(std::move(param));
    return *params_.back();
}

} // namespace ofxhost

/*
 * Stores the named, typed value lists behind OFX property handles. The host side works through
 * methods that throw HostError on a missing name, wrong type or bad index; the suite side returns
 * status codes, applies configured faults and logs its writes. Both sides share the property map,
 * the insertion order and the log under one mutex. Each property holds current values and the
 * defaults that a reset brings back.
 */
#include "ofxhost/PropertySet.h"

#include "HostCore.h"
#include "ofxhost/Errors.h"

#include <algorithm>
#include <cstdio>

namespace ofxhost {

namespace {

// What the property suite stores for each C value type.
template <class T> struct StoredType { using type = T; };
// Strings are copied into the store, so the plug-in's pointer need not outlive the call.
template <> struct StoredType<const char*> { using type = std::string; };
template <class T> using Stored = typename StoredType<T>::type;

// A null string is stored as empty, because std::string cannot be built from null.
std::string store(const char* value) {
    return value ? value : "";
}
template <class T> T store(T value) {
    return value;
}

// What a get hands out for a stored value: strings as pointers into the store.
char* handOut(const std::string& value) {
    // The cast only fits the suite's char** signature. The pointer stays good until the value is
    // changed, its list grows or the property goes away.
    return const_cast<char*>(value.c_str());
}
template <class T> T handOut(T value) {
    return value;
}

std::string text(int value) {
    return std::to_string(value);
}
// Seventeen significant digits are enough to restore the exact double, so 0.1 is shown as
// 0.10000000000000001.
std::string text(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}
std::string text(const std::string& value) {
    return value;
}
std::string text(void* value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", value);
    return buffer;
}

// Builds the log text of an array write: the ints 1, 2 and 3 become "1,2,3". Elements are not
// quoted.
template <class T> std::string joined(const T* values, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            result += ',';
        }
        result += text(store(values[i]));
    }
    return result;
}

// The names are indexed by enumerator value, so a change to SetKind must be matched here in the
// same order.
std::string describeKind(SetKind kind) {
    constexpr const char* kNames[] = {"host",
                                      "effect descriptor",
                                      "clip descriptor",
                                      "parameter descriptor",
                                      "parameter set",
                                      "effect instance",
                                      "clip",
                                      "parameter",
                                      "image",
                                      "in-arguments",
                                      "out-arguments"};
    return kNames[static_cast<int>(kind)];
}

} // namespace

PropertySet::PropertySet(SetKind kind, detail::HostCore* host) : kind_(kind), host_(host) {}

// The handle is the object's own address, so it is valid only while the set lives and stays where
// it is.
OfxPropertySetHandle PropertySet::handle() noexcept {
    return reinterpret_cast<OfxPropertySetHandle>(this);
}

PropertySet* PropertySet::fromHandle(OfxPropertySetHandle handle) noexcept {
    return reinterpret_cast<PropertySet*>(handle);
}

// Finds the first configured fault that matches the name, the direction and the kind of set. A
// fault without a kind applies to all kinds, and a set without a host has no faults. The result
// points into the host's options.
const PropertyFault* PropertySet::fault(std::string_view name, bool onSet) const {
    if (!host_) {
        return nullptr;
    }
    for (const PropertyFault& fault : host_->options.faults.properties) {
        if (fault.name == name && (onSet ? fault.onSet : fault.onGet) &&
            (!fault.only || *fault.only == kind_)) {
            return &fault;
        }
    }
    return nullptr;
}

// ---- host side

void PropertySet::setHostValues(std::string_view name, Values values) {
    std::lock_guard lock(mutex_);
    auto found = properties_.find(name);
    // With the type unchanged only the current values are replaced and the defaults stay. After
    // setting 1 and then 2, a suite reset gives 1 again.
    if (found != properties_.end() && found->second.values.index() == values.index()) {
        found->second.values = std::move(values);
        return;
    }
    // A property that changes type keeps its old place in the order.
    if (found == properties_.end()) {
        order_.emplace_back(name);
    }
    // A new or retyped property takes these values as its defaults too.
    properties_[std::string(name)] = Property{values, values};
}

// The host setters all end in setHostValues, so they bypass faults and leave no entry in the write
// log.
void PropertySet::setInts(std::string_view name, std::vector<int> values) {
    setHostValues(name, std::move(values));
}
void PropertySet::setDoubles(std::string_view name, std::vector<double> values) {
    setHostValues(name, std::move(values));
}
void PropertySet::setStrings(std::string_view name, std::vector<std::string> values) {
    setHostValues(name, std::move(values));
}
void PropertySet::setPointers(std::string_view name, std::vector<void*> values) {
    setHostValues(name, std::move(values));
}

// Removing an unknown name does nothing.
void PropertySet::remove(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (auto found = properties_.find(name); found != properties_.end()) {
        properties_.erase(found);
        // Every stored property has one entry in order_, so the search finds it; erasing at the
        // end would be undefined.
        order_.erase(std::find(order_.begin(), order_.end(), name));
    }
}

// Properties of the same name are overwritten, defaults included, and those the other set lacks
// are kept. The write log is not copied.
void PropertySet::copyFrom(const PropertySet& other) {
    // Takes both locks together, so two sets copied into each other at the same time cannot
    // deadlock.
    std::scoped_lock lock(mutex_, other.mutex_);
    for (const std::string& name : other.order_) {
        if (!properties_.contains(name)) {
            order_.push_back(name);
        }
        properties_[name] = other.properties_.find(name)->second;
    }
}

// The caller must hold mutex_, for as long as it uses the returned reference.
const PropertySet::Property& PropertySet::hostFind(std::string_view name) const {
    auto found = properties_.find(name);
    if (found == properties_.end()) {
        throw HostError("property \"" + std::string(name) + "\" is not in the " +
                        describeKind(kind_) + " set");
    }
    return found->second;
}

// Returns a copy, which the caller can use after the lock is released.
template <class T> std::vector<T> PropertySet::hostValues(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto* values = std::get_if<std::vector<T>>(&hostFind(name).values);
    if (!values) {
        throw HostError("property \"" + std::string(name) + "\" has another type");
    }
    return *values;
}

// Takes no lock of its own, since hostValues locks while it copies the list.
template <class T> T PropertySet::hostValue(std::string_view name, int index) const {
    std::vector<T> values = hostValues<T>(name);
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) {
        throw HostError("property \"" + std::string(name) + "\" has no index " +
                        std::to_string(index));
    }
    return values[static_cast<std::size_t>(index)];
}

bool PropertySet::has(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return properties_.find(name) != properties_.end();
}

PropertyType PropertySet::type(std::string_view name) const {
    std::lock_guard lock(mutex_);
    // The variant's index is the type, so PropertyType must list its values in the order of the
    // alternatives in Values.
    return static_cast<PropertyType>(hostFind(name).values.index());
}

// Throws for a missing property, where suiteDimension returns a status.
int PropertySet::dimension(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return std::visit([](const auto& values) { return static_cast<int>(values.size()); },
                      hostFind(name).values);
}

// The typed getters do not convert: asking for the ints of a property that holds doubles throws.
std::vector<int> PropertySet::ints(std::string_view name) const {
    return hostValues<int>(name);
}
std::vector<double> PropertySet::doubles(std::string_view name) const {
    return hostValues<double>(name);
}
std::vector<std::string> PropertySet::strings(std::string_view name) const {
    return hostValues<std::string>(name);
}
std::vector<void*> PropertySet::pointers(std::string_view name) const {
    return hostValues<void*>(name);
}
int PropertySet::getInt(std::string_view name, int index) const {
    return hostValue<int>(name, index);
}
double PropertySet::getDouble(std::string_view name, int index) const {
    return hostValue<double>(name, index);
}
std::string PropertySet::getString(std::string_view name, int index) const {
    return hostValue<std::string>(name, index);
}
void* PropertySet::getPointer(std::string_view name, int index) const {
    return hostValue<void*>(name, index);
}

// Names come in the order in which they were first added, not in the map's order.
std::vector<std::string> PropertySet::names() const {
    std::lock_guard lock(mutex_);
    return order_;
}

std::vector<PropertyWrite> PropertySet::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void PropertySet::clearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

// ---- suite side

template <class T> OfxStatus PropertySet::setElement(const char* name, int index, T value) {
    using S = Stored<T>;
    // This return comes before the logging helper exists, so a call without a name leaves no
    // record.
    if (!name) {
        return kOfxStatErrUnknown;
    }
    S stored = store(value);
    // The log text is made now because stored may be moved into the list before the write is
    // logged.
    const std::string shown = text(stored);
    std::lock_guard lock(mutex_);
    // Logs the attempt with its outcome, so refused writes appear as well. It must run with the
    // lock held.
    auto answer = [&](OfxStatus status) {
        writes_.push_back({name, WriteKind::Element, index, shown, status});
        return status;
    };
    // A fault is checked before index and type, so its status wins over the errors below.
    if (const PropertyFault* refused = fault(name, true)) {
        return answer(refused->status);
    }
    if (index < 0) {
        return answer(kOfxStatErrBadIndex);
    }
    auto found = properties_.find(name);
    if (found == properties_.end()) {
        // A missing property can be created only through index 0.
        if (index != 0) {
            return answer(kOfxStatErrBadIndex);
        }
        order_.emplace_back(name);
        // The defaults are left empty, so a reset of a property created here gives it dimension 0.
        properties_[name] = Property{std::vector<S>{stored}, std::vector<S>{}};
        return answer(kOfxStatOK);
    }
    auto* values = std::get_if<std::vector<S>>(&found->second.values);
    // The type is fixed when the property is created; a set of another type is refused rather than
    // converted.
    if (!values) {
        return answer(kOfxStatErrValue);
    }
    const auto at = static_cast<std::size_t>(index);
    // An index equal to the size appends. With two values, 0 and 1 overwrite, 2 adds a third and 3
    // is refused.
    if (at > values->size()) {
        return answer(kOfxStatErrBadIndex);
    }
    if (at == values->size()) {
        values->push_back(std::move(stored));
    } else {
        (*values)[at] = std::move(stored);
    }
    return answer(kOfxStatOK);
}

template <class T> OfxStatus PropertySet::setArray(const char* name, int count, const T* values) {
    using S = Stored<T>;
    if (!name) {
        return kOfxStatErrUnknown;
    }
    // Null is accepted when there is nothing to read, that is for a count of zero or less.
    if (count > 0 && !values) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard lock(mutex_);
    auto answer = [&](OfxStatus status) {
        writes_.push_back(
            {name, WriteKind::Array, 0, count > 0 ? joined(values, count) : "", status});
        return status;
    };
    if (const PropertyFault* refused = fault(name, true)) {
        return answer(refused->status);
    }
    if (count < 0) {
        return answer(kOfxStatErrBadIndex);
    }
    auto found = properties_.find(name);
    // The property is created even for a count of 0, and then holds an empty list with empty
    // defaults.
    if (found == properties_.end()) {
        order_.emplace_back(name);
        found = properties_.emplace(name, Property{std::vector<S>{}, std::vector<S>{}}).first;
    }
    auto* stored = std::get_if<std::vector<S>>(&found->second.values);
    if (!stored) {
        return answer(kOfxStatErrValue);
    }
    const auto n = static_cast<std::size_t>(count);
    // The list grows when needed but never shrinks. Writing 8, 9 over 1, 2, 3 gives 8, 9, 3.
    stored->resize(std::max(stored->size(), n));
    for (std::size_t i = 0; i < n; ++i) {
        (*stored)[i] = store(values[i]);
    }
    return answer(kOfxStatOK);
}

template <class T, class Out>
OfxStatus PropertySet::getElement(const char* name, int index, Out* out) const {
    // Reads are not logged, and *out is written only on success, so a failed get leaves the
    // caller's variable as it was.
    if (!name) {
        return kOfxStatErrUnknown;
    }
    if (!out) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard lock(mutex_);
    // Reads answer to faults marked onGet, writes to those marked onSet.
    if (const PropertyFault* refused = fault(name, false)) {
        return refused->status;
    }
    auto found = properties_.find(name);
    if (found == properties_.end()) {
        return kOfxStatErrUnknown;
    }
    // T is the stored type and must match exactly; an int property cannot be read as double.
    const auto* values = std::get_if<std::vector<T>>(&found->second.values);
    if (!values) {
        return kOfxStatErrValue;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= values->size()) {
        return kOfxStatErrBadIndex;
    }
    *out = handOut((*values)[static_cast<std::size_t>(index)]);
    return kOfxStatOK;
}

template <class T, class Out>
OfxStatus PropertySet::getArray(const char* name, int count, Out* out) const {
    if (!name) {
        return kOfxStatErrUnknown;
    }
    if (count > 0 && !out) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard lock(mutex_);
    if (const PropertyFault* refused = fault(name, false)) {
        return refused->status;
    }
    auto found = properties_.find(name);
    if (found == properties_.end()) {
        return kOfxStatErrUnknown;
    }
    const auto* values = std::get_if<std::vector<T>>(&found->second.values);
    if (!values) {
        return kOfxStatErrValue;
    }
    // Fewer values than stored may be asked for. With three stored, a count of 2 gives the first
    // two, while 4 is refused before anything is written.
    if (count < 0 || static_cast<std::size_t>(count) > values->size()) {
        return kOfxStatErrBadIndex;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        out[i] = handOut((*values)[i]);
    }
    return kOfxStatOK;
}

// The suite overloads let the compiler pick the value type from the argument, and setElement or
// setArray does the work.
OfxStatus PropertySet::suiteSet(const char* name, int index, int value) {
    return setElement(name, index, value);
}
OfxStatus PropertySet::suiteSet(const char* name, int index, double value) {
    return setElement(name, index, value);
}
OfxStatus PropertySet::suiteSet(const char* name, int index, const char* value) {
    return setElement(name, index, value);
}
OfxStatus PropertySet::suiteSet(const char* name, int index, void* value) {
    return setElement(name, index, value);
}
OfxStatus PropertySet::suiteSetN(const char* name, int count, const int* values) {
    return setArray(name, count, values);
}
OfxStatus PropertySet::suiteSetN(const char* name, int count, const double* values) {
    return setArray(name, count, values);
}
OfxStatus PropertySet::suiteSetN(const char* name, int count, const char* const* values) {
    return setArray(name, count, values);
}
OfxStatus PropertySet::suiteSetN(const char* name, int count, void* const* values) {
    return setArray(name, count, values);
}
// The getters name the stored type explicitly, because for strings it differs from the output:
// std::string is stored and char* handed out.
OfxStatus PropertySet::suiteGet(const char* name, int index, int* value) const {
    return getElement<int>(name, index, value);
}
OfxStatus PropertySet::suiteGet(const char* name, int index, double* value) const {
    return getElement<double>(name, index, value);
}
OfxStatus PropertySet::suiteGet(const char* name, int index, char** value) const {
    return getElement<std::string>(name, index, value);
}
OfxStatus PropertySet::suiteGet(const char* name, int index, void** value) const {
    return getElement<void*>(name, index, value);
}
OfxStatus PropertySet::suiteGetN(const char* name, int count, int* values) const {
    return getArray<int>(name, count, values);
}
OfxStatus PropertySet::suiteGetN(const char* name, int count, double* values) const {
    return getArray<double>(name, count, values);
}
// Each pointer refers to its own stored string, so the caller must not free it.
OfxStatus PropertySet::suiteGetN(const char* name, int count, char** values) const {
    return getArray<std::string>(name, count, values);
}
OfxStatus PropertySet::suiteGetN(const char* name, int count, void** values) const {
    return getArray<void*>(name, count, values);
}

OfxStatus PropertySet::suiteReset(const char* name) {
    if (!name) {
        return kOfxStatErrUnknown;
    }
    std::lock_guard lock(mutex_);
    auto answer = [&](OfxStatus status) {
        writes_.push_back({name, WriteKind::Reset, 0, "", status});
        return status;
    };
    // A reset counts as a write, so it answers to onSet faults.
    if (const PropertyFault* refused = fault(name, true)) {
        return answer(refused->status);
    }
    auto found = properties_.find(name);
    if (found == properties_.end()) {
        return answer(kOfxStatErrUnknown);
    }
    // Goes back to the host's first values of this type, or to an empty list if the plug-in
    // created the property. The defaults have the same type as the values, so a reset never
    // changes it.
    found->second.values = found->second.defaults;
    return answer(kOfxStatOK);
}

OfxStatus PropertySet::suiteDimension(const char* name, int* count) const {
    if (!name) {
        return kOfxStatErrUnknown;
    }
    if (!count) {
        return kOfxStatErrBadHandle;
    }
    // Counts as a read: onGet faults apply and nothing is logged.
    std::lock_guard lock(mutex_);
    if (const PropertyFault* refused = fault(name, false)) {
        return refused->status;
    }
    auto found = properties_.find(name);
    if (found == properties_.end()) {
        return kOfxStatErrUnknown;
    }
    *count = std::visit([](const auto& values) { return static_cast<int>(values.size()); },
                        found->second.values);
    return kOfxStatOK;
}

} // namespace ofxhost

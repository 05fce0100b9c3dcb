#pragma once

#include "ofxapi/OfxApi.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ofxhost {

namespace detail {
class HostCore;
}

/// Value type of a property; a property keeps the type it was created with.
enum class PropertyType { Int, Double, String, Pointer };

/// What a property set belongs to. Faults can be aimed at one kind of set.
enum class SetKind {
    Host,
    EffectDescriptor,
    ClipDescriptor,
    ParamDescriptor,
    ParamSet,
    EffectInstance,
    Clip,
    Param,
    Image,
    InArgs,
    OutArgs,
};

/// How a write reached the set.
enum class WriteKind {
    Element, ///< propSet<Type>: one element at `index`
    Array,   ///< propSet<Type>N: elements 0 .. count - 1
    Reset,   ///< propReset
};

/// One write by the plug-in through the property suite, refused or not, in call order.
struct PropertyWrite {
    std::string name;
    WriteKind kind = WriteKind::Element;
    int index = 0;     ///< the element written (Element), else 0
    std::string value; ///< the values as text, comma separated (doubles %.17g, pointers %p)
    OfxStatus status = kOfxStatOK; ///< what the suite answered
};

/// Makes the property suite refuse a named property with a chosen status.
struct PropertyFault {
    std::string name;
    OfxStatus status = kOfxStatErrUnknown;
    bool onSet = true;           ///< refuse propSet*, propSet*N and propReset
    bool onGet = false;          ///< refuse propGet*, propGet*N and propGetDimension
    std::optional<SetKind> only; ///< refuse on this kind of set only; every kind when empty
};

/// A plug-in-visible property set: named, typed, multi-dimensional values with the property
/// suite's semantics. The host side (setInts, ints, ...) is not logged and ignores faults; the
/// suite side (suite*) is what the plug-in reaches, logs every write and honours the host's
/// property faults. Every call is safe from any thread.
class PropertySet {
public:
    /// `host` supplies the property faults and is what fetchSuite finds through the host's
    /// set; null for a free-standing set.
    explicit PropertySet(SetKind kind, detail::HostCore* host = nullptr);
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;

    SetKind kind() const noexcept { return kind_; }
    detail::HostCore* host() const noexcept { return host_; }
    OfxPropertySetHandle handle() noexcept;
    /// The set behind a handle that this host gave out; null stays null.
    static PropertySet* fromHandle(OfxPropertySetHandle handle) noexcept;

    /// Host side: replace the values of a property, creating it (with these values as its
    /// defaults for propReset) if absent. A different type replaces the property.
    void setInts(std::string_view name, std::vector<int> values);
    void setDoubles(std::string_view name, std::vector<double> values);
    void setStrings(std::string_view name, std::vector<std::string> values);
    void setPointers(std::string_view name, std::vector<void*> values);
    void setInt(std::string_view name, int value) { setInts(name, {value}); }
    void setDouble(std::string_view name, double value) { setDoubles(name, {value}); }
    void setString(std::string_view name, std::string value) { setStrings(name, {value}); }
    void setPointer(std::string_view name, void* value) { setPointers(name, {value}); }
    void remove(std::string_view name);
    /// Copies every property (values and defaults), not the write log.
    void copyFrom(const PropertySet& other);

    /// Host side reads. The single-value getters throw HostError for a missing property,
    /// another type or an index past the dimension.
    bool has(std::string_view name) const;
    PropertyType type(std::string_view name) const;
    int dimension(std::string_view name) const;
    std::vector<int> ints(std::string_view name) const;
    std::vector<double> doubles(std::string_view name) const;
    std::vector<std::string> strings(std::string_view name) const;
    std::vector<void*> pointers(std::string_view name) const;
    int getInt(std::string_view name, int index = 0) const;
    double getDouble(std::string_view name, int index = 0) const;
    std::string getString(std::string_view name, int index = 0) const;
    void* getPointer(std::string_view name, int index = 0) const;
    /// Property names in creation order.
    std::vector<std::string> names() const;
    /// The plug-in's writes, in call order.
    std::vector<PropertyWrite> writes() const;
    void clearWrites();

    /// Suite side, with the property suite's statuses: kOfxStatErrUnknown for a property
    /// that does not exist (get, reset, dimension), kOfxStatErrValue for another type,
    /// kOfxStatErrBadIndex for a negative index, a read past the dimension or a write past
    /// it (a write at index == dimension appends; a write of an unknown property creates it
    /// when the index is 0). A returned string stays valid until the property changes.
    OfxStatus suiteSet(const char* name, int index, int value);
    OfxStatus suiteSet(const char* name, int index, double value);
    OfxStatus suiteSet(const char* name, int index, const char* value);
    OfxStatus suiteSet(const char* name, int index, void* value);
    OfxStatus suiteSetN(const char* name, int count, const int* values);
    OfxStatus suiteSetN(const char* name, int count, const double* values);
    OfxStatus suiteSetN(const char* name, int count, const char* const* values);
    OfxStatus suiteSetN(const char* name, int count, void* const* values);
    OfxStatus suiteGet(const char* name, int index, int* value) const;
    OfxStatus suiteGet(const char* name, int index, double* value) const;
    OfxStatus suiteGet(const char* name, int index, char** value) const;
    OfxStatus suiteGet(const char* name, int index, void** value) const;
    OfxStatus suiteGetN(const char* name, int count, int* values) const;
    OfxStatus suiteGetN(const char* name, int count, double* values) const;
    OfxStatus suiteGetN(const char* name, int count, char** values) const;
    OfxStatus suiteGetN(const char* name, int count, void** values) const;
    OfxStatus suiteReset(const char* name);
    OfxStatus suiteDimension(const char* name, int* count) const;

private:
    using Values = std::variant<std::vector<int>, std::vector<double>, std::vector<std::string>,
                                std::vector<void*>>;
    struct Property {
        Values values;
        Values defaults;
    };

    const PropertyFault* fault(std::string_view name, bool onSet) const;
    void setHostValues(std::string_view name, Values values);
    const Property& hostFind(std::string_view name) const;
    template <class T> std::vector<T> hostValues(std::string_view name) const;
    template <class T> T hostValue(std::string_view name, int index) const;
    template <class T> OfxStatus setElement(const char* name, int index, T value);
    template <class T> OfxStatus setArray(const char* name, int count, const T* values);
    template <class T, class Out> OfxStatus getElement(const char* name, int index, Out* out) const;
    template <class T, class Out> OfxStatus getArray(const char* name, int count, Out* out) const;

    SetKind kind_;
    detail::HostCore* host_;
    mutable std::mutex mutex_;
    std::map<std::string, Property, std::less<>> properties_;
    std::vector<std::string> order_;
    std::vector<PropertyWrite> writes_;
};

} // namespace ofxhost

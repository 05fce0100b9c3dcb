#pragma once

// A property set of the host (effect, clip, parameter, image or action arguments), read and
// written through the property suite.

#include "ofxapi/OfxApi.h"

#include <string>

namespace OFX {

/// How a property call treats a refusing host: Throw (the failing kind) turns the status into
/// an exception (see throwPropertyStatus); Ignore drops it, and a read then gives the type's
/// zero value (0, null, empty string).
enum class OnFailure { Throw, Ignore };

/// Wraps a host property set handle; the host owns the set.
class PropertySet {
public:
    PropertySet() = default;
    explicit PropertySet(OfxPropertySetHandle handle) : handle_(handle) {}

    OfxPropertySetHandle handle() const { return handle_; }

    void setString(const char* name, const std::string& value, int index = 0,
                   OnFailure onFailure = OnFailure::Throw) const;
    void setInt(const char* name, int value, int index = 0,
                OnFailure onFailure = OnFailure::Throw) const;
    void setDouble(const char* name, double value, int index = 0,
                   OnFailure onFailure = OnFailure::Throw) const;
    void setPointer(const char* name, void* value, int index = 0,
                    OnFailure onFailure = OnFailure::Throw) const;

    std::string getString(const char* name, int index = 0,
                          OnFailure onFailure = OnFailure::Throw) const;
    int getInt(const char* name, int index = 0, OnFailure onFailure = OnFailure::Throw) const;
    double getDouble(const char* name, int index = 0, OnFailure onFailure = OnFailure::Throw) const;
    void* getPointer(const char* name, int index = 0, OnFailure onFailure = OnFailure::Throw) const;

    /// The number of values the property holds (failing kind).
    int getDimension(const char* name) const;

    /// Writes `value` at the index equal to the property's current dimension (failing kind).
    void appendString(const char* name, const std::string& value) const;

private:
    OfxPropertySetHandle handle_ = nullptr;
};

} // namespace OFX

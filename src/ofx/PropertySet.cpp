/*
 * Carries typed reads and writes to the host's property suite and passes each returned status
 * through one check, which either throws or lets the caller go on. Nothing is cached: every read
 * asks the host again, and every write goes to it at once.
 */
#include "ofx/PropertySet.h"

#include "ofx/Exceptions.h"
#include "ofx/Suites.h"

namespace OFX {

namespace {

const OfxPropertySuiteV1& propertySuite() {
    return *suites().property;
}

/// Throws for a failing status unless the caller asked to ignore it; tells whether the call
/// succeeded.
bool check(OfxStatus status, const char* name, OnFailure onFailure) {
    if (suiteCallSucceeded(status)) {
        return true;
    }
    if (onFailure == OnFailure::Throw) {
        throwPropertyStatus(status, name);
    }
    return false;
}

} // namespace

void PropertySet::setString(const char* name, const std::string& value, int index,
                            OnFailure onFailure) const {
    check(propertySuite().propSetString(handle_, name, index, value.c_str()), name, onFailure);
}

void PropertySet::setInt(const char* name, int value, int index, OnFailure onFailure) const {
    check(propertySuite().propSetInt(handle_, name, index, value), name, onFailure);
}

void PropertySet::setDouble(const char* name, double value, int index, OnFailure onFailure) const {
    check(propertySuite().propSetDouble(handle_, name, index, value), name, onFailure);
}

void PropertySet::setPointer(const char* name, void* value, int index, OnFailure onFailure) const {
    check(propertySuite().propSetPointer(handle_, name, index, value), name, onFailure);
}

std::string PropertySet::getString(const char* name, int index, OnFailure onFailure) const {
    char* value = nullptr;
    // Null is handled apart from failure, because a std::string must not be built from a null
    // pointer.
    if (!check(propertySuite().propGetString(handle_, name, index, &value), name, onFailure) ||
        value == nullptr) {
        return {};
    }
    // Copies the host's characters, so the result does not depend on how long the host keeps them.
    return value;
}

int PropertySet::getInt(const char* name, int index, OnFailure onFailure) const {
    int value = 0;
    // On an ignored failure the result is 0 even if the host wrote to value before refusing.
    return check(propertySuite().propGetInt(handle_, name, index, &value), name, onFailure) ? value
                                                                                            : 0;
}

double PropertySet::getDouble(const char* name, int index, OnFailure onFailure) const {
    double value = 0.0;
    return check(propertySuite().propGetDouble(handle_, name, index, &value), name, onFailure)
               ? value
               : 0.0;
}

void* PropertySet::getPointer(const char* name, int index, OnFailure onFailure) const {
    void* value = nullptr;
    return check(propertySuite().propGetPointer(handle_, name, index, &value), name, onFailure)
               ? value
               : nullptr;
}

int PropertySet::getDimension(const char* name) const {
    int count = 0;
    // With Ignore, a refusal would look like a count of 0 and make appendString write over index
    // 0.
    check(propertySuite().propGetDimension(handle_, name, &count), name, OnFailure::Throw);
    return count;
}

void PropertySet::appendString(const char* name, const std::string& value) const {
    // Indices start at 0, so the dimension is the first free one: with 3 values at 0 to 2, the new
    // one goes to 3.
    setString(name, value, getDimension(name));
}

} // namespace OFX

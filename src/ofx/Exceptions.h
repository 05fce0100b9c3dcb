#pragma once

// The exceptions that carry a failure from anywhere in the plug-in to the main entry, which
// turns each into the status of the action (see MainEntry.cpp), and the two translations of a
// host's status into an exception.

#include "ofxapi/OfxApi.h"

#include <stdexcept>
#include <string>

namespace OFX::Exception {

/// A failure with a status of its own; the action returns that status.
class Suite : public std::exception {
public:
    explicit Suite(OfxStatus status) : status_(status) {}
    OfxStatus status() const noexcept { return status_; }
    const char* what() const noexcept override { return ofxStatusName(status_); }

private:
    OfxStatus status_;
};

/// The host lacks something the plug-in needs (a suite, for one); the action returns
/// kOfxStatErrMissingHostFeature.
class HostInadequate : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The host does not know or support a property; the action returns
/// kOfxStatErrMissingHostFeature. what() names the property.
class PropertyUnknownToHost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The host called a property value illegal; as any other exception, the action returns
/// kOfxStatFailed. what() names the property.
class PropertyValueIllegalToHost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace OFX::Exception

namespace OFX {

/// Throws for a failing status of a suite call: std::bad_alloc for kOfxStatErrMemory,
/// Exception::Suite carrying the status for any other failure.
void throwSuiteStatus(OfxStatus status);

/// Throws for a failing status of a property call on `property`: PropertyUnknownToHost for
/// kOfxStatErrUnknown and kOfxStatErrUnsupported, std::bad_alloc for kOfxStatErrMemory,
/// PropertyValueIllegalToHost for kOfxStatErrValue, Exception::Suite for any other failure.
void throwPropertyStatus(OfxStatus status, const char* property);

} // namespace OFX

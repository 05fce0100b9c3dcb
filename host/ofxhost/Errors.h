#pragma once

#include "ofxapi/OfxApi.h"

#include <stdexcept>
#include <string>

namespace ofxhost {

/// A failure of the host itself (no bundle at a path, OpenCL unusable, a malformed render
/// request), as opposed to a status that the plug-in returned. The text says what and why.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An action whose success the call depends on (e.g. "OfxActionCreateInstance") failed.
class ActionError : public HostError {
public:
    ActionError(std::string action, OfxStatus status);
    const std::string& action() const noexcept { return action_; }
    OfxStatus status() const noexcept { return status_; }

private:
    std::string action_;
    OfxStatus status_;
};

} // namespace ofxhost

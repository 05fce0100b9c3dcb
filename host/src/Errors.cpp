/*
 * Builds the error text before the action string is moved away.
 */
#include "ofxhost/Errors.h"

namespace ofxhost {

ActionError::ActionError(std::string action, OfxStatus status)
    : HostError(action + " answered " + ofxStatusName(status)), action_(std::move(action)),
      status_(status) {}

} // namespace ofxhost

/*
 * Turns a failing host status into an exception; throwPropertyStatus picks out the failures
 * peculiar to properties and hands the rest to throwSuiteStatus.
 */
#include "ofx/Exceptions.h"

#include <new>

namespace OFX {

void throwSuiteStatus(OfxStatus status) {
    if (suiteCallSucceeded(status)) {
        return;
    }
    if (status == kOfxStatErrMemory) {
        throw std::bad_alloc();
    }
    throw Exception::Suite(status);
}

void throwPropertyStatus(OfxStatus status, const char* property) {
    switch (status) {
    case kOfxStatErrUnknown:
    case kOfxStatErrUnsupported:
        throw Exception::PropertyUnknownToHost(property);
    case kOfxStatErrValue:
        throw Exception::PropertyValueIllegalToHost(property);
    // Success lands here too, and throwSuiteStatus returns without throwing.
    default:
        throwSuiteStatus(status);
    }
}

} // namespace OFX

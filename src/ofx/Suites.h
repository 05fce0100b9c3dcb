#pragma once

// The host record and the host suites, fetched at "OfxActionLoad" and released at
// "OfxActionUnload". Every wrapper of the support layer calls the host through these.

#include "ofxapi/OfxApi.h"

namespace OFX {

/// The suites of the loaded plug-in. Required ones are never null between load and unload;
/// optional ones are null when the host lacks them. Interact, progress and time-line suites are
/// kept opaque: nothing here calls them.
struct HostSuites {
    const OfxImageEffectSuiteV1* imageEffect = nullptr;
    const OfxPropertySuiteV1* property = nullptr;
    const OfxParameterSuiteV1* parameter = nullptr;
    const OfxMemorySuiteV1* memory = nullptr;
    const OfxMultiThreadSuiteV1* multiThread = nullptr;
    const OfxMessageSuiteV1* message = nullptr;
    const void* interact = nullptr; ///< only fetched when the host supports interacts
    const void* progress = nullptr;
    const void* timeLine = nullptr;
};

namespace Private {

/// The record's setHost: keeps the host for the suite fetch of every later load.
void setHost(OfxHost* host);

/// Fetches the suites at version 1. Throws Exception::HostInadequate when the host record is
/// missing or lacks a required suite ("OfxInteractSuite" is required when the host reports
/// overlay or custom-interact support); nothing is kept then.
void fetchSuites();

/// Forgets every suite (at unload).
void releaseSuites();

} // namespace Private

/// The suites of the current load. Throws Exception::HostInadequate before load or after
/// unload, so no wrapper ever calls through a null table.
const HostSuites& suites();

} // namespace OFX

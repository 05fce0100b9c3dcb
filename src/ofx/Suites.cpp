/*
 * Keeps the host record and the suite table in two variables of this file and hands the table to
 * the wrappers. The host must be set first and the suites fetched next; only then does `suites()`
 * return instead of throwing. Releasing clears the table but keeps the host, so a later fetch
 * needs no new record.
 */
#include "ofx/Suites.h"

#include "ofx/Exceptions.h"

#include <string>

namespace OFX {

namespace {

OfxHost* gHost = nullptr;
HostSuites gSuites;

// Reads the host record unchecked, so it relies on the test at the top of `fetchSuites`.
const void* fetchOptional(const char* name) {
    return gHost->fetchSuite(gHost->host, name, 1);
}

template <typename SuiteT> const SuiteT* fetchRequired(const char* name) {
    const void* suite = fetchOptional(name);
    if (suite == nullptr) {
        throw Exception::HostInadequate(std::string("host lacks ") + name);
    }
    return static_cast<const SuiteT*>(suite);
}

/// A host capability flag; a host that does not report it lacks the capability.
bool hostReports(const OfxPropertySuiteV1& property, const char* name) {
    int value = 0;
    return property.propGetInt(gHost->host, name, 0, &value) == kOfxStatOK && value != 0;
}

} // namespace

namespace Private {

void setHost(OfxHost* host) {
    gHost = host;
}

void fetchSuites() {
    if (gHost == nullptr || gHost->fetchSuite == nullptr) {
        throw Exception::HostInadequate("no host record");
    }
    // Built aside so that a failed fetch leaves nothing behind.
    HostSuites fetched;
    fetched.imageEffect = fetchRequired<OfxImageEffectSuiteV1>(kOfxImageEffectSuite);
    fetched.property = fetchRequired<OfxPropertySuiteV1>(kOfxPropertySuite);
    fetched.parameter = fetchRequired<OfxParameterSuiteV1>(kOfxParameterSuite);
    fetched.memory = fetchRequired<OfxMemorySuiteV1>(kOfxMemorySuite);
    fetched.multiThread = fetchRequired<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite);
    fetched.message = fetchRequired<OfxMessageSuiteV1>(kOfxMessageSuite);
    // Has to follow the property suite's fetch, since the flags are read through it.
    if (hostReports(*fetched.property, kOfxImageEffectPropSupportsOverlays) ||
        hostReports(*fetched.property, kOfxParamHostPropSupportsCustomInteract)) {
        fetched.interact = fetchRequired<void>(kOfxInteractSuite);
    }
    fetched.progress = fetchOptional(kOfxProgressSuite);
    fetched.timeLine = fetchOptional(kOfxTimeLineSuite);
    gSuites = fetched;
}

void releaseSuites() {
    gSuites = HostSuites{};
}

} // namespace Private

const HostSuites& suites() {
    // One pointer stands for the whole table: `gSuites` is assigned in one go, after the required
    // fetches have succeeded.
    if (gSuites.property == nullptr) {
        throw Exception::HostInadequate("host suites not fetched");
    }
    return gSuites;
}

} // namespace OFX

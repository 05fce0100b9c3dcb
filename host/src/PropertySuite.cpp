/*
 * Exposes PropertySet as the C function table of the OFX property suite. An entry turns its handle
 * back into a set and forwards to the suiteSet, suiteGet, suiteReset or suiteDimension member,
 * whose status goes back to the plug-in. The checks on names, types, indices and faults are made
 * there, not here.
 */
#include "Suites.h"

#include "ofxhost/PropertySet.h"

namespace ofxhost::detail {

namespace {

// Answers a null handle with an error. A handle that is not null is used as it is, so it must
// belong to a living set.
template <class Call> OfxStatus onSet(OfxPropertySetHandle handle, Call call) {
    PropertySet* set = PropertySet::fromHandle(handle);
    return set ? call(*set) : kOfxStatErrBadHandle;
}

using H = OfxPropertySetHandle;
using S = PropertySet;

// The entries are matched to the struct by position, so their order must not change: single sets,
// array sets, single gets, array gets, then reset and dimension. The first four groups run
// pointer, string, double, int. The lambdas capture nothing, which lets them convert to plain
// function pointers.
const OfxPropertySuiteV1 kPropertySuite{
    [](H h, const char* p, int i, void* v) {
        // The type of v selects the overload.
        return onSet(h, [&](S& s) { return s.suiteSet(p, i, v); });
    },
    [](H h, const char* p, int i, const char* v) {
        return onSet(h, [&](S& s) { return s.suiteSet(p, i, v); });
    },
    [](H h, const char* p, int i, double v) {
        return onSet(h, [&](S& s) { return s.suiteSet(p, i, v); });
    },
    [](H h, const char* p, int i, int v) {
        return onSet(h, [&](S& s) { return s.suiteSet(p, i, v); });
    },
    [](H h, const char* p, int n, void* const* v) {
        return onSet(h, [&](S& s) { return s.suiteSetN(p, n, v); });
    },
    [](H h, const char* p, int n, const char* const* v) {
        return onSet(h, [&](S& s) { return s.suiteSetN(p, n, v); });
    },
    [](H h, const char* p, int n, const double* v) {
        return onSet(h, [&](S& s) { return s.suiteSetN(p, n, v); });
    },
    [](H h, const char* p, int n, const int* v) {
        return onSet(h, [&](S& s) { return s.suiteSetN(p, n, v); });
    },
    [](H h, const char* p, int i, void** v) {
        return onSet(h, [&](S& s) { return s.suiteGet(p, i, v); });
    },
    [](H h, const char* p, int i, char** v) {
        // Gives out a pointer into the set's own string, not a copy.
        return onSet(h, [&](S& s) { return s.suiteGet(p, i, v); });
    },
    [](H h, const char* p, int i, double* v) {
        return onSet(h, [&](S& s) { return s.suiteGet(p, i, v); });
    },
    [](H h, const char* p, int i, int* v) {
        return onSet(h, [&](S& s) { return s.suiteGet(p, i, v); });
    },
    [](H h, const char* p, int n, void** v) {
        return onSet(h, [&](S& s) { return s.suiteGetN(p, n, v); });
    },
    [](H h, const char* p, int n, char** v) {
        return onSet(h, [&](S& s) { return s.suiteGetN(p, n, v); });
    },
    [](H h, const char* p, int n, double* v) {
        return onSet(h, [&](S& s) { return s.suiteGetN(p, n, v); });
    },
    [](H h, const char* p, int n, int* v) {
        return onSet(h, [&](S& s) { return s.suiteGetN(p, n, v); });
    },
    [](H h, const char* p) { return onSet(h, [&](S& s) { return s.suiteReset(p); }); },
    [](H h, const char* p, int* n) {
        return onSet(h, [&](S& s) { return s.suiteDimension(p, n); });
    },
};

} // namespace

const OfxPropertySuiteV1& propertySuite() noexcept {
    return kPropertySuite;
}

} // namespace ofxhost::detail

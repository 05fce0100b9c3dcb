/*
 * Answers the plug-in's calls to the OFX parameter suite through a table of C functions. Those
 * that work on a set or a parameter turn the opaque handle into the object, answer
 * kOfxStatErrBadHandle if there is none, and pass the call on to ParamSet or Param. The variadic
 * ones open the argument list here and leave it to Param to take out the arguments, since only the
 * parameter knows their type and number. Derivatives and integrals are answered as unsupported.
 */
#include "Suites.h"

#include "Runtime.h"
#include "ofxhost/Effect.h"

#include <cstdarg>

namespace ofxhost::detail {

namespace {

/// The time paramGetValue reads at: the running action's on instances, 0 on descriptors.
OfxTime currentTime(Param& param) {
    InstanceRuntime* runtime = param.effect().runtime();
    return runtime ? runtime->currentTime.load() : 0.0;
}

OfxStatus paramDefine(OfxParamSetHandle setHandle, const char* type, const char* name,
                      OfxPropertySetHandle* properties) {
    ParamSet* set = ParamSet::fromHandle(setHandle);
    if (!set || !type || !name) {
        return kOfxStatErrBadHandle;
    }
    // Parameters are defined on descriptors only; an instance gets its own through
    // ParamSet::addInstanceOf.
    if (set->effect().isInstance()) {
        return kOfxStatErrUnsupported;
    }
    if (set->find(name)) {
        return kOfxStatErrExists;
    }
    // Null here means that the type is unknown, as the name has already been checked.
    Param* param = set->define(type, name);
    if (!param) {
        return kOfxStatErrUnknown;
    }
    // The property handle is optional: a plug-in that does not need it passes null.
    if (properties) {
        *properties = param->properties().handle();
    }
    return kOfxStatOK;
}

// The parameter handle is required and the property handle optional. An unknown name leaves both
// unwritten.
OfxStatus paramGetHandle(OfxParamSetHandle setHandle, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* properties) {
    ParamSet* set = ParamSet::fromHandle(setHandle);
    if (!set || !name || !param) {
        return kOfxStatErrBadHandle;
    }
    Param* found = set->find(name);
    if (!found) {
        return kOfxStatErrUnknown;
    }
    *param = found->handle();
    if (properties) {
        *properties = found->properties().handle();
    }
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle setHandle, OfxPropertySetHandle* properties) {
    ParamSet* set = ParamSet::fromHandle(setHandle);
    // The property set is the only result here, so a null pointer for it is an error.
    if (!set || !properties) {
        return kOfxStatErrBadHandle;
    }
    *properties = set->properties().handle();
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle handle, OfxPropertySetHandle* properties) {
    Param* param = Param::fromHandle(handle);
    if (!param || !properties) {
        return kOfxStatErrBadHandle;
    }
    *properties = param->properties().handle();
    return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle handle, ...) {
    Param* param = Param::fromHandle(handle);
    if (!param) {
        return kOfxStatErrBadHandle;
    }
    std::va_list args;
    // va_start must name the last fixed parameter, which is handle here and time in the variants
    // with a time.
    va_start(args, handle);
    // The status is kept rather than returned at once, because va_end must run before the function
    // returns.
    const OfxStatus status = param->readValue(currentTime(*param), args);
    va_end(args);
    return status;
}

OfxStatus paramGetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
    Param* param = Param::fromHandle(handle);
    if (!param) {
        return kOfxStatErrBadHandle;
    }
    std::va_list args;
    va_start(args, time);
    const OfxStatus status = param->readValue(time, args);
    va_end(args);
    return status;
}

// The output pointers are not touched.
OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) {
    return kOfxStatErrUnsupported;
}

OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) {
    return kOfxStatErrUnsupported;
}

// Changes the plain value even while keys exist, and reads then still answer from the keys.
OfxStatus paramSetValue(OfxParamHandle handle, ...) {
    Param* param = Param::fromHandle(handle);
    if (!param) {
        return kOfxStatErrBadHandle;
    }
    std::va_list args;
    va_start(args, handle);
    const OfxStatus status = param->writeValue(args);
    va_end(args);
    return status;
}

// Adds or replaces a key at the given time; string parameters answer kOfxStatErrUnsupported.
OfxStatus paramSetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
    Param* param = Param::fromHandle(handle);
    if (!param) {
        return kOfxStatErrBadHandle;
    }
    std::va_list args;
    va_start(args, time);
    const OfxStatus status = param->writeKey(time, args);
    va_end(args);
    return status;
}

// Shared handle check for the table entries with fixed arguments; call runs only when there is a
// parameter.
template <class Call> OfxStatus onParam(OfxParamHandle handle, Call call) {
    Param* param = Param::fromHandle(handle);
    return param ? call(*param) : kOfxStatErrBadHandle;
}

// The entries are matched to the suite's members by position, so their order must follow the OFX
// header. The lambdas capture nothing and can therefore become plain C function pointers.
const OfxParameterSuiteV1 kParameterSuite{
    paramDefine,
    paramGetHandle,
    paramSetGetPropertySet,
    paramGetPropertySet,
    paramGetValue,
    paramGetValueAtTime,
    paramGetDerivative,
    paramGetIntegral,
    paramSetValue,
    paramSetValueAtTime,
    [](OfxParamHandle h, unsigned int* n) {
        // A null n is refused by numKeys itself, so the lambda passes it on unchecked.
        return onParam(h, [&](Param& p) { return p.numKeys(n); });
    },
    [](OfxParamHandle h, unsigned int nth, OfxTime* t) {
        return onParam(h, [&](Param& p) { return p.keyTime(nth, t); });
    },
    [](OfxParamHandle h, OfxTime t, int direction, int* index) {
        return onParam(h, [&](Param& p) { return p.keyIndex(t, direction, index); });
    },
    [](OfxParamHandle h, OfxTime t) {
        return onParam(h, [&](Param& p) { return p.deleteKey(t); });
    },
    [](OfxParamHandle h) { return onParam(h, [&](Param& p) { return p.deleteAllKeys(); }); },
    [](OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
        return kOfxStatErrUnsupported;
    },
    // Edits need no bracketing here: every change is immediate.
    [](OfxParamSetHandle, const char*) { return kOfxStatOK; },
    [](OfxParamSetHandle) { return kOfxStatOK; },
};

} // namespace

// The table is static, so a plug-in may keep its address for as long as the host runs.
const OfxParameterSuiteV1& parameterSuite() noexcept {
    return kParameterSuite;
}

} // namespace ofxhost::detail

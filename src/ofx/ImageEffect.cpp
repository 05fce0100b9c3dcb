/*
 * Ties an effect instance to the host's handle for it. The constructor fetches the parameter set
 * and property set, then stores the object's address with the host, and the destructor clears it
 * again. In between, fetchClip hands out clips that are looked up once and then kept.
 */
#include "ofx/ImageEffect.h"

#include "ofx/Exceptions.h"
#include "ofx/Suites.h"

namespace OFX {

namespace {

// A free function, since the ParamSet base is built from its result before any member of
// ImageEffect exists.
OfxParamSetHandle paramSetOf(OfxImageEffectHandle handle) {
    OfxParamSetHandle paramSet = nullptr;
    throwSuiteStatus(suites().imageEffect->getParamSet(handle, &paramSet));
    return paramSet;
}

OfxPropertySetHandle propertySetOf(OfxImageEffectHandle handle) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatus(suites().imageEffect->getPropertySet(handle, &props));
    return props;
}

} // namespace

ImageEffect::ImageEffect(OfxImageEffectHandle handle)
    : ParamSet(paramSetOf(handle)), handle_(handle), props_(propertySetOf(handle)) {
    // Comes last, once both sets are in hand. If it throws, this class's destructor does not run.
    props_.setPointer(kOfxPropInstanceData, this);
}

ImageEffect::~ImageEffect() {
    // The host must not find a deleted object, also when a derived constructor threw. A
    // destructor cannot report: a refusal, or suites already gone, are dropped.
    try {
        props_.setPointer(kOfxPropInstanceData, nullptr, 0, OnFailure::Ignore);
    } catch (...) {
    }
}

std::string ImageEffect::context() const {
    return props_.getString(kOfxImageEffectPropContext);
}

Clip* ImageEffect::fetchClip(const std::string& name) {
    // A second request for a name returns the same Clip, without a suite call.
    if (auto found = clips_.find(name); found != clips_.end()) {
        return found->second.get();
    }
    OfxImageClipHandle handle = nullptr;
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatus(suites().imageEffect->clipGetHandle(handle_, name.c_str(), &handle, &props));
    auto clip = std::make_unique<Clip>(name, handle, props);
    Clip* result = clip.get();
    // Reached only after the host has answered, so a failed lookup leaves no entry and the next
    // call asks again.
    clips_[name] = std::move(clip);
    return result;
}

bool ImageEffect::abort() const {
    return suites().imageEffect->abort(handle_) != 0;
}

} // namespace OFX

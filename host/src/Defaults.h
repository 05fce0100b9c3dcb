#pragma once

// The standard default properties of each kind of set, written when the host makes it.

#include "ofxhost/Faults.h"
#include "ofxhost/Host.h"
#include "ofxhost/PropertySet.h"

#include <string>
#include <string_view>

namespace ofxhost::detail {

void defineHostProperties(PropertySet& host, const HostOptions& options);
void defineEffectDescriptor(PropertySet& effect, const std::string& binaryPath);
void defineClipDescriptor(PropertySet& clip, const std::string& name);
/// Returns false (and writes nothing) for an unknown parameter type.
bool defineParamDescriptor(PropertySet& param, std::string_view type, std::string_view name);
/// Instance properties on top of a copy of the context's descriptor.
void defineEffectInstance(PropertySet& instance, std::string_view context);
/// Clip instance properties on top of a copy of the clip descriptor.
void defineClipInstance(PropertySet& clip, const Faults& faults);

} // namespace ofxhost::detail

#pragma once

// The support layer's table of registered factories and their host records (Registry.cpp),
// used by the main entry.

#include "ofx/Factory.h"

#include <string>

namespace OFX::Private {

/// The registered factory filed under `handleString`, or null.
PluginFactory* findFactory(const std::string& handleString);

/// Frees every record; the next request for one builds it anew.
void releasePluginRecords();

} // namespace OFX::Private

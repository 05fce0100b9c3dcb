#include "plugin/VextrelPluginFactory.h"
#include "render/TrackingState.h"
#include "render/VextrelPlugin.h"

namespace vextrel {

// Filter and general instances are built alike: the context is not consulted.
std::unique_ptr<OFX::ImageEffect>
VextrelPluginFactory::createInstance(OfxImageEffectHandle handle, const std::string& /*context*/) {
    return std::make_unique<VextrelPlugin>(handle);
}

void VextrelPluginFactory::unload() {
    // The kernels and their contexts went with the last instance; a later load tracks its
    // first frame from nothing, as the first load does.
    moduleTrackingState().clear();
}

} // namespace vextrel

#include "plugin/VextrelPluginFactory.h"
#include "render/OpenClKernels.h"
#include "render/VextrelPlugin.h"

namespace vextrel {

// Filter and general instances are built alike: the context is not consulted.
std::unique_ptr<OFX::ImageEffect>
VextrelPluginFactory::createInstance(OfxImageEffectHandle handle, const std::string& /*context*/) {
    return std::make_unique<VextrelPlugin>(handle);
}

void VextrelPluginFactory::unload() {
    releaseOpenClKernels();
}

} // namespace vextrel

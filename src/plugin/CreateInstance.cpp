#include "plugin/VextrelResolvePluginFactory.h"
#include "render/OpenClKernels.h"
#include "render/VextrelResolvePlugin.h"

namespace vextrel {

// Filter and general instances are built alike: the context is not consulted.
std::unique_ptr<OFX::ImageEffect>
VextrelResolvePluginFactory::createInstance(OfxImageEffectHandle handle,
                                            const std::string& /*context*/) {
    return std::make_unique<VextrelResolvePlugin>(handle);
}

void VextrelResolvePluginFactory::unload() {
    releaseOpenClKernels();
}

} // namespace vextrel

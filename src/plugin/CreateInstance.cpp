#include "plugin/VextrelResolvePluginFactory.h"

namespace vextrel {

// The effect instance (VextrelResolvePlugin, src/render/) is not part of the module yet: until
// it is, the host learns that instances are not supported.
std::unique_ptr<OFX::ImageEffect>
VextrelResolvePluginFactory::createInstance(OfxImageEffectHandle /*handle*/,
                                            const std::string& /*context*/) {
    throw OFX::Exception::Suite(kOfxStatErrUnsupported);
}

} // namespace vextrel

#pragma once

// The effect's factory: its identity, its description and the creation of its instances.

#include "ofx/Support.h"

#include <memory>
#include <string>

namespace vextrel {

inline constexpr const char* kPluginIdentifier = "Vextrel";
inline constexpr unsigned int kPluginVersionMajor = 1;
inline constexpr unsigned int kPluginVersionMinor = 0;

class VextrelPluginFactory : public OFX::PluginFactoryHelper<VextrelPluginFactory> {
public:
    VextrelPluginFactory(const std::string& identifier, unsigned int majorVersion,
                         unsigned int minorVersion)
        : OFX::PluginFactoryHelper<VextrelPluginFactory>(identifier, majorVersion, minorVersion) {}

    /// The same description for every host; reads nothing from it.
    void describe(OFX::ImageEffectDescriptor& desc) override;
    /// Clips, page, groups and parameters; the context is not consulted, so every context
    /// gets the same definitions.
    void describeInContext(OFX::ImageEffectDescriptor& desc, const std::string& context) override;
    /// Empties the module's tracking state.
    void unload() override;
    std::unique_ptr<OFX::ImageEffect> createInstance(OfxImageEffectHandle handle,
                                                     const std::string& context) override;
};

} // namespace vextrel

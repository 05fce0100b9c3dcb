#include "plugin/VextrelPluginFactory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& factories) {
    static vextrel::VextrelPluginFactory factory(
        vextrel::kPluginIdentifier, vextrel::kPluginVersionMajor, vextrel::kPluginVersionMinor);
    factories.push_back(&factory);
}

namespace vextrel {

void VextrelPluginFactory::describe(OFX::ImageEffectDescriptor& desc) {
    desc.setLabels(kPluginIdentifier, kPluginIdentifier, kPluginIdentifier);
    desc.setPluginGrouping("Quillmoor");
    desc.setPluginDescription("");
    desc.addSupportedContext(kOfxImageEffectContextFilter);
    desc.addSupportedContext(kOfxImageEffectContextGeneral);
    desc.addSupportedBitDepth(kOfxBitDepthFloat);
    desc.setSingleInstance(false);
    desc.setHostFrameThreading(false);
    desc.setSupportsMultiResolution(false);
    desc.setSupportsTiles(false);
    desc.setTemporalClipAccess(false);
    desc.setRenderTwiceAlways(false);
    desc.setSupportsMultipleClipPARs(false);
    desc.setSupportsOpenCLRender(true);
    // CUDA render and CUDA stream support are not declared: a CUDA render would write
    // nothing and leave the host's output as it was while reporting success.
    desc.setNoSpatialAwareness(true);
}

} // namespace vextrel

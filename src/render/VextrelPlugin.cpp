#include "render/VextrelPlugin.h"

#include "core/Numeric.h"
#include "render/ImageScaler.h"

#include <memory>
#include <mutex>

namespace vextrel {

namespace {

/// An image of the render, released with its owner on every way out; no image at all fails
/// the render, since every later step reads it.
std::unique_ptr<OFX::Image> fetchRequiredImage(const OFX::Clip& clip, double time) {
    std::unique_ptr<OFX::Image> image = clip.fetchImage(time);
    if (!image) {
        throw OFX::Exception::Suite(kOfxStatFailed);
    }
    return image;
}

} // namespace

VextrelPlugin::VextrelPlugin(OfxImageEffectHandle handle)
    : OFX::ImageEffect(handle), dstClip_(fetchClip(kOfxImageEffectOutputClipName)),
      srcClip_(fetchClip(kOfxImageEffectSimpleSourceClipName)), params_(*this) {}

void VextrelPlugin::render(const OFX::RenderArguments& args) {
    if (dstClip_->pixelDepth() != kOfxBitDepthFloat ||
        dstClip_->pixelComponents() != kOfxImageComponentRGBA) {
        throw OFX::Exception::Suite(kOfxStatErrUnsupported);
    }
    ImageScaler processor(*this, openClMemory_);

    // Declared output first: the source is released first.
    const std::unique_ptr<OFX::Image> output = fetchRequiredImage(*dstClip_, args.time);
    const std::unique_ptr<OFX::Image> source = fetchRequiredImage(*srcClip_, args.time);
    if (source->pixelDepth() != output->pixelDepth() ||
        source->pixelComponents() != output->pixelComponents()) {
        throw OFX::Exception::Suite(kOfxStatErrValue);
    }
    const bool thumbnail = srcClip_->propertySet().getInt(kOfxImageClipPropThumbnail) != 0;

    RenderSettings& settings = processor.settings();
    settings.time = toNearestFloat(args.time);
    params_.read(args.time, settings);

    processor.setDstImg(output.get());
    processor.setSrcImg(source.get());
    processor.setThumbnailRender(thumbnail);
    processor.setGPURenderArgs(args);
    processor.setRenderWindow(args.renderWindow);
    const std::lock_guard lock(openClMemoryMutex_);
    processor.process();
}

void VextrelPlugin::purgeCaches() {
    const std::lock_guard lock(openClMemoryMutex_);
    openClMemory_.release();
}

} // namespace vextrel

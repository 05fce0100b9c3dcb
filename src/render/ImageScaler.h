#pragma once

#include "core/RenderSettings.h"
#include "ofx/ImageProcessor.h"
#include "render/OpenClFrame.h"

namespace vextrel {

/// The image processor of one render. In host memory it copies the source to the output over
/// the render window, on the host's threads; on OpenCL it copies the buffers on the device for
/// a thumbnail, else draws the overlay by the partial transfer (the output a device copy of the
/// source, only the sampling grid and the drawn pixels moved to the host and back), or, while
/// its kernels are not ready or when one of its OpenCL calls fails, by the full round trip
/// (the whole frame into host memory and back). A failed OpenCL call of the round trip or the
/// thumbnail copy fails the render: kOfxStatErrMemory for OpenCL's out-of-memory and
/// out-of-resources statuses, else kOfxStatFailed; a failed render undoes its tracking step
/// unless another render has tracked from it since. Overlay passes of different instances
/// take turns on the module's tracking state (render/TrackingState.h) for the tracking step
/// alone. CUDA and Metal renders are refused with kOfxStatErrUnsupported.
class ImageScaler : public OFX::ImageProcessor {
public:
    /// `openClMemory` is what the instance keeps between its OpenCL renders.
    ImageScaler(OFX::ImageEffect& effect, OpenClMemory& openClMemory)
        : OFX::ImageProcessor(effect), openClMemory_(openClMemory) {}

    void setSrcImg(const OFX::Image* image) { srcImg_ = image; }
    void setThumbnailRender(bool thumbnail) { thumbnailRender_ = thumbnail; }
    /// The snapshot of this render, filled by the render entry before process().
    RenderSettings& settings() { return settings_; }

private:
    /// Checks, before any pixel moves, that the images of the chosen path have a layout the
    /// path can use; kOfxStatErrImageFormat when not.
    void preProcess() override;
    void processImagesOpenCL() override;
    void processImagesCUDA() override;
    void processImagesMetal() override;
    /// Row by row, with an abort query per row: source pixels where the source has them,
    /// transparent black elsewhere.
    void multiThreadProcessImages(const OfxRectI& band) override;

    bool thumbnailRender_ = false;
    const OFX::Image* srcImg_ = nullptr;
    RenderSettings settings_;
    OpenClMemory& openClMemory_;
};

} // namespace vextrel

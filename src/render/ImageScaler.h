#pragma once

#include "core/FrameView.h"
#include "core/RenderSettings.h"
#include "ofx/ImageProcessor.h"
#include "render/HostFrame.h"

namespace vextrel {

/// The image processor of one render. In host memory it copies the source to the output over
/// the render window, on the host's threads; on OpenCL it copies the buffers on the device for
/// a thumbnail, else brings the whole frame into host memory, draws the overlay on it and
/// writes it back. CUDA and Metal renders are refused with kOfxStatErrUnsupported.
class ImageScaler : public OFX::ImageProcessor {
public:
    /// `hostFrame` is the instance's kept memory of the OpenCL round trip.
    ImageScaler(OFX::ImageEffect& effect, HostFrame& hostFrame)
        : OFX::ImageProcessor(effect), hostFrame_(hostFrame) {}

    void setSrcImg(const OFX::Image* image) { srcImg_ = image; }
    void setThumbnailRender(bool thumbnail) { thumbnailRender_ = thumbnail; }
    /// The snapshot of this render, filled by the render entry before process().
    RenderSettings& settings() { return settings_; }

    /// The overlay pass on a host-memory frame, with this render's snapshot.
    void renderOverlay(FrameView frame);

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
    HostFrame& hostFrame_;
};

} // namespace vextrel

#include "render/ImageScaler.h"

#include "ofx/Exceptions.h"
#include "render/OpenClError.h"
#include "render/OpenClFrame.h"
#include "render/RenderOverlay.h"
#include "render/TrackingState.h"

#include <CL/cl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace vextrel {

namespace {

constexpr std::int64_t kPixelBytes = 16;

[[noreturn]] void refuseImages() {
    throw OFX::Exception::Suite(kOfxStatErrImageFormat);
}

bool floatRgba(const OFX::Image& image) {
    return image.pixelDepth() == kOfxBitDepthFloat &&
           image.pixelComponents() == kOfxImageComponentRGBA;
}

// Sizes in 64 bits: a difference of two 32-bit bounds may not fit 32.
std::int64_t widthOf(const OfxRectI& bounds) {
    return std::int64_t{bounds.x2} - bounds.x1;
}
std::int64_t heightOf(const OfxRectI& bounds) {
    return std::int64_t{bounds.y2} - bounds.y1;
}

/// An image in host memory that the band copy can address: float RGBA, bounds not inverted
/// and, unless empty, data and a row stride of at least one row of pixels.
void checkHostLayout(const OFX::Image& image) {
    const std::int64_t width = widthOf(image.bounds());
    const std::int64_t height = heightOf(image.bounds());
    if (!floatRgba(image) || width < 0 || height < 0) {
        refuseImages();
    }
    const std::int64_t stride = image.rowBytes();
    if (width > 0 && height > 0 &&
        (image.pixelData() == nullptr || (stride < 0 ? -stride : stride) < width * kPixelBytes)) {
        refuseImages();
    }
}

/// The first byte of pixel (x, y), which must lie inside the image's bounds.
std::byte* pixelAt(const OFX::Image& image, int x, int y) {
    const OfxRectI& bounds = image.bounds();
    const std::int64_t offset = (std::int64_t{y} - bounds.y1) * image.rowBytes() +
                                (std::int64_t{x} - bounds.x1) * kPixelBytes;
    return static_cast<std::byte*>(image.pixelData()) + offset;
}

std::size_t bytesOf(std::int64_t pixels) {
    return static_cast<std::size_t>(pixels * kPixelBytes);
}

/// The failure of a render whose OpenCL call failed: kOfxStatErrMemory for OpenCL's
/// out-of-memory and out-of-resources statuses, kOfxStatFailed for any other.
[[noreturn]] void failRender(const OpenClError& error) {
    switch (error.status()) {
    case CL_OUT_OF_HOST_MEMORY:
    case CL_MEM_OBJECT_ALLOCATION_FAILURE:
    case CL_OUT_OF_RESOURCES:
        throw OFX::Exception::Suite(kOfxStatErrMemory);
    default:
        throw OFX::Exception::Suite(kOfxStatFailed);
    }
}

} // namespace

void ImageScaler::preProcess() {
    // The OpenCL path checks its own images; the CUDA and Metal paths refuse the render.
    if (gpuRender()) {
        return;
    }
    if (dstImg_ == nullptr) {
        refuseImages();
    }
    checkHostLayout(*dstImg_);
    if (srcImg_ != nullptr) {
        checkHostLayout(*srcImg_);
    }
}

void ImageScaler::processImagesOpenCL() {
    // Both transfers take the source's size: with other output bounds they would reach past
    // one of the buffers.
    if (dstImg_ == nullptr || srcImg_ == nullptr || !floatRgba(*dstImg_) || !floatRgba(*srcImg_)) {
        refuseImages();
    }
    const OfxRectI& bounds = srcImg_->bounds();
    const OfxRectI& outputBounds = dstImg_->bounds();
    if (bounds.x1 != outputBounds.x1 || bounds.y1 != outputBounds.y1 ||
        bounds.x2 != outputBounds.x2 || bounds.y2 != outputBounds.y2) {
        refuseImages();
    }
    constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();
    const std::int64_t width = widthOf(bounds);
    const std::int64_t height = heightOf(bounds);
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
        refuseImages();
    }
    const auto frameWidth = static_cast<std::int32_t>(width);
    const auto frameHeight = static_cast<std::int32_t>(height);
    const std::optional<std::size_t> bytes = frameBytes(frameWidth, frameHeight);
    if (!bytes) {
        refuseImages();
    }
    const OpenClFrames frames{openCLCommandQueue_, srcImg_->pixelData(), dstImg_->pixelData()};
    if (thumbnailRender_) {
        try {
            copyFrameOnDevice(frames, *bytes);
        } catch (const OpenClError& error) {
            failRender(error);
        }
        return;
    }
    // Only the tracking step itself is locked; a render that fails after it undoes its store
    // unless another render has tracked from it since (render/TrackingState.h).
    TrackingTurn tracking(moduleTrackingState());
    const TrackingStep step = [&](const std::vector<TrackedObject>& selectedObjects) {
        return tracking.track(selectedObjects, settings_.trackingSpeed);
    };
    try {
        PartialOverlayPass overlay(settings_, frameWidth, frameHeight, step);
        const SamplingGrid grid = samplingGrid(frameWidth, frameHeight, settings_.maxObjects);
        if (partialFrame(frames, frameWidth, frameHeight, grid, overlay, openClMemory_)) {
            // The kernels are ready: the round trip's host frame is no longer needed.
            openClMemory_.host.release();
            tracking.keep();
            return;
        }
    } catch (const OpenClError&) {
        // The full round trip below renders the frame again; when the partial transfer had
        // tracked (from the same samples), it draws those objects, so the step is made once.
    }
    try {
        roundTripFrame(frames, frameWidth, frameHeight, openClMemory_.host, [&](FrameView frame) {
            if (const std::vector<TrackedObject>* tracked = tracking.trackedObjects()) {
                drawOverlay(frame, *tracked, settings_);
            } else {
                drawOverlay(frame, trackFrame(frame, settings_, step), settings_);
            }
        });
    } catch (const OpenClError& error) {
        failRender(error);
    }
    tracking.keep();
}

void ImageScaler::processImagesCUDA() {
    throw OFX::Exception::Suite(kOfxStatErrUnsupported);
}

void ImageScaler::processImagesMetal() {
    throw OFX::Exception::Suite(kOfxStatErrUnsupported);
}

void ImageScaler::multiThreadProcessImages(const OfxRectI& band) {
    // The source columns of a row, [from, to), cut to the band; empty without a source row.
    const OfxRectI noSource{0, 0, 0, 0};
    const OfxRectI& source = srcImg_ != nullptr ? srcImg_->bounds() : noSource;
    const std::int64_t from = std::max<std::int64_t>(band.x1, source.x1);
    const std::int64_t to = std::max(from, std::min<std::int64_t>(band.x2, source.x2));
    for (int y = band.y1; y < band.y2; ++y) {
        if (effect_.abort()) {
            return;
        }
        std::byte* out = pixelAt(*dstImg_, band.x1, y);
        const bool sourceRow = srcImg_ != nullptr && source.y1 <= y && y < source.y2;
        if (!sourceRow || from == to) {
            std::memset(out, 0, bytesOf(std::int64_t{band.x2} - band.x1));
            continue;
        }
        // Transparent black (all bits zero) left and right of the source's columns.
        std::memset(out, 0, bytesOf(from - band.x1));
        // memmove: a host may lend one buffer as both images.
        std::memmove(out + bytesOf(from - band.x1), pixelAt(*srcImg_, static_cast<int>(from), y),
                     bytesOf(to - from));
        std::memset(out + bytesOf(to - band.x1), 0, bytesOf(std::int64_t{band.x2} - to));
    }
}

} // namespace vextrel

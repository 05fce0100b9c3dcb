/*
 * Copies what the host says about a lent image and turns pixel coordinates into addresses, and
 * fetches such images from a clip. Clip::fetchImage asks the suite for an image and wraps the
 * handle so that it is given back. The Image constructor then reads bounds, row stride, format and
 * data pointer, and pixelAddress works from those copies without asking the host again.
 */
#include "ofx/Clip.h"

#include "ofx/Exceptions.h"
#include "ofx/Suites.h"

#include <cstddef>
#include <string_view>

namespace OFX {

namespace {

int componentCount(std::string_view components) {
    if (components == kOfxImageComponentRGBA) {
        return 4;
    }
    if (components == kOfxImageComponentRGB) {
        return 3;
    }
    return components == kOfxImageComponentAlpha ? 1 : 0;
}

int bytesPerComponent(std::string_view depth) {
    if (depth == kOfxBitDepthFloat) {
        return 4;
    }
    if (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) {
        return 2;
    }
    return depth == kOfxBitDepthByte ? 1 : 0;
}

} // namespace

// handle_ is declared before props_, so it already holds the image when props_ takes the raw
// pointer from it; the member order must stay that way.
Image::Image(Handle image) : handle_(std::move(image)), props_(handle_.get()) {
    bounds_ = {props_.getInt(kOfxImagePropBounds, 0), props_.getInt(kOfxImagePropBounds, 1),
               props_.getInt(kOfxImagePropBounds, 2), props_.getInt(kOfxImagePropBounds, 3)};
    rowBytes_ = props_.getInt(kOfxImagePropRowBytes);
    pixelDepth_ = props_.getString(kOfxImageEffectPropPixelDepth);
    pixelComponents_ = props_.getString(kOfxImageEffectPropComponents);
    data_ = props_.getPointer(kOfxImagePropData);
}

int Image::pixelBytes() const {
    return componentCount(pixelComponents_) * bytesPerComponent(pixelDepth_);
}

void* Image::pixelAddress(int x, int y) const {
    const int size = pixelBytes();
    if (data_ == nullptr || size == 0 || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 ||
        y >= bounds_.y2) {
        return nullptr;
    }
    // Offsets count from the corner (x1, y1), in ptrdiff_t rather than int. With that corner at
    // (10, 5), rowBytes 1600 and 16-byte float RGBA pixels, pixel (12, 6) lies at 1 * 1600 + 2 *
    // 16 = 1632. A negative rowBytes makes higher rows lie at lower addresses.
    const std::ptrdiff_t offset =
        (std::ptrdiff_t{y} - bounds_.y1) * rowBytes_ + (std::ptrdiff_t{x} - bounds_.x1) * size;
    return static_cast<std::byte*>(data_) + offset;
}

std::string Clip::pixelDepth() const {
    return props_.getString(kOfxImageEffectPropPixelDepth);
}

std::string Clip::pixelComponents() const {
    return props_.getString(kOfxImageEffectPropComponents);
}

std::unique_ptr<Image> Clip::fetchImage(double time) const {
    const OfxImageEffectSuiteV1* suite = suites().imageEffect;
    OfxPropertySetHandle image = nullptr;
    const OfxStatus status = suite->clipGetImage(handle_, time, nullptr, &image);
    // Must be tested before throwSuiteStatus, which would turn this ordinary "no image" answer
    // into an exception.
    if (status == kOfxStatFailed) {
        return nullptr;
    }
    throwSuiteStatus(status);
    if (image == nullptr) {
        return nullptr;
    }
    // Owned before the allocation below, so the image is released even if make_unique throws.
    Image::Handle owned(image, Image::Releaser{suite});
    return std::make_unique<Image>(std::move(owned));
}

} // namespace OFX

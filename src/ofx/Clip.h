#pragma once

// An instance's clips and the images fetched from them.

#include "ofx/PropertySet.h"

#include <memory>
#include <string>
#include <utility>

namespace OFX {

/// An image lent by the host, released through the image-effect suite when the object is
/// destroyed, on every way out. Properties are read once, when it is made; for an OpenCL
/// render the data is the host's cl_mem buffer, not a host pointer.
class Image {
public:
    struct Releaser {
        const OfxImageEffectSuiteV1* suite;
        void operator()(OfxPropertySetStruct* image) const { suite->clipReleaseImage(image); }
    };
    using Handle = std::unique_ptr<OfxPropertySetStruct, Releaser>;

    /// Takes the image over; if reading its properties throws, it is released all the same.
    explicit Image(Handle image);

    const PropertySet& propertySet() const { return props_; }
    /// "OfxImagePropBounds", in pixels: columns x1..x2-1, rows y1..y2-1, row y1 at the bottom.
    const OfxRectI& bounds() const { return bounds_; }
    /// "OfxImagePropRowBytes": bytes from one row to the next; may be negative.
    int rowBytes() const { return rowBytes_; }
    const std::string& pixelDepth() const { return pixelDepth_; }
    const std::string& pixelComponents() const { return pixelComponents_; }
    void* pixelData() const { return data_; }
    /// Bytes of one pixel; 0 for a depth or components this layer does not know.
    int pixelBytes() const;
    /// The first byte of the pixel at (x, y), or null when the image has no such pixel
    /// (outside the bounds, no data or an unknown pixel size).
    void* pixelAddress(int x, int y) const;

private:
    Handle handle_;
    PropertySet props_;
    OfxRectI bounds_{};
    int rowBytes_ = 0;
    std::string pixelDepth_;
    std::string pixelComponents_;
    void* data_ = nullptr;
};

/// One clip of an instance. Made and owned by its ImageEffect.
class Clip {
public:
    Clip(std::string name, OfxImageClipHandle handle, OfxPropertySetHandle props)
        : name_(std::move(name)), handle_(handle), props_(props) {}
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    const std::string& name() const { return name_; }
    OfxImageClipHandle handle() const { return handle_; }
    const PropertySet& propertySet() const { return props_; }

    /// "OfxImageEffectPropPixelDepth", e.g. "OfxBitDepthFloat" (failing kind).
    std::string pixelDepth() const;
    /// "OfxImageEffectPropComponents", e.g. "OfxImageComponentRGBA" (failing kind).
    std::string pixelComponents() const;

    /// The whole image at `time`, or null when the host answers kOfxStatFailed (no image).
    /// kOfxStatErrMemory throws std::bad_alloc, any other failure Exception::Suite.
    std::unique_ptr<Image> fetchImage(double time) const;

private:
    std::string name_;
    OfxImageClipHandle handle_;
    PropertySet props_;
};

} // namespace OFX

#pragma once

// The image processor of one render: checks the render window, picks the path by the GPU
// flags and, for renders in host memory, splits the window into row bands over the host's
// threads.

#include "ofx/ImageEffect.h"
#include "ofx/MultiThread.h"

#include <algorithm>
#include <cstdint>

namespace OFX {

/// Pixels counted per thread; at most this many columns of each row count.
inline constexpr std::int64_t kPixelsPerThread = 4096;

/// True when `window` is not empty and lies wholly inside `bounds` (signed comparisons).
constexpr bool windowInside(const OfxRectI& window, const OfxRectI& bounds) {
    return bounds.x1 <= window.x1 && window.x2 <= bounds.x2 && bounds.y1 <= window.y1 &&
           window.y2 <= bounds.y2 && window.x1 < window.x2 && window.y1 < window.y2;
}

/// Threads for a host-memory render of `window`: one per 4096 pixels, counting at most 4096
/// columns of each row, up to `cpus`, and at least 1. Counted in 64 bits, so no window
/// overflows the count.
constexpr unsigned int threadCountFor(const OfxRectI& window, unsigned int cpus) {
    const std::int64_t rows = std::max<std::int64_t>(std::int64_t{window.y2} - window.y1, 0);
    const std::int64_t columns =
        std::clamp<std::int64_t>(std::int64_t{window.x2} - window.x1, 0, kPixelsPerThread);
    const auto counted = static_cast<std::uint64_t>(rows * columns / kPixelsPerThread);
    return static_cast<unsigned int>(
        std::max<std::uint64_t>(std::min<std::uint64_t>(cpus, counted), 1));
}

/// The rows of thread `index` of `count`: chunk = ceil(rows / count) rows from window y1 +
/// index * chunk, cut at the window's end, with the window's columns. A thread whose band
/// would start at or past the end gets an empty band (y1 == y2).
constexpr OfxRectI rowBand(const OfxRectI& window, unsigned int index, unsigned int count) {
    const std::int64_t rows = std::int64_t{window.y2} - window.y1;
    const std::int64_t threads = std::max<std::int64_t>(count, 1);
    const std::int64_t chunk = std::max<std::int64_t>((rows + threads - 1) / threads, 1);
    // Compared before multiplying: index * chunk of a thread past the end may not fit.
    if (rows <= 0 || index > (rows - 1) / chunk) {
        return {window.x1, window.y2, window.x2, window.y2};
    }
    const std::int64_t start = index * chunk;
    const std::int64_t end = std::min(start + chunk, rows);
    return {window.x1, static_cast<int>(window.y1 + start), window.x2,
            static_cast<int>(window.y1 + end)};
}

/// The base of a render's image processor. The render sets the output image, the window and
/// the GPU arguments, then calls process() once. The processor owns neither image.
class ImageProcessor : public MultiThread::Processor {
public:
    explicit ImageProcessor(ImageEffect& effect) : effect_(effect) {}

    void setDstImg(Image* image) { dstImg_ = image; }
    /// Pixels to produce: columns x1 .. x2 - 1, rows y1 .. y2 - 1.
    void setRenderWindow(const OfxRectI& window) { renderWindow_ = window; }
    /// Copies the three enabled flags, and each queue or stream only when its flag is set.
    void setGPURenderArgs(const RenderArguments& args);

    /// With an output image set, returns at once unless the window is non-empty and inside its
    /// bounds. Then the before-process hook, exactly one path (OpenCL, else CUDA, else Metal,
    /// else the host-memory bands) and the after-process hook.
    void process();

    /// The host-memory split: the band of rowBand() for this thread, when not empty.
    void multiThreadFunction(unsigned int threadIndex, unsigned int threadMax) override;

protected:
    virtual void preProcess() {}
    virtual void processImagesOpenCL() {}
    virtual void processImagesCUDA() {}
    virtual void processImagesMetal() {}
    /// Produces the pixels of `band`, a non-empty part of the render window; called
    /// concurrently for disjoint bands.
    virtual void multiThreadProcessImages(const OfxRectI& band) = 0;
    virtual void postProcess() {}

    bool gpuRender() const { return openCLEnabled_ || cudaEnabled_ || metalEnabled_; }

    ImageEffect& effect_;
    Image* dstImg_ = nullptr;
    OfxRectI renderWindow_{0, 0, 0, 0};
    bool openCLEnabled_ = false;
    bool cudaEnabled_ = false;
    bool metalEnabled_ = false;
    void* openCLCommandQueue_ = nullptr;
    void* cudaStream_ = nullptr;
    void* metalCommandQueue_ = nullptr;
};

} // namespace OFX

/*
 * Runs one render over the render window, on the GPU interface the host enabled or else on CPU
 * threads that each take a band of rows. setGPURenderArgs has to come before process, which
 * chooses the path from the stored flags.
 */
#include "ofx/ImageProcessor.h"

#include "ofx/Clip.h"

namespace OFX {

void ImageProcessor::setGPURenderArgs(const RenderArguments& args) {
    openCLEnabled_ = args.openCLEnabled;
    cudaEnabled_ = args.cudaEnabled;
    metalEnabled_ = args.metalEnabled;
    // A queue or stream is kept only if its own flag is set.
    openCLCommandQueue_ = args.openCLEnabled ? args.openCLCommandQueue : nullptr;
    cudaStream_ = args.cudaEnabled ? args.cudaStream : nullptr;
    metalCommandQueue_ = args.metalEnabled ? args.metalCommandQueue : nullptr;
}

void ImageProcessor::process() {
    // A window reaching outside the destination ends the call before preProcess, so postProcess is
    // skipped as well. Without a destination image nothing is checked.
    if (dstImg_ != nullptr && !windowInside(renderWindow_, dstImg_->bounds())) {
        return;
    }
    preProcess();
    // If several flags are set, OpenCL wins over CUDA and CUDA over Metal.
    if (openCLEnabled_) {
        processImagesOpenCL();
    } else if (cudaEnabled_) {
        processImagesCUDA();
    } else if (metalEnabled_) {
        processImagesMetal();
    } else {
        multiThread(threadCountFor(renderWindow_, MultiThread::getNumCPUs()));
    }
    postProcess();
}

void ImageProcessor::multiThreadFunction(unsigned int threadIndex, unsigned int threadMax) {
    const OfxRectI band = rowBand(renderWindow_, threadIndex, threadMax);
    // A thread whose band has no rows does nothing.
    if (band.y1 < band.y2) {
        multiThreadProcessImages(band);
    }
}

} // namespace OFX

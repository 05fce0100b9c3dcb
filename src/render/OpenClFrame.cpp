#include "render/OpenClFrame.h"

#include <CL/cl.h>

#include <algorithm>
#include <limits>

namespace vextrel {

namespace {

constexpr std::size_t kPixelBytes = 16;

cl_command_queue queueOf(const OpenClFrames& frames) {
    return static_cast<cl_command_queue>(frames.queue);
}
cl_mem bufferOf(void* buffer) {
    return static_cast<cl_mem>(buffer);
}

} // namespace

std::optional<std::size_t> frameBytes(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) {
        return std::nullopt;
    }
    // Below 2^62 pixels: the product of two 31-bit counts cannot overflow 64 bits.
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > std::numeric_limits<std::size_t>::max() / kPixelBytes) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(pixels) * kPixelBytes;
}

void copyFrameOnDevice(const OpenClFrames& frames, std::size_t bytes) {
    static_cast<void>(clEnqueueCopyBuffer(queueOf(frames), bufferOf(frames.source),
                                          bufferOf(frames.output), 0, 0, bytes, 0, nullptr,
                                          nullptr));
}

void roundTripFrame(const OpenClFrames& frames, std::int32_t width, std::int32_t height,
                    HostFrame& hostFrame, const std::function<void(FrameView)>& pass) {
    const std::size_t bytes = frameBytes(width, height).value();
    const std::size_t floats = bytes / sizeof(float);
    float* pixels = hostFrame.reserve(floats);
    // The kept frame holds the last render's pixels: only a failed read needs zeroing, so
    // that the pass sees black as it would in a fresh zeroed array.
    if (clEnqueueReadBuffer(queueOf(frames), bufferOf(frames.source), CL_TRUE, 0, bytes, pixels, 0,
                            nullptr, nullptr) != CL_SUCCESS) {
        std::fill_n(pixels, floats, 0.0f);
    }
    pass(FrameView{pixels, width, height});
    static_cast<void>(clEnqueueWriteBuffer(queueOf(frames), bufferOf(frames.output), CL_TRUE, 0,
                                           bytes, pixels, 0, nullptr, nullptr));
}

} // namespace vextrel

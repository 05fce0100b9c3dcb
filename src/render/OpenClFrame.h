#pragma once

#include "render/FrameView.h"
#include "render/HostFrame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vextrel {

/// What the host lends an OpenCL render (all owned by the host): its in-order command queue
/// (a cl_command_queue) and the source and output buffers (cl_mem), each taken to hold its
/// frame tightly packed from offset 0, row y1 first.
struct OpenClFrames {
    void* queue = nullptr;
    void* source = nullptr;
    void* output = nullptr;
};

/// Bytes of a tightly packed float RGBA frame of `width` x `height` pixels (both >= 0), or
/// nullopt when the count does not fit std::size_t.
std::optional<std::size_t> frameBytes(std::int32_t width, std::int32_t height);

/// Enqueues one device-side copy of `bytes` bytes from the source buffer to the output buffer,
/// both from offset 0, with no wait list and no event, and returns without waiting. The copy's
/// status is not examined: a failed copy leaves the output as it was.
void copyFrameOnDevice(const OpenClFrames& frames, std::size_t bytes);

/// Reads the source buffer into `hostFrame` (blocking), runs `pass` on it as a frame of
/// `width` x `height` pixels and writes it to the output buffer (blocking). A failed read
/// gives the pass a black frame (every float 0); a failed write leaves the output as it was.
/// frameBytes(width, height) must have a value. Throws std::bad_alloc when the host frame
/// cannot grow, and whatever `pass` throws, before anything is written.
void roundTripFrame(const OpenClFrames& frames, std::int32_t width, std::int32_t height,
                    HostFrame& hostFrame, const std::function<void(FrameView)>& pass);

} // namespace vextrel

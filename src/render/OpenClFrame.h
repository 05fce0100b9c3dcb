#pragma once

#include "core/FrameView.h"
#include "render/HostFrame.h"
#include "render/OpenClKernels.h"
#include "render/PixelRuns.h"
#include "tracking/Detection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vextrel {

// The OpenCL transfers of a render. Every OpenCL status is examined: a call that fails throws
// OpenClError with its status (render/OpenClError.h).

/// What the host lends an OpenCL render (all owned by the host): its command queue (a
/// cl_command_queue, in order or out of order) and the source and output buffers (cl_mem),
/// each taken to hold its frame tightly packed from offset 0, row y1 first.
struct OpenClFrames {
    void* queue = nullptr;
    void* source = nullptr;
    void* output = nullptr;
};

/// The buffers of the partial transfer: each a device buffer over host memory of its own
/// (CL_MEM_USE_HOST_PTR), so that a read of the buffer into that memory or a write from it is
/// the one transfer, and on a CPU device, whose buffers are host memory, moves nothing. Kept
/// between renders, so that the next one reuses them instead of faulting in fresh pages. Each
/// grows to the largest size asked for; all are freed by release(), with their owner, or when
/// a render asks on another context. Not thread-safe.
class PartialBuffers {
public:
    enum class Use { Samples, Runs, Pixels };
    struct Buffer {
        void* device = nullptr; ///< a cl_mem, owned by PartialBuffers
        void* host = nullptr;   ///< its host memory
    };

    PartialBuffers() = default;
    ~PartialBuffers() { release(); }
    PartialBuffers(const PartialBuffers&) = delete;
    PartialBuffers& operator=(const PartialBuffers&) = delete;

    /// The buffer for `use` on `context` (a cl_context), of at least `bytes` (> 0) bytes; its
    /// contents are unspecified. Throws OpenClError when the device buffer cannot be made and
    /// std::bad_alloc when the host memory cannot. No command may still use the buffers.
    Buffer buffer(void* context, Use use, std::size_t bytes);
    /// No command may still use the buffers.
    void release() noexcept;

private:
    struct HostFree {
        void operator()(std::byte* memory) const noexcept;
    };
    struct Kept {
        void* device = nullptr;
        std::unique_ptr<std::byte[], HostFree> host;
        std::size_t bytes = 0;
    };
    /// The context of the kept buffers; each of them holds it alive.
    void* context_ = nullptr;
    std::array<Kept, 3> kept_;
};

/// What an effect instance keeps between its OpenCL renders: the host frame of the round
/// trip (only while its renders take the round trip), the buffers of the partial transfer,
/// and its hold on the kernels of the context it last rendered on.
struct OpenClMemory {
    HostFrame host;
    PartialBuffers partial;
    OpenClKernelsHold kernels;

    /// Frees the host frame and the buffers; the kernels stay held, since building them
    /// again takes seconds.
    void release() noexcept {
        host.release();
        partial.release();
    }
};

/// Bytes of a tightly packed float RGBA frame of `width` x `height` pixels (both >= 0), or
/// nullopt when the count does not fit std::size_t.
std::optional<std::size_t> frameBytes(std::int32_t width, std::int32_t height);

/// Enqueues one device-side copy of `bytes` bytes from the source buffer to the output buffer,
/// both from offset 0, with no wait list and no event, and returns without waiting.
void copyFrameOnDevice(const OpenClFrames& frames, std::size_t bytes);

/// The full round trip: reads the source buffer into `hostFrame` (blocking), runs `pass` on
/// it as a frame of `width` x `height` pixels and writes it to the output buffer, complete on
/// return. frameBytes(width, height) must have a value. Throws std::bad_alloc when the host
/// frame cannot grow, and whatever `pass` throws, before anything is written.
void roundTripFrame(const OpenClFrames& frames, std::int32_t width, std::int32_t height,
                    HostFrame& hostFrame, const std::function<void(FrameView)>& pass);

/// The overlay pass in the stages of the partial transfer.
class PartialOverlay {
public:
    virtual ~PartialOverlay() = default;
    /// Detection, selection and tracking from the samples of `grid`: R, G and B of each, as
    /// collectColorHits takes them.
    virtual void track(const SamplingGrid& grid, const float* samples) = 0;
    /// Adds every pixel that draw() will read or write to `runs`.
    virtual void plan(PixelRuns& runs) = 0;
    /// Draws on the pixels of `runs` (finished), packed as RGBA floats in `pixels`.
    virtual void draw(const PixelRuns& runs, float* pixels) = 0;
};

/// The partial transfer, with the output as the frame of `width` x `height` pixels that
/// the full round trip gives: the output becomes a device-side copy of the source, and the
/// samples of `grid` are gathered on the device in the same pass and read back for
/// overlay.track(); the pixels of overlay.plan() are gathered and read back, drawn by
/// overlay.draw(), written back and scattered into the output, complete on return.
/// frameBytes(width, height) must have a value; `memory` is the instance's, and holds the
/// kernels of the queue's context and device from the first call on. Returns false, having
/// done nothing else, while those kernels are not ready (their build starts on the first
/// call) or cannot be built. A failure throws after
/// every command it enqueued has finished, so that the round trip can take over.
bool partialFrame(const OpenClFrames& frames, std::int32_t width, std::int32_t height,
                  const SamplingGrid& grid, PartialOverlay& overlay, OpenClMemory& memory);

} // namespace vextrel

#include "render/OpenClFrame.h"

#include "render/OpenClError.h"
#include "render/OpenClProgram.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace vextrel {

namespace {

constexpr std::size_t kPixelBytes = 16;
/// Alignment and size granule of the partial transfer's host memory: a page.
constexpr std::size_t kHostAlignment = 4096;

cl_command_queue queueOf(const OpenClFrames& frames) {
    return static_cast<cl_command_queue>(frames.queue);
}
cl_mem bufferOf(void* buffer) {
    return static_cast<cl_mem>(buffer);
}

/// An event of one command, released with its holder.
class Event {
public:
    Event() = default;
    ~Event() {
        if (event_ != nullptr) {
            clReleaseEvent(event_);
        }
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    cl_event* receive() { return &event_; }
    const cl_event* get() const { return &event_; }

private:
    cl_event event_ = nullptr;
};

template <class Value> void setArgument(cl_kernel kernel, cl_uint index, const Value& value) {
    checkOpenCl(clSetKernelArg(kernel, index, sizeof(Value), &value));
}

/// Enqueues `kernel` over `items` work items (rounded up to whole work groups of
/// `groupSize`) after `waits`, with `arguments` in order; its event goes to `event`.
template <class... Arguments>
void launch(const OpenClKernels& kernels, cl_command_queue queue, cl_kernel kernel,
            std::size_t items, std::size_t groupSize, std::initializer_list<const cl_event*> waits,
            Event& event, const Arguments&... arguments) {
    cl_event waitList[4] = {};
    cl_uint waitCount = 0;
    for (const cl_event* wait : waits) {
        waitList[waitCount++] = *wait;
    }
    const std::size_t global = (items + groupSize - 1) / groupSize * groupSize;
    const std::size_t local = groupSize;
    // Arguments are captured at the enqueue: the lock spans both, as renders share kernels.
    const std::lock_guard lock(kernels.launchMutex);
    cl_uint index = 0;
    (setArgument(kernel, index++, arguments), ...);
    checkOpenCl(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, waitCount,
                                       waitCount > 0 ? waitList : nullptr, event.receive()));
}

template <class Info> Info queueInfo(cl_command_queue queue, cl_command_queue_info name) {
    Info value{};
    checkOpenCl(clGetCommandQueueInfo(queue, name, sizeof(value), &value, nullptr));
    return value;
}

/// The partial transfer with ready kernels (see partialFrame).
void transferPartially(const OpenClKernels& kernels, cl_context context, const OpenClFrames& frames,
                       std::int32_t width, std::int32_t height, const SamplingGrid& grid,
                       PartialOverlay& overlay, OpenClMemory& memory) {
    const cl_command_queue queue = queueOf(frames);
    const cl_mem source = bufferOf(frames.source);
    const cl_mem output = bufferOf(frames.output);
    const auto pixels = static_cast<cl_ulong>(width) * static_cast<cl_ulong>(height);

    // One pass over the frame: the output's copy of the source, with the grid's samples.
    using Use = PartialBuffers::Use;
    const auto samples = static_cast<std::size_t>(grid.samples());
    const std::size_t sampleBytes = samples * 3 * sizeof(float);
    const PartialBuffers::Buffer sampled =
        samples > 0 ? memory.partial.buffer(context, Use::Samples, sampleBytes)
                    : PartialBuffers::Buffer{};
    Event copied;
    const std::size_t blocks =
        static_cast<std::size_t>((pixels + kernels.copyBlock - 1) / kernels.copyBlock);
    launch(kernels, queue, kernels.copyFrame, blocks, kernels.copyGroupSize, {}, copied, source,
           output, bufferOf(sampled.device), pixels, static_cast<cl_ulong>(kernels.copyBlock),
           static_cast<cl_ulong>(width), static_cast<cl_ulong>(grid.firstX),
           static_cast<cl_ulong>(grid.firstY), static_cast<cl_ulong>(grid.step),
           static_cast<cl_ulong>(grid.columns), static_cast<cl_ulong>(grid.rows));
    if (samples > 0) {
        checkOpenCl(clEnqueueReadBuffer(queue, bufferOf(sampled.device), CL_TRUE, 0, sampleBytes,
                                        sampled.host, 1, copied.get(), nullptr));
    }
    overlay.track(grid, static_cast<const float*>(sampled.host));

    PixelRuns runs(width, height);
    overlay.plan(runs);
    runs.finish();
    if (runs.pixels() == 0) {
        checkOpenCl(clWaitForEvents(1, copied.get()));
        return;
    }

    // Per run: its first pixel in the frame, then per run its first packed index, then the
    // packed pixel count.
    const std::size_t count = runs.runs().size();
    const std::size_t tableBytes = (2 * count + 1) * sizeof(cl_ulong);
    const PartialBuffers::Buffer table = memory.partial.buffer(context, Use::Runs, tableBytes);
    auto* const entries = static_cast<cl_ulong*>(table.host);
    for (std::size_t r = 0; r < count; ++r) {
        const PixelRuns::Run& run = runs.runs()[r];
        entries[r] = static_cast<cl_ulong>(run.row) * static_cast<cl_ulong>(width) +
                     static_cast<cl_ulong>(run.first);
        entries[count + r] = static_cast<cl_ulong>(run.packed);
    }
    entries[2 * count] = static_cast<cl_ulong>(runs.pixels());
    const cl_mem runBuffer = bufferOf(table.device);
    Event described;
    checkOpenCl(clEnqueueWriteBuffer(queue, runBuffer, CL_FALSE, 0, tableBytes, table.host, 0,
                                     nullptr, described.receive()));

    const std::size_t packedBytes = static_cast<std::size_t>(runs.pixels()) * kPixelBytes;
    const PartialBuffers::Buffer packed = memory.partial.buffer(context, Use::Pixels, packedBytes);
    const cl_mem packedBuffer = bufferOf(packed.device);
    Event gathered;
    launch(kernels, queue, kernels.gatherRuns, count, kWorkGroupSize, {described.get()}, gathered,
           source, packedBuffer, runBuffer, static_cast<cl_ulong>(count));
    checkOpenCl(clEnqueueReadBuffer(queue, packedBuffer, CL_TRUE, 0, packedBytes, packed.host, 1,
                                    gathered.get(), nullptr));

    overlay.draw(runs, static_cast<float*>(packed.host));

    Event written;
    checkOpenCl(clEnqueueWriteBuffer(queue, packedBuffer, CL_FALSE, 0, packedBytes, packed.host, 0,
                                     nullptr, written.receive()));
    Event scattered;
    launch(kernels, queue, kernels.scatterRuns, count, kWorkGroupSize,
           {copied.get(), written.get()}, scattered, output, packedBuffer, runBuffer,
           static_cast<cl_ulong>(count));
    checkOpenCl(clWaitForEvents(1, scattered.get()));
}

} // namespace

void PartialBuffers::HostFree::operator()(std::byte* memory) const noexcept {
    ::operator delete[](memory, std::align_val_t{kHostAlignment});
}

PartialBuffers::Buffer PartialBuffers::buffer(void* context, Use use, std::size_t bytes) {
    if (context != context_) {
        release();
    }
    Kept& kept = kept_[static_cast<std::size_t>(use)];
    if (kept.bytes < bytes) {
        if (kept.device != nullptr) {
            clReleaseMemObject(bufferOf(kept.device));
        }
        kept = {};
        // Whole pages, so that a driver may use the memory as the buffer itself.
        const std::size_t rounded = (bytes + kHostAlignment - 1) / kHostAlignment * kHostAlignment;
        std::unique_ptr<std::byte[], HostFree> host(
            static_cast<std::byte*>(::operator new[](rounded, std::align_val_t{kHostAlignment})));
        cl_int status = CL_SUCCESS;
        const cl_mem made =
            clCreateBuffer(static_cast<cl_context>(context),
                           CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, rounded, host.get(), &status);
        checkOpenCl(status);
        kept.device = made;
        kept.host = std::move(host);
        kept.bytes = rounded;
        context_ = context;
    }
    return {kept.device, kept.host.get()};
}

void PartialBuffers::release() noexcept {
    for (Kept& kept : kept_) {
        if (kept.device != nullptr) {
            clReleaseMemObject(bufferOf(kept.device));
        }
        kept = {};
    }
    context_ = nullptr;
}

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
    checkOpenCl(clEnqueueCopyBuffer(queueOf(frames), bufferOf(frames.source),
                                    bufferOf(frames.output), 0, 0, bytes, 0, nullptr, nullptr));
}

void roundTripFrame(const OpenClFrames& frames, std::int32_t width, std::int32_t height,
                    HostFrame& hostFrame, const std::function<void(FrameView)>& pass) {
    const std::size_t bytes = frameBytes(width, height).value();
    float* pixels = hostFrame.reserve(bytes / sizeof(float));
    checkOpenCl(clEnqueueReadBuffer(queueOf(frames), bufferOf(frames.source), CL_TRUE, 0, bytes,
                                    pixels, 0, nullptr, nullptr));
    pass(FrameView{pixels, width, height});
    // A blocking write only hands the data over: on an out-of-order queue the write may still
    // be running, and the render returns with the output complete.
    Event written;
    checkOpenCl(clEnqueueWriteBuffer(queueOf(frames), bufferOf(frames.output), CL_TRUE, 0, bytes,
                                     pixels, 0, nullptr, written.receive()));
    checkOpenCl(clWaitForEvents(1, written.get()));
}

bool partialFrame(const OpenClFrames& frames, std::int32_t width, std::int32_t height,
                  const SamplingGrid& grid, PartialOverlay& overlay, OpenClMemory& memory) {
    const cl_command_queue queue = queueOf(frames);
    const auto context = queueInfo<cl_context>(queue, CL_QUEUE_CONTEXT);
    const auto device = queueInfo<cl_device_id>(queue, CL_QUEUE_DEVICE);
    const std::shared_ptr<const OpenClKernels> kernels = memory.kernels.kernels(context, device);
    if (!kernels) {
        return false;
    }
    try {
        transferPartially(*kernels, context, frames, width, height, grid, overlay, memory);
    } catch (...) {
        // Nothing of this render may still run when the round trip writes the output, nor use
        // the buffers when they go: were a command still running (the wait failed too), a
        // later render would write them under it.
        clFinish(queue);
        memory.partial.release();
        throw;
    }
    return true;
}

} // namespace vextrel

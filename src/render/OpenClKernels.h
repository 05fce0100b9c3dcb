#pragma once

#include <memory>

namespace vextrel {

/// The kernels of the partial transfer, built for one OpenCL context and device. Every pixel
/// moves as four 32-bit integers, never as floats, so NaN payloads, infinities and denormals
/// pass unchanged. The handles are opaque here (cl_kernel); a render takes launchLock() while
/// it sets a kernel's arguments and enqueues it, since renders may share a context.
struct OpenClKernels;

struct KernelBuild;

/// A user's hold on the kernels of one context and device (an effect instance holds one). The
/// build of a pair, with its program, kernels and the retained context, is shared by every
/// holder of that pair and released with its last holder; so no context outlives the
/// instances that render on it, and none outlives unload. Not thread-safe: one render of its
/// holder at a time.
class OpenClKernelsHold {
public:
    OpenClKernelsHold() noexcept;
    ~OpenClKernelsHold();
    OpenClKernelsHold(const OpenClKernelsHold&) = delete;
    OpenClKernelsHold& operator=(const OpenClKernelsHold&) = delete;

    /// The kernels for `context` and `device` (a cl_context and a cl_device_id), or null while
    /// they are not ready. The first call for a pair (by any holder) starts their build on a
    /// thread of its own and returns at once: a build takes seconds on some drivers and must
    /// never delay a render. A pair whose build failed stays null while it is held. Holding a
    /// new pair lets go of the one held before; letting go of the last hold of a pair whose
    /// build still runs waits for the build.
    std::shared_ptr<const OpenClKernels> kernels(void* context, void* device);

private:
    std::shared_ptr<KernelBuild> build_;
};

} // namespace vextrel

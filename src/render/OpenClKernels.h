#pragma once

#include <memory>

namespace vextrel {

/// The kernels of the partial transfer, built for one OpenCL context and device. Every pixel
/// moves as four 32-bit integers, never as floats, so NaN payloads, infinities and denormals
/// pass unchanged. The handles are opaque here (cl_kernel); a render takes launchLock() while
/// it sets a kernel's arguments and enqueues it, since renders may share a context.
struct OpenClKernels;

/// The kernels for `context` and `device` (a cl_context and a cl_device_id), or null while
/// they are not ready. The first call for a pair starts their build on a thread of its own and
/// returns at once: a build takes seconds on some drivers and must never delay a render. A pair
/// whose build failed stays null. Thread-safe.
std::shared_ptr<const OpenClKernels> openClKernels(void* context, void* device);

/// Waits for every build and releases every kept kernel and context. Called at module unload;
/// later renders build again.
void releaseOpenClKernels();

} // namespace vextrel

#pragma once

// The kernels of the partial transfer as the render code uses them (OpenCL types; included by
// the render library's own sources only).

#include "render/OpenClKernels.h"

#include <CL/cl.h>

#include <cstddef>
#include <mutex>

namespace vextrel {

/// Work-group size of every launch, so that a driver that compiles per work-group size
/// (pocl) compiles each kernel once; global sizes are rounded up to it and the kernels
/// ignore the items past the end.
inline constexpr std::size_t kWorkGroupSize = 64;

struct OpenClKernels {
    OpenClKernels() = default;
    ~OpenClKernels();
    OpenClKernels(const OpenClKernels&) = delete;
    OpenClKernels& operator=(const OpenClKernels&) = delete;

    cl_program program = nullptr;
    /// gatherGrid(frame, samples, width, firstX, firstY, step, columns, count): R, G, B of
    /// sample i of the grid (row i / columns, column i % columns) to samples[3i .. 3i + 2].
    cl_kernel gatherGrid = nullptr;
    /// gatherRuns(frame, packed, runs, count): run r copies the frame's pixels from
    /// runs[r] on into packed[runs[count + r] .. runs[count + r + 1]).
    cl_kernel gatherRuns = nullptr;
    /// scatterRuns(frame, packed, runs, count): the reverse of gatherRuns.
    cl_kernel scatterRuns = nullptr;
    /// Held while a render sets a kernel's arguments and enqueues it.
    mutable std::mutex launchMutex;
};

} // namespace vextrel

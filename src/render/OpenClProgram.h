#pragma once

// The kernels of the partial transfer as the render code uses them (OpenCL types; included by
// the render library's own sources only).

#include "render/OpenClKernels.h"

#include <CL/cl.h>

#include <cstddef>
#include <mutex>

namespace vextrel {

/// Work-group size of the runs' gather and scatter. Every kernel is launched with one size,
/// so that a driver that compiles per work-group size (pocl) compiles it once; global sizes
/// are rounded up to it and the kernels ignore the items past the end.
inline constexpr std::size_t kWorkGroupSize = 64;

struct OpenClKernels {
    OpenClKernels() = default;
    ~OpenClKernels();
    OpenClKernels(const OpenClKernels&) = delete;
    OpenClKernels& operator=(const OpenClKernels&) = delete;

    cl_program program = nullptr;
    /// copyFrame(frame, output, samples, pixels, block, width, firstX, firstY, step, columns,
    /// rows): work item i copies pixels [i * block, (i + 1) * block) of the frame to the
    /// output and R, G, B of the grid's samples among them, sample (row, column) to
    /// samples[3 * (row * columns + column) ..].
    cl_kernel copyFrame = nullptr;
    /// Pixels per work item of copyFrame and its work-group size: on a CPU device large
    /// contiguous blocks (the driver runs work groups on its threads, each with a cost of its
    /// own), elsewhere one pixel per item, so that neighbouring items read neighbouring pixels.
    std::size_t copyBlock = 1;
    std::size_t copyGroupSize = kWorkGroupSize;
    /// gatherRuns(frame, packed, runs, count): run r copies the frame's pixels from
    /// runs[r] on into packed[runs[count + r] .. runs[count + r + 1]).
    cl_kernel gatherRuns = nullptr;
    /// scatterRuns(frame, packed, runs, count): the reverse of gatherRuns.
    cl_kernel scatterRuns = nullptr;
    /// Held while a render sets a kernel's arguments and enqueues it.
    mutable std::mutex launchMutex;
};

} // namespace vextrel

#include "render/OpenClKernels.h"

#include "render/OpenClError.h"
#include "render/OpenClProgram.h"

#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vextrel {

namespace {

// Pixels move as uint4 and samples as uint: bit-exact for every float. Indices are 64-bit.
constexpr std::string_view kSource = R"CL(
// Work item i copies the frame's pixels [i * block, (i + 1) * block) to the output and then
// gathers R, G and B of the grid's samples among them (sample (row, column) to
// samples[3 * (row * columns + column)]), from the pixels it has just read: the frame is read
// once.
__kernel void copyFrame(__global const uint4* frame, __global uint4* output,
                        __global uint* samples, ulong pixels, ulong block, ulong width,
                        ulong firstX, ulong firstY, ulong step, ulong columns, ulong rows) {
    const ulong first = get_global_id(0) * block;
    if (first >= pixels) {
        return;
    }
    const ulong end = min(first + block, pixels);
    for (ulong i = first; i < end; ++i) {
        output[i] = frame[i];
    }
    const ulong lastRow = (end - 1) / width;
    const ulong firstRow = first / width;
    ulong row = firstRow <= firstY ? 0 : (firstRow - firstY + step - 1) / step;
    for (; row < rows && firstY + row * step <= lastRow; ++row) {
        const ulong start = (firstY + row * step) * width + firstX;
        ulong column = start >= first ? 0 : (first - start + step - 1) / step;
        for (; column < columns && start + column * step < end; ++column) {
            const uint4 pixel = frame[start + column * step];
            const ulong k = 3 * (row * columns + column);
            samples[k] = pixel.x;
            samples[k + 1] = pixel.y;
            samples[k + 2] = pixel.z;
        }
    }
}

__kernel void gatherRuns(__global const uint4* frame, __global uint4* packed,
                         __global const ulong* runs, ulong count) {
    const ulong r = get_global_id(0);
    if (r >= count) {
        return;
    }
    __global const uint4* from = frame + runs[r];
    const ulong first = runs[count + r];
    const ulong end = runs[count + r + 1];
    for (ulong k = first; k < end; ++k) {
        packed[k] = from[k - first];
    }
}

__kernel void scatterRuns(__global uint4* frame, __global const uint4* packed,
                          __global const ulong* runs, ulong count) {
    const ulong r = get_global_id(0);
    if (r >= count) {
        return;
    }
    __global uint4* to = frame + runs[r];
    const ulong first = runs[count + r];
    const ulong end = runs[count + r + 1];
    for (ulong k = first; k < end; ++k) {
        to[k - first] = packed[k];
    }
}
)CL";

/// On a CPU device: 64 KiB per work item, a few items per work group. A driver's own buffer
/// copy may run on one thread (pocl's does); these blocks spread the copy over every thread
/// while the work groups stay few enough that their scheduling costs little.
constexpr std::size_t kCpuCopyBlock = 4096;
constexpr std::size_t kCpuCopyGroupSize = 8;

/// Launches every kernel once over one work group on a queue of the builder's own: some
/// drivers (pocl) finish compiling a kernel at its first launch, which would otherwise fall
/// on a render. Gives false when a call fails.
bool launchOnce(const OpenClKernels& kernels, cl_context context, cl_device_id device) {
    cl_int status = CL_SUCCESS;
    const cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
    if (status != CL_SUCCESS) {
        return false;
    }
    // Counts of zero: every work item returns at once and the buffer is never read.
    const cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &status);
    bool launched = status == CL_SUCCESS;
    const cl_ulong one = 1;
    const cl_ulong zero = 0;
    auto launch = [&](cl_kernel kernel, std::size_t groupSize,
                      std::initializer_list<std::pair<std::size_t, const void*>> arguments) {
        cl_uint index = 0;
        for (const auto& [size, value] : arguments) {
            launched = launched && clSetKernelArg(kernel, index++, size, value) == CL_SUCCESS;
        }
        launched =
            launched && clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &groupSize, &groupSize, 0,
                                               nullptr, nullptr) == CL_SUCCESS;
    };
    launch(kernels.copyFrame, kernels.copyGroupSize,
           {{sizeof(cl_mem), &buffer},
            {sizeof(cl_mem), &buffer},
            {sizeof(cl_mem), &buffer},
            {sizeof(cl_ulong), &zero},
            {sizeof(cl_ulong), &one},
            {sizeof(cl_ulong), &one},
            {sizeof(cl_ulong), &zero},
            {sizeof(cl_ulong), &zero},
            {sizeof(cl_ulong), &one},
            {sizeof(cl_ulong), &zero},
            {sizeof(cl_ulong), &zero}});
    launch(kernels.gatherRuns, kWorkGroupSize,
           {{sizeof(cl_mem), &buffer},
            {sizeof(cl_mem), &buffer},
            {sizeof(cl_mem), &buffer},
            {sizeof(cl_ulong), &zero}});
    launch(kernels.scatterRuns, kWorkGroupSize,
           {{sizeof(cl_mem), &buffer},
            {sizeof(cl_mem), &buffer},
            {sizeof(cl_mem), &buffer},
            {sizeof(cl_ulong), &zero}});
    launched = clFinish(queue) == CL_SUCCESS && launched;
    if (buffer != nullptr) {
        clReleaseMemObject(buffer);
    }
    clReleaseCommandQueue(queue);
    return launched;
}

/// The kernels for one context and device, or null when any step of the build fails.
std::shared_ptr<OpenClKernels> buildKernels(cl_context context, cl_device_id device) noexcept {
    try {
        auto kernels = std::make_shared<OpenClKernels>();
        cl_int status = CL_SUCCESS;
        const char* text = kSource.data();
        const std::size_t length = kSource.size();
        kernels->program = clCreateProgramWithSource(context, 1, &text, &length, &status);
        if (status != CL_SUCCESS ||
            clBuildProgram(kernels->program, 1, &device, "", nullptr, nullptr) != CL_SUCCESS) {
            return nullptr;
        }
        const std::pair<cl_kernel*, const char*> named[] = {
            {&kernels->copyFrame, "copyFrame"},
            {&kernels->gatherRuns, "gatherRuns"},
            {&kernels->scatterRuns, "scatterRuns"},
        };
        for (const auto& [kernel, name] : named) {
            *kernel = clCreateKernel(kernels->program, name, &status);
            if (status != CL_SUCCESS) {
                return nullptr;
            }
        }
        cl_device_type type = 0;
        if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS) {
            return nullptr;
        }
        if ((type & CL_DEVICE_TYPE_CPU) != 0) {
            kernels->copyBlock = kCpuCopyBlock;
            kernels->copyGroupSize = kCpuCopyGroupSize;
        }
        return launchOnce(*kernels, context, device) ? kernels : nullptr;
    } catch (...) {
        return nullptr;
    }
}

/// The records of the builds that holders hold, found by context and device. A record whose
/// build has gone is dropped at the next look-up.
struct Known {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    std::weak_ptr<KernelBuild> build;
};

struct Cache {
    std::mutex mutex;
    std::vector<Known> builds;
};

Cache& cache() {
    // Made at its first use (thread-safe): MinGW's std::mutex is not constant-initialised.
    static Cache kept;
    return kept;
}

} // namespace

/// One context and device met by a render: the context retained, so that its address cannot
/// name another context while the build lives, and the kernels built on `builder`.
struct KernelBuild {
    KernelBuild(cl_context buildContext, cl_device_id buildDevice) noexcept
        : context(buildContext), device(buildDevice) {}
    KernelBuild(const KernelBuild&) = delete;
    KernelBuild& operator=(const KernelBuild&) = delete;
    /// Waits for the build, then releases the kernels and the context.
    ~KernelBuild() {
        if (builder.joinable()) {
            builder.join();
        }
        kernels.reset();
        clReleaseContext(context);
    }

    /// The kernels once built, else null.
    std::shared_ptr<const OpenClKernels> ready() {
        const std::lock_guard lock(mutex);
        return kernels;
    }

    const cl_context context;
    const cl_device_id device;
    std::mutex mutex; ///< guards kernels, which the builder sets once
    std::shared_ptr<const OpenClKernels> kernels;
    std::thread builder;
};

namespace {

/// A new build for the pair, its thread started; null when the context cannot be retained or
/// nothing can be made (the render then takes the full round trip).
std::shared_ptr<KernelBuild> startBuild(cl_context context, cl_device_id device) {
    if (clRetainContext(context) != CL_SUCCESS) {
        return nullptr;
    }
    std::shared_ptr<KernelBuild> build;
    try {
        build = std::make_shared<KernelBuild>(context, device);
    } catch (...) {
        clReleaseContext(context);
        return nullptr;
    }
    try {
        // The thread ends before the build is destroyed (its destructor joins it).
        KernelBuild* building = build.get();
        build->builder = std::thread([building] {
            std::shared_ptr<const OpenClKernels> built =
                buildKernels(building->context, building->device);
            const std::lock_guard lock(building->mutex);
            building->kernels = std::move(built);
        });
    } catch (...) {
        // No thread: this pair keeps the full round trip while it is held.
    }
    return build;
}

} // namespace

OpenClKernels::~OpenClKernels() {
    for (cl_kernel kernel : {copyFrame, gatherRuns, scatterRuns}) {
        if (kernel != nullptr) {
            clReleaseKernel(kernel);
        }
    }
    if (program != nullptr) {
        clReleaseProgram(program);
    }
}

OpenClKernelsHold::OpenClKernelsHold() noexcept = default;
OpenClKernelsHold::~OpenClKernelsHold() = default;

std::shared_ptr<const OpenClKernels> OpenClKernelsHold::kernels(void* contextHandle,
                                                                void* deviceHandle) {
    const auto context = static_cast<cl_context>(contextHandle);
    const auto device = static_cast<cl_device_id>(deviceHandle);
    if (!build_ || build_->context != context || build_->device != device) {
        // Let go first: the last hold of the old pair releases it (outside the cache's lock,
        // since that waits for a build still running).
        build_.reset();
        Cache& kept = cache();
        const std::lock_guard lock(kept.mutex);
        std::erase_if(kept.builds, [](const Known& known) { return known.build.expired(); });
        for (const Known& known : kept.builds) {
            if (known.context == context && known.device == device) {
                build_ = known.build.lock();
            }
        }
        if (!build_) {
            build_ = startBuild(context, device);
            if (!build_) {
                return nullptr;
            }
            try {
                kept.builds.push_back({context, device, build_});
            } catch (...) {
                // Unknown to other holders, this one still builds and uses it.
            }
        }
    }
    return build_->ready();
}

} // namespace vextrel

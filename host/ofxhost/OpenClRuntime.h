#pragma once

// OpenCL as the host uses it for OpenCL renders: one context and one command queue on a device
// of an installed platform, and buffers on it.

#include <CL/cl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ofxhost {

/// A buffer of the runtime's context; released on destruction.
class OpenClBuffer {
public:
    OpenClBuffer(cl_mem buffer, std::size_t bytes) noexcept : buffer_(buffer), bytes_(bytes) {}
    ~OpenClBuffer();
    OpenClBuffer(OpenClBuffer&& other) noexcept;
    OpenClBuffer& operator=(OpenClBuffer&& other) noexcept;
    OpenClBuffer(const OpenClBuffer&) = delete;
    OpenClBuffer& operator=(const OpenClBuffer&) = delete;

    cl_mem get() const noexcept { return buffer_; }
    std::size_t bytes() const noexcept { return bytes_; }

private:
    cl_mem buffer_;
    std::size_t bytes_;
};

class OpenClRuntime {
public:
    /// Names of the devices of all installed platforms, in platform order ("platform:
    /// device"); empty when there is no platform.
    static std::vector<std::string> deviceNames();

    /// Creates a context and a queue (clCreateCommandQueue), in order unless `outOfOrder`, on
    /// device `deviceIndex`, counted over all platforms. Throws HostError with the reason when
    /// there is no platform, no such device, or creation fails.
    explicit OpenClRuntime(int deviceIndex = 0, bool outOfOrder = false);
    ~OpenClRuntime();
    OpenClRuntime(const OpenClRuntime&) = delete;
    OpenClRuntime& operator=(const OpenClRuntime&) = delete;

    const std::string& deviceName() const noexcept { return deviceName_; }
    /// True when the device works in the host's memory (CL_DEVICE_HOST_UNIFIED_MEMORY).
    bool sharesHostMemory() const noexcept { return sharesHostMemory_; }
    cl_context context() const noexcept { return context_; }
    cl_command_queue queue() const noexcept { return queue_; }

    /// A read-write buffer of `bytes` (> 0) bytes; throws HostError on failure.
    OpenClBuffer createBuffer(std::size_t bytes) const;
    /// Transfers of the first `bytes` bytes, complete on return (also on an out-of-order
    /// queue); a read starts once every command queued before it has finished. Throw
    /// HostError on failure.
    void write(const OpenClBuffer& buffer, const void* data, std::size_t bytes) const;
    void read(const OpenClBuffer& buffer, void* data, std::size_t bytes) const;
    /// A buffer over `bytes` (> 0) bytes of host memory at `data` (CL_MEM_USE_HOST_PTR),
    /// which must outlive it; throws HostError on failure.
    OpenClBuffer wrap(void* data, std::size_t bytes) const;
    /// Waits for the queue's commands, then makes the host memory under the first `bytes`
    /// bytes of a wrapped buffer current (a blocking map, then unmap); throws HostError on
    /// failure.
    void settle(const OpenClBuffer& wrapped, std::size_t bytes) const;

private:
    cl_context context_ = nullptr;
    cl_command_queue queue_ = nullptr;
    std::string deviceName_;
    bool sharesHostMemory_ = false;
};

} // namespace ofxhost

#include "ofxhost/OpenClRuntime.h"

#include "ofxhost/Errors.h"

#include <utility>

#ifndef _WIN32
#include <signal.h>
#endif

namespace ofxhost {

namespace {

/// OpenCL drivers built on LLVM (pocl) install a heap-allocated alternate signal stack on the
/// thread that first loads them, replacing the thread's own. AddressSanitizer unmaps its own
/// stack when a thread ends and aborts on the foreign one; so the thread keeps its stack.
class KeepSignalStack {
public:
#ifdef _WIN32
    // Nothing to keep; user-provided, so that a holder is not an unused variable to GCC.
    KeepSignalStack() {}
#else
    KeepSignalStack() {
        // A null first argument only asks for the current stack. If the query fails, kept_ stays
        // false and the destructor changes nothing.
        kept_ = sigaltstack(nullptr, &stack_) == 0;
    }
    // Alternate signal stacks belong to a thread, so the holder must end on the thread that made
    // it.
    ~KeepSignalStack() {
        stack_t now{};
        // The stack is put back only if its address has changed; otherwise the thread is left
        // alone.
        if (kept_ && sigaltstack(nullptr, &now) == 0 && now.ss_sp != stack_.ss_sp) {
            stack_.ss_flags &= SS_DISABLE; // SS_ONSTACK is reported, never set
            sigaltstack(&stack_, nullptr);
        }
    }

private:
    stack_t stack_{};
    bool kept_ = false;
#endif
    KeepSignalStack(const KeepSignalStack&) = delete;
    KeepSignalStack& operator=(const KeepSignalStack&) = delete;
};

// The name reads "platform: device", so equal devices under two platforms can be told apart.
struct Device {
    cl_device_id id;
    std::string name;
};

// Asks for the size first, then for the text. The size includes the closing null character: a name
// of four letters reports 5, is read into 5 characters and cut back to 4.
std::string info(cl_platform_id platform, cl_platform_info what) {
    std::size_t size = 0;
    if (clGetPlatformInfo(platform, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
        return "?";
    }
    std::string text(size, '\0');
    clGetPlatformInfo(platform, what, size, text.data(), nullptr);
    text.resize(size - 1);
    return text;
}

// Works like the platform version, and only for queries that answer text, since the last byte is
// dropped.
std::string info(cl_device_id device, cl_device_info what) {
    std::size_t size = 0;
    if (clGetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
        return "?";
    }
    std::string text(size, '\0');
    clGetDeviceInfo(device, what, size, text.data(), nullptr);
    text.resize(size - 1);
    return text;
}

/// Every device of every platform; `reason` says why the list is empty.
std::vector<Device> allDevices(std::string& reason) {
    // Stands before the first OpenCL call because that call may load the drivers.
    const KeepSignalStack keep;
    cl_uint platformCount = 0;
    const cl_int status = clGetPlatformIDs(0, nullptr, &platformCount);
    if (status != CL_SUCCESS || platformCount == 0) {
        reason = "no OpenCL platform is installed (clGetPlatformIDs returned " +
                 std::to_string(status) +
                 "); install an OpenCL driver, e.g. the Debian package pocl-opencl-icd";
        return {};
    }
    std::vector<cl_platform_id> platforms(platformCount);
    clGetPlatformIDs(platformCount, platforms.data(), nullptr);
    std::vector<Device> devices;
    for (cl_platform_id platform : platforms) {
        cl_uint count = 0;
        // A platform without devices answers an error here; it is skipped so that the others are
        // still listed.
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS) {
            continue;
        }
        std::vector<cl_device_id> ids(count);
        clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr);
        for (cl_device_id id : ids) {
            // The position in this list is the device index: if the first platform has two
            // devices, the second platform's first device is index 2.
            devices.push_back(
                {id, info(platform, CL_PLATFORM_NAME) + ": " + info(id, CL_DEVICE_NAME)});
        }
    }
    if (devices.empty()) {
        reason = "the installed OpenCL platforms offer no device";
    }
    return devices;
}

} // namespace

OpenClBuffer::~OpenClBuffer() {
    if (buffer_) {
        clReleaseMemObject(buffer_);
    }
}

OpenClBuffer::OpenClBuffer(OpenClBuffer&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), bytes_(other.bytes_) {}

// Swapping releases nothing here: the buffer held before passes to other and is released when
// other ends.
OpenClBuffer& OpenClBuffer::operator=(OpenClBuffer&& other) noexcept {
    std::swap(buffer_, other.buffer_);
    std::swap(bytes_, other.bytes_);
    return *this;
}

std::vector<std::string> OpenClRuntime::deviceNames() {
    std::string reason;
    std::vector<std::string> names;
    for (const Device& device : allDevices(reason)) {
        names.push_back(device.name);
    }
    return names;
}

OpenClRuntime::OpenClRuntime(int deviceIndex, bool outOfOrder) {
    std::string reason;
    const std::vector<Device> devices = allDevices(reason);
    if (devices.empty()) {
        throw HostError("OpenCL render impossible: " + reason);
    }
    if (deviceIndex < 0 || static_cast<std::size_t>(deviceIndex) >= devices.size()) {
        throw HostError("OpenCL render impossible: no device " + std::to_string(deviceIndex) +
                        " (" + std::to_string(devices.size()) + " installed)");
    }
    const Device& device = devices[static_cast<std::size_t>(deviceIndex)];
    const KeepSignalStack keep;
    cl_int status = CL_SUCCESS;
    context_ = clCreateContext(nullptr, 1, &device.id, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) {
        throw HostError("OpenCL render impossible: clCreateContext on " + device.name +
                        " returned " + std::to_string(status));
    }
    const cl_command_queue_properties properties =
        outOfOrder ? CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE : 0;
    queue_ = clCreateCommandQueue(context_, device.id, properties, &status);
    if (status != CL_SUCCESS) {
        clReleaseContext(context_);
        throw HostError("OpenCL render impossible: clCreateCommandQueue on " + device.name +
                        " returned " + std::to_string(status));
    }
    deviceName_ = device.name;
    cl_bool unified = CL_FALSE;
    sharesHostMemory_ = clGetDeviceInfo(device.id, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof unified,
                                        &unified, nullptr) == CL_SUCCESS &&
                        unified == CL_TRUE;
}

OpenClRuntime::~OpenClRuntime() {
    clFinish(queue_);
    clReleaseCommandQueue(queue_);
    clReleaseContext(context_);
}

OpenClBuffer OpenClRuntime::createBuffer(std::size_t bytes) const {
    cl_int status = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(context_, CL_MEM_READ_WRITE, bytes, nullptr, &status);
    if (status != CL_SUCCESS) {
        throw HostError("clCreateBuffer of " + std::to_string(bytes) + " bytes returned " +
                        std::to_string(status));
    }
    return OpenClBuffer(buffer, bytes);
}

void OpenClRuntime::write(const OpenClBuffer& buffer, const void* data, std::size_t bytes) const {
    cl_int status =
        clEnqueueWriteBuffer(queue_, buffer.get(), CL_TRUE, 0, bytes, data, 0, nullptr, nullptr);
    // A blocking write only hands the data over: on an out-of-order queue the plug-in's next
    // command could overtake it.
    if (status == CL_SUCCESS) {
        status = clFinish(queue_);
    }
    if (status != CL_SUCCESS) {
        throw HostError("clEnqueueWriteBuffer returned " + std::to_string(status));
    }
}

void OpenClRuntime::read(const OpenClBuffer& buffer, void* data, std::size_t bytes) const {
    // A blocking read with no wait list is ordered after nothing on an out-of-order queue:
    // the plug-in's last commands (a device copy returns unfinished) must be done first.
    cl_int status = clFinish(queue_);
    if (status != CL_SUCCESS) {
        throw HostError("clFinish before reading a buffer back returned " + std::to_string(status));
    }
    status =
        clEnqueueReadBuffer(queue_, buffer.get(), CL_TRUE, 0, bytes, data, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
        throw HostError("clEnqueueReadBuffer returned " + std::to_string(status));
    }
}

OpenClBuffer OpenClRuntime::wrap(void* data, std::size_t bytes) const {
    cl_int status = CL_SUCCESS;
    cl_mem buffer =
        clCreateBuffer(context_, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, bytes, data, &status);
    if (status != CL_SUCCESS) {
        throw HostError("clCreateBuffer over " + std::to_string(bytes) +
                        " bytes of host memory returned " + std::to_string(status));
    }
    return OpenClBuffer(buffer, bytes);
}

void OpenClRuntime::settle(const OpenClBuffer& wrapped, std::size_t bytes) const {
    cl_int status = clFinish(queue_);
    void* mapped = nullptr;
    if (status == CL_SUCCESS) {
        mapped = clEnqueueMapBuffer(queue_, wrapped.get(), CL_TRUE, CL_MAP_READ, 0, bytes, 0,
                                    nullptr, nullptr, &status);
    }
    if (status == CL_SUCCESS) {
        status = clEnqueueUnmapMemObject(queue_, wrapped.get(), mapped, 0, nullptr, nullptr);
    }
    if (status == CL_SUCCESS) {
        status = clFinish(queue_);
    }
    if (status != CL_SUCCESS) {
        throw HostError("mapping a buffer over host memory returned " + std::to_string(status));
    }
}

} // namespace ofxhost

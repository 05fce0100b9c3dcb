// The OpenCL entry points a plug-in calls, defined in the test program: each one asks the
// interceptor whether to fail, and otherwise forwards to the installed OpenCL library (the
// next definition in the loading order). Only calls from a plug-in's code count: the host's
// own calls, linked into the program, and the OpenCL libraries' calls among themselves pass
// straight through.

#include "ofxhost/OpenClFaults.h"

#include <CL/cl.h>
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace ofxhost {

namespace {

struct Interceptor {
    std::mutex mutex;
    std::thread::id failingThread;
    std::size_t threadCalls = 0; ///< calls made on failingThread since failCall
    std::optional<std::size_t> failingCall;
    cl_int failingCallStatus = CL_SUCCESS;
    std::map<std::string, cl_int, std::less<>> failingNames;
    using Hook = std::function<std::optional<std::int32_t>(const std::string&)>;
    std::map<std::thread::id, std::shared_ptr<const Hook>> hooks;
    std::vector<OpenClCall> log;
    OpenClHeld held;
};

// A function-local static is built on first use, under the language's own locking, so an entry
// point called early or from two threads at once finds it ready.
Interceptor& interceptor() {
    static Interceptor instance;
    return instance;
}

/// True when the code at `caller` belongs to an OpenFX binary ("*.ofx") the process loaded.
bool fromPlugIn(const void* caller) {
    Dl_info info{};
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           std::string_view(info.dli_fname).ends_with(".ofx");
}

/// The status the call from `caller` answers instead of running, if it is to fail; logs a
/// plug-in's call either way.
std::optional<cl_int> intercept(const void* caller, const char* name, std::size_t hostBytes = 0) {
    if (!fromPlugIn(caller)) {
        return std::nullopt;
    }
    Interceptor& state = interceptor();
    std::shared_ptr<const Interceptor::Hook> hook;
    {
        const std::lock_guard lock(state.mutex);
        if (const auto found = state.hooks.find(std::this_thread::get_id());
            found != state.hooks.end()) {
            hook = found->second;
        }
    }
    std::optional<cl_int> failure;
    if (hook) {
        failure = (*hook)(name);
    }
    const std::lock_guard lock(state.mutex);
    const bool counted = state.failingCall && std::this_thread::get_id() == state.failingThread &&
                         state.threadCalls++ == *state.failingCall;
    if (!failure && counted) {
        failure = state.failingCallStatus;
    } else if (const auto found = state.failingNames.find(name);
               !failure && found != state.failingNames.end()) {
        failure = found->second;
    }
    state.log.push_back({name, failure ? 0 : hostBytes, std::this_thread::get_id()});
    return failure;
}

/// Counts a successful call from a plug-in at `caller` that takes (+1) or gives up (-1) an
/// object of `kind`.
cl_int countHeld(const void* caller, cl_int status, long OpenClHeld::*kind, long change) {
    if (status == CL_SUCCESS && fromPlugIn(caller)) {
        Interceptor& state = interceptor();
        const std::lock_guard lock(state.mutex);
        state.held.*kind += change;
    }
    return status;
}

/// The installed library's definition of `name`, looked up once.
template <class Function> Function next(const char* name) {
    // RTLD_NEXT searches only the objects loaded after this one. A plain lookup could find the
    // definition in this program again, and forwarding would then call itself without end.
    void* const symbol = dlsym(RTLD_NEXT, name);
    Function function = nullptr;
    // The pointer's bytes are copied because C++ does not guarantee a cast from an object pointer
    // to a function pointer. The assertion ensures that the copy fills the target exactly.
    static_assert(sizeof(function) == sizeof(symbol));
    std::memcpy(&function, &symbol, sizeof(function));
    return function;
}

/// Failure of a call that answers an object and reports its status through `errcode`.
template <class Object> Object failObject(cl_int status, cl_int* errcode) {
    // OpenCL lets the caller pass a null errcode when it does not want the status.
    if (errcode != nullptr) {
        *errcode = status;
    }
    return nullptr;
}

} // namespace

OpenClHeld OpenClFaults::held() {
    Interceptor& state = interceptor();
    const std::lock_guard lock(state.mutex);
    return state.held;
}

// Counting starts afresh here: index 0 is the next intercepted call of the calling thread. Arming
// again replaces the previous position and status, while failing names stay in force.
void OpenClFaults::failCall(std::size_t index, std::int32_t status) {
    Interceptor& state = interceptor();
    const std::lock_guard lock(state.mutex);
    // The arming thread is the one counted, so failCall has to run on the thread whose OpenCL
    // calls are to fail.
    state.failingThread = std::this_thread::get_id();
    state.threadCalls = 0;
    state.failingCall = index;
    state.failingCallStatus = status;
}

// Names add up, and repeating one replaces its status. The name must match an entry point below
// letter for letter; any other name has no effect.
void OpenClFaults::failEvery(const std::string& name, std::int32_t status) {
    Interceptor& state = interceptor();
    const std::lock_guard lock(state.mutex);
    state.failingNames[name] = status;
}

void OpenClFaults::hookThread(std::function<std::optional<std::int32_t>(const std::string&)> hook) {
    auto shared = std::make_shared<const Interceptor::Hook>(std::move(hook));
    Interceptor& state = interceptor();
    const std::lock_guard lock(state.mutex);
    state.hooks[std::this_thread::get_id()] = std::move(shared);
}

void OpenClFaults::clear() {
    Interceptor& state = interceptor();
    const std::lock_guard lock(state.mutex);
    state.failingCall.reset();
    state.failingNames.clear();
    state.hooks.clear();
    state.log.clear();
}

// Answers a copy made under the lock, so the caller can go through it while other threads keep
// logging. Entries stand in the order in which the calls took the lock.
std::vector<OpenClCall> OpenClFaults::calls() {
    Interceptor& state = interceptor();
    const std::lock_guard lock(state.mutex);
    return state.log;
}

} // namespace ofxhost

using ofxhost::countHeld;
using ofxhost::failObject;
using ofxhost::intercept;
using ofxhost::next;
using ofxhost::OpenClHeld;

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue queue,
                                                      cl_command_queue_info name, size_t size,
                                                      void* value, size_t* sizeRet) {
    static const auto forward = next<decltype(&clGetCommandQueueInfo)>("clGetCommandQueueInfo");
    if (const auto status = intercept(__builtin_return_address(0), "clGetCommandQueueInfo")) {
        return *status;
    }
    return forward(queue, name, size, value, sizeRet);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size,
                                               void* hostPtr, cl_int* errcode) {
    static const auto forward = next<decltype(&clCreateBuffer)>("clCreateBuffer");
    if (const auto status = intercept(__builtin_return_address(0), "clCreateBuffer")) {
        return failObject<cl_mem>(*status, errcode);
    }
    return forward(context, flags, size, hostPtr, errcode);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem buffer) {
    static const auto forward = next<decltype(&clReleaseMemObject)>("clReleaseMemObject");
    if (const auto status = intercept(__builtin_return_address(0), "clReleaseMemObject")) {
        return *status;
    }
    return forward(buffer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBuffer(cl_command_queue queue, cl_mem source,
                                                    cl_mem target, size_t sourceOffset,
                                                    size_t targetOffset, size_t size, cl_uint waits,
                                                    const cl_event* waitList, cl_event* event) {
    static const auto forward = next<decltype(&clEnqueueCopyBuffer)>("clEnqueueCopyBuffer");
    if (const auto status = intercept(__builtin_return_address(0), "clEnqueueCopyBuffer")) {
        return *status;
    }
    return forward(queue, source, target, sourceOffset, targetOffset, size, waits, waitList, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer,
                                                    cl_bool blocking, size_t offset, size_t size,
                                                    void* data, cl_uint waits,
                                                    const cl_event* waitList, cl_event* event) {
    static const auto forward = next<decltype(&clEnqueueReadBuffer)>("clEnqueueReadBuffer");
    if (const auto status = intercept(__builtin_return_address(0), "clEnqueueReadBuffer", size)) {
        return *status;
    }
    return forward(queue, buffer, blocking, offset, size, data, waits, waitList, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer,
                                                     cl_bool blocking, size_t offset, size_t size,
                                                     const void* data, cl_uint waits,
                                                     const cl_event* waitList, cl_event* event) {
    static const auto forward = next<decltype(&clEnqueueWriteBuffer)>("clEnqueueWriteBuffer");
    if (const auto status = intercept(__builtin_return_address(0), "clEnqueueWriteBuffer", size)) {
        return *status;
    }
    return forward(queue, buffer, blocking, offset, size, data, waits, waitList, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel,
                                                       cl_uint dimensions, const size_t* offset,
                                                       const size_t* global, const size_t* local,
                                                       cl_uint waits, const cl_event* waitList,
                                                       cl_event* event) {
    static const auto forward = next<decltype(&clEnqueueNDRangeKernel)>("clEnqueueNDRangeKernel");
    if (const auto status = intercept(__builtin_return_address(0), "clEnqueueNDRangeKernel")) {
        return *status;
    }
    return forward(queue, kernel, dimensions, offset, global, local, waits, waitList, event);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint index, size_t size,
                                               const void* value) {
    static const auto forward = next<decltype(&clSetKernelArg)>("clSetKernelArg");
    if (const auto status = intercept(__builtin_return_address(0), "clSetKernelArg")) {
        return *status;
    }
    return forward(kernel, index, size, value);
}

CL_API_ENTRY cl_int CL_API_CALL clWaitForEvents(cl_uint count, const cl_event* events) {
    static const auto forward = next<decltype(&clWaitForEvents)>("clWaitForEvents");
    if (const auto status = intercept(__builtin_return_address(0), "clWaitForEvents")) {
        return *status;
    }
    return forward(count, events);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseEvent(cl_event event) {
    static const auto forward = next<decltype(&clReleaseEvent)>("clReleaseEvent");
    if (const auto status = intercept(__builtin_return_address(0), "clReleaseEvent")) {
        return *status;
    }
    return forward(event);
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue queue) {
    static const auto forward = next<decltype(&clFinish)>("clFinish");
    if (const auto status = intercept(__builtin_return_address(0), "clFinish")) {
        return *status;
    }
    return forward(queue);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count,
                                                              const char** strings,
                                                              const size_t* lengths,
                                                              cl_int* errcode) {
    static const auto forward =
        next<decltype(&clCreateProgramWithSource)>("clCreateProgramWithSource");
    if (const auto status = intercept(__builtin_return_address(0), "clCreateProgramWithSource")) {
        return failObject<cl_program>(*status, errcode);
    }
    const cl_program program = forward(context, count, strings, lengths, errcode);
    countHeld(__builtin_return_address(0), program != nullptr ? CL_SUCCESS : CL_INVALID_VALUE,
              &OpenClHeld::programs, 1);
    return program;
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint deviceCount,
                                               const cl_device_id* devices, const char* options,
                                               void(CL_CALLBACK* notify)(cl_program, void*),
                                               void* userData) {
    static const auto forward = next<decltype(&clBuildProgram)>("clBuildProgram");
    if (const auto status = intercept(__builtin_return_address(0), "clBuildProgram")) {
        return *status;
    }
    return forward(program, deviceCount, devices, options, notify, userData);
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* name,
                                                  cl_int* errcode) {
    static const auto forward = next<decltype(&clCreateKernel)>("clCreateKernel");
    if (const auto status = intercept(__builtin_return_address(0), "clCreateKernel")) {
        return failObject<cl_kernel>(*status, errcode);
    }
    return forward(program, name, errcode);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel) {
    static const auto forward = next<decltype(&clReleaseKernel)>("clReleaseKernel");
    if (const auto status = intercept(__builtin_return_address(0), "clReleaseKernel")) {
        return *status;
    }
    return forward(kernel);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program) {
    static const auto forward = next<decltype(&clReleaseProgram)>("clReleaseProgram");
    if (const auto status = intercept(__builtin_return_address(0), "clReleaseProgram")) {
        return *status;
    }
    return countHeld(__builtin_return_address(0), forward(program), &OpenClHeld::programs, -1);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainContext(cl_context context) {
    static const auto forward = next<decltype(&clRetainContext)>("clRetainContext");
    if (const auto status = intercept(__builtin_return_address(0), "clRetainContext")) {
        return *status;
    }
    return countHeld(__builtin_return_address(0), forward(context), &OpenClHeld::contexts, 1);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context) {
    static const auto forward = next<decltype(&clReleaseContext)>("clReleaseContext");
    if (const auto status = intercept(__builtin_return_address(0), "clReleaseContext")) {
        return *status;
    }
    return countHeld(__builtin_return_address(0), forward(context), &OpenClHeld::contexts, -1);
}

} // extern "C"

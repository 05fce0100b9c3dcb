#pragma once

// Interception of the OpenCL API in test programs: the calls that a plug-in's code (an OpenFX
// binary, "*.ofx") makes are logged with the bytes they move between host and device, and
// chosen ones fail with a chosen status, doing nothing; every other caller's calls, the
// host's own among them, pass through unseen. The program links
// vextrel_host_openclfaults, which defines the OpenCL entry points the plug-in calls and
// forwards them to the installed OpenCL library; the program must export them (ENABLE_EXPORTS)
// so that a loaded plug-in binds to them. Linux only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ofxhost {

/// One intercepted call: the OpenCL function and the bytes it moved between host and device
/// (reads and writes; 0 for every other call and for a failed one).
struct OpenClCall {
    std::string name;
    std::size_t hostBytes = 0;
    std::thread::id thread; ///< the thread that made the call
};

/// Process-wide: the calls of every thread are logged, in the order they take its lock.
class OpenClFaults {
public:
    /// The call number `index` (0: the next) that the calling thread makes from now answers
    /// `status`, doing nothing; calls of other threads do not count.
    static void failCall(std::size_t index, std::int32_t status);
    /// Every call of the function `name` answers `status`, doing nothing, until clear().
    static void failEvery(const std::string& name, std::int32_t status);
    /// No failures any more; the log starts again.
    static void clear();
    /// The calls since the last clear(), in order.
    static std::vector<OpenClCall> calls();
};

} // namespace ofxhost

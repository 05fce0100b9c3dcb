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
#include <functional>
#include <optional>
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

/// OpenCL objects that the intercepted code holds: its successful retains of contexts less
/// its releases of them, and the programs it made less those it released.
struct OpenClHeld {
    long contexts = 0;
    long programs = 0;
    bool operator==(const OpenClHeld&) const = default;
};

/// Process-wide: the calls of every thread are logged, in the order they take its lock.
class OpenClFaults {
public:
    /// Since the program started, whatever clear() does.
    static OpenClHeld held();
    /// The call number `index` (0: the next) that the calling thread makes from now answers
    /// `status`, doing nothing; calls of other threads do not count.
    static void failCall(std::size_t index, std::int32_t status);
    /// Every call of the function `name` answers `status`, doing nothing, until clear().
    static void failEvery(const std::string& name, std::int32_t status);
    /// Each call that the calling thread makes from now on first runs `hook` with the
    /// function's name, outside the interceptor's lock (so it may wait for other threads); a
    /// status it gives fails the call, doing nothing.
    static void hookThread(std::function<std::optional<std::int32_t>(const std::string&)> hook);
    /// No failures or hooks any more; the log starts again.
    static void clear();
    /// The calls since the last clear(), in order.
    static std::vector<OpenClCall> calls();
};

} // namespace ofxhost

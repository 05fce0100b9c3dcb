#pragma once

#include "ofxhost/Errors.h"
#include "ofxhost/Faults.h"
#include "ofxhost/Plugin.h"
#include "ofxhost/PropertySet.h"
#include "ofxhost/Records.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ofxhost {

class OpenClRuntime;

struct HostOptions {
    std::string name = "org.vextrel.ofxhost";  ///< "OfxPropName" of the host
    std::string label = "Vextrel OpenFX host"; ///< "OfxPropLabel" of the host
    /// CPUs that multiThreadNumCPUs reports; 0 means std::thread::hardware_concurrency().
    unsigned int cpuCount = 0;
    /// OpenCL device for OpenCL renders, counted over the devices of all platforms.
    int openClDevice = 0;
    /// OpenCL renders get an out-of-order queue (CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE).
    bool openClOutOfOrder = false;
    /// On a device that shares the host's memory (CL_DEVICE_HOST_UNIFIED_MEMORY), OpenCL
    /// renders get buffers over the frames' own memory instead of copies (see RenderRequest).
    bool openClSharedFrames = false;
    Faults faults;
};

/// An in-process OpenFX image-effect host: its host record and property set, the property,
/// parameter, image-effect, memory, multi-thread and message suites, and the plug-ins it
/// loads. It knows nothing of any effect beyond what the effect describes.
///
/// The Host must outlive every Plugin and Instance it made. Suites without a handle argument
/// (multi-thread, memory free) act for the host whose action is running on the calling
/// thread (or its spawned threads), else for the most recently constructed host.
class Host {
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    /// Options and faults; changes apply from the next suite call.
    HostOptions& options() noexcept;
    Faults& faults() noexcept { return options().faults; }
    /// The host property set the plug-in sees ("OfxTypeImageEffectHost", name, label, API
    /// version, contexts, depths, GPU support...). Adjust it before load.
    PropertySet& properties() noexcept;
    /// The record passed to setHost.
    OfxHost* record() noexcept;
    /// fetchSuite as the plug-in calls it: null for an unknown or missing suite.
    const void* fetchSuite(const char* name, int version) noexcept;

    /// Opens a bundle folder or binary and picks its plug-in number `index`. No action is
    /// sent yet. Throws HostError when the binary cannot be loaded or has no such plug-in.
    Plugin load(const std::filesystem::path& path, int index = 0);

    /// The OpenCL context and queue of OpenCL renders, made on first use on the device of
    /// options().openClDevice. Throws HostError with the reason when OpenCL is unusable or
    /// the host was built without it.
    OpenClRuntime& openCl();
    /// Drops the OpenCL context and queue (as a host does when the device changes or a
    /// project is reloaded): the next OpenCL render makes new ones, and every instance's
    /// device frames are made anew on them. No render may run meanwhile.
    void releaseOpenCl();

    std::vector<MessageRecord> messages() const;
    std::vector<MultiThreadCall> multiThreadCalls() const;
    void clearRecords();

    detail::HostCore& core() noexcept { return *core_; }

private:
    std::unique_ptr<detail::HostCore> core_;
};

} // namespace ofxhost

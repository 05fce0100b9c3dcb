#pragma once

#include "HostCore.h"
#include "Runtime.h"
#include "ofxhost/Effect.h"
#include "ofxhost/Library.h"
#include "ofxhost/Records.h"

#include "ofxhost/OpenClRuntime.h"
#include "ofxhost/RenderSupport.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ofxhost::detail {

/// Throws HostError naming the field when `record` (plug-in `index` of `binary`) is not an
/// image-effect record of API version 1 with an identifier and both entry points.
void checkRecord(const OfxPlugin& record, const Library& binary, int index);

/// The state behind a Plugin, shared with its instances.
struct PluginCore {
    PluginCore(HostCore& hostCore, std::shared_ptr<Library> binary, int pluginIndex,
               OfxPlugin* plugin);
    /// Sends "OfxActionUnload" when loaded.
    ~PluginCore();
    PluginCore(const PluginCore&) = delete;
    PluginCore& operator=(const PluginCore&) = delete;

    /// Sends an action to the main entry as the acting host and records its status.
    OfxStatus call(const char* action, const void* handle, PropertySet* inArgs,
                   PropertySet* outArgs);

    HostCore& host;
    std::shared_ptr<Library> library;
    int index;
    /// From OfxGetPlugin; after an unload it is the plug-in's to free, so a new load asks
    /// for it again.
    OfxPlugin* record;
    bool unloaded = false;
    bool loaded = false;
    bool described = false;
    std::unique_ptr<Effect> descriptor;
    struct ContextDescriptor {
        std::unique_ptr<Effect> effect;
        bool described = false;
    };
    std::map<std::string, ContextDescriptor, std::less<>> contexts;

    mutable std::mutex actionsMutex;
    std::vector<ActionRecord> actions;
    /// Held through every render of an instance whose effect declares itself unsafe.
    std::mutex unsafeRenderMutex;
};

/// The state behind an Instance.
struct InstanceCore {
    explicit InstanceCore(HostCore& hostCore);
    /// Drops images the plug-in never released.
    ~InstanceCore();
    InstanceCore(const InstanceCore&) = delete;
    InstanceCore& operator=(const InstanceCore&) = delete;

    HostCore& host;
    Effect effect;
    InstanceRuntime runtime;
    bool destroyed = false;
    /// Held through every render of this instance: the host's buffers and frames of a render
    /// are the instance's, whatever the effect's thread safety.
    std::mutex renderMutex;
    /// Device buffers of the last OpenCL render, in placing order, reused by the next one
    /// when the sizes match and the host's runtime is the same; dropped by purgeCaches.
    std::vector<OpenClBuffer> deviceFrames;
    std::uint64_t deviceFramesGeneration = 0; ///< of the runtime they were made on
};

} // namespace ofxhost::detail

#pragma once

#include "ofxhost/Host.h"
#include "ofxhost/PropertySet.h"
#include "ofxhost/Records.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ofxhost::detail {

struct InstanceRuntime;

/// The state behind a Host: options, host property set and record, records of suite calls,
/// the outstanding images of every instance, and the OpenCL runtime.
class HostCore {
public:
    explicit HostCore(HostOptions hostOptions);
    ~HostCore();
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    static HostCore* fromRecord(OfxPropertySetHandle hostHandle) noexcept;
    unsigned int cpuCount() const noexcept;

    void recordMessage(MessageRecord message);
    void recordMultiThread(MultiThreadCall call);
    std::vector<MessageRecord> messages() const;
    std::vector<MultiThreadCall> multiThreadCalls() const;
    void clearRecords();

    /// Keeps a fetched image until clipReleaseImage; counts it against `owner`.
    PropertySet& addImage(std::unique_ptr<PropertySet> image, InstanceRuntime& owner);
    /// kOfxStatErrBadHandle for an image that is not outstanding.
    OfxStatus releaseImage(PropertySet* image);
    /// Drops the images `owner` still holds (the instance is going away).
    void dropImages(const InstanceRuntime& owner);

    OpenClRuntime& openCl();
    void releaseOpenCl();
    /// Counts the runtimes made so far: buffers made on another one are not to be used.
    std::uint64_t openClGeneration();

    HostOptions options;
    PropertySet properties;
    OfxHost record;

private:
    struct OutstandingImage {
        std::unique_ptr<PropertySet> image;
        InstanceRuntime* owner;
    };

    mutable std::mutex mutex_;
    std::vector<MessageRecord> messages_;
    std::vector<MultiThreadCall> multiThreadCalls_;
    std::map<PropertySet*, OutstandingImage> images_;
    std::mutex openClMutex_;
    std::unique_ptr<OpenClRuntime> openCl_;
    std::uint64_t openClGeneration_ = 0;
};

/// The host whose action runs on this thread (or that spawned it), else the most recently
/// constructed live host, else null.
HostCore* actingHost() noexcept;

/// Makes `host` the acting host of this thread for the scope's lifetime.
class ActingHostScope {
public:
    explicit ActingHostScope(HostCore* host) noexcept;
    ~ActingHostScope();
    ActingHostScope(const ActingHostScope&) = delete;
    ActingHostScope& operator=(const ActingHostScope&) = delete;

private:
    HostCore* previous_;
};

/// fetchSuite: the suite table, or null for an unknown, missing or faulted-out suite.
const void* fetchSuite(HostCore& host, const char* name, int version) noexcept;

} // namespace ofxhost::detail

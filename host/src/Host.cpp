#include "ofxhost/Host.h"

#include "Defaults.h"
#include "HostCore.h"
#include "PluginCore.h"
#include "Runtime.h"
#include "Suites.h"

#include "ofxhost/OpenClRuntime.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>

namespace ofxhost {

namespace detail {

namespace {

thread_local HostCore* tActingHost = nullptr;
std::atomic<HostCore*> gLatestHost{nullptr};

const void* fetchSuiteEntry(OfxPropertySetHandle hostHandle, const char* name, int version) {
    HostCore* host = HostCore::fromRecord(hostHandle);
    return host ? fetchSuite(*host, name, version) : nullptr;
}

} // namespace

HostCore* actingHost() noexcept {
    return tActingHost ? tActingHost : gLatestHost.load();
}

// Saves the earlier value so that scopes can nest: with B inside A, leaving B makes A current
// again. A scope must end on the thread that made it, since the variable is thread local.
ActingHostScope::ActingHostScope(HostCore* host) noexcept : previous_(tActingHost) {
    tActingHost = host;
}

ActingHostScope::~ActingHostScope() {
    tActingHost = previous_;
}

const void* fetchSuite(HostCore& host, const char* name, int version) noexcept {
    // The fault is tested before the version, so a listed name hides both versions of the message
    // suite.
    if (!name || host.options.faults.missingSuites.contains(name)) {
        return nullptr;
    }
    const std::string_view suite(name);
    if (version == 1) {
        if (suite == kOfxPropertySuite) {
            return &propertySuite();
        }
        if (suite == kOfxParameterSuite) {
            return &parameterSuite();
        }
        if (suite == kOfxImageEffectSuite) {
            return &imageEffectSuite();
        }
        if (suite == kOfxMemorySuite) {
            return &memorySuite();
        }
        if (suite == kOfxMultiThreadSuite) {
            return &multiThreadSuite();
        }
        if (suite == kOfxMessageSuite) {
            return &messageSuiteV1();
        }
    }
    if (version == 2 && suite == kOfxMessageSuite) {
        return &messageSuiteV2();
    }
    return nullptr;
}

// record takes the handle of properties, so properties must stay declared before it. The defaults
// are written before gLatestHost publishes the host, so another thread does not find it half
// filled.
HostCore::HostCore(HostOptions hostOptions)
    : options(std::move(hostOptions)),
      properties(SetKind::Host, this), record{properties.handle(), fetchSuiteEntry} {
    defineHostProperties(properties, options);
    gLatestHost.store(this);
}

HostCore::~HostCore() {
    // The exchange succeeds if this host is still the latest, so destroying an older host leaves a
    // newer one registered. The local is needed because a failed exchange overwrites the expected
    // value.
    HostCore* self = this;
    gLatestHost.compare_exchange_strong(self, nullptr);
}

HostCore* HostCore::fromRecord(OfxPropertySetHandle hostHandle) noexcept {
    PropertySet* set = PropertySet::fromHandle(hostHandle);
    return set && set->kind() == SetKind::Host ? set->host() : nullptr;
}

unsigned int HostCore::cpuCount() const noexcept {
    if (options.cpuCount > 0) {
        return options.cpuCount;
    }
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

void HostCore::recordMessage(MessageRecord message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

void HostCore::recordMultiThread(MultiThreadCall call) {
    std::lock_guard lock(mutex_);
    multiThreadCalls_.push_back(call);
}

std::vector<MessageRecord> HostCore::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<MultiThreadCall> HostCore::multiThreadCalls() const {
    std::lock_guard lock(mutex_);
    return multiThreadCalls_;
}

void HostCore::clearRecords() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    multiThreadCalls_.clear();
}

PropertySet& HostCore::addImage(std::unique_ptr<PropertySet> image, InstanceRuntime& owner) {
    std::lock_guard lock(mutex_);
    // Taken before the move: the address becomes the map key that releaseImage looks up, and
    // moving the unique_ptr does not change it.
    PropertySet& kept = *image;
    images_.emplace(&kept, OutstandingImage{std::move(image), &owner});
    ++owner.outstandingImages;
    return kept;
}

OfxStatus HostCore::releaseImage(PropertySet* image) {
    std::lock_guard lock(mutex_);
    auto found = images_.find(image);
    if (found == images_.end()) {
        return kOfxStatErrBadHandle;
    }
    // The count goes down before the erase, which destroys the entry holding the owner pointer.
    --found->second.owner->outstandingImages;
    images_.erase(found);
    return kOfxStatOK;
}

void HostCore::dropImages(const InstanceRuntime& owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(images_, [&](const auto& entry) { return entry.second.owner == &owner; });
}

OpenClRuntime& HostCore::openCl() {
    std::lock_guard lock(openClMutex_);
    if (!openCl_) {
        openCl_ = std::make_unique<OpenClRuntime>(options.openClDevice, options.openClOutOfOrder);
        ++openClGeneration_;
    }
    return *openCl_;
}

void HostCore::releaseOpenCl() {
    std::lock_guard lock(openClMutex_);
    openCl_.reset();
}

std::uint64_t HostCore::openClGeneration() {
    std::lock_guard lock(openClMutex_);
    return openClGeneration_;
}

} // namespace detail

Host::Host(HostOptions options) : core_(std::make_unique<detail::HostCore>(std::move(options))) {}

Host::~Host() = default;

HostOptions& Host::options() noexcept {
    return core_->options;
}

PropertySet& Host::properties() noexcept {
    return core_->properties;
}

OfxHost* Host::record() noexcept {
    return &core_->record;
}

const void* Host::fetchSuite(const char* name, int version) noexcept {
    return detail::fetchSuite(*core_, name, version);
}

Plugin Host::load(const std::filesystem::path& path, int index) {
    auto library = std::make_shared<Library>(path);
    const int count = library->numberOfPlugins();
    OfxPlugin* record = index >= 0 && index < count ? library->plugin(index) : nullptr;
    if (!record) {
        throw HostError("\"" + library->binaryPath().string() + "\" has no plug-in " +
                        std::to_string(index) + " (it reports " + std::to_string(count) + ")");
    }
    detail::checkRecord(*record, *library, index);
    return Plugin(std::make_shared<detail::PluginCore>(*core_, std::move(library), index, record));
}

OpenClRuntime& Host::openCl() {
    return core_->openCl();
}

void Host::releaseOpenCl() {
    core_->releaseOpenCl();
}

std::vector<MessageRecord> Host::messages() const {
    return core_->messages();
}

std::vector<MultiThreadCall> Host::multiThreadCalls() const {
    return core_->multiThreadCalls();
}

void Host::clearRecords() {
    core_->clearRecords();
}

} // namespace ofxhost

#include "ofxhost/Plugin.h"

#include "Defaults.h"
#include "PluginCore.h"
#include "ofxapi/OfxApi.h"
#include "ofxhost/Errors.h"

#include <cstring>
#include <string>
#include <string_view>

namespace ofxhost {

namespace detail {

void checkRecord(const OfxPlugin& record, const Library& binary, int index) {
    std::string wrong;
    if (!record.pluginApi) {
        wrong = "pluginApi is null";
    } else if (const std::string_view given(record.pluginApi, strnlen(record.pluginApi, 64));
               given != kOfxImageEffectPluginApi) {
        // Whatever the plug-in put there (read no further than a short line of it).
        std::string api(given);
        for (char& c : api) {
            c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
        wrong = "pluginApi is \"" + api + "\", not \"" + kOfxImageEffectPluginApi + "\"";
    } else if (record.apiVersion != kOfxImageEffectPluginApiVersion) {
        wrong = "apiVersion is " + std::to_string(record.apiVersion) + ", not " +
                std::to_string(kOfxImageEffectPluginApiVersion);
    } else if (!record.pluginIdentifier) {
        wrong = "pluginIdentifier is null";
    } else if (!record.setHost) {
        wrong = "setHost is null";
    } else if (!record.mainEntry) {
        wrong = "mainEntry is null";
    } else {
        return;
    }
    throw HostError("cannot use OpenFX plug-in " + std::to_string(index) + " of \"" +
                    binary.binaryPath().string() + "\": its record's " + wrong);
}

PluginCore::PluginCore(HostCore& hostCore, std::shared_ptr<Library> binary, int pluginIndex,
                       OfxPlugin* plugin)
    : host(hostCore), library(std::move(binary)), index(pluginIndex), record(plugin) {}

// The body runs before the members are destroyed, so the library and the descriptors still exist
// while the plug-in handles the action.
PluginCore::~PluginCore() {
    if (loaded) {
        call(kOfxActionUnload, nullptr, nullptr, nullptr);
    }
}

OfxStatus PluginCore::call(const char* action, const void* handle, PropertySet* inArgs,
                           PropertySet* outArgs) {
    // Suite functions the plug-in calls during the action find their host through this scope.
    ActingHostScope scope(&host);
    const OfxStatus status = record->mainEntry(action, handle, inArgs ? inArgs->handle() : nullptr,
                                               outArgs ? outArgs->handle() : nullptr);
    // Locked only after the main entry returns, so the mutex is never held while plug-in code
    // runs.
    std::lock_guard lock(actionsMutex);
    actions.push_back({action, status});
    return status;
}

InstanceCore::InstanceCore(HostCore& hostCore)
    : host(hostCore), effect(SetKind::EffectInstance, &hostCore) {
    effect.setRuntime(&runtime);
}

// The images are dropped while runtime is still alive, since members are destroyed after this
// body.
InstanceCore::~InstanceCore() {
    host.dropImages(runtime);
}

} // namespace detail

Plugin::Plugin(std::shared_ptr<detail::PluginCore> core) : core_(std::move(core)) {}
Plugin::~Plugin() = default;
Plugin::Plugin(Plugin&&) noexcept = default;
Plugin& Plugin::operator=(Plugin&&) noexcept = default;

// A load that follows an unload can replace the record, so the reference must not be kept across
// the two.
const OfxPlugin& Plugin::record() const noexcept {
    return *core_->record;
}

const Library& Plugin::library() const noexcept {
    return *core_->library;
}

bool Plugin::loaded() const noexcept {
    return core_->loaded;
}

OfxStatus Plugin::load() {
    if (core_->loaded) {
        return kOfxStatOK;
    }
    if (core_->unloaded) {
        OfxPlugin* record = core_->library->plugin(core_->index);
        if (!record) {
            throw HostError("\"" + core_->library->binaryPath().string() + "\" has no plug-in " +
                            std::to_string(core_->index) + " after its unload");
        }
        detail::checkRecord(*record, *core_->library, core_->index);
        core_->record = record;
        core_->unloaded = false;
    }
    core_->record->setHost(&core_->host.record);
    const OfxStatus status = core_->call(kOfxActionLoad, nullptr, nullptr, nullptr);
    core_->loaded = actionSucceeded(status);
    return status;
}

OfxStatus Plugin::describe() {
    if (const OfxStatus status = load(); !actionSucceeded(status)) {
        return status;
    }
    // Replaces an earlier descriptor, which ends references to it. A failed describe leaves the
    // new one in place but described false.
    core_->descriptor = std::make_unique<Effect>(SetKind::EffectDescriptor, &core_->host);
    detail::defineEffectDescriptor(core_->descriptor->properties(),
                                   core_->library->binaryPath().string());
    const OfxStatus status =
        core_->call(kOfxActionDescribe, core_->descriptor->handle(), nullptr, nullptr);
    core_->described = actionSucceeded(status);
    return status;
}

OfxStatus Plugin::describeInContext(std::string_view context) {
    if (!core_->described) {
        if (const OfxStatus status = describe(); !actionSucceeded(status)) {
            return status;
        }
    }
    auto effect = std::make_unique<Effect>(SetKind::EffectDescriptor, &core_->host);
    // Only properties are taken over; clips and parameters start empty. The context is set after
    // the copy so that the copy cannot overwrite it.
    effect->properties().copyFrom(core_->descriptor->properties());
    effect->properties().setString(kOfxImageEffectPropContext, std::string(context));
    PropertySet inArgs(SetKind::InArgs, &core_->host);
    inArgs.setString(kOfxImageEffectPropContext, std::string(context));
    const OfxStatus status =
        core_->call(kOfxImageEffectActionDescribeInContext, effect->handle(), &inArgs, nullptr);
    // Stored even on failure, so descriptor(context) can show the result, while the false flag
    // makes createInstance describe again.
    core_->contexts[std::string(context)] = {std::move(effect), actionSucceeded(status)};
    return status;
}

Instance Plugin::createInstance(std::string_view context) {
    auto found = core_->contexts.find(context);
    if (found == core_->contexts.end() || !found->second.described) {
        if (const OfxStatus status = describeInContext(context); !actionSucceeded(status)) {
            std::lock_guard lock(core_->actionsMutex);
            // The failure may come from load, describe or describeInContext; the last record tells
            // which.
            throw ActionError(core_->actions.back().action, status);
        }
        // The earlier iterator may be the end of the map, so the new entry has to be looked up.
        found = core_->contexts.find(context);
    }
    const Effect& descriptor = *found->second.effect;
    auto core = std::make_unique<detail::InstanceCore>(core_->host);
    PropertySet& properties = core->effect.properties();
    properties.copyFrom(descriptor.properties());
    detail::defineEffectInstance(properties, context);
    for (const auto& clipDescriptor : descriptor.clips()) {
        Clip& clip = core->effect.addClip(clipDescriptor->name());
        clip.properties().copyFrom(clipDescriptor->properties());
        detail::defineClipInstance(clip.properties(), core_->host.options.faults);
    }
    const Faults& faults = core_->host.options.faults;
    for (const auto& paramDescriptor : descriptor.params().params()) {
        Param& param = core->effect.params().addInstanceOf(*paramDescriptor);
        // A configured fault changes the type the plug-in reads from the property, after the
        // parameter was built from its descriptor.
        if (auto type = faults.paramType.find(param.name()); type != faults.paramType.end()) {
            param.properties().setString(kOfxParamPropType, type->second);
        }
    }
    // Sent once clips and parameters exist, so the plug-in can look them up while it handles the
    // action.
    const OfxStatus status =
        core_->call(kOfxActionCreateInstance, core->effect.handle(), nullptr, nullptr);
    if (!actionSucceeded(status)) {
        throw ActionError(kOfxActionCreateInstance, status);
    }
    // The instance shares core_, so the library stays available even if this Plugin is destroyed
    // first.
    return Instance(core_, std::move(core));
}

OfxStatus Plugin::unload() {
    if (!core_->loaded) {
        return kOfxStatOK;
    }
    const OfxStatus status = core_->call(kOfxActionUnload, nullptr, nullptr, nullptr);
    // The state is cleared whatever status the plug-in returned. Descriptors go after the action,
    // so their handles stay valid during it.
    core_->loaded = false;
    core_->unloaded = true;
    core_->described = false;
    core_->descriptor.reset();
    core_->contexts.clear();
    return status;
}

const Effect& Plugin::descriptor() const {
    if (!core_->descriptor) {
        throw HostError("the plug-in has not been described");
    }
    return *core_->descriptor;
}

// Does not check whether the action succeeded: a context whose description failed is returned as
// well.
const Effect& Plugin::descriptor(std::string_view context) const {
    auto found = core_->contexts.find(context);
    if (found == core_->contexts.end()) {
        throw HostError("the plug-in has not been described in context \"" + std::string(context) +
                        "\"");
    }
    return *found->second.effect;
}

std::vector<ActionRecord> Plugin::actions() const {
    std::lock_guard lock(core_->actionsMutex);
    return core_->actions;
}

void Plugin::clearActions() {
    std::lock_guard lock(core_->actionsMutex);
    core_->actions.clear();
}

} // namespace ofxhost

#pragma once

#include "ofxhost/Param.h"
#include "ofxhost/PropertySet.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ofxhost {

namespace detail {
class HostCore;
struct InstanceRuntime;
} // namespace detail

class Effect;

/// A clip of an effect descriptor or instance.
class Clip {
public:
    Clip(Effect& owner, std::string name, SetKind kind);

    const std::string& name() const noexcept { return name_; }
    PropertySet& properties() noexcept { return properties_; }
    const PropertySet& properties() const noexcept { return properties_; }
    Effect& effect() noexcept { return owner_; }
    OfxImageClipHandle handle() noexcept { return reinterpret_cast<OfxImageClipHandle>(this); }
    static Clip* fromHandle(OfxImageClipHandle handle) noexcept {
        return reinterpret_cast<Clip*>(handle);
    }

private:
    Effect& owner_;
    std::string name_;
    PropertySet properties_;
};

/// An image effect as the plug-in sees it through its handle: a descriptor (from describe or
/// describe-in-context) or an instance. Its address is its OfxImageEffectHandle.
class Effect {
public:
    /// `kind` is SetKind::EffectDescriptor or SetKind::EffectInstance.
    Effect(SetKind kind, detail::HostCore* host);
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    bool isInstance() const noexcept { return kind_ == SetKind::EffectInstance; }
    PropertySet& properties() noexcept { return properties_; }
    const PropertySet& properties() const noexcept { return properties_; }
    ParamSet& params() noexcept { return params_; }
    const ParamSet& params() const noexcept { return params_; }
    /// Clips in definition order.
    const std::vector<std::unique_ptr<Clip>>& clips() const noexcept { return clips_; }
    Clip* findClip(std::string_view name) const;
    /// Adds a clip; the caller fills its properties. The name must not exist yet.
    Clip& addClip(std::string_view name);
    detail::HostCore* host() const noexcept { return host_; }
    /// Render-time state of an instance; null for descriptors.
    detail::InstanceRuntime* runtime() const noexcept { return runtime_; }
    void setRuntime(detail::InstanceRuntime* runtime) noexcept { runtime_ = runtime; }
    OfxImageEffectHandle handle() noexcept { return reinterpret_cast<OfxImageEffectHandle>(this); }
    static Effect* fromHandle(OfxImageEffectHandle handle) noexcept {
        return reinterpret_cast<Effect*>(handle);
    }

private:
    SetKind kind_;
    detail::HostCore* host_;
    PropertySet properties_;
    ParamSet params_;
    std::vector<std::unique_ptr<Clip>> clips_;
    detail::InstanceRuntime* runtime_ = nullptr;
};

} // namespace ofxhost

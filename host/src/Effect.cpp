/*
 * Ties an effect to its parameters and clips, choosing descriptor or instance property sets to
 * suit the effect's own kind.
 */
#include "ofxhost/Effect.h"

#include <algorithm>

namespace ofxhost {

Clip::Clip(Effect& owner, std::string name, SetKind kind)
    : owner_(owner), name_(std::move(name)), properties_(kind, owner.host()) {}

Effect::Effect(SetKind kind, detail::HostCore* host)
    : kind_(kind), host_(host), properties_(kind, host),
      params_(*this, kind == SetKind::EffectInstance ? SetKind::Param : SetKind::ParamDescriptor) {}

Clip* Effect::findClip(std::string_view name) const {
    auto found = std::find_if(clips_.begin(), clips_.end(),
                              [&](const auto& clip) { return clip->name() == name; });
    return found == clips_.end() ? nullptr : found->get();
}

// Adds without looking for a duplicate, and findClip returns the first match, so callers check
// first. Each Clip has its own allocation, so the reference survives later additions.
Clip& Effect::addClip(std::string_view name) {
    clips_.push_back(std::make_unique<Clip>(
        *this, std::string(name), isInstance() ? SetKind::Clip : SetKind::ClipDescriptor));
    return *clips_.back();
}

} // namespace ofxhost

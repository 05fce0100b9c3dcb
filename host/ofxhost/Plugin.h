#pragma once

#include "ofxhost/Effect.h"
#include "ofxhost/Instance.h"
#include "ofxhost/Library.h"
#include "ofxhost/Records.h"

#include <memory>
#include <string_view>
#include <vector>

namespace ofxhost {

namespace detail {
struct PluginCore;
}

/// One plug-in of a loaded binary, driven as a host application drives it. Actions run in
/// order on demand: describe() sends load first if needed, describeInContext() describe,
/// createInstance() describe-in-context. Every action's name and status is recorded.
/// Destroying the last Plugin and Instance of it sends "OfxActionUnload" (if loaded) and
/// unloads the binary.
class Plugin {
public:
    explicit Plugin(std::shared_ptr<detail::PluginCore> core);
    ~Plugin();
    Plugin(Plugin&&) noexcept;
    Plugin& operator=(Plugin&&) noexcept;

    /// The record OfxGetPlugin gave; not valid between an unload and the next load.
    const OfxPlugin& record() const noexcept;
    const Library& library() const noexcept;

    /// setHost, then "OfxActionLoad" (only when not loaded). After an unload the record is
    /// asked for again first (throws HostError if the binary no longer has it). Success is
    /// kOfxStatOK or kOfxStatReplyDefault for this and every action below.
    OfxStatus load();
    /// "OfxActionDescribe" on a fresh effect descriptor.
    OfxStatus describe();
    /// "OfxImageEffectActionDescribeInContext" on a fresh descriptor of `context` (a copy of
    /// describe's properties), with "OfxImageEffectPropContext" in the in-arguments.
    OfxStatus describeInContext(std::string_view context);
    /// "OfxActionCreateInstance": clips and parameters made from the context's descriptors.
    /// Throws ActionError when that or an earlier action fails.
    Instance createInstance(std::string_view context);
    /// "OfxActionUnload"; describe results are dropped. Instances must be destroyed first.
    OfxStatus unload();
    bool loaded() const noexcept;

    /// What describe wrote (its last run); throws HostError before describe.
    const Effect& descriptor() const;
    /// What describe-in-context wrote for `context`; throws HostError before that action.
    const Effect& descriptor(std::string_view context) const;

    /// Every action sent to this plug-in, its instances included, in order.
    std::vector<ActionRecord> actions() const;
    void clearActions();

private:
    std::shared_ptr<detail::PluginCore> core_;
};

} // namespace ofxhost

#pragma once

// Plug-in factories and their registration. The plug-in supplies Plugin::getPluginIDs, which
// appends its factories; the support layer builds one OfxPlugin record per factory for the two
// exports and routes every action sent to a record's main entry to its factory.

#include "ofxapi/OfxApi.h"

#include <memory>
#include <string>
#include <vector>

namespace OFX {

class ImageEffect;
class ImageEffectDescriptor;

/// One effect offered by the plug-in. The support layer does not own factories: they are
/// statics of the plug-in that outlive every action.
class PluginFactory {
public:
    /// "OfxActionLoad", after the suites are fetched. Does nothing by default.
    virtual void load() {}
    /// "OfxActionUnload", before the suites are released. Does nothing by default.
    virtual void unload() {}
    /// "OfxActionDescribe": writes the effect's description on `desc`.
    virtual void describe(ImageEffectDescriptor& desc) = 0;
    /// "OfxImageEffectActionDescribeInContext": clips and parameters for one context, as the
    /// host names it ("OfxImageEffectContextFilter", ...).
    virtual void describeInContext(ImageEffectDescriptor& desc, const std::string& context) = 0;
    /// "OfxActionCreateInstance": a new instance on the host's `handle`. The support layer owns
    /// it from then on and deletes it at "OfxActionDestroyInstance".
    virtual std::unique_ptr<ImageEffect> createInstance(OfxImageEffectHandle handle,
                                                        const std::string& context) = 0;

    virtual const std::string& identifier() const = 0;
    /// The identifier followed by the major and minor versions in decimal ("Vextrel10").
    virtual const std::string& handleString() const = 0;
    virtual unsigned int majorVersion() const = 0;
    virtual unsigned int minorVersion() const = 0;
    virtual OfxPluginEntryPoint* mainEntry() const = 0;

protected:
    PluginFactory() = default;
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;
    ~PluginFactory() = default;
};

using PluginFactoryArray = std::vector<PluginFactory*>;

namespace Private {

/// Dispatches one action to the factory filed under `handleString` or to one of its instances,
/// and turns every exception into the action's status. Never throws.
OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs, const std::string& handleString);

} // namespace Private

/// Gives a factory class T one class-wide handle string and a static main entry bound to it:
/// the plain function a host record can point at.
template <typename T> class FactoryMainEntryHelper {
protected:
    FactoryMainEntryHelper(const std::string& identifier, unsigned int majorVersion,
                           unsigned int minorVersion) {
        handleString_ = identifier + std::to_string(majorVersion) + std::to_string(minorVersion);
    }

    static OfxStatus entryPoint(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                OfxPropertySetHandle outArgs) {
        return Private::mainEntry(action, handle, inArgs, outArgs, handleString_);
    }

    static inline std::string handleString_;
};

/// The base of a plug-in's factory: identity, versions and main entry; the plug-in supplies
/// describe, describeInContext and createInstance.
template <typename T>
class PluginFactoryHelper : public FactoryMainEntryHelper<T>, public PluginFactory {
public:
    PluginFactoryHelper(const std::string& identifier, unsigned int majorVersion,
                        unsigned int minorVersion)
        : FactoryMainEntryHelper<T>(identifier, majorVersion, minorVersion),
          identifier_(identifier), majorVersion_(majorVersion), minorVersion_(minorVersion) {}

    const std::string& identifier() const override { return identifier_; }
    const std::string& handleString() const override {
        return FactoryMainEntryHelper<T>::handleString_;
    }
    unsigned int majorVersion() const override { return majorVersion_; }
    unsigned int minorVersion() const override { return minorVersion_; }
    OfxPluginEntryPoint* mainEntry() const override {
        return &FactoryMainEntryHelper<T>::entryPoint;
    }

private:
    std::string identifier_;
    unsigned int majorVersion_;
    unsigned int minorVersion_;
};

namespace Plugin {

/// Supplied by the plug-in: appends the address of each of its factories. Called once per load
/// of the library, on the first call of either export.
void getPluginIDs(PluginFactoryArray& factories);

} // namespace Plugin

} // namespace OFX

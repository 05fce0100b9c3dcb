#include "ofx/Registry.h"

#include "ofx/Export.h"
#include "ofx/Suites.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace OFX::Private {

namespace {

// Neither the flag nor the tables are locked: a host calls the exports before any action and
// not from two threads at once.
struct Registry {
    bool registered = false;
    PluginFactoryArray factories;
    std::vector<std::unique_ptr<OfxPlugin>> records; ///< one slot per factory, built on request
};

Registry& registry() {
    static Registry instance;
    return instance;
}

Registry& registeredOnce() {
    Registry& reg = registry();
    if (!reg.registered) {
        Plugin::getPluginIDs(reg.factories);
        reg.records.resize(reg.factories.size());
        reg.registered = true;
    }
    return reg;
}

std::unique_ptr<OfxPlugin> makeRecord(const PluginFactory& factory) {
    auto record = std::make_unique<OfxPlugin>();
    record->pluginApi = kOfxImageEffectPluginApi;
    record->apiVersion = kOfxImageEffectPluginApiVersion;
    record->pluginIdentifier = factory.identifier().c_str();
    record->pluginVersionMajor = factory.majorVersion();
    record->pluginVersionMinor = factory.minorVersion();
    record->setHost = &setHost;
    record->mainEntry = factory.mainEntry();
    return record;
}

} // namespace

PluginFactory* findFactory(const std::string& handleString) {
    for (PluginFactory* factory : registry().factories) {
        if (factory->handleString() == handleString) {
            return factory;
        }
    }
    return nullptr;
}

void releasePluginRecords() {
    for (auto& record : registry().records) {
        record.reset();
    }
}

} // namespace OFX::Private

// The C entry points may not throw: a failed registration or record allocation reports no
// plug-ins.

extern "C" VEXTREL_EXPORT int OfxGetNumberOfPlugins() {
    try {
        return static_cast<int>(OFX::Private::registeredOnce().factories.size());
    } catch (...) {
        return 0;
    }
}

extern "C" VEXTREL_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
    try {
        auto& reg = OFX::Private::registeredOnce();
        // A host error; checked against the factory count alone, so the record table is
        // never read at a wrong index. With one factory every index but 0 gives null.
        if (nth < 0 || static_cast<std::size_t>(nth) >= reg.factories.size()) {
            return nullptr;
        }
        auto& record = reg.records[static_cast<std::size_t>(nth)];
        if (!record) {
            record = OFX::Private::makeRecord(*reg.factories[static_cast<std::size_t>(nth)]);
        }
        return record.get();
    } catch (...) {
        return nullptr;
    }
}

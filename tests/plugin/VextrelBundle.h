#pragma once

// The built bundle and small helpers over our host for the boundary tests.

#include "ofxhost/Host.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vextrel::test {

/// The bundle folder as a host finds it; the build passes its path and the module's.
inline const std::filesystem::path kBundleDir = VEXTREL_BUNDLE_DIR;
inline const std::filesystem::path kModuleFile = VEXTREL_MODULE_FILE;

/// A host refusing writes of `name` with `status`.
inline ofxhost::PropertyFault refuseWrites(const std::string& name, OfxStatus status) {
    ofxhost::PropertyFault fault;
    fault.name = name;
    fault.status = status;
    return fault;
}

/// A host refusing reads (and dimension queries) of `name` with `status`.
inline ofxhost::PropertyFault refuseReads(const std::string& name, OfxStatus status) {
    ofxhost::PropertyFault fault = refuseWrites(name, status);
    fault.onSet = false;
    fault.onGet = true;
    return fault;
}

/// A double as the host's write log prints it.
inline std::string num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

/// The plug-in's writes to `props` in call order, each as "name[index]=value", or
/// "name[index] -> status" when the host refused it.
inline std::vector<std::string> writeLines(const ofxhost::PropertySet& props) {
    std::vector<std::string> lines;
    for (const ofxhost::PropertyWrite& write : props.writes()) {
        std::string text = write.name;
        text += '[';
        text += std::to_string(write.index);
        text += ']';
        if (write.status == kOfxStatOK) {
            text += '=';
            text += write.value;
        } else {
            text += " -> ";
            text += ofxStatusName(write.status);
        }
        lines.push_back(text);
    }
    return lines;
}

} // namespace vextrel::test

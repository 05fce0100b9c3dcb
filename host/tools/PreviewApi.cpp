#include "PreviewApi.h"

#include "ParamText.h"

namespace rendercli {

namespace {

using nlohmann::json;

/// A numeric property as --set writes numbers: "0.5", "1,0,0".
std::string numberText(const std::vector<double>& values) {
    std::string text;
    for (double value : values) {
        if (!text.empty()) {
            text += ',';
        }
        text += formatNumber(value);
    }
    return text;
}

/// A bound for JSON: null where the range is open.
json bounds(const std::vector<double>& values) {
    json out = json::array();
    for (double value : values) {
        out.push_back(atExtreme(value) ? json(nullptr) : json(value));
    }
    return out;
}

json describeParam(const ofxhost::Param& param) {
    const ofxhost::PropertySet& props = param.properties();
    auto text = [&](const char* name) { return props.has(name) ? props.getString(name) : ""; };
    json out{{"name", param.name()},
             {"type", typeName(param)},
             {"label", text(kOfxPropLabel)},
             {"hint", text(kOfxParamPropHint)},
             {"parent", text(kOfxParamPropParent)},
             {"components", param.components()}};
    if (param.type() == kOfxParamTypeGroup) {
        out["open"] = !props.has(kOfxParamPropGroupOpen) || props.getInt(kOfxParamPropGroupOpen);
    }
    if (param.type() == kOfxParamTypePage) {
        out["children"] = props.has(kOfxParamPropPageChild) ? props.strings(kOfxParamPropPageChild)
                                                            : std::vector<std::string>{};
    }
    if (param.valueKind() == ofxhost::ValueKind::None) {
        return out;
    }
    out["animates"] = !props.has(kOfxParamPropAnimates) || props.getInt(kOfxParamPropAnimates);
    if (param.valueKind() == ofxhost::ValueKind::String) {
        out["default"] = text(kOfxParamPropDefault);
        return out;
    }
    const std::vector<double> defaults = props.has(kOfxParamPropDefault)
                                             ? numbers(props, kOfxParamPropDefault)
                                             : std::vector<double>(param.components(), 0.0);
    if (param.type() == kOfxParamTypeChoice) {
        const std::vector<std::string> options = props.strings(kOfxParamPropChoiceOption);
        out["options"] = options;
        const auto index = static_cast<std::size_t>(defaults.empty() ? 0 : defaults[0]);
        out["default"] = index < options.size() ? options[index] : numberText(defaults);
        return out;
    }
    if (param.type() == kOfxParamTypeBoolean) {
        out["default"] = !defaults.empty() && defaults[0] != 0.0 ? "true" : "false";
        return out;
    }
    out["default"] = numberText(defaults);
    out["min"] = bounds(rangeBound(param, kOfxParamPropMin));
    out["max"] = bounds(rangeBound(param, kOfxParamPropMax));
    for (const auto& [property, key] : {std::pair{kOfxParamPropDisplayMin, "displayMin"},
                                        std::pair{kOfxParamPropDisplayMax, "displayMax"}}) {
        if (props.has(property)) {
            out[key] = bounds(numbers(props, property));
        }
    }
    out["integer"] = param.valueKind() == ofxhost::ValueKind::Int;
    return out;
}

} // namespace

json describeEffect(PreviewSession& session) {
    const PreviewSession::Description& description = session.description();
    json params = session.withDescriptor([](const ofxhost::Effect& described) {
        json list = json::array();
        for (const auto& param : described.params().params()) {
            if (!param->properties().has(kOfxParamPropSecret) ||
                !param->properties().getInt(kOfxParamPropSecret)) {
                list.push_back(describeParam(*param));
            }
        }
        return list;
    });
    const FrameRange& range = session.setup().range;
    return json{{"identifier", description.identifier},
                {"version", description.version},
                {"label", description.label},
                {"context", session.context()},
                {"frames", {{"first", range.first}, {"last", range.last}}},
                {"params", std::move(params)}};
}

std::string shellLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        const bool plain =
            !word.empty() &&
            word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789_@%+=:,./-") == std::string::npos;
        line += line.empty() ? "" : " ";
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        for (char c : word) {
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        line += '\'';
    }
    return line;
}

std::string renderCommand(const std::vector<std::string>& before, const Preset& look,
                          const std::vector<std::string>& after) {
    std::vector<std::string> words = before;
    for (const auto& [name, value] : look.values) {
        words.insert(words.end(), {"--set", name + "=" + value});
    }
    for (const auto& [name, frames] : look.keys) {
        for (const auto& [frame, value] : frames) {
            words.insert(words.end(), {"--key", name + "@" + std::to_string(frame) + "=" + value});
        }
    }
    words.insert(words.end(), after.begin(), after.end());
    return shellLine(words);
}

} // namespace rendercli

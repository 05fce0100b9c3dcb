#include "Presets.h"

#include "CliError.h"
#include "ParamText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

namespace rendercli {

namespace {

using nlohmann::json;

CliError presetError(const std::string& what) {
    return CliError(ExitCode::Usage, "bad settings: " + what);
}

std::string valueText(const std::string& name, const json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "true" : "false";
    }
    if (value.is_number()) {
        return formatNumber(value.get<double>());
    }
    if (value.is_array() && !value.empty()) {
        std::string text;
        for (const json& part : value) {
            if (!part.is_number()) {
                break;
            }
            if (!text.empty()) {
                text += ',';
            }
            text += formatNumber(part.get<double>());
        }
        if (std::count(text.begin(), text.end(), ',') + 1 == static_cast<long>(value.size())) {
            return text;
        }
    }
    throw presetError("the value of " + inQuotes(name) +
                      " is not a string, number, boolean or list of numbers");
}

int keyFrame(const std::string& name, const std::string& text) {
    int frame = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frame);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || frame < 0) {
        throw presetError("key of " + inQuotes(name) + " at " + inQuotes(text) +
                          ": the frame must be a frame number (0 or more)");
    }
    return frame;
}

const json& member(const json& object, const char* name, json::value_t type) {
    static const json kEmptyObject = json::object();
    const auto found = object.find(name);
    if (found == object.end() && type == json::value_t::object) {
        return kEmptyObject;
    }
    if (found == object.end() || found->type() != type) {
        throw presetError(std::string(inQuotes(name)) +
                          (found == object.end() ? " is missing" : " has the wrong type"));
    }
    return *found;
}

/// NAME of "NAME=VALUE" or "NAME@FRAME=VALUE", and its frame ("" for a value).
std::pair<std::string, std::string> target(const std::string& assignment, bool key) {
    const std::string left = assignment.substr(0, assignment.find('='));
    const std::size_t at = key ? left.find('@') : std::string::npos;
    return {left.substr(0, at), at == std::string::npos ? "" : left.substr(at + 1)};
}

} // namespace

Preset parsePreset(const std::string& text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& error) {
        throw presetError(std::string("not JSON: ") + error.what());
    }
    if (!document.is_object()) {
        throw presetError("not a JSON object");
    }
    Preset preset;
    preset.effect = member(document, "effect", json::value_t::string).get<std::string>();
    preset.version = member(document, "version", json::value_t::string).get<std::string>();
    for (const auto& [name, value] : member(document, "values", json::value_t::object).items()) {
        preset.values[name] = valueText(name, value);
    }
    for (const auto& [name, keys] : member(document, "keys", json::value_t::object).items()) {
        if (!keys.is_object()) {
            throw presetError("the keys of " + inQuotes(name) + " are not an object");
        }
        for (const auto& [frame, value] : keys.items()) {
            preset.keys[name][keyFrame(name, frame)] = valueText(name, value);
        }
    }
    return preset;
}

std::string presetJson(const Preset& preset) {
    json keys = json::object();
    for (const auto& [name, frames] : preset.keys) {
        for (const auto& [frame, value] : frames) {
            keys[name][std::to_string(frame)] = value;
        }
    }
    const json document{{"effect", preset.effect},
                        {"version", preset.version},
                        {"values", preset.values},
                        {"keys", keys}};
    return document.dump(2) + "\n";
}

Preset readPresetFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) {
        throw CliError(ExitCode::Usage, "cannot read settings file " + path.string());
    }
    try {
        return parsePreset(text.str());
    } catch (const CliError& error) {
        throw CliError(ExitCode::Usage, path.string() + ": " + error.what());
    }
}

std::string pluginVersion(const OfxPlugin& plugin) {
    return std::to_string(plugin.pluginVersionMajor) + "." +
           std::to_string(plugin.pluginVersionMinor);
}

void checkPresetEffect(const Preset& preset, const std::string& identifier,
                       const std::string& version) {
    const auto major = [](const std::string& text) { return text.substr(0, text.find('.')); };
    if (preset.effect != identifier || major(preset.version) != major(version)) {
        throw CliError(ExitCode::Usage, "the settings are for " + inQuotes(preset.effect) + " " +
                                            preset.version + ", not for this effect, " +
                                            inQuotes(identifier) + " " + version);
    }
}

Assignments mergeAssignments(const Preset& preset, const Assignments& given) {
    std::set<std::string> fixed; // names given a static value
    std::set<std::string> named; // names given a value or a key
    std::set<std::pair<std::string, std::string>> keyed;
    for (const std::string& assignment : given.settings) {
        fixed.insert(target(assignment, false).first);
    }
    named = fixed;
    for (const std::string& assignment : given.keys) {
        keyed.insert(target(assignment, true));
        named.insert(target(assignment, true).first);
    }
    Assignments merged;
    for (const auto& [name, value] : preset.values) {
        if (!named.count(name)) {
            merged.settings.push_back(name + "=" + value);
        }
    }
    for (const auto& [name, frames] : preset.keys) {
        for (const auto& [frame, value] : frames) {
            if (!fixed.count(name) && !keyed.count({name, std::to_string(frame)})) {
                merged.keys.push_back(name + "@" + std::to_string(frame) + "=" + value);
            }
        }
    }
    merged.settings.insert(merged.settings.end(), given.settings.begin(), given.settings.end());
    merged.keys.insert(merged.keys.end(), given.keys.begin(), given.keys.end());
    return merged;
}

Assignments commandLineAssignments(const Options& options, const OfxPlugin& plugin) {
    const Assignments given{options.settings, options.keys};
    if (options.settingsFile.empty()) {
        return given;
    }
    const Preset preset = readPresetFile(options.settingsFile);
    checkPresetEffect(preset, plugin.pluginIdentifier, pluginVersion(plugin));
    return mergeAssignments(preset, given);
}

} // namespace rendercli

#pragma once

#include "Options.h"
#include "ofxapi/OfxApi.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rendercli {

/// A look saved to a file: the effect it is for, and its values and keys in the text --set
/// and --key take, checked by the same parsers when it is used.
struct Preset {
    std::string effect;  ///< the plug-in's identifier
    std::string version; ///< "MAJOR.MINOR" of the plug-in that saved it
    std::map<std::string, std::string> values;
    std::map<std::string, std::map<int, std::string>> keys; ///< name -> frame -> value
};

/// The preset of `text` (JSON: "effect", "version", "values" {name: value}, "keys" {name:
/// {frame: value}}); a value is a string as --set takes it, a number, a boolean or a list of
/// numbers. Throws CliError(Usage) naming what is malformed.
Preset parsePreset(const std::string& text);
/// The JSON of `preset`, as parsePreset() reads it.
std::string presetJson(const Preset& preset);
/// parsePreset() of the file at `path`; Usage also when it cannot be read.
Preset readPresetFile(const std::filesystem::path& path);

/// "MAJOR.MINOR" of `plugin`.
std::string pluginVersion(const OfxPlugin& plugin);
/// Throws CliError(Usage) when `preset` was saved for another effect than `identifier` or
/// another major version of it than `version` ("MAJOR.MINOR").
void checkPresetEffect(const Preset& preset, const std::string& identifier,
                       const std::string& version);

/// --set and --key assignments ("NAME=VALUE", "NAME@FRAME=VALUE").
struct Assignments {
    std::vector<std::string> settings;
    std::vector<std::string> keys;
};

/// The preset's entries as assignments, then `given`: a parameter set by `given` loses the
/// preset's value and keys, a key of `given` replaces the preset's at that frame and its value.
Assignments mergeAssignments(const Preset& preset, const Assignments& given);

/// The assignments of the command line: those of --settings FILE (checked to be for
/// `plugin`) merged with --set and --key. Throws CliError(Usage).
Assignments commandLineAssignments(const Options& options, const OfxPlugin& plugin);

} // namespace rendercli

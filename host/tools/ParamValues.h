#pragma once

#include "ofxhost/Instance.h"
#include "ofxhost/Param.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rendercli {

/// One "--set NAME=VALUE", checked against the parameter's description and ready to apply.
struct ParamSetting {
    std::string name;
    std::vector<double> values; ///< numeric kinds: one per component (choice: option index)
    std::string text;           ///< string kinds
    bool isText = false;
};

/// Parses "NAME=VALUE" against the described parameters `params` (a descriptor's set):
/// NAME is a script name (case-sensitive); VALUE is a number for double and integer
/// parameters (comma-separated for 2D/3D), 0/1/true/false for booleans, the exact option
/// text or its index for choices, "r,g,b" or "#RRGGBB" for RGB ("r,g,b,a" or "#RRGGBBAA"
/// for RGBA), any text for strings. Values outside the described minimum and maximum (0..1
/// for colours that state none) are refused. Throws CliError(Usage) with a one-line
/// message, with a "did you mean" hint for a near miss of a name or option.
ParamSetting parseParamSetting(std::string_view assignment, const ofxhost::ParamSet& params);

/// Sets the parsed value as the parameter's static value on `instance`.
void applyParamSetting(ofxhost::Instance& instance, const ParamSetting& setting);

/// The candidate closest to `wanted` when it is a plausible near miss: equal but for case,
/// or within a small edit distance ignoring case. Empty when nothing is close.
std::optional<std::string> nearMiss(std::string_view wanted,
                                    std::span<const std::string> candidates);

} // namespace rendercli

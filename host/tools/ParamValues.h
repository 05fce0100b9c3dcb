#pragma once

#include "FramePattern.h"
#include "ofxhost/Instance.h"
#include "ofxhost/Param.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rendercli {

/// One "--set NAME=VALUE" or "--key NAME@FRAME=VALUE", checked against the parameter's
/// description and ready to apply.
struct ParamSetting {
    std::string name;
    std::vector<double> values; ///< numeric kinds: one per component (choice: option index)
    std::string text;           ///< string kinds
    bool isText = false;
    std::optional<int> frame; ///< the keyframe's frame; empty for a static value
};

/// Parses "NAME=VALUE" against the described parameters `params` (a descriptor's set):
/// NAME is a script name (case-sensitive); VALUE is a number for double and integer
/// parameters (comma-separated for 2D/3D), 0/1/true/false for booleans, the exact option
/// text or its index for choices, "r,g,b" or "#RRGGBB" for RGB ("r,g,b,a" or "#RRGGBBAA"
/// for RGBA), any text for strings. Values outside the described minimum and maximum (0..1
/// for colours that state none) are refused. Throws CliError(Usage) with a one-line
/// message, with a "did you mean" hint for a near miss of a name or option.
ParamSetting parseParamSetting(std::string_view assignment, const ofxhost::ParamSet& params);

/// Parses "NAME@FRAME=VALUE": a keyframe at FRAME (a frame number, 0 or more) of a
/// parameter that can be animated (the description's "OfxParamPropAnimates"), VALUE as for
/// parseParamSetting(). Throws CliError(Usage) with a one-line message.
ParamSetting parseParamKey(std::string_view assignment, const ofxhost::ParamSet& params);

/// Throws CliError(Usage) when a parameter has both a static value and keyframes.
void checkSettingsAgree(const std::vector<ParamSetting>& settings);

/// Throws CliError(Usage) for a keyframe outside the clip: the frames the input has and the
/// frames rendered. Keys outside the rendered frames but within the input's are kept, so that
/// a clip rendered in parts animates as it does whole.
void checkKeyFrames(const std::vector<ParamSetting>& settings, const FrameRange& available,
                    const FrameRange& rendered);

/// Sets the parsed value on `instance`: the parameter's static value, or a keyframe at the
/// time of its frame. Between keyframes the host interpolates: linearly for doubles, colours
/// and 2D/3D doubles; integers, booleans and choices hold the earlier key's value. Before the
/// first and after the last key the nearest key holds.
void applyParamSetting(ofxhost::Instance& instance, const ParamSetting& setting);

/// The candidate closest to `wanted` when it is a plausible near miss: equal but for case,
/// or within a small edit distance ignoring case. Empty when nothing is close.
std::optional<std::string> nearMiss(std::string_view wanted,
                                    std::span<const std::string> candidates);

} // namespace rendercli

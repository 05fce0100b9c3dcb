#pragma once

#include "PreviewSession.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace rendercli {

/// The effect as the page builds its panel from it: identifier, version, label, the frames of
/// the range, and each parameter in described order with its script name, type, label, hint,
/// parent (group), default (as --set text), range, display range, options, animates,
/// components and, for groups, whether they start open; pages with their children.
nlohmann::json describeEffect(PreviewSession& session);

/// `words` as one line of a POSIX shell, each quoted where the shell would read it otherwise.
std::string shellLine(const std::vector<std::string>& words);

/// The vextrel-render command line of `look`: `before` (program and render options), every
/// value as --set and every key as --key, then `after` (input and output).
std::string renderCommand(const std::vector<std::string>& before, const Preset& look,
                          const std::vector<std::string>& after);

} // namespace rendercli

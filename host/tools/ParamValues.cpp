/*
 * Turns the texts of --set and --key into ParamSetting values checked against the effect's
 * described parameters, and hands them to an instance. An assignment is split into name, optional
 * frame and value, the name is looked up, and parseValue picks a parser by the parameter's kind
 * and type. Bad input ends in CliError(Usage) naming what was expected, often with a near miss.
 * checkSettingsAgree and checkKeyFrames then look at the settings as a list, which a single
 * assignment cannot be judged on. A setting with a frame is a keyframe; one without holds for the
 * whole render.
 */
#include "ParamValues.h"

#include "CliError.h"
#include "ParamText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace rendercli {

namespace {

using ofxhost::Param;
using ofxhost::ValueKind;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Returns a view into the caller's text, so the result must not outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Counts the insertions, deletions and substitutions that turn one text into the other, keeping a
// single row of the usual table. "colr" and "color" are 1 apart. Case matters here, so nearMiss
// folds both sides first.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the single row is about to
        // overwrite.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // At this point row[j] is still the previous row's value and row[j - 1] already the
            // current one, so the order of these updates matters.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string hintFor(std::string_view wanted, std::span<const std::string> candidates) {
    const std::optional<std::string> near = nearMiss(wanted, candidates);
    return near ? "; did you mean " + inQuotes(*near) + "?" : "";
}

/// What a bad value gets told: which parameter, what was given, what it takes.
CliError valueError(const Param& param, std::string_view given, const std::string& wanted) {
    return CliError(ExitCode::Usage, "bad value " + inQuotes(given) + " for " + typeName(param) +
                                         " parameter " + inQuotes(param.name()) + ": " + wanted);
}

// The whole trimmed text must be a number: "1.5x" is refused because parsing stops before the end.
// from_chars ignores the locale, so the decimal sign is always a point. It also reads "inf" and
// "nan", which the finite test turns away.
std::optional<double> parseDouble(std::string_view text) {
    text = trim(text);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Returns a double so that parseNumbers can choose between the two parsers in one expression.
// "1.5" fails because ".5" is left over, and a number beyond int fails with an error code.
std::optional<double> parseInt(std::string_view text) {
    text = trim(text);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Empty pieces are kept, so "1,,2" gives three parts and an empty text gives one. That lets
// parseNumbers notice a missing number.
std::vector<std::string_view> splitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); comma != std::string_view::npos;
         comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

/// "#RRGGBB" / "#RRGGBBAA" as 0..1 components; empty when the text is not that.
std::vector<double> parseHexColor(std::string_view text, int components) {
    // Three components need 1 + 2 * 3 = 7 characters and four need 9, so #RRGGBB is not accepted
    // for an RGBA parameter.
    if (text.size() != 1 + 2 * static_cast<std::size_t>(components) || text.front() != '#') {
        return {};
    }
    std::vector<double> values;
    for (int c = 0; c < components; ++c) {
        const char* begin = text.data() + 1 + 2 * c;
        unsigned int byte = 0;
        const auto [end, error] = std::from_chars(begin, begin + 2, byte, 16);
        if (error != std::errc() || end != begin + 2) {
            return {};
        }
        // Divides by 255 so that FF becomes exactly 1; 80 is 128 and gives about 0.502.
        values.push_back(byte / 255.0);
    }
    return values;
}

std::vector<double> parseChoice(const Param& param, std::string_view value) {
    const std::vector<std::string> options = param.properties().strings(kOfxParamPropChoiceOption);
    // Exact option text is tried before the index. With options "2", "4" and "8", the value 2
    // selects the first option, not the third, while 1 matches no text and is taken as an index.
    if (const auto found = std::find(options.begin(), options.end(), value);
        found != options.end()) {
        return {static_cast<double>(found - options.begin())};
    }
    if (const auto index = parseInt(value);
        index && *index >= 0 && *index < static_cast<double>(options.size())) {
        return {*index};
    }
    std::string wanted = "options are";
    for (std::size_t i = 0; i < options.size(); ++i) {
        wanted += (i ? ", " : " ") + std::to_string(i) + " " + inQuotes(options[i]);
    }
    throw CliError(ExitCode::Usage, "unknown option " + inQuotes(value) + " for choice parameter " +
                                        inQuotes(param.name()) + hintFor(value, options) + " (" +
                                        wanted + ")");
}

std::vector<double> parseBoolean(const Param& param, std::string_view value) {
    const std::string word = lower(trim(value));
    if (word == "1" || word == "true") {
        return {1.0};
    }
    if (word == "0" || word == "false") {
        return {0.0};
    }
    throw valueError(param, value, "expected 0, 1, true or false");
}

// Reads exactly one number per component, or a hex colour for RGB and RGBA. Range is not looked at
// here; parseValue calls checkRange afterwards.
std::vector<double> parseNumbers(const Param& param, std::string_view value) {
    const auto count = static_cast<std::size_t>(param.components());
    const bool colour = isColour(param);
    if (colour) {
        if (std::vector<double> hex = parseHexColor(trim(value), param.components());
            !hex.empty()) {
            return hex;
        }
    }
    const std::vector<std::string_view> parts = splitCommas(value);
    const bool whole = param.valueKind() == ValueKind::Int;
    std::vector<double> values;
    for (std::string_view part : parts) {
        const std::optional<double> number = whole ? parseInt(part) : parseDouble(part);
        if (!number) {
            // A fraction given to an integer parameter gets a message of its own instead of the
            // general one below.
            if (whole && parseDouble(part)) {
                throw valueError(param, value, "expected whole numbers");
            }
            // Stopping early leaves `values` short, so the count test below reports the error.
            break;
        }
        values.push_back(*number);
    }
    // Both counts are needed. For three components, "1,2,3,x" yields three values before the bad
    // part, and only the number of parts, four, shows that something is wrong.
    if (values.size() != count || parts.size() != count) {
        std::string wanted = count == 1
                                 ? "expected a number"
                                 : "expected " + std::to_string(count) + " comma-separated numbers";
        if (colour) {
            wanted += count == 3 ? " or #RRGGBB" : " or #RRGGBBAA";
        }
        throw valueError(param, value, wanted);
    }
    return values;
}

// Both ends are allowed values. When fewer bounds than components are stated, the last one covers
// the rest: a single minimum of 0 applies to both halves of a 2D value.
void checkRange(const Param& param, std::string_view given, const std::vector<double>& values) {
    const std::vector<double> minimum = rangeBound(param, kOfxParamPropMin);
    const std::vector<double> maximum = rangeBound(param, kOfxParamPropMax);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double low = i < minimum.size() ? minimum[i] : minimum.back();
        const double high = i < maximum.size() ? maximum[i] : maximum.back();
        if (values[i] < low || values[i] > high) {
            throw valueError(param, given, "out of range " + formatRange(low, high));
        }
    }
}

/// The described parameter called `name`, or CliError(Usage) with a near miss.
const Param& findParam(std::string_view name, const ofxhost::ParamSet& params) {
    const Param* param = params.find(name);
    if (!param) {
        // Groups and other parameters without a value are left out of the suggestions, since they
        // could not be set anyway.
        std::vector<std::string> names;
        for (const auto& each : params.params()) {
            if (each->valueKind() != ValueKind::None) {
                names.push_back(each->name());
            }
        }
        throw CliError(ExitCode::Usage, "unknown parameter " + inQuotes(name) +
                                            hintFor(name, names) + " (see --list-params)");
    }
    return *param;
}

/// VALUE of an assignment, parsed for `param`.
ParamSetting parseValue(const Param& param, std::string_view value) {
    ParamSetting setting;
    setting.name = param.name();
    switch (param.valueKind()) {
    case ValueKind::None:
        throw CliError(ExitCode::Usage, "parameter " + inQuotes(param.name()) + " is a " +
                                            typeName(param) + " and takes no value");
    // Text is taken as it stands, with its spaces and commas, and may be empty. `isText` is what
    // tells an empty text from a setting without one.
    case ValueKind::String:
        setting.text = value;
        setting.isText = true;
        return setting;
    case ValueKind::Int:
    case ValueKind::Double:
        break;
    }
    // Choices and booleans also have a numeric kind, so they must be caught before parseNumbers.
    // They skip checkRange because their parsers return only a listed index, or 0 or 1.
    if (param.type() == kOfxParamTypeChoice) {
        setting.values = parseChoice(param, value);
        return setting;
    }
    if (param.type() == kOfxParamTypeBoolean) {
        setting.values = parseBoolean(param, value);
        return setting;
    }
    setting.values = parseNumbers(param, value);
    checkRange(param, value, setting.values);
    return setting;
}

} // namespace

std::optional<std::string> nearMiss(std::string_view wanted,
                                    std::span<const std::string> candidates) {
    // Folding case makes a name wrong only in its capitals a distance of 0.
    const std::string folded = lower(wanted);
    // A third of the name may be mistyped, so "Colr" finds "Color" but "Size" not "Seed".
    std::size_t best = std::max<std::size_t>(1, wanted.size() / 3) + 1;
    std::optional<std::string> found;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = editDistance(folded, lower(candidate));
        // Strictly less, so among equally close candidates the first wins. For "Colr" the limit
        // starts at 2: "Color" at 1 is taken, while "Size" against "Seed" is 3 and fails.
        if (distance < best) {
            best = distance;
            found = candidate;
        }
    }
    return found;
}

ParamSetting parseParamSetting(std::string_view assignment, const ofxhost::ParamSet& params) {
    // The first equals sign splits the text, so a value may contain others: "Title=a=b" sets Title
    // to "a=b".
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        throw CliError(ExitCode::Usage, "--set expects NAME=VALUE, got " + inQuotes(assignment));
    }
    return parseValue(findParam(assignment.substr(0, equals), params),
                      assignment.substr(equals + 1));
}

ParamSetting parseParamKey(std::string_view assignment, const ofxhost::ParamSet& params) {
    const std::size_t equals = assignment.find('=');
    // Looks for the at sign only before the equals sign, so one inside the value is not taken for
    // a frame. Without an equals sign the whole text is searched, and the test below rejects it.
    const std::size_t at = assignment.substr(0, equals).find('@');
    if (equals == std::string_view::npos || at == std::string_view::npos || at == 0) {
        throw CliError(ExitCode::Usage,
                       "--key expects NAME@FRAME=VALUE, got " + inQuotes(assignment));
    }
    // In "Gain@12=0.5" the signs stand at 4 and 7, so 7 - 4 - 1 = 2 characters are taken: "12".
    const std::string_view frameText = assignment.substr(at + 1, equals - at - 1);
    int frame = -1;
    const auto [end, error] =
        std::from_chars(frameText.data(), frameText.data() + frameText.size(), frame);
    // The frame text is not trimmed, so a space around the number is refused, as are a missing or
    // negative frame and one too large for int.
    if (frameText.empty() || error != std::errc() || end != frameText.data() + frameText.size() ||
        frame < 0) {
        throw CliError(ExitCode::Usage, "--key " + inQuotes(assignment) +
                                            ": the frame must be a frame number (0 or more), not " +
                                            inQuotes(frameText));
    }
    const Param& param = findParam(assignment.substr(0, at), params);
    // Parameters without a value are let through here, so parseValue can answer with its clearer
    // message that they take none.
    if (param.valueKind() != ValueKind::None && param.properties().has(kOfxParamPropAnimates) &&
        param.properties().getInt(kOfxParamPropAnimates) == 0) {
        throw CliError(ExitCode::Usage, typeName(param) + " parameter " + inQuotes(param.name()) +
                                            " cannot be animated; give its value with --set");
    }
    ParamSetting setting = parseValue(param, assignment.substr(equals + 1));
    setting.frame = frame;
    return setting;
}

// Only a mix of fixed value and keyframe for one parameter is refused. Repeated --set or several
// keys for the same name pass. Names can be compared directly because parseValue stores the
// described name.
void checkSettingsAgree(const std::vector<ParamSetting>& settings) {
    for (const ParamSetting& fixed : settings) {
        if (fixed.frame) {
            continue;
        }
        for (const ParamSetting& key : settings) {
            if (key.frame && key.name == fixed.name) {
                throw CliError(ExitCode::Usage,
                               "parameter " + inQuotes(fixed.name) +
                                   " has both --set and --key; give it one or the other");
            }
        }
    }
}

void checkKeyFrames(const std::vector<ParamSetting>& settings, const FrameRange& available,
                    const FrameRange& rendered) {
    // Spans both ranges from the lowest first frame to the highest last one. With 0-99 available
    // and 90-120 rendered, a key at 110 is accepted and one at 130 refused.
    const FrameRange clip{std::min(available.first, rendered.first),
                          std::max(available.last, rendered.last)};
    for (const ParamSetting& setting : settings) {
        if (setting.frame && (*setting.frame < clip.first || *setting.frame > clip.last)) {
            throw CliError(ExitCode::Usage,
                           "--key for " + inQuotes(setting.name) + " at frame " +
                               std::to_string(*setting.frame) + ": outside the clip's frames " +
                               std::to_string(clip.first) + "-" + std::to_string(clip.last));
        }
    }
}

void applyParamSetting(ofxhost::Instance& instance, const ParamSetting& setting) {
    // The frame is tested first because a key carries `values` just as a fixed number does; tested
    // last, it would go through setParam and lose its frame.
    if (setting.frame) {
        instance.setParamKey(setting.name, *setting.frame, setting.values);
    } else if (setting.isText) {
        instance.setParamString(setting.name, setting.text);
    } else {
        instance.setParam(setting.name, setting.values);
    }
}

} // namespace rendercli

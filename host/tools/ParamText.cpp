#include "ParamText.h"

#include "CliError.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>

namespace rendercli {

namespace {

using ofxhost::Param;
using ofxhost::PropertyType;
using ofxhost::ValueKind;

constexpr std::string_view kTypePrefix = "OfxParamType";

/// Six significant digits: enough to recognise a default, short enough for a column.
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A group or a parameter without a stated default gives empty text. Boolean and choice values are
// stored as numbers, so they are recognised by type before the general number formatting below.
std::string defaultText(const Param& param) {
    const ofxhost::PropertySet& props = param.properties();
    if (param.valueKind() == ValueKind::None || !props.has(kOfxParamPropDefault)) {
        return "";
    }
    if (param.valueKind() == ValueKind::String) {
        return inQuotes(props.getString(kOfxParamPropDefault));
    }
    const std::vector<double> values = numbers(props, kOfxParamPropDefault);
    if (values.empty()) {
        return "";
    }
    if (param.type() == kOfxParamTypeBoolean) {
        return values[0] != 0.0 ? "true" : "false";
    }
    if (param.type() == kOfxParamTypeChoice) {
        const auto options = props.strings(kOfxParamPropChoiceOption);
        const auto index = static_cast<std::size_t>(values[0]);
        // An index past the last option is shown as the bare number: 5 with three options prints
        // 5.
        return index < options.size() ? inQuotes(options[index]) : formatNumber(values[0]);
    }
    std::string text;
    // Components are joined with commas, the form --set takes, but rounded: 0.3921568691730499
    // shows as 0.392157.
    for (double value : values) {
        if (!text.empty()) {
            text += ',';
        }
        text += shortNumber(value);
    }
    return text;
}

std::string rangeText(const Param& param) {
    if (param.valueKind() != ValueKind::Double && param.valueKind() != ValueKind::Int) {
        return "";
    }
    if (param.type() == kOfxParamTypeBoolean || param.type() == kOfxParamTypeChoice) {
        return "";
    }
    // Only the first component's bounds are shown. rangeBound returns at least one element, so
    // front() has something to read.
    const double low = rangeBound(param, kOfxParamPropMin).front();
    const double high = rangeBound(param, kOfxParamPropMax).front();
    // The column stays blank only when both ends are unbounded; a minimum of 0 alone gives "0 ..
    // any".
    return atExtreme(low) && atExtreme(high) ? "" : formatRange(low, high);
}

/// "yes" when --key can animate the parameter, "no" when it cannot, empty without a value.
std::string keyText(const Param& param) {
    if (param.valueKind() == ValueKind::None) {
        return "";
    }
    const ofxhost::PropertySet& props = param.properties();
    // Only an explicit 0 means no; a missing property counts as yes. parseParamKey applies the
    // same test and must stay in step.
    return props.has(kOfxParamPropAnimates) && props.getInt(kOfxParamPropAnimates) == 0 ? "no"
                                                                                        : "yes";
}

// One table line as finished text. The same type also serves as the width record, where each field
// holds the longest text of its column.
struct Row {
    std::string name;
    std::string type;
    std::string value;
    std::string range;
    std::string keys;
    std::string label;
    std::string options;
};

} // namespace

/// The ends hosts give an unbounded range: infinity, the largest double or the int limits.
bool atExtreme(double value) {
    return std::isinf(value) || std::fabs(value) >= DBL_MAX || value == INT_MIN || value == INT_MAX;
}

// Widens integer properties to double so that callers handle a single number type; every int is
// exact in a double.
std::vector<double> numbers(const ofxhost::PropertySet& props, const char* name) {
    if (props.type(name) == PropertyType::Int) {
        const std::vector<int> ints = props.ints(name);
        return {ints.begin(), ints.end()};
    }
    return props.doubles(name);
}

std::string typeName(const Param& param) {
    std::string name = param.type();
    if (name.starts_with(kTypePrefix)) {
        name.erase(0, kTypePrefix.size());
    }
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

bool isColour(const Param& param) {
    return param.type() == kOfxParamTypeRGB || param.type() == kOfxParamTypeRGBA;
}

std::vector<double> rangeBound(const Param& param, const char* property) {
    // Compares the characters, not the pointers. Any name other than the minimum's is treated as
    // the maximum.
    const bool minimum = std::string_view(property) == kOfxParamPropMin;
    // At least one element, so callers may use front() and back() on the result.
    const auto count = static_cast<std::size_t>(std::max(1, param.components()));
    if (param.properties().has(property)) {
        // A stated bound is returned with the length it has, which may be less than the component
        // count; checkRange allows for that. A property that is present but empty falls through to
        // the defaults below.
        std::vector<double> values = numbers(param.properties(), property);
        if (!values.empty()) {
            return values;
        }
    }
    if (isColour(param)) {
        return std::vector<double>(count, minimum ? 0.0 : 1.0);
    }
    const double infinity = std::numeric_limits<double>::infinity();
    return std::vector<double>(count, minimum ? -infinity : infinity);
}

std::string formatRange(double low, double high) {
    return (atExtreme(low) ? std::string("any") : formatNumber(low)) + " .. " +
           (atExtreme(high) ? std::string("any") : formatNumber(high));
}

std::string formatNumber(double value) {
    char text[32];
    // The shortest form of a double needs at most 24 characters, so 32 suffice. to_chars writes no
    // terminating null, hence the explicit end.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void listParams(const ofxhost::Effect& descriptor, std::ostream& out) {
    const auto& params = descriptor.params().params();
    std::vector<Row> rows;
    std::set<const Param*> listed;
    // A std::function because the lambda calls itself through the captured variable, which a
    // lambda held in `auto` could not do.
    std::function<void(const std::string&, int)> addChildren = [&](const std::string& parent,
                                                                   int depth) {
        for (const auto& param : params) {
            if (param->type() == kOfxParamTypePage || listed.count(param.get()) ||
                param->properties().getString(kOfxParamPropParent) != parent) {
                continue;
            }
            // Marked before descending, so groups that name each other as parent end the recursion
            // instead of looping.
            listed.insert(param.get());
            // The indent, two spaces a level, is part of the name text and so counts towards the
            // column width.
            Row row{std::string(static_cast<std::size_t>(depth) * 2, ' ') + param->name(),
                    typeName(*param),
                    defaultText(*param),
                    rangeText(*param),
                    keyText(*param),
                    param->properties().getString(kOfxPropLabel),
                    {}};
            if (param->type() == kOfxParamTypeChoice) {
                const auto options = param->properties().strings(kOfxParamPropChoiceOption);
                for (std::size_t i = 0; i < options.size(); ++i) {
                    row.options +=
                        (i ? ", " : "options: ") + std::to_string(i) + " " + inQuotes(options[i]);
                }
            }
            rows.push_back(std::move(row));
            if (param->type() == kOfxParamTypeGroup) {
                addChildren(param->name(), depth + 1);
            }
        }
    };
    addChildren("", 0);
    // Parameters whose parent is not a described group still get listed, at the top level.
    for (const auto& param : params) {
        if (param->type() != kOfxParamTypePage && !listed.count(param.get())) {
            // Lists every unlisted parameter with this same parent at once; later turns of the
            // loop then skip them.
            addChildren(param->properties().getString(kOfxParamPropParent), 0);
        }
    }

    Row widths{"SCRIPT NAME", "TYPE", "DEFAULT", "RANGE", "KEYS", "LABEL", {}};
    // Copied before the loop below overwrites `widths` with longer texts. Starting from the
    // headings keeps a column at least as wide as its title.
    const Row heading = widths;
    for (const Row& row : rows) {
        for (auto field : {&Row::name, &Row::type, &Row::value, &Row::range, &Row::keys}) {
            if ((row.*field).size() > (widths.*field).size()) {
                widths.*field = row.*field;
            }
        }
    }
    auto print = [&](const Row& row) {
        std::string line;
        for (auto field : {&Row::name, &Row::type, &Row::value, &Row::range, &Row::keys}) {
            line += row.*field;
            // Cannot go below zero, since `widths` holds the longest text of the column. With
            // "boolean" as the longest type, "TYPE" gets 7 + 2 - 4 = 5 spaces.
            line.append((widths.*field).size() + 2 - (row.*field).size(), ' ');
        }
        line += row.label;
        out << line << '\n';
        if (!row.options.empty()) {
            // Options go on a line of their own, indented to where the type column starts, so a
            // long list does not stretch the table.
            out << std::string(widths.name.size() + 2, ' ') << row.options << '\n';
        }
    };
    print(heading);
    for (const Row& row : rows) {
        print(row);
    }
}

} // namespace rendercli

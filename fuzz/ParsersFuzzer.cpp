// The parsers of vextrel-render on any text: frame ranges, frame patterns (and their round
// trip from frame number to file name and back), file extensions, "--set" and "--key"
// values of every parameter type against descriptions of any range and options, whole
// command lines, and the number formatting that must read back the same. A malformed text
// must end in CliError (exit status 2), never in another exception or a sanitizer report.
#include "FuzzInput.h"

#include "CliError.h"
#include "FramePattern.h"
#include "Options.h"
#include "ParamText.h"
#include "ParamValues.h"
#include "ofxhost/Effect.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vextrel::fuzz::Input;

constexpr int kMaxOperations = 8;

// Aborts instead of throwing, so the fuzzer records a crash and no catch block in this file can
// swallow a failed check.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// A range that parsed must satisfy 0 <= first <= last. count() is checked as well because it can
// go wrong when the ends are fine: 0 to 2147483647 holds 2^31 frames, more than a 32-bit int can
// express.
void checkRange(const rendercli::FrameRange& range, const std::string& text) {
    if (range.first < 0 || range.last < range.first || range.count() < 1) {
        fail("parseFrameRange(\"" + text + "\") gave " + std::to_string(range.first) + "-" +
             std::to_string(range.last));
    }
}

void frameRange(Input& in) {
    const std::string text = in.text(24);
    try {
        checkRange(rendercli::parseFrameRange(text), text);
    } catch (const rendercli::CliError&) {
    }
}

void framePattern(Input& in) {
    const std::string text = in.text(40);
    try {
        const rendercli::FramePattern pattern(text);
        static_cast<void>(rendercli::isMovieFile(pattern.text()));
        static_cast<void>(rendercli::lowerExtension(pattern.text()));
        // Both ends of the valid range, a small number and any non-negative one. The mask clears
        // the sign bit, so 0xFFFFFFFF becomes 2147483647.
        const int frames[] = {0, in.below(1000), static_cast<int>(in.u32() & 0x7FFFFFFF),
                              std::numeric_limits<int>::max()};
        for (int frame : frames) {
            // match() is given the bare file name, so directories in the pattern are taken off
            // first.
            const std::string name = pattern.path(frame).filename().string();
            const std::optional<int> matched = pattern.match(name);
            // Without a field all frames share one name and the number cannot be recovered, so
            // only patterns with a field are checked. An empty `matched` compares unequal to any
            // frame and counts as a failure.
            if (pattern.hasField() && matched != frame) {
                fail("pattern \"" + text + "\" makes \"" + name + "\" for frame " +
                     std::to_string(frame) + " but matches it as " +
                     (matched ? std::to_string(*matched) : std::string("nothing")));
            }
        }
        // An unrelated name may match or not; the call only has to end without a crash.
        static_cast<void>(pattern.match(in.text(24)));
    } catch (const rendercli::CliError&) {
    }
}

/// A parameter description of every type the host knows, with ranges, options and the
/// animation flag taken from the input, as any plug-in may describe them.
std::unique_ptr<ofxhost::Effect> describedParams(Input& in) {
    auto effect = std::make_unique<ofxhost::Effect>(ofxhost::SetKind::EffectDescriptor, nullptr);
    // `components` is how many minimum and maximum values the type gets; it is 0 for groups, pages
    // and buttons, which then get empty lists.
    struct Kind {
        const char* type;
        const char* name;
        int components;
    };
    const Kind kinds[] = {
        {kOfxParamTypeDouble, "Width", 1},       {"OfxParamTypeDouble2D", "Offset", 2},
        {"OfxParamTypeDouble3D", "Position", 3}, {kOfxParamTypeInteger, "Count", 1},
        {"OfxParamTypeInteger2D", "Cells", 2},   {"OfxParamTypeInteger3D", "Grid", 3},
        {kOfxParamTypeBoolean, "Enabled", 1},    {kOfxParamTypeChoice, "Mode", 1},
        {kOfxParamTypeRGB, "Tint", 3},           {kOfxParamTypeRGBA, "Glow", 4},
        {kOfxParamTypeString, "Caption", 1},     {"OfxParamTypeCustom", "Data", 1},
        {kOfxParamTypeGroup, "Extras", 0},       {kOfxParamTypePage, "Controls", 0},
        {kOfxParamTypePushButton, "Reset", 0},
    };
    for (const Kind& kind : kinds) {
        ofxhost::Param* param = effect->params().define(kind.type, kind.name);
        // A type the host cannot define is a failure. Skipping it would silently drop that type
        // from the test.
        if (param == nullptr) {
            fail(std::string("the host does not know ") + kind.type);
        }
        ofxhost::PropertySet& props = param->properties();
        props.setInt(kOfxParamPropAnimates, in.flag() ? 1 : 0);
        // The two bounds are drawn independently, so they can be NaN, infinite or the wrong way
        // round. With the flag clear, no range is set here.
        if (in.flag()) {
            std::vector<double> low;
            std::vector<double> high;
            for (int c = 0; c < kind.components; ++c) {
                low.push_back(in.anyDouble(-100.0));
                high.push_back(in.anyDouble(100.0));
            }
            props.setDoubles(kOfxParamPropMin, low);
            props.setDoubles(kOfxParamPropMax, high);
        }
        // Compares the text; two const char pointers would compare addresses.
        if (kind.type == std::string(kOfxParamTypeChoice)) {
            std::vector<std::string> options{"Lines", "Dotted", "None"};
            if (in.flag()) {
                // Fuzzed options may be empty or equal to one another.
                options = {in.text(8), in.text(8), in.text(8)};
            }
            props.setStrings(kOfxParamPropChoiceOption, options);
        }
    }
    return effect;
}

// Parses one to four texts against a fuzzed description, then checks the accepted settings
// together and lists the parameters.
void paramValues(Input& in) {
    const std::unique_ptr<ofxhost::Effect> effect = describedParams(in);
    const ofxhost::ParamSet& params = effect->params();
    std::vector<rendercli::ParamSetting> settings;
    const int assignments = 1 + in.below(4);
    for (int a = 0; a < assignments; ++a) {
        const bool key = in.flag();
        const std::string text = in.text(48);
        try {
            // A rejected text adds nothing and the loop goes on, so the later checks still see the
            // settings that did parse.
            settings.push_back(key ? rendercli::parseParamKey(text, params)
                                   : rendercli::parseParamSetting(text, params));
        } catch (const rendercli::CliError&) {
        }
    }
    try {
        rendercli::checkSettingsAgree(settings);
        const int first = in.below(100);
        // The end is the start plus 0 to 99, so the range is in order: first 10 and a draw of 5
        // give 10 to 15.
        const rendercli::FrameRange available{first, first + in.below(100)};
        rendercli::checkKeyFrames(settings, available, available);
    } catch (const rendercli::CliError&) {
    }
    // Outside any try block on purpose of the check: listing has no user text to reject, so even a
    // CliError from it counts as a failure.
    std::ostringstream listing;
    rendercli::listParams(*effect, listing);
}

// Up to eight arguments of at most 32 bytes each, possibly empty. A frame range is checked only if
// the parsed options hold one.
void commandLine(Input& in) {
    std::vector<std::string> args;
    const int count = in.below(9);
    for (int a = 0; a < count; ++a) {
        args.push_back(in.text(32));
    }
    try {
        const rendercli::ParsedCommandLine parsed =
            rendercli::parseCommandLine(args, "Vextrel.ofx.bundle");
        if (parsed.options.frames) {
            checkRange(*parsed.options.frames, "--frames");
        }
    } catch (const rendercli::CliError&) {
    }
}

void numbers(Input& in) {
    const double value = in.anyDouble(1000.0);
    const std::string text = rendercli::formatNumber(value);
    // NaN is left out because it never equals itself. Every other value must come back exactly:
    // 1/3 written as 0.333333 would fail. A lost sign on zero goes unnoticed, since -0.0 equals
    // 0.0.
    if (value == value && std::strtod(text.c_str(), nullptr) != value) {
        fail("formatNumber gave \"" + text + "\", which does not read back the same");
    }
    static_cast<void>(rendercli::formatRange(value, in.anyDouble(1000.0)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    // Stops once the input is used up; otherwise the remaining rounds would read zeros and just
    // parse an empty frame range again.
    for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
        // One byte picks the operation, so byte 7 runs paramValues. A new case needs a larger
        // modulus, which also changes what saved inputs do.
        switch (in.byte() % 5) {
        case 0:
            frameRange(in);
            break;
        case 1:
            framePattern(in);
            break;
        case 2:
            paramValues(in);
            break;
        case 3:
            commandLine(in);
            break;
        default:
            numbers(in);
            break;
        }
    }
    return 0;
}

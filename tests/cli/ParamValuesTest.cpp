#include "ParamValues.h"
#include "CliError.h"
#include "CliTestSupport.h"
#include "ParamText.h"
#include "ofxhost/Host.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using rendercli::ParamSetting;

/// The probe effect described in the filter context: one parameter of every kind.
class ParamValuesTest : public ::testing::Test {
protected:
    // Describing the context has to come first, because params() reads the descriptor for this
    // same context. EXPECT is used since the ASSERT macros return from the function, which a
    // constructor does not allow.
    ParamValuesTest() {
        EXPECT_EQ(plugin.describeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    }
    const ofxhost::ParamSet& params() const {
        return plugin.descriptor(kOfxImageEffectContextFilter).params();
    }

    // The host is declared before the plug-in because the plug-in's initializer calls it. Members
    // are destroyed in reverse order, so the plug-in also goes first.
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(clitest::kProbeBundle);
};

// Numbers of every kind, including booleans and choices, come back as a vector of doubles with one
// entry per component. A choice yields its option's index, so "Slow Motion" gives 1.
TEST_F(ParamValuesTest, ParsesEveryKindOfValue) {
    struct Case {
        const char* assignment;
        std::vector<double> values;
    };
    // Hex colours give each pair of digits divided by 255: #FF8000 is 255/255, 128/255 and 0/255.
    // The comparison is exact, so the parser has to arrive at the same doubles as these
    // expressions. For an RGBA parameter the fourth pair is alpha, so the 80 that ends #00FF0080
    // becomes 128/255.
    const Case cases[] = {
        {"Amount=2.5", {2.5}},
        {"Amount=-10", {-10}},
        {"Amount=1e1", {10}},
        {"Amount= 0.25 ", {0.25}},
        {"Count=9", {9}},
        {"Enabled=true", {1}},
        {"Enabled=1", {1}},
        {"Enabled=FALSE", {0}},
        {"Enabled=0", {0}},
        {"Mode=Slow Motion", {1}},
        {"Mode=1", {1}},
        {"Mode=0", {0}},
        {"Mode=7", {2}}, // an option's exact text wins over an index
        {"Tint=0.5,0.25,1", {0.5, 0.25, 1}},
        {"Tint= 0 , 1 ,0", {0, 1, 0}},
        {"Tint=#FF8000", {1, 128 / 255.0, 0}},
        {"Tint=#ff8000", {1, 128 / 255.0, 0}},
        {"Glow=0,0.5,0,0.25", {0, 0.5, 0, 0.25}},
        {"Glow=#00FF0080", {0, 1, 0, 128 / 255.0}},
        {"Offset=-3.5,100", {-3.5, 100}},
        {"FailAtFrame=-1", {-1}},
    };
    for (const Case& row : cases) {
        const ParamSetting setting = rendercli::parseParamSetting(row.assignment, params());
        EXPECT_EQ(setting.values, row.values) << row.assignment;
        EXPECT_FALSE(setting.isText) << row.assignment;
    }
    // Only the first "=" separates name from value. The later "=", the comma and the space all
    // belong to the string, which is kept as text and not split into components.
    const ParamSetting caption = rendercli::parseParamSetting("Caption=a=b, c", params());
    EXPECT_TRUE(caption.isText);
    EXPECT_EQ(caption.text, "a=b, c");
}

// Each message is searched for as a substring, so a row may state just the part that matters to
// it. The rows go through the stages of parsing: the shape of the text, the name, then the value
// by kind.
TEST_F(ParamValuesTest, RefusesBadSettingsWithOneLineReasons) {
    struct Case {
        const char* assignment;
        const char* message;
    };
    // Range limits are inclusive: -10 is accepted in the test above while -10.5 is refused here.
    // Names and option texts are case-sensitive, and a wrong case earns a suggestion, not a match.
    // "Mode=3" fails because the three options have indices 0 to 2 and none has the text "3".
    const Case cases[] = {
        {"Amount", "--set expects NAME=VALUE, got \"Amount\""},
        {"=3", "--set expects NAME=VALUE"},
        {"amount=1", "unknown parameter \"amount\"; did you mean \"Amount\"?"},
        {"Amout=1", "did you mean \"Amount\"?"},
        {"Zebra=1", "unknown parameter \"Zebra\" (see --list-params)"},
        {"Amount=11", "bad value \"11\" for double parameter \"Amount\": out of range -10 .. 10"},
        {"Amount=-10.5", "out of range -10 .. 10"},
        {"Amount=abc", "expected a number"},
        {"Amount=1.5x", "expected a number"},
        {"Amount=nan", "expected a number"},
        {"Amount=inf", "expected a number"},
        {"Amount=", "expected a number"},
        {"Count=2.5", "integer parameter \"Count\": expected whole numbers"},
        {"Count=10", "out of range 0 .. 9"},
        {"Count=-1", "out of range 0 .. 9"},
        {"Enabled=yes", "expected 0, 1, true or false"},
        {"Enabled=2", "expected 0, 1, true or false"},
        {"Mode=slow motion", "unknown option \"slow motion\" for choice parameter \"Mode\"; did "
                             "you mean \"Slow Motion\"? (options are 0 \"Fast\", 1 \"Slow "
                             "Motion\", 2 \"7\")"},
        {"Mode=3", "unknown option \"3\""},
        {"Mode=-1", "unknown option \"-1\""},
        {"Tint=1,1", "expected 3 comma-separated numbers or #RRGGBB"},
        {"Tint=1,1,1,1", "expected 3 comma-separated numbers"},
        {"Tint=1,,1", "expected 3 comma-separated numbers"},
        {"Tint=1.5,0,0", "out of range 0 .. 1"},
        {"Tint=#GG0000", "or #RRGGBB"},
        {"Tint=#FF00", "or #RRGGBB"},
        {"Glow=#FF0000", "expected 4 comma-separated numbers or #RRGGBBAA"},
        {"Offset=1", "expected 2 comma-separated numbers"},
        {"Offset=0,101", "out of range -100 .. 100"},
        {"Extras=1", "parameter \"Extras\" is a group and takes no value"},
    };
    for (const Case& row : cases) {
        try {
            rendercli::parseParamSetting(row.assignment, params());
            // Reached only when nothing was thrown. It records a failure without leaving the loop,
            // so the remaining rows still run.
            ADD_FAILURE() << row.assignment << " was accepted";
        } catch (const rendercli::CliError& error) {
            EXPECT_EQ(error.code(), rendercli::ExitCode::Usage) << row.assignment;
            const std::string message = error.what();
            EXPECT_NE(message.find(row.message), std::string::npos)
                << row.assignment << ": " << message;
            // The message is meant for a single line of terminal output, so a line break anywhere
            // in it fails the row.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// A difference in case alone still counts as close, and so does an added or dropped letter. "Size"
// has the same length and first letter as "Seed", but its other three letters differ, so it gets
// no suggestion.
TEST_F(ParamValuesTest, NearMissesAreCloseNamesOnly) {
    const std::vector<std::string> names{"Linecolor", "LineWidth", "NodeShape", "Seed"};
    EXPECT_EQ(rendercli::nearMiss("linecolor", names), "Linecolor");
    EXPECT_EQ(rendercli::nearMiss("LineColour", names), "Linecolor");
    EXPECT_EQ(rendercli::nearMiss("NodeShap", names), "NodeShape");
    EXPECT_EQ(rendercli::nearMiss("Size", names), std::nullopt);
    EXPECT_EQ(rendercli::nearMiss("Opacity", names), std::nullopt);
}

TEST_F(ParamValuesTest, SettingsReachTheInstance) {
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    for (const char* assignment : {"Tint=#336699", "Mode=Slow Motion", "Caption=hello"}) {
        rendercli::applyParamSetting(instance, rendercli::parseParamSetting(assignment, params()));
    }
    // The setting carried no frame, and reading it at time 5 shows that it holds at a time nobody
    // named. Each hex pair is again divided by 255, so 0x33, which is 51, becomes 0.2.
    EXPECT_EQ(instance.param("Tint").valueAt(5.0),
              (std::vector<double>{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0}));
    EXPECT_EQ(instance.param("Mode").valueAt(5.0), std::vector<double>{1});
    EXPECT_EQ(instance.param("Caption").stringValue(), "hello");
}

TEST_F(ParamValuesTest, KeysParseLikeSettingsAtAFrame) {
    // The text between "@" and "=" becomes the frame, here 12. The value after "=" follows the
    // same rules as --set, including hex colours and option texts.
    const ParamSetting key = rendercli::parseParamKey("Tint@12=#336699", params());
    EXPECT_EQ(key.name, "Tint");
    EXPECT_EQ(key.frame, 12);
    EXPECT_EQ(key.values, (std::vector<double>{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0}));
    EXPECT_EQ(rendercli::parseParamKey("Mode@0=Slow Motion", params()).values,
              std::vector<double>{1});
    EXPECT_EQ(rendercli::parseParamKey("Amount@3=-2.5", params()).values,
              std::vector<double>{-2.5});

    struct Case {
        const char* assignment;
        const char* message;
    };
    // The frame must be a whole number from 0 that fits the frame type: 99999999999 is beyond a
    // 32-bit int and has to be refused, not wrapped to some other frame. Names, ranges and groups
    // are refused as for --set. Strings are refused only here, since they can be set but not
    // keyed.
    const Case cases[] = {
        {"Amount=1", "--key expects NAME@FRAME=VALUE, got \"Amount=1\""},
        {"Amount@1", "--key expects NAME@FRAME=VALUE"},
        {"@1=2", "--key expects NAME@FRAME=VALUE"},
        {"Amount@=1", "the frame must be a frame number (0 or more), not \"\""},
        {"Amount@-1=1", "not \"-1\""},
        {"Amount@1.5=1", "not \"1.5\""},
        {"Amount@x=1", "not \"x\""},
        {"Amount@99999999999=1", "not \"99999999999\""},
        {"amount@1=1", "unknown parameter \"amount\"; did you mean \"Amount\"?"},
        {"Amount@1=11", "out of range -10 .. 10"},
        {"Caption@1=hi",
         "string parameter \"Caption\" cannot be animated; give its value with --set"},
        {"Extras@1=1", "\"Extras\" is a group and takes no value"},
    };
    for (const Case& row : cases) {
        try {
            rendercli::parseParamKey(row.assignment, params());
            ADD_FAILURE() << row.assignment << " was accepted";
        } catch (const rendercli::CliError& error) {
            EXPECT_EQ(error.code(), rendercli::ExitCode::Usage) << row.assignment;
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << row.assignment << ": " << error.what();
        }
    }
}

// Count arrives once by --set and once by --key, which leaves its value ambiguous, so the whole
// list is refused. Amount has a key only and is not the cause.
TEST_F(ParamValuesTest, KeysMustNotMeetSetAndMustLieInTheClip) {
    const std::vector<ParamSetting> mixed{rendercli::parseParamKey("Amount@1=2", params()),
                                          rendercli::parseParamSetting("Count=2", params()),
                                          rendercli::parseParamKey("Count@4=5", params())};
    try {
        rendercli::checkSettingsAgree(mixed);
        ADD_FAILURE() << "--set and --key of Count were accepted";
    } catch (const rendercli::CliError& error) {
        EXPECT_EQ(error.code(), rendercli::ExitCode::Usage);
        EXPECT_NE(std::string(error.what()).find("\"Count\" has both --set and --key"),
                  std::string::npos)
            << error.what();
    }
    // Two keys for one parameter are no conflict, because they lie at different frames.
    const std::vector<ParamSetting> keys{rendercli::parseParamKey("Amount@0=2", params()),
                                         rendercli::parseParamKey("Amount@90=2", params())};
    EXPECT_NO_THROW(rendercli::checkSettingsAgree(keys));
    // Keys beyond the rendered frames but within the input's animate a part of the clip.
    EXPECT_NO_THROW(rendercli::checkKeyFrames(keys, {0, 99}, {40, 60}));
    // Here the input has the single frame 0 and the render covers 0 to 90. The key at 90 passes,
    // so lying in either range is enough, and the last frame of a range belongs to it.
    EXPECT_NO_THROW(rendercli::checkKeyFrames(keys, {0, 0}, {0, 90}));
    try {
        // Both keys, at 0 and 90, lie outside 10-50. The message names frame 0, the first of them
        // in the list.
        rendercli::checkKeyFrames(keys, {10, 50}, {10, 50});
        ADD_FAILURE() << "a key outside the clip was accepted";
    } catch (const rendercli::CliError& error) {
        EXPECT_EQ(error.code(), rendercli::ExitCode::Usage);
        EXPECT_NE(std::string(error.what()).find("at frame 0: outside the clip's frames 10-50"),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(ParamValuesTest, ListingShowsGroupsDefaultsRangesAndOptions) {
    std::ostringstream out;
    rendercli::listParams(plugin.descriptor(kOfxImageEffectContextFilter), out);
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) {
        // Columns are padded; one space between fields is enough to compare.
        std::string squeezed;
        for (char c : line) {
            if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') {
                squeezed += c;
            }
        }
        lines.push_back(squeezed);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SCRIPT NAME TYPE DEFAULT RANGE KEYS LABEL",
                         "Amount double 1 -10 .. 10 yes Amount",
                         "Count integer 3 0 .. 9 yes Count",
                         "Enabled boolean false yes Enabled",
                         "Mode choice \"Fast\" yes Mode",
                         " options: 0 \"Fast\", 1 \"Slow Motion\", 2 \"7\"",
                         "Tint rgb 1,1,1 0 .. 1 yes Tint",
                         "Glow rgba 0,0,0,1 0 .. 1 yes Glow",
                         "Extras group Extras",
                         " Offset double2d 0,0 -100 .. 100 yes Offset",
                         " Caption string \"\" no Caption",
                         " FailAtFrame integer -1 -1 .. any yes FailAtFrame",
                         " InterruptAtFrame integer -1 -1 .. any yes InterruptAtFrame",
                         " RenderMs integer 0 0 .. 10000 yes RenderMs",
                         " ActionLog string \"\" no ActionLog",
                         " FailEndSequence boolean false yes FailEndSequence",
                     }));
}

} // namespace

// Settings files: read back as written, merged under --set and --key, and used by
// vextrel-render --settings through the probe effect, bad files refused with a one-line error.

#include "CliError.h"
#include "CliTestSupport.h"
#include "Presets.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using clitest::ScratchDir;
using rendercli::Assignments;
using rendercli::Preset;

Preset samplePreset() {
    Preset preset;
    preset.effect = "org.vextrel.test.CliProbe";
    preset.version = "1.0";
    preset.values = {{"Amount", "2.5"}, {"Mode", "Slow Motion"}, {"Caption", "a \"b\""}};
    preset.keys = {{"Count", {{0, "2"}, {3, "8"}}}, {"Tint", {{1, "#336699"}}}};
    return preset;
}

TEST(PresetTest, WrittenPresetsReadBackAndJsonValuesBecomeSetText) {
    const Preset preset = samplePreset();
    const Preset back = rendercli::parsePreset(rendercli::presetJson(preset));
    EXPECT_EQ(back.effect, preset.effect);
    EXPECT_EQ(back.version, preset.version);
    EXPECT_EQ(back.values, preset.values);
    EXPECT_EQ(back.keys, preset.keys);

    const Preset typed = rendercli::parsePreset(
        R"({"effect":"e","version":"1.0","values":{"A":0.25,"B":true,"C":[1,0.5,0]}})");
    EXPECT_EQ(typed.values,
              (std::map<std::string, std::string>{{"A", "0.25"}, {"B", "true"}, {"C", "1,0.5,0"}}));
    EXPECT_TRUE(typed.keys.empty());
}

TEST(PresetTest, MalformedPresetsAreRefusedByWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"{", "not JSON"},
        {"[]", "not a JSON object"},
        {R"({"version":"1.0"})", "\"effect\" is missing"},
        {R"({"effect":"e","version":1})", "\"version\" has the wrong type"},
        {R"({"effect":"e","version":"1.0","values":{"A":{}}})", "value of \"A\""},
        {R"({"effect":"e","version":"1.0","values":{"A":[1,"x"]}})", "value of \"A\""},
        {R"({"effect":"e","version":"1.0","keys":{"A":3}})", "keys of \"A\""},
        {R"({"effect":"e","version":"1.0","keys":{"A":{"-1":"3"}}})", "frame number"},
        {R"({"effect":"e","version":"1.0","keys":{"A":{"x":"3"}}})", "frame number"},
    };
    for (const auto& [text, message] : cases) {
        try {
            rendercli::parsePreset(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const rendercli::CliError& error) {
            EXPECT_EQ(error.code(), rendercli::ExitCode::Usage);
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
                << text << ": " << error.what();
        }
    }
}

TEST(PresetTest, TheCommandLineOverridesThePresetByParameterAndKeyFrame) {
    const Assignments merged = rendercli::mergeAssignments(
        samplePreset(), Assignments{{"Mode=Fast", "Count=4"}, {"Tint@1=0,0,0", "Amount@2=1"}});
    // Count's keys give way to its value, Amount's value to its key, Tint's key at frame 1
    // to the given one; Caption is untouched.
    EXPECT_EQ(merged.settings,
              (std::vector<std::string>{"Caption=a \"b\"", "Mode=Fast", "Count=4"}));
    EXPECT_EQ(merged.keys, (std::vector<std::string>{"Tint@1=0,0,0", "Amount@2=1"}));

    const Assignments kept =
        rendercli::mergeAssignments(samplePreset(), Assignments{{}, {"Count@5=9"}});
    EXPECT_EQ(kept.keys,
              (std::vector<std::string>{"Count@0=2", "Count@3=8", "Tint@1=#336699", "Count@5=9"}));
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PresetTest, RenderReadsTheSettingsFileAndRefusesBadOnesByName) {
    const ScratchDir dir;
    for (int frame = 0; frame <= 3; ++frame) {
        clitest::writeFile(dir / ("in" + std::to_string(frame) + ".exr"),
                           clitest::makeImage(8, 6, 4, [](int, int, int) { return 0.5f; }));
    }
    writeText(dir / "look.json", rendercli::presetJson(samplePreset()));
    const clitest::Run run = clitest::render({"--plugin", clitest::kProbeBundle, "--path", "cpu",
                                              "-q", "--settings", dir / "look.json", "--set",
                                              "Amount=-1", dir / "in%d.exr", dir / "out%d.exr"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int frame = 0; frame <= 3; ++frame) {
        const clitest::FileImage out =
            clitest::readFile(dir / ("out" + std::to_string(frame) + ".exr"));
        // Amount (overridden), Count (the file's keys, held), Enabled, Mode; then Caption's
        // length.
        const float count = frame < 3 ? 2.0f : 8.0f;
        EXPECT_EQ(std::vector<float>(out.at(0, 5), out.at(0, 5) + 4),
                  (std::vector<float>{-1, count, 0, 1}))
            << "frame " << frame;
        EXPECT_EQ(out.at(3, 5)[2], 5.0f) << "frame " << frame;
    }

    Preset foreign = samplePreset();
    foreign.effect = "org.example.Other";
    Preset newer = samplePreset();
    newer.version = "2.0";
    Preset unknown = samplePreset();
    unknown.values["Amont"] = "1";
    Preset outOfRange = samplePreset();
    outOfRange.keys["Amount"][2] = "11";
    const std::pair<Preset, std::string> cases[] = {
        {foreign, "the settings are for \"org.example.Other\" 1.0, not for this effect, "
                  "\"org.vextrel.test.CliProbe\" 1.0"},
        {newer, "are for \"org.vextrel.test.CliProbe\" 2.0"},
        {unknown, "unknown parameter \"Amont\"; did you mean \"Amount\"?"},
        {outOfRange, "bad value \"11\" for double parameter \"Amount\": out of range -10 .. 10"},
    };
    for (const auto& [preset, message] : cases) {
        writeText(dir / "bad.json", rendercli::presetJson(preset));
        const clitest::Run bad =
            clitest::render({"--plugin", clitest::kProbeBundle, "--path", "cpu", "--settings",
                             dir / "bad.json", dir / "in%d.exr", dir / "bad%d.exr"});
        EXPECT_EQ(bad.exitCode, 2) << message;
        EXPECT_EQ(bad.err.rfind("vextrel-render: error: ", 0), 0u) << bad.err;
        EXPECT_NE(bad.err.find(message), std::string::npos) << bad.err;
    }
    const clitest::Run missing =
        clitest::render({"--settings", dir / "none.json", dir / "in%d.exr", dir / "bad%d.exr"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err,
              "vextrel-render: error: cannot read settings file " + dir / "none.json" + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "bad0.exr"));
}

} // namespace

// vextrel-frames, the raw-frame runner of the Windows comparison, against vextrel-render: the
// same clip renders to the same bits (images turned into raw frames and back by vextrel-raw),
// and the same bad inputs get the same statuses and, where the code is shared, the same errors.

#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using clitest::ScratchDir;

// The tests also write this size as the text 96x64 in the runner's --size option, so both must
// change together.
constexpr int kWidth = 96;
constexpr int kHeight = 64;
/// The effect's default target colour, (255, 100, 100) in 8-bit terms.
constexpr float kTargetGreenBlue = 0.3921568691730499f;

clitest::Run frames(const std::vector<std::string>& args) {
    return clitest::runProgram(VEXTREL_FRAMES_EXE, args);
}

clitest::Run raw(const std::vector<std::string>& args) {
    return clitest::runProgram(VEXTREL_RAW_EXE, args);
}

/// A dark textured frame with target-coloured squares that move from frame to frame, so that
/// tracking carries objects over; alpha varies so that a lost alpha shows.
clitest::FileImage clipFrame(int frame) {
    // Top left corners at frame 0. Each frame moves a square 2 pixels right and 1 down: at frame 5
    // the last one covers x 85 to 91 and y 45 to 51, still inside the picture.
    const std::vector<std::pair<int, int>> squares = {{10, 8}, {50, 20}, {30, 44}, {75, 40}};
    return clitest::makeImage(kWidth, kHeight, 4, [&](int x, int y, int c) {
        for (const auto& [sx, sy] : squares) {
            const int left = sx + frame * 2;
            const int top = sy + frame;
            if (x >= left && x < left + 7 && y >= top && y < top + 7) {
                return c == 0 ? 1.0f : c == 3 ? 0.5f : kTargetGreenBlue;
            }
        }
        // The remainder runs from 0 to 49, so the colours stay between 0.05 and 0.099, far from
        // the target. At (1, 2) the red channel has 7 + 6 = 13, which gives 0.063.
        return c == 3 ? 0.75f : 0.05f + 0.001f * static_cast<float>((x * 7 + y * 3 + c) % 50);
    });
}

std::string readBytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, so a caller has to check the size
    // before it takes two equal results for two equal files.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Removes the program's name so that the messages of two programs can be compared. With position
// 0, rfind matches at the very start or not at all. A text without the prefix comes back marked,
// which makes it differ from a properly stripped one.
std::string afterPrefix(const std::string& err, const std::string& program) {
    const std::string prefix = program + ": error: ";
    return err.rfind(prefix, 0) == 0 ? err.substr(prefix.size()) : "(no error line) " + err;
}

TEST(FramesRunnerTest, RendersAClipBitForBitAsVextrelRender) {
    const ScratchDir dir;
    constexpr int kFrames = 5;
    for (int frame = 1; frame <= kFrames; ++frame) {
        // The three zeros are fixed text, so these names fit %04d just for frames of one digit;
        // kFrames has to stay below 10.
        clitest::writeFile(dir / ("in_000" + std::to_string(frame) + ".exr"), clipFrame(frame));
    }
    const clitest::Run toRaw = raw({dir / "in_%04d.exr", dir / "in_%04d.rgba32f"});
    ASSERT_EQ(toRaw.exitCode, 0) << toRaw.err;
    EXPECT_EQ(toRaw.out, std::to_string(kWidth) + "x" + std::to_string(kHeight) + "\n");

    // The options here go to both programs unchanged. TextSize has keys at frames 1 and 5, so
    // frames 2 to 4 lie between keys. The names are more than labels: the frame limits and the
    // check on drawn compare them as text.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"tracking",
         {"--set", "TargetSize=12", "--set", "LabelDensity=100", "--set", "TriToneColors=true",
          "--set", "LineCurvature=40"}},
        {"keyed",
         {"--key", "TextSize@1=1", "--key", "TextSize@5=4", "--key", "Linecolor@2=#FF0000", "--key",
          "Linecolor@4=#00FFC8", "--key", "NodeShape@1=Filled Box", "--key",
          "NodeShape@3=Text Only", "--set", "LabelDensity=100"}},
        {"host memory", {"--path", "cpu", "--set", "LabelDensity=100"}},
        {"thumbnail", {"--path", "thumbnail", "--frames", "2-4"}},
    };
    for (const auto& [name, options] : cases) {
        SCOPED_TRACE(name);
        const ScratchDir out;
        std::vector<std::string> renderArgs = options;
        renderArgs.insert(renderArgs.end(), {"-q", dir / "in_%04d.exr", out / "r_%04d.exr"});
        const clitest::Run rendered = clitest::render(renderArgs);
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        // The renderer writes EXR files; turning them into raw frames puts both results in one
        // form that can be compared byte by byte.
        const clitest::Run back = raw({out / "r_%04d.exr", out / "r_%04d.rgba32f"});
        ASSERT_EQ(back.exitCode, 0) << back.err;

        std::vector<std::string> runnerArgs = options;
        runnerArgs.insert(runnerArgs.end(), {"--plugin", clitest::kVextrelBundle, "--size", "96x64",
                                             dir / "in_%04d.rgba32f", out / "f_%04d.rgba32f"});
        const clitest::Run run = frames(runnerArgs);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // A successful run leaves the error stream empty; the frame and action lines looked for
        // below are in the standard output.
        EXPECT_EQ(run.err, "");

        // The thumbnail case renders frames 2 to 4 of the clip, so it has no output for 1 and 5.
        const int first = name == "thumbnail" ? 2 : 1;
        const int last = name == "thumbnail" ? 4 : kFrames;
        bool drawn = false;
        for (int frame = first; frame <= last; ++frame) {
            const std::string number = "000" + std::to_string(frame);
            const std::string expected = readBytes(out.path() / ("r_" + number + ".rgba32f"));
            const std::string got = readBytes(out.path() / ("f_" + number + ".rgba32f"));
            // Four channels of four bytes are 16 bytes a pixel, so a frame has 96 * 64 * 16 =
            // 98304 bytes. This comes before the comparison because two missing files would both
            // read as empty and pass as equal.
            ASSERT_EQ(got.size(), std::size_t{kWidth} * kHeight * 16) << "frame " << frame;
            // Comparing inside EXPECT_TRUE keeps a failure from printing both frames' bytes.
            EXPECT_TRUE(got == expected) << "frame " << frame;
            // One changed frame is enough to set this. Where it is expected to stay false, each
            // frame must therefore equal its input.
            drawn = drawn || got != readBytes(dir.path() / ("in_" + number + ".rgba32f"));
            EXPECT_NE(run.out.find("frame " + std::to_string(frame) + " "), std::string::npos)
                << run.out;
        }
        // The OpenCL renders draw; the copy paths must give the input back.
        EXPECT_EQ(drawn, name == "tracking" || name == "keyed");
        EXPECT_NE(run.out.find("action OfxImageEffectActionEndSequenceRender kOfxStatOK"),
                  std::string::npos)
            << run.out;
    }
}

TEST(FramesRunnerTest, BadInputsGetVextrelRendersStatusesAndErrors) {
    const ScratchDir dir;
    for (int frame = 1; frame <= 3; ++frame) {
        clitest::writeFile(dir / ("s_000" + std::to_string(frame) + ".exr"), clipFrame(frame));
    }
    ASSERT_EQ(raw({dir / "s_%04d.exr", dir / "s_%04d.rgba32f"}).exitCode, 0);
    {
        // A raw frame cut short, and a PNG cut short.
        const std::string whole = readBytes(dir.path() / "s_0001.rgba32f");
        std::ofstream(dir / "short.rgba32f", std::ios::binary) << whole.substr(0, whole.size() - 5);
        clitest::writeFile(dir / "whole.png", clipFrame(1), OIIO::TypeDesc::UINT8);
        const std::string png = readBytes(dir.path() / "whole.png");
        std::ofstream(dir / "short.png", std::ios::binary) << png.substr(0, png.size() * 2 / 3);
    }
    const std::string probe = clitest::kProbeBundle;
    const std::string bundle = clitest::kVextrelBundle;

    struct Case {
        std::string name;
        std::vector<std::string> args;   ///< "IN", "OUT"... stand for each program's files
        std::vector<std::string> runner; ///< the runner's own options before those
        int exitCode;
        bool sameError;       ///< the message is the shared code's, word for word
        bool rendered = true; ///< false: an option of the runner alone, checked on it alone
    };
    const std::vector<std::string> size = {"--plugin", bundle, "--size", "96x64"};
    auto sized = [&](const char* text) {
        return std::vector<std::string>{"--plugin", bundle, "--size", text};
    };
    const Case cases[] = {
        {"unknown option", {"--bogus", "IN", "OUT"}, size, 2, false},
        {"bad path", {"--path", "gpu", "IN", "OUT"}, size, 2, false},
        {"bad frame range", {"--frames", "5-2", "IN", "OUT"}, size, 2, true},
        {"near miss of a name", {"--set", "linecolor=#FFFFFF", "IN", "OUT"}, size, 2, true},
        {"out of range", {"--set", "ColorTolerance=300", "IN", "OUT"}, size, 2, true},
        {"not whole", {"--set", "MaxObjects=2.5", "IN", "OUT"}, size, 2, true},
        {"unknown option text", {"--set", "NodeShape=Square", "IN", "OUT"}, size, 2, true},
        {"malformed key", {"--key", "LineWidth=4", "IN", "OUT"}, size, 2, true},
        {"key outside the clip", {"--key", "LineWidth@7=4", "IN", "OUT"}, size, 2, true},
        {"set and key",
         {"--set", "LineWidth=2", "--key", "LineWidth@2=4", "IN", "OUT"},
         size,
         2,
         true},
        {"no frame field for several frames", {"IN", "OUT1"}, size, 2, false},
        {"size without x", {"IN", "OUT"}, sized("96"), 2, false, false},
        {"size zero", {"IN", "OUT"}, sized("0x64"), 2, false, false},
        {"size negative", {"IN", "OUT"}, sized("96x-64"), 2, false, false},
        {"size too large", {"IN", "OUT"}, sized("100001x1"), 2, false, false},
        {"size not the files'", {"IN", "OUT"}, sized("96x63"), 3, false, false},
        {"short file", {"SHORT", "OUT1"}, size, 3, false},
        {"missing frame", {"--frames", "1-5", "IN", "OUT"}, size, 3, false},
        {"no matching file", {"NONE", "OUT"}, size, 3, false},
        {"no output folder", {"IN", "NOFOLDER"}, size, 4, false},
        {"no bundle",
         {"--plugin", dir / "None.ofx.bundle", "IN", "OUT"},
         {"--size", "96x64"},
         5,
         true},
        {"no OpenCL device", {"--device", "9", "IN", "OUT"}, size, 5, true},
        {"failed render",
         {"--plugin", probe, "--set", "FailAtFrame=3", "IN", "OUT"},
         {"--size", "96x64"},
         6,
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ScratchDir out;
        auto files = [&](const std::string& ext) {
            const std::map<std::string, std::string> names = {
                {"IN", dir / ("s_%04d." + ext)},      {"OUT", out / ("o_%04d." + ext)},
                {"OUT1", out / ("o." + ext)},         {"SHORT", dir / ("short." + ext)},
                {"NONE", dir / ("none_%04d." + ext)}, {"NOFOLDER", out / ("sub/o_%04d." + ext)}};
            std::vector<std::string> args;
            for (const std::string& arg : row.args) {
                const auto named = names.find(arg);
                args.push_back(named == names.end() ? arg : named->second);
            }
            return args;
        };
        std::vector<std::string> runnerArgs = row.runner;
        const std::vector<std::string> own = files("rgba32f");
        runnerArgs.insert(runnerArgs.end(), own.begin(), own.end());
        const clitest::Run run = frames(runnerArgs);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (row.name == "failed render") {
            // The sequence is ended all the same.
            EXPECT_NE(run.out.find("action OfxImageEffectActionEndSequenceRender kOfxStatOK"),
                      std::string::npos)
                << run.out;
        }
        if (row.rendered) {
            std::vector<std::string> renderArgs = files(row.name == "short file" ? "png" : "exr");
            renderArgs.insert(renderArgs.begin(), "-q");
            const clitest::Run rendered = clitest::render(renderArgs);
            EXPECT_EQ(rendered.exitCode, row.exitCode) << rendered.err;
            if (row.sameError) {
                EXPECT_EQ(afterPrefix(run.err, "vextrel-frames"),
                          afterPrefix(rendered.err, "vextrel-render"));
            }
        }
        // As vextrel-render: the frames before a failed one are complete, nothing else is left.
        const std::set<std::string> left =
            row.name == "failed render" ? std::set<std::string>{"o_0001.exr", "o_0001.rgba32f",
                                                                "o_0002.exr", "o_0002.rgba32f"}
                                        : std::set<std::string>{};
        EXPECT_EQ(out.files(), left);
    }
}

} // namespace

// vextrel-render and vextrel-frames against what a plug-in declares and what it is: the render
// path chosen from its OpenCL support and the host's OpenCL, and a plug-in that cannot be used
// (a cut-off binary, a broken record, a failed load, describe or creation) refused with exit
// status 5 and one line, the same from both programs.

#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using clitest::ScratchDir;

constexpr const char* kDeclaredCopy = DECLARED_COPY_BUNDLE;
constexpr int kWidth = 9;
constexpr int kHeight = 5;

clitest::FileImage input() {
    return clitest::makeImage(kWidth, kHeight, 4, [](int x, int y, int c) {
        return 0.01f * static_cast<float>(x * 31 + y * 7 + c) + 0.125f;
    });
}

int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

/// Lines of `err` that hold `what`.
int linesWith(const std::string& err, const std::string& what) {
    int count = 0;
    for (std::size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class RenderPathTest : public ::testing::Test {
protected:
    RenderPathTest() {
        clitest::writeFile(dir / "in.exr", input());
        const clitest::FileImage frame = input();
        std::ofstream raw(dir / "in.rgba32f", std::ios::binary);
        // Raw frames are bottom row first; the image file holds the top row first.
        for (int row = kHeight - 1; row >= 0; --row) {
            raw.write(reinterpret_cast<const char*>(frame.at(0, row)), kWidth * 16);
        }
        std::filesystem::create_directories(dir.path() / "no-icd");
    }

    /// vextrel-render, then vextrel-frames, with `options`, DECLARED_COPY set to `variant`
    /// and `env`.
    std::vector<clitest::Run> both(const std::vector<std::string>& options, const char* variant,
                                   std::map<std::string, std::string> env = {}) {
        env["DECLARED_COPY"] = variant;
        std::vector<std::string> render = options;
        render.insert(render.end(), {dir / "in.exr", dir / "out.exr"});
        std::vector<std::string> frames = options;
        frames.insert(frames.end(),
                      {"--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                       dir / "in.rgba32f", dir / "out.rgba32f"});
        return {clitest::render(render, env), clitest::runProgram(VEXTREL_FRAMES_EXE, frames, env)};
    }

    void expectCopied() {
        const clitest::FileImage out = clitest::readFile(dir / "out.exr");
        EXPECT_EQ(out.pixels, input().pixels);
        std::ifstream raw(dir / "out.rgba32f", std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(raw), {}};
        std::ifstream sent(dir / "in.rgba32f", std::ios::binary);
        EXPECT_EQ(written, std::string(std::istreambuf_iterator<char>(sent), {}));
    }

    ScratchDir dir;
};

TEST_F(RenderPathTest, AnEffectWithoutOpenClRendersInHostMemoryWithANoticeWhenOpenClWasAsked) {
    struct Case {
        std::vector<std::string> options;
        const char* variant;
        std::map<std::string, std::string> env;
        const char* notice; ///< empty: none
    };
    const Case cases[] = {
        {{"--plugin", kDeclaredCopy}, "no-opencl", {}, ""},
        {{"--plugin", kDeclaredCopy, "--path", "cpu"}, "no-opencl", {}, ""},
        {{"--plugin", kDeclaredCopy, "--path", "opencl"},
         "no-opencl",
         {},
         "does not declare OpenCL"},
        {{"--plugin", kDeclaredCopy, "--path", "thumbnail"},
         "no-opencl",
         {},
         "does not declare OpenCL"},
        {{"--plugin", kDeclaredCopy, "--path", "thumbnail"}, "", {}, ""},
    };
    for (const Case& row : cases) {
        std::string shown = row.variant;
        for (const std::string& option : row.options) {
            shown += " " + option;
        }
        SCOPED_TRACE(shown);
        for (const clitest::Run& run : both(row.options, row.variant, row.env)) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            // vextrel-render also reports its progress there.
            EXPECT_EQ(linesWith(run.err, ": notice: "), *row.notice ? 1 : 0) << run.err;
            if (*row.notice) {
                EXPECT_EQ(linesWith(run.err, row.notice), 1) << run.err;
                EXPECT_NE(run.err.find("rendering in host memory\n"), std::string::npos) << run.err;
            }
        }
        expectCopied();
    }
    // Quiet means quiet.
    const clitest::Run quiet = clitest::render(
        {"--plugin", kDeclaredCopy, "--path", "opencl", "-q", dir / "in.exr", dir / "out.exr"},
        {{"DECLARED_COPY", "no-opencl"}});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(RenderPathTest, AnEffectThatTakesOpenClOnAHostWithoutItIsExitFive) {
    struct Case {
        std::vector<std::string> options;
        std::map<std::string, std::string> env;
        const char* reason;
    };
    const Case cases[] = {
        {{"--plugin", kDeclaredCopy, "--device", "9"}, {}, "no device 9"},
        {{"--plugin", kDeclaredCopy},
         {{"OCL_ICD_VENDORS", dir / "no-icd"}},
         "no OpenCL platform is installed"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.reason);
        for (const clitest::Run& run : both(row.options, "", row.env)) {
            EXPECT_EQ(run.exitCode, 5) << run.err;
            EXPECT_EQ(linesWith(run.err, "no OpenCL device for this render: "), 1) << run.err;
            EXPECT_EQ(linesWith(run.err, row.reason), 1) << run.err;
        }
    }
}

TEST_F(RenderPathTest, AnUnusablePlugInIsExitFiveWithItsOwnLine) {
    const std::filesystem::path binary = std::filesystem::path(clitest::kVextrelBundle) /
                                         "Contents" / "Linux-x86-64" / "Vextrel.ofx";
    std::ifstream whole(binary, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(whole), {}};
    for (const std::size_t size : {std::size_t{1000}, bytes.size() / 2}) {
        std::ofstream(dir / ("cut" + std::to_string(size) + ".ofx"), std::ios::binary)
            << bytes.substr(0, size);
    }
    struct Case {
        std::string plugin;
        const char* variant;
        std::string says;
    };
    const Case cases[] = {
        {dir / "cut1000.ofx", "",
         "cannot load OpenFX plug-in \"" + dir / "cut1000.ofx" + "\": section header 0 reaches"},
        {dir / ("cut" + std::to_string(bytes.size() / 2) + ".ofx"), "", "(cut off or damaged)"},
        {kDeclaredCopy, "api-name", "its record's pluginApi is \"OfxSomethingElse\""},
        {kDeclaredCopy, "api-version", "its record's apiVersion is 99, not 1"},
        {kDeclaredCopy, "identifier-null", "its record's pluginIdentifier is null"},
        {kDeclaredCopy, "main-null", "its record's mainEntry is null"},
        {kDeclaredCopy, "load-fails", "the plug-in failed to load: kOfxStatErrMissingHostFeature"},
        {kDeclaredCopy, "describe-fails",
         "the plug-in failed to describe itself: kOfxStatErrUnsupported"},
        {kDeclaredCopy, "create-fails",
         "the plug-in made no instance: OfxActionCreateInstance answered kOfxStatErrMemory"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.plugin + " " + row.variant);
        for (const clitest::Run& run : both({"--plugin", row.plugin}, row.variant)) {
            EXPECT_EQ(run.exitCode, 5) << run.err;
            EXPECT_EQ(lines(run.err), 1) << run.err;
            EXPECT_NE(run.err.find(": error: "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "out.exr"));
    }
    // --list-params stops at the record too, where it printed half a line and succeeded.
    const clitest::Run listed = clitest::render({"--plugin", kDeclaredCopy, "--list-params"},
                                                {{"DECLARED_COPY", "identifier-null"}});
    EXPECT_EQ(listed.exitCode, 5);
    EXPECT_EQ(listed.out, "");
}

} // namespace

#include "FramePattern.h"
#include "CliError.h"
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using rendercli::CliError;
using rendercli::ExitCode;
using rendercli::FramePattern;
using rendercli::FrameRange;

/// The message of the CliError that `action` throws, or "" when it throws none.
template <class Action> std::string usageError(Action action) {
    // An exception of another type is not caught here and fails the test by itself. The empty
    // result matches none of the fragments searched for, so a text wrongly accepted fails too.
    try {
        action();
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), ExitCode::Usage);
        return error.what();
    }
    return "";
}

TEST(FramePatternTest, NamesFramesAndRecognisesOnlyItsOwnNames) {
    struct Case {
        const char* pattern;
        int frame;
        const char* path;
    };
    // The width is a minimum: 7 under %04d becomes 0007, while 12345 under %02d keeps its five
    // digits. A doubled percent sign gives one, and a pattern without a field names the same path
    // for any frame.
    const Case cases[] = {
        {"shot_%04d.exr", 7, "shot_0007.exr"}, {"dir/a%d.png", 123, "dir/a123.png"},
        {"x_%02d.tif", 12345, "x_12345.tif"},  {"100%%_%03d.png", 5, "100%_005.png"},
        {"still.png", 9, "still.png"},
    };
    for (const Case& row : cases) {
        const FramePattern pattern(row.pattern);
        EXPECT_EQ(pattern.path(row.frame).string(), row.path) << row.pattern;
        const std::string name = pattern.path(row.frame).filename().string();
        // The folder is stripped before matching, so dir/a123.png is tried as a123.png. Without a
        // field there is no number to give back, and even the pattern's own name yields nullopt.
        EXPECT_EQ(pattern.match(name), pattern.hasField() ? std::optional(row.frame) : std::nullopt)
            << row.pattern;
    }
    const FramePattern shot("shot_%04d.exr");
    // 07 and 00007 both have the value 7, but %04d would write neither, so a match depends on the
    // spelling and not just on the number.
    for (const char* name : {"shot_07.exr", "shot_00007.exr", "shot_abcd.exr", "shot_.exr",
                             "shot_0007.exr.bak", "take_0007.exr", "shot_-007.exr"}) {
        EXPECT_EQ(shot.match(name), std::nullopt) << name;
    }
}

TEST(FramePatternTest, RefusesAnythingButOneDecimalField) {
    struct Case {
        const char* pattern;
        const char* message;
    };
    const Case cases[] = {
        {"a_%4d.png", "\"%4d\" is not %d or %0Nd"},
        {"a_%s.png", "\"%s\" is not"},
        {"a_%010d.png", "is not %d or %0Nd"},
        {"a_%d_%04d.png", "more than one"},
        {"take%d/a.png", "folder part"},
        {"a_%", "is not %d"},
    };
    for (const Case& row : cases) {
        const std::string message = usageError([&] { FramePattern pattern(row.pattern); });
        EXPECT_NE(message.find(row.message), std::string::npos) << row.pattern << ": " << message;
    }
}

TEST(FramePatternTest, FindsTheFramesOnDisk) {
    const clitest::ScratchDir dir;
    for (const char* name : {"shot_0003.exr", "shot_0010.exr", "shot_07.exr", "notes.txt"}) {
        std::ofstream(dir / name) << "x";
    }
    // shot_07.exr is left out for its two digits. The vector comparison also requires ascending
    // order.
    EXPECT_EQ(FramePattern(dir / "shot_%04d.exr").existingFrames(), (std::vector<int>{3, 10}));
    EXPECT_TRUE(FramePattern(dir / "none_%04d.exr").existingFrames().empty());
}

TEST(FramePatternTest, FilesNumberedBelowZeroAreNamedNotSkipped) {
    const clitest::ScratchDir dir;
    // Only the names printf makes for a negative number count: the sign is part of the width.
    for (const char* name : {"n_-002.png", "n_-010.png", "n_-2.png", "n_-0002.png", "n_0000.png",
                             "n_0001.png", "d_-7.png", "d_0.png", "d_-0.png"}) {
        std::ofstream(dir / name) << "";
    }
    const struct {
        const char* pattern;
        const char* named; ///< the files the error names, in frame order
    } cases[] = {
        {"n_%04d.png", "below 0 are not rendered: n_-010.png, n_-002.png ("},
        {"n_%d.png", "below 0 are not rendered: n_-2.png ("},
        {"d_%d.png", "below 0 are not rendered: d_-7.png ("},
    };
    for (const auto& row : cases) {
        const std::string error =
            usageError([&] { FramePattern(dir / row.pattern).existingFrames(); });
        EXPECT_NE(error.find(row.named), std::string::npos) << row.pattern << ": " << error;
    }
    EXPECT_EQ(FramePattern(dir / "n_%03d.png").existingFrames(), std::vector<int>{})
        << "n_-002.png is -2 for %04d, not for %03d";
}

TEST(FrameRangeTest, ParsesInclusiveRanges) {
    EXPECT_EQ(rendercli::parseFrameRange("1-72"), (FrameRange{1, 72}));
    EXPECT_EQ(rendercli::parseFrameRange("5"), (FrameRange{5, 5}));
    EXPECT_EQ(rendercli::parseFrameRange("0-0").count(), 1);
    // Both ends count, so this is 2147483646 - 0 + 1, the largest value a 32-bit int holds.
    EXPECT_EQ(rendercli::parseFrameRange("0-2147483646").count(), 2147483647);
    for (const char* text :
         {"", "-", "5-2", "1-", "-3", "a-b", "1-2-3", "1 - 2", "+1-2", "1.5-3", "99999999999-1",
          // Found by fuzz-parsers: the frame count overflowed int, and the render loop would
          // step past INT_MAX.
          "0-2147483647", "2147483647"}) {
        EXPECT_NE(usageError([&] { rendercli::parseFrameRange(text); }).find("--frames"),
                  std::string::npos)
            << text;
    }
}

TEST(FrameRangeTest, MovieExtensionsAreKnown) {
    for (const char* name : {"a.mp4", "b.MOV", "c.mkv", "d.webm", "e.avi", "f.m4v", "g.gif"}) {
        EXPECT_TRUE(rendercli::isMovieFile(name)) << name;
    }
    // A bare mp4 is a name without an extension, and c.mp4.png goes by its last one.
    for (const char* name : {"a.exr", "b.png", "mp4", "c.mp4.png"}) {
        EXPECT_FALSE(rendercli::isMovieFile(name)) << name;
    }
}

} // namespace

#include "LibraryMessages.h"

#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using rendercli::LibraryMessageScope;

/// Prints as a library does: to the C stream, at once.
void libraryPrints(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

TEST(LibraryMessagesTest, AScopeGetsTheLinesPrintedWhileItAloneRan) {
    // The original standard error is a file here, to see what reaches it.
    const clitest::ScratchDir dir;
    const std::string shown = dir / "stderr";
    const int original = ::dup(2);
    const int file = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(::dup2(file, 2), 0);
    ::close(file);
    FILE* const stream = stderr;
    std::optional<rendercli::LibraryMessages> capture(std::in_place);
    EXPECT_EQ(stderr, stream); // the C stream is left as it is

    libraryPrints("libpng warning: printed before any scope\n");
    {
        const LibraryMessageScope scope;
        libraryPrints("libpng error: IEND: out of place\nlibav: moov atom not found\npartial");
        EXPECT_EQ(scope.withMessages("cannot read a.png: PNG read error: IEND: out of place"),
                  "cannot read a.png: PNG read error: IEND: out of place; libav: moov atom not "
                  "found; partial");
    }
    {
        // Another scope began while this one ran (a frame read ahead): no line is its own.
        std::optional<LibraryMessageScope> first(std::in_place);
        libraryPrints("\nlibpng error: from the frame read ahead\n");
        const LibraryMessageScope second;
        EXPECT_EQ(first->withMessages("cannot write o.png"), "cannot write o.png");
        EXPECT_EQ(second.withMessages("cannot read b.png"), "cannot read b.png");
        first.reset();
        const LibraryMessageScope third;
        EXPECT_EQ(third.withMessages("cannot read c.png"), "cannot read c.png");
    }
    {
        // Alone again: only what was printed after it began.
        const LibraryMessageScope scope;
        libraryPrints("libjpeg: Premature end of JPEG file\n");
        EXPECT_EQ(scope.withMessages("cannot read d.jpg"),
                  "cannot read d.jpg; libjpeg: Premature end of JPEG file");
    }
    std::cerr << "vextrel-render: error: ours\n";
    capture.reset();
    ASSERT_GE(::dup2(original, 2), 0);
    ::close(original);
    std::ifstream in(shown);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "vextrel-render: error: ours\n");
}

} // namespace

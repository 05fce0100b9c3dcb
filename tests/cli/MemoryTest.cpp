#include "Memory.h"
#include "CliError.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryTest, SizesReadAndShowInPowersOfAThousand) {
    EXPECT_EQ(rendercli::parseMemorySize("900"), 900u);
    EXPECT_EQ(rendercli::parseMemorySize("512M"), 512'000'000u);
    EXPECT_EQ(rendercli::parseMemorySize("1.5GB"), 1'500'000'000u);
    EXPECT_EQ(rendercli::parseMemorySize("8g"), 8'000'000'000u);
    EXPECT_EQ(rendercli::parseMemorySize("2T"), 2'000'000'000'000u);
    for (const char* bad : {"", "G", "-1G", "0", "1.5X", "12 GB", "1e30", "nan"}) {
        EXPECT_THROW(rendercli::parseMemorySize(bad), rendercli::CliError) << bad;
    }
    EXPECT_EQ(rendercli::formatBytes(900), "900 bytes");
    EXPECT_EQ(rendercli::formatBytes(14.4e9), "14.4 GB");
    EXPECT_EQ(rendercli::formatBytes(999.9e6), "1 GB");
    EXPECT_EQ(rendercli::formatBytes(512e6), "512 MB");
}

TEST(MemoryTest, AFrameFitsWhenItsInputAndOutputBuffersDo) {
    // 100 x 100 float RGBA is 160 KB per buffer.
    EXPECT_NO_THROW(rendercli::checkFrameMemory("a.exr", 100, 100, 320'000));
    try {
        rendercli::checkFrameMemory("a.exr", 100, 100, 319'999);
        ADD_FAILURE() << "accepted";
    } catch (const rendercli::CliError& error) {
        EXPECT_EQ(error.code(), rendercli::ExitCode::Input);
        EXPECT_STREQ(error.what(), "cannot read a.exr: frame of 100×100 needs 160 KB per buffer; "
                                   "a render holds at least 2 (320 KB), more than the 320 KB of "
                                   "memory available (--max-memory sets the limit)");
    }
    // The largest sizes a header can state do not overflow.
    EXPECT_THROW(rendercli::checkFrameMemory("b.exr", INT_MAX, INT_MAX, UINT64_MAX),
                 rendercli::CliError);
    EXPECT_GT(rendercli::availableMemory(), 0u);
}

TEST(MemoryTest, FramesInFlightAreAsManyAsTheirBuffersFitInTheLimit) {
    struct Case {
        std::uint64_t frameBytes, limit;
        unsigned wanted, expected;
    };
    const Case cases[] = {
        {100, 1000, 4, 4},        // plenty
        {100, 1000, 16, 9},       // ten buffers: nine frames and the render's output
        {100, 299, 16, 1},        // two buffers, as every render holds
        {100, 50, 16, 1},         // never none: the header check refuses such a frame
        {0, 10, 6, 6},            // size not known before reading
        {100, UINT64_MAX, 0u, 1}, // no threads asked for still reads
        {UINT64_MAX, UINT64_MAX, 8, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rendercli::framesInFlight(c.frameBytes, c.limit, c.wanted), c.expected)
            << c.frameBytes << " " << c.limit << " " << c.wanted;
    }
}

} // namespace

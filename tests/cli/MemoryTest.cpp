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

} // namespace

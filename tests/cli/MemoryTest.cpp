#include "Memory.h"
#include "CliError.h"
#include "CliTestSupport.h"
#include "Frames.h"
#include "ofxhost/ImageBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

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

TEST(MemoryTest, FrameBytesAreCountedIn64BitsAndRefusedBeyond) {
    struct Case {
        int width, height;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {3840, 2160, std::uint64_t{3840} * 2160 * 16},
        {0, INT_MAX, 0},
        {1 << 27, 1, std::uint64_t{1} << 31}, // a row past what an int holds
        {INT_MAX, 1, std::uint64_t{INT_MAX} * 16},
        {1 << 30, 1 << 29, std::uint64_t{1} << 63},
        {1 << 30, 1 << 30, std::nullopt}, // 2^64
        {INT_MAX, INT_MAX, std::nullopt},
        {-1, 5, std::nullopt},
        {5, INT_MIN, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ofxhost::frameBytes(c.width, c.height), c.bytes) << c.width << "x" << c.height;
        ofxhost::ImageBuffer row; // bounds alone: nothing is allocated
        row.bounds = {0, 0, c.width, 1};
        EXPECT_EQ(row.rowBytes(),
                  c.width < 0 ? 0 : std::size_t{16} * static_cast<unsigned>(c.width))
            << c.width;
    }
}

TEST(MemoryTest, AFrameFitsWhenItsBuffersDo) {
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
    struct Case {
        int width, height;
        std::uint64_t limit;
        unsigned buffers;
        bool fits;
    };
    // Widths about 2^27 overflowed an int row and a double product; sizes past 64 bits never fit.
    const Case cases[] = {
        {1 << 27, 1, std::uint64_t{1} << 32, 2, true},
        {1 << 27, 1, (std::uint64_t{1} << 32) - 1, 2, false},
        {(1 << 27) + 1, 1 << 27, UINT64_MAX, 2, true},
        {INT_MAX, INT_MAX, UINT64_MAX, 2, false},
        {1 << 30, 1 << 30, UINT64_MAX, 1, false},
        {100, 100, 800'000, 5, true},
        {100, 100, 799'999, 5, false},
    };
    for (const Case& c : cases) {
        bool fits = true;
        try {
            rendercli::checkFrameMemory("b.exr", c.width, c.height, c.limit, c.buffers);
        } catch (const rendercli::CliError& error) {
            fits = false;
            EXPECT_NE(std::string(error.what())
                          .find("a render holds at least " + std::to_string(c.buffers)),
                      std::string::npos)
                << error.what();
        }
        EXPECT_EQ(fits, c.fits) << c.width << "x" << c.height << " in " << c.limit;
    }
    EXPECT_GT(rendercli::availableMemory(), 0u);
}

/// A source of frames of one size that it never reads.
class SizedSource : public rendercli::FrameSource {
public:
    SizedSource(rendercli::FrameSize size, unsigned cached) : size_(size), cached_(cached) {}
    rendercli::FrameRange available() const override { return {0, 0}; }
    void check(const rendercli::FrameRange&) const override {}
    rendercli::FrameInfo read(int, ofxhost::ImageBuffer&) override { return {}; }
    rendercli::FrameSize frameSize(int) const override { return size_; }
    unsigned cachedFrames() const override { return cached_; }

private:
    rendercli::FrameSize size_;
    unsigned cached_;
};

TEST(MemoryTest, EveryFrameSizedBufferOfARenderCountsAgainstTheLimit) {
    // 100 x 100: 160,000 bytes a buffer, 102,400 a strip of 64 rows.
    struct Case {
        const char* name;
        unsigned cached;
        bool openCl;
        std::uint64_t limit;
        unsigned threads;
        unsigned expected; ///< frames in flight; 0: refused
    };
    const Case cases[] = {
        // Held besides the frames in flight: the effect's frame and 4 strips (729,600 bytes
        // with the still's copy); 4.8 buffers are left, for 3 frames and the render's output.
        {"still, host memory", 1, false, 1'500'000, 4, 3},
        {"sequence, host memory", 0, false, 1'500'000, 4, 4},
        // Two device buffers more: 1.8 buffers left.
        {"still, OpenCL", 1, true, 1'500'000, 4, 1},
        {"plenty", 1, true, 100'000'000, 8, 8},
        // Input, output, the still's copy, the effect's and two device buffers: 960,000 bytes.
        {"just fits", 1, true, 960'000, 1, 1},
        {"refused", 1, true, 959'999, 1, 0},
        {"refused on the host path", 0, false, 479'999, 1, 0},
    };
    for (const Case& c : cases) {
        const SizedSource source({100, 100}, c.cached);
        unsigned planned = 0;
        try {
            planned = rendercli::plannedFramesInFlight(source, "in.exr", {0, 9}, c.limit, c.threads,
                                                       c.openCl);
        } catch (const rendercli::CliError& error) {
            EXPECT_EQ(error.code(), rendercli::ExitCode::Input) << c.name;
        }
        EXPECT_EQ(planned, c.expected) << c.name;
    }
    // A size not known before reading leaves the threads' count.
    EXPECT_EQ(rendercli::plannedFramesInFlight(SizedSource({0, 0}, 0), "in", {0, 9}, 1, 6, true),
              6u);
}

/// Writes a limit file into a cgroup hierarchy made of plain folders.
void writeLimit(const std::filesystem::path& dir, const char* file, const char* text) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / file) << text;
}

TEST(MemoryTest, TheCgroupLimitIsTheTightestOfTheProcessesGroupAndItsAncestors) {
    const clitest::ScratchDir dir;
    const std::filesystem::path v2 = dir.path() / "unified";
    const std::filesystem::path v1 = dir.path() / "memory";
    writeLimit(v2, "memory.max", "max\n");
    writeLimit(v2 / "outer", "memory.max", "5000000\n");
    writeLimit(v2 / "outer" / "inner", "memory.max", "max\n");
    // A v1 hierarchy mounted from inside a container's group, whose root is not "/".
    writeLimit(v1, "memory.limit_in_bytes", "9223372036854771712\n");
    writeLimit(v1 / "job", "memory.limit_in_bytes", "3000000\n");
    // Where a group of /docker/c10 would land if it were taken for one inside /docker/c1.
    writeLimit(v1 / "0" / "job", "memory.limit_in_bytes", "1000\n");
    const std::string v2Mount =
        "46 36 0:42 / " + v2.string() + " rw,relatime - cgroup2 cgroup2 rw\n";
    const std::string v1Mount = "40 36 0:36 /docker/c1 " + v1.string() +
                                " rw,relatime shared:9 - cgroup cgroup rw,memory\n";
    const std::string cpuMount =
        "37 36 0:33 / " + (dir.path() / "cpu").string() + " rw - cgroup cgroup rw,cpu\n";
    struct Case {
        const char* name;
        std::string cgroups, mounts;
        std::optional<std::uint64_t> limit;
    };
    const Case cases[] = {
        {"v2, an ancestor's limit", "0::/outer/inner\n", v2Mount, 5'000'000},
        {"v2, no limit", "0::/\n", v2Mount, std::nullopt},
        {"v1 under the mount's root", "4:memory:/docker/c1/job\n1:cpu:/\n", cpuMount + v1Mount,
         3'000'000},
        {"both: the least", "4:memory:/docker/c1/job\n0::/outer/inner\n", v1Mount + v2Mount,
         3'000'000},
        {"v1 outside the mounted root", "4:memory:/elsewhere\n", v1Mount, std::nullopt},
        {"v1 beside the mounted root", "4:memory:/docker/c10/job\n", v1Mount, std::nullopt},
        {"no memory controller", "1:cpu:/\n", cpuMount, std::nullopt},
        {"nothing readable", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rendercli::cgroupMemoryLimit(c.cgroups, c.mounts), c.limit) << c.name;
    }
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
    // Bytes held besides: 500 of 1000 leave five buffers; more than the limit leaves one frame.
    for (const auto& [held, expected] : {std::pair{std::uint64_t{500}, 4u}, {1001, 1u}}) {
        EXPECT_EQ(rendercli::framesInFlight(100, 1000, 16, held), expected) << held;
    }
}

} // namespace

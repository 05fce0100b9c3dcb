// vextrel-render run as a program on small generated frames: through the real effect for
// its copy paths and its OpenCL overlay, through the probe effect for what reaches a
// plug-in, and every bad input with its exit status, message and no file left behind.

#include "CliTestSupport.h"

#include <OpenImageIO/deepdata.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include <sstream>
#include <sys/mount.h>
#include <unistd.h>
#include <zlib.h>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using clitest::FileImage;
using clitest::ScratchDir;

/// Every sample differs per frame, position and channel; alpha stays in 0..1.
FileImage frameImage(int frame, int width = 8, int height = 6) {
    // Dividing by a power of two keeps every sample exact in float, so copies can be compared bit
    // for bit. Frame 4 at x 2, y 1, channel 3 gives 4111 / 8192.
    return clitest::makeImage(width, height, 4, [frame](int x, int y, int c) {
        return static_cast<float>(frame * 1000 + y * 100 + x * 4 + c) / 8192.0f;
    });
}

/// prefix + frame + suffix, e.g. named("in_000", 4, ".exr").
std::string named(std::string prefix, int frame, const char* suffix) {
    prefix += std::to_string(frame);
    prefix += suffix;
    return prefix;
}

// Turns each run of spaces into one and leaves line breaks alone, so that a check on a printed
// table does not depend on its column widths. A run at the start of a line also shrinks to one
// space rather than vanishing.
std::string squeezeSpaces(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' || out.empty() || out.back() != ' ') {
            out += c;
        }
    }
    return out;
}

/// One error, on the last line, after nothing but progress lines.
bool oneErrorLine(const std::string& err) {
    const std::string prefix = "vextrel-render: error: ";
    const std::size_t error = err.find(prefix);
    // The message has to start a line, and the first line break after it has to be the last
    // character of the text. A second error line, trailing output or a missing final line break
    // therefore all fail.
    if (error == std::string::npos || (error != 0 && err[error - 1] != '\n') ||
        err.find('\n', error) != err.size() - 1) {
        return false;
    }
    std::istringstream before(err.substr(0, error));
    for (std::string line; std::getline(before, line);) {
        // Whatever comes before the error has to be per-frame progress; a warning or a stray
        // library message there makes the check fail.
        if (line.rfind("frame ", 0) != 0) {
            return false;
        }
    }
    return true;
}

/// A PNG of frameImage(0) damaged as libpng finds it: "misordered" puts the end chunk before
/// the pixel data ("IEND: out of place"), "truncated" cuts the file short.
void writeDamagedPng(const std::string& path, const std::string& damage) {
    clitest::writeFile(path, frameImage(0), OIIO::TypeDesc::UINT8);
    std::ifstream in(path, std::ios::binary);
    // The whole file is held in memory before the same path is truncated and written again below.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::string out;
    if (damage == "truncated") {
        out = bytes.substr(0, bytes.size() * 2 / 3);
    } else {
        // Chunks: length (4 bytes, big-endian), type (4), data, CRC (4).
        std::string others, data, end;
        // Starts after the 8-byte signature. 12 bytes is the size of a chunk without data, so the
        // loop ends once no complete chunk can follow.
        for (std::size_t at = 8; at + 12 <= bytes.size();) {
            std::size_t length = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                // Most significant byte first: the bytes 0, 0, 1, 2 give 258.
                length = length * 256 + static_cast<unsigned char>(bytes[at + i]);
            }
            // Chunks are moved whole, with their own length and CRC, and keep their order within
            // each of the three groups. Each chunk stays valid by itself, and only the place of
            // the end chunk is wrong.
            const std::string type = bytes.substr(at + 4, 4);
            (type == "IDAT"   ? data
             : type == "IEND" ? end
                              : others) += bytes.substr(at, 12 + length);
            at += 12 + length;
        }
        out = bytes.substr(0, 8) + others + end + data;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

/// A valid 8-bit grey PNG of `size` x `size` zeros, made without holding its pixels: a fresh
/// raw deflate stream compresses a run of zero bytes and ends byte-aligned (full flush), so
/// copies of it follow one another as one zlib stream of all the rows.
void writeHugeBlackPng(const std::string& path, std::uint32_t size) {
    // A size of 1500 makes 1501 * 1500 = 2,251,500 bytes, which is two runs of 1,048,576 and a
    // rest of 154,348. A size of 30000 makes 858 whole runs and a rest.
    const std::uint64_t total = (std::uint64_t{size} + 1) * size; // a filter byte per row
    constexpr std::uint64_t kRun = 1 << 20;
    const std::vector<unsigned char> zeros(kRun, 0);
    // Compresses `length` zero bytes in a single deflate call, so the output buffer has to hold
    // the complete result at once. `length` must not exceed kRun, the size of the zero buffer. The
    // negative window size asks zlib for raw deflate data without header or checksum, which is
    // what allows the pieces to be joined.
    auto compress = [&](std::uint64_t length, int flush) {
        z_stream stream{};
        EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
        std::string out(deflateBound(&stream, length) + 64, '\0');
        stream.next_in = const_cast<unsigned char*>(zeros.data());
        stream.avail_in = static_cast<uInt>(length);
        stream.next_out = reinterpret_cast<unsigned char*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    };
    // Compressed once and appended many times. It holds no final block, so a decoder reads on into
    // whatever follows it.
    const std::string run = compress(kRun, Z_FULL_FLUSH);
    const uLong runAdler = adler32(adler32(0, nullptr, 0), zeros.data(), kRun);
    // The pieces are raw deflate data, so the zlib wrapper is put on by hand: two header bytes
    // here and the Adler-32 checksum after the last piece.
    std::string data = "\x78\xda";
    uLong adler = adler32(0, nullptr, 0);
    for (std::uint64_t done = 0; done < total; done += kRun) {
        const std::uint64_t length = std::min(kRun, total - done);
        // The last piece is always compressed afresh with Z_FINISH, even when it is a whole run,
        // because the stream needs one final block at its end and none before it.
        data += length == kRun && done + kRun < total ? run : compress(length, Z_FINISH);
        // Joins the checksums of two neighbouring stretches from their values and the length of
        // the second, so the repeated run does not have to be summed again for each copy.
        adler = adler32_combine(adler,
                                length == kRun ? runAdler
                                               : adler32(adler32(0, nullptr, 0), zeros.data(),
                                                         static_cast<uInt>(length)),
                                static_cast<z_off_t>(length));
    }
    auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    data += bigEndian(static_cast<std::uint32_t>(adler));
    // The length field counts the body alone, while the CRC covers the type and the body. An empty
    // body, as for IEND, still gives a complete chunk of 12 bytes.
    auto chunk = [&](const std::string& type, const std::string& body) {
        const std::string typed = type + body;
        const uLong crc =
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const unsigned char*>(typed.data()),
                  static_cast<uInt>(typed.size()));
        return bigEndian(static_cast<std::uint32_t>(body.size())) + typed +
               bigEndian(static_cast<std::uint32_t>(crc));
    };
    // The explicit length of 5 is needed because the literal contains zero bytes: built without
    // it, the string would stop after its first character and the header would be too short.
    const std::string header = bigEndian(size) + bigEndian(size) + std::string("\x08\0\0\0\0", 5);
    std::ofstream(path, std::ios::binary)
        << "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", "");
}

TEST(CliEndToEndTest, AFrameTooLargeForTheMachineIsRefusedFromItsHeader) {
    const ScratchDir dir;
    // The same making at a size that can be read back: two whole runs and a partial one.
    writeHugeBlackPng(dir / "readable.png", 1500);
    const FileImage readable = clitest::readFile(dir / "readable.png");
    EXPECT_EQ(readable.width, 1500);
    EXPECT_EQ(readable.height, 1500);
    // One sample per pixel and every one of them zero: the hand-made stream decodes to a whole
    // single-channel picture, so a refusal of the larger file below cannot be put down to a
    // malformed one.
    EXPECT_EQ(std::count(readable.pixels.begin(), readable.pixels.end(), 0.0f), 1500 * 1500);
    std::filesystem::remove(dir.path() / "readable.png");
    writeHugeBlackPng(dir / "huge.png", 30000);
    // The file itself is tiny compared with its pixels, so only the size stated in its header can
    // make it too large.
    EXPECT_LT(std::filesystem::file_size(dir.path() / "huge.png"), 1'000'000u);
    // Under a 2 GB address space the program shows it allocates no frame buffer (14.4 GB).
    // The sanitizers reserve terabytes of address space; there --max-memory keeps the check
    // from passing on a machine with more memory than the frame needs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<std::string> limit{"--max-memory", "4G"};
    const std::vector<std::string> launcher;
#else
    // prlimit starts the renderer with its address space capped at 2,000,000,000 bytes. An attempt
    // to allocate the frame would fail there, instead of succeeding on a machine with plenty of
    // memory.
    const std::vector<std::string> limit;
    const std::vector<std::string> launcher{"prlimit", "--as=2000000000"};
#endif
    std::vector<std::string> args{"--path", "cpu", dir / "huge.png", dir / "out.exr"};
    // Put in front of the other arguments; the list is empty in the build that relies on prlimit.
    args.insert(args.begin(), limit.begin(), limit.end());
    const clitest::Run run = clitest::render(args, {}, launcher);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("frame of 30000×30000 needs 14.4 GB per buffer"), std::string::npos)
        << run.err;
    EXPECT_TRUE(oneErrorLine(run.err)) << run.err;
    // The readable picture was removed earlier, so the input alone may remain: neither an output
    // nor a partial file.
    EXPECT_EQ(dir.files(), std::set<std::string>{"huge.png"});

    // A small frame over a lowered limit is refused too.
    clitest::writeFile(dir / "small.exr", frameImage(0));
    const clitest::Run lowered = clitest::render(
        {"--path", "cpu", "--max-memory", "1K", dir / "small.exr", dir / "out.exr"});
    // The sizes in the messages are width * height * 4 channels * 4 bytes: 8 * 6 * 16 = 768 bytes
    // here, and 30000 * 30000 * 16 = 14.4 GB above.
    EXPECT_EQ(lowered.exitCode, 3) << lowered.err;
    EXPECT_NE(lowered.err.find("frame of 8×6 needs 768 bytes per buffer"), std::string::npos)
        << lowered.err;
}

/// A memory cgroup with a limit, made below this process's own and removed at the end (v1's
/// memory hierarchy, else the unified one); none where cgroups cannot be written.
class MemoryCgroup {
public:
    explicit MemoryCgroup(std::uint64_t bytes) {
        std::ifstream cgroups("/proc/self/cgroup");
        std::string line;
        std::filesystem::path own;
        const char* limitFile = nullptr;
        while (std::getline(cgroups, line)) {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string path = line.substr(second + 1);
            if (("," + controllers + ",").find(",memory,") != std::string::npos) {
                own = "/sys/fs/cgroup/memory" + path;
                limitFile = "memory.limit_in_bytes";
                break;
            }
            if (controllers.empty() &&
                std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
                own = "/sys/fs/cgroup" + path;
                limitFile = "memory.max";
            }
        }
        std::error_code error;
        const std::filesystem::path dir = own / ("vextrel-test-" + std::to_string(::getpid()));
        if (!limitFile || !std::filesystem::create_directory(dir, error)) {
            return;
        }
        std::ofstream limit(dir / limitFile);
        limit << bytes;
        limit.close();
        if (limit) {
            dir_ = dir;
        } else {
            std::filesystem::remove(dir, error);
        }
    }
    ~MemoryCgroup() {
        std::error_code error;
        if (!dir_.empty()) {
            std::filesystem::remove(dir_, error); // empty again once the program has ended
        }
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    bool made() const noexcept { return !dir_.empty(); }
    /// Starts a program inside the group.
    std::vector<std::string> launcher() const {
        return {"sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", (dir_ / "cgroup.procs").string()};
    }

private:
    std::filesystem::path dir_;
};

TEST(CliEndToEndTest, TheMemoryDefaultKeepsToTheCgroupsLimit) {
    const MemoryCgroup cgroup(300'000'000);
    if (!cgroup.made()) {
        GTEST_SKIP() << "no memory cgroup can be made here (not root, or cgroups read-only)";
    }
    const ScratchDir dir;
    // 400 MB a buffer: more than the group allows, though the machine may have it free.
    writeHugeBlackPng(dir / "big.png", 5000);
    const clitest::Run run =
        clitest::render({"--path", "cpu", dir / "big.png", dir / "out.exr"}, {}, cgroup.launcher());
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("frame of 5000×5000 needs 400 MB per buffer; a render holds at least "
                           "2 (800 MB), more than the 300 MB of memory available"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(oneErrorLine(run.err)) << run.err;
    EXPECT_EQ(dir.files(), std::set<std::string>{"big.png"});
}

/// A folder that takes `bytes` in all, or in each file: a tmpfs of that size mounted on a
/// scratch folder, or a scratch folder whose programs run under a file size limit.
class SmallDisk {
public:
    SmallDisk(std::uint64_t bytes, bool mount) {
        const std::string size = "size=" + std::to_string(bytes);
        mounted_ = mount && ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, size.c_str()) == 0;
        if (!mount) {
            launcher_ = {"prlimit", "--fsize=" + std::to_string(bytes)};
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(dir_.path().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const noexcept { return mounted_ || !launcher_.empty(); }
    const ScratchDir& dir() const noexcept { return dir_; }
    const std::vector<std::string>& launcher() const noexcept { return launcher_; }

private:
    ScratchDir dir_;
    bool mounted_ = false;
    std::vector<std::string> launcher_;
};

TEST(CliEndToEndTest, AFullDiskFailsTheFrameItStopsAndKeepsTheFramesBeforeIt) {
    const ScratchDir in;
    // Two flat frames of a few KB, then noise that no format packs into 48 KB.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(0.0f, 1.0f);
    for (int frame = 0; frame < 3; ++frame) {
        clitest::writeFile(in / named("in_000", frame, ".png"),
                           clitest::makeImage(256, 256, 3,
                                              [&](int, int, int c) {
                                                  return frame < 2 ? 0.2f * static_cast<float>(c)
                                                                   : noise(random);
                                              }),
                           OIIO::TypeDesc::UINT8);
    }
    for (const bool mount : {true, false}) {
        // libjpeg's own answer to a failed write was to end the process.
        for (const char* extension : {".png", ".jpg", ".exr", ".tif"}) {
            const SmallDisk disk(48 * 1024, mount);
            if (!disk.ready()) {
                std::cout << "no tmpfs can be mounted here: the file size limit stands for it\n";
                continue;
            }
            const std::string where = std::string(mount ? "tmpfs " : "size limit ") + extension;
            // One thread: frame 2's temporary must not fill the disk while frame 1 is written.
            const clitest::Run run =
                clitest::render({"-q", "--threads", "1", "--path", "cpu", in / "in_%04d.png",
                                 disk.dir() / (std::string("o_%04d") + extension)},
                                {}, disk.launcher());
            EXPECT_EQ(run.exitCode, 4) << where << ": " << run.err;
            EXPECT_NE(
                run.err.find("cannot write " + disk.dir() / named("o_000", 2, extension) + ": "),
                std::string::npos)
                << where << ": " << run.err;
            EXPECT_TRUE(oneErrorLine(run.err)) << where << ": " << run.err;
            EXPECT_EQ(disk.dir().files(), (std::set<std::string>{named("o_000", 0, extension),
                                                                 named("o_000", 1, extension)}))
                << where;
            for (int frame = 0; frame < 2; ++frame) {
                const FileImage kept =
                    clitest::readFile(disk.dir() / named("o_000", frame, extension));
                EXPECT_EQ(kept.width, 256) << where;
            }
        }
    }
}

TEST(CliEndToEndTest, OnlyWritersOfFilesAreTakenForOutput) {
    const ScratchDir dir;
    clitest::writeFile(dir / "in.exr", frameImage(0));
    struct Case {
        const char* output;
        const char* error;
    };
    const Case cases[] = {
        // The terminal's writer printed the frame to stdout, then failed.
        {"o.term", "cannot write DIR/o.term: OpenImageIO's \"term\" writer writes no file"},
        {"o.null", "cannot write DIR/o.null: OpenImageIO's \"null\" writer writes no file"},
        {"o.nosuch", "cannot write DIR/o.nosuch: no image writer for \".nosuch\" files"},
    };
    for (const Case& c : cases) {
        const clitest::Run run = clitest::render({"--path", "cpu", dir / "in.exr", dir / c.output});
        std::string error = c.error;
        error.replace(error.find("DIR"), 3, dir.path().string());
        EXPECT_EQ(run.exitCode, 4) << c.output << ": " << run.err;
        EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
        EXPECT_TRUE(oneErrorLine(run.err)) << run.err;
        EXPECT_EQ(run.out, "") << c.output;
        // Refused before anything rendered: no progress line.
        EXPECT_EQ(run.err.find("frame "), std::string::npos) << run.err;
        EXPECT_EQ(dir.files(), std::set<std::string>{"in.exr"}) << c.output;
    }
}

TEST(CliEndToEndTest, HostMemoryAndThumbnailRendersAreBitExactCopies) {
    const ScratchDir dir;
    std::mt19937 random(11);
    // The range goes below 0 and above 1, so a path that clamps its samples would be noticed. The
    // fixed seed gives the same picture on every run.
    std::uniform_real_distribution<float> sample(-0.5f, 2.0f);
    const FileImage input =
        clitest::makeImage(40, 24, 4, [&](int, int, int) { return sample(random); });
    clitest::writeFile(dir / "in.exr", input);
    for (const char* path : {"cpu", "thumbnail"}) {
        const std::string output = dir / (std::string(path) + ".exr");
        const clitest::Run run = clitest::render({"--path", path, "-q", dir / "in.exr", output});
        ASSERT_EQ(run.exitCode, 0) << path << ": " << run.err;
        const FileImage copy = clitest::readFile(output);
        // A file stored with fewer bits per sample could not hold the input exactly, so the format
        // is checked before the samples.
        ASSERT_EQ(copy.format, OIIO::TypeDesc::FLOAT);
        ASSERT_EQ(copy.pixels.size(), input.pixels.size());
        // Compares the bits, which is stricter than comparing floats: 0 and -0 would count as
        // equal there.
        EXPECT_EQ(std::memcmp(copy.pixels.data(), input.pixels.data(),
                              input.pixels.size() * sizeof(float)),
                  0)
            << path;
    }
}

TEST(CliEndToEndTest, OpenClRenderDrawsOverTargetsOnlyAndNeverTouchesAlpha) {
    constexpr int kWidth = 256;
    constexpr int kHeight = 128;
    struct Disc {
        float x, y, radius;
        std::array<float, 3> colour;
    };
    // The run below passes no parameters, so these discs have to match the colour that the effect
    // looks for by default.
    const std::array<float, 3> target{1.0f, 100.0f / 255.0f, 100.0f / 255.0f};
    const std::vector<Disc> targets{{30, 30, 6, target}, {60, 80, 7, target}, {25, 105, 5, target}};
    // An object of another colour, placed well to the right of the targets. Anything drawn near it
    // would mean that the colour test lets it through.
    const Disc blue{200, 64, 9, {0.15f, 0.45f, 1.0f}};
    auto scene = [&](bool withTargets) {
        return clitest::makeImage(kWidth, kHeight, 4, [&](int x, int y, int c) {
            if (c == 3) {
                // Alpha changes from pixel to pixel, between 0.25 and about 0.70, so an overlay
                // that wrote a constant alpha or shifted the channel would show up.
                return 0.25f + 0.5f * static_cast<float>((x * 3 + y) % 11) / 11.0f;
            }
            std::vector<Disc> discs{blue};
            if (withTargets) {
                discs.insert(discs.end(), targets.begin(), targets.end());
            }
            for (const Disc& d : discs) {
                if (std::hypot(static_cast<float>(x) - d.x, static_cast<float>(y) - d.y) <
                    d.radius) {
                    return d.colour[static_cast<std::size_t>(c)];
                }
            }
            return 0.08f + 0.02f * static_cast<float>(c);
        });
    };
    const ScratchDir dir;
    clitest::writeFile(dir / "in_1.exr", scene(true));
    // The frame without targets comes second on purpose: it also shows that nothing of the first
    // frame's overlay is carried over.
    clitest::writeFile(dir / "in_2.exr", scene(false));
    const clitest::Run run = clitest::render({"-q", dir / "in_%d.exr", dir / "out_%d.exr"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const FileImage before = clitest::readFile(dir / "in_1.exr");
    const FileImage after = clitest::readFile(dir / "out_1.exr");
    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    int changed = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float* was = before.at(x, y);
            const float* now = after.at(x, y);
            ASSERT_EQ(now[3], was[3]) << "alpha at " << x << "," << y;
            // Compares the three colour channels alone, as alpha was checked just above. Untouched
            // pixels need no further checks.
            if (std::memcmp(was, now, 3 * sizeof(float)) == 0) {
                continue;
            }
            ++changed;
            // The default overlay is white: lines, box outlines and labels only brighten.
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(now[c], was[c]) << x << "," << y;
            }
            // Nothing is drawn around the blue disc, far right of every target.
            ASSERT_LT(x, 160) << "drawn at " << x << "," << y;
        }
    }
    // Without this count the test would also pass if nothing were drawn, since the checks in the
    // loop concern changed pixels. The threshold is far below what three outlined and joined discs
    // cover.
    EXPECT_GT(changed, 100);
    // A frame without the target colour passes through unchanged.
    const FileImage plain = clitest::readFile(dir / "in_2.exr");
    EXPECT_EQ(clitest::readFile(dir / "out_2.exr").pixels, plain.pixels);
}

TEST(CliEndToEndTest, EverySettingAndTheFrameTimeReachThePlugInOnEveryPath) {
    const ScratchDir dir;
    // One more frame is written on either side of the requested 4-5, so a renderer that ignored
    // the range would leave extra outputs.
    for (int frame = 3; frame <= 6; ++frame) {
        clitest::writeFile(dir / named("in_000", frame, ".exr"), frameImage(frame));
    }
    for (const char* path : {"cpu", "opencl", "thumbnail"}) {
        const std::string output = dir / (std::string(path) + "_%04d.exr");
        const clitest::Run run = clitest::render({"--plugin",
                                                  clitest::kProbeBundle,
                                                  "--path",
                                                  path,
                                                  "-q",
                                                  "--frames",
                                                  "4-5",
                                                  "--set",
                                                  "Amount=2.5",
                                                  "--set",
                                                  "Count=7",
                                                  "--set",
                                                  "Enabled=true",
                                                  "--set",
                                                  "Mode=Slow Motion",
                                                  "--set",
                                                  "Tint=#336699",
                                                  "--set",
                                                  "Glow=0,0.5,1,0.25",
                                                  "--set",
                                                  "Offset=-3,4",
                                                  "--set",
                                                  "Caption=hi there",
                                                  dir / "in_%04d.exr",
                                                  output});
        ASSERT_EQ(run.exitCode, 0) << path << ": " << run.err;
        // With -q a successful render writes to neither stream, on any of the three paths.
        EXPECT_EQ(run.out + run.err, "");
        for (int frame = 4; frame <= 5; ++frame) {
            const std::string name = named(std::string(path) + "_000", frame, ".exr");
            const FileImage out = clitest::readFile(dir / name);
            const FileImage in = frameImage(frame);
            // The probe reports in pixels (0..3, 0): the bottom row, the file's last.
            std::vector<float> report;
            // Four pixels of four channels make the 16 values compared next. Rows are stored from
            // the top, so y = 5 is the bottom row of a picture 6 high.
            for (int x = 0; x < 4; ++x) {
                report.insert(report.end(), out.at(x, 5), out.at(x, 5) + 4);
            }
            // The first four values are Amount, Count, Enabled and Mode, where a choice arrives as
            // its index and "Slow Motion" is 1. The frame's time comes next, then the three Tint
            // channels, #336699 as bytes over 255, followed by Glow and Offset.
            EXPECT_EQ(report, (std::vector<float>{2.5f, 7, 1, 1, static_cast<float>(frame),
                                                  0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0,
                                                  0.5f, 1, 0.25f, -3, 4, 8, -1}))
                << name;
            for (int y = 0; y < 6; ++y) {
                // The bottom row starts at x = 4, past the four pixels that hold the report.
                // Everything else must be an untouched copy of the input.
                for (int x = y == 5 ? 4 : 0; x < 8; ++x) {
                    ASSERT_EQ(std::memcmp(out.at(x, y), in.at(x, y), 4 * sizeof(float)), 0)
                        << name << " at " << x << "," << y;
                }
            }
        }
    }
    // The complete listing shows that frames 3 and 6 were not rendered and that no temporary files
    // stayed behind.
    const std::set<std::string> files = dir.files();
    EXPECT_EQ(files, (std::set<std::string>{"in_0003.exr", "in_0004.exr", "in_0005.exr",
                                            "in_0006.exr", "cpu_0004.exr", "cpu_0005.exr",
                                            "opencl_0004.exr", "opencl_0005.exr",
                                            "thumbnail_0004.exr", "thumbnail_0005.exr"}));
}

TEST(CliEndToEndTest, KeyframesReachThePlugInWithTheValueOfEachFrame) {
    const ScratchDir dir;
    for (int frame = 0; frame <= 4; ++frame) {
        clitest::writeFile(dir / named("in", frame, ".exr"), frameImage(frame));
    }
    // Amount has keys at 1 and 3 only, so frames 0 and 4 test what holds outside the keys. The
    // keys of Count are given in reverse order, so the result must not depend on the order of the
    // arguments.
    const clitest::Run run = clitest::render({"--plugin",
                                              clitest::kProbeBundle,
                                              "--path",
                                              "cpu",
                                              "-q",
                                              "--key",
                                              "Amount@1=0",
                                              "--key",
                                              "Amount@3=4",
                                              "--key",
                                              "Tint@0=0,0,0",
                                              "--key",
                                              "Tint@4=1,0.5,0.25",
                                              "--key",
                                              "Count@3=8",
                                              "--key",
                                              "Count@1=2",
                                              "--key",
                                              "Mode@0=Fast",
                                              "--key",
                                              "Mode@2=Slow Motion",
                                              "--set",
                                              "Enabled=1",
                                              dir / "in%d.exr",
                                              dir / "out%d.exr"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int frame = 0; frame <= 4; ++frame) {
        const FileImage out = clitest::readFile(dir / named("out", frame, ".exr"));
        const auto t = static_cast<float>(frame);
        // Doubles and colours blend between keys, the nearest key holds outside them;
        // integers and choices hold the earlier key.
        const float amount = frame <= 1 ? 0.0f : frame >= 3 ? 4.0f : 2.0f;
        // Count jumps from 2 to 8 at its key on frame 3. Frame 2 tells holding from blending, as a
        // blend would give 5 there.
        const float count = frame < 3 ? 2.0f : 8.0f;
        // Mode is compared as the index of its option: "Fast" is 0 and "Slow Motion" is 1 from
        // frame 2 on.
        const float mode = frame < 2 ? 0.0f : 1.0f;
        // Pixel 0 of the bottom row carries Amount, Count, Enabled and Mode. Enabled was given
        // with --set, so it stays 1 on every frame beside the keyed values.
        EXPECT_EQ(std::vector<float>(out.at(0, 5), out.at(0, 5) + 4),
                  (std::vector<float>{amount, count, 1, mode}))
            << "frame " << frame;
        // Pixel 1 carries the frame's time and then the Tint. Blending from black at frame 0 to
        // (1, 0.5, 0.25) at frame 4 gives t/4, t/8 and t/16, so frame 2 has 0.5, 0.25 and 0.125.
        EXPECT_EQ(std::vector<float>(out.at(1, 5), out.at(1, 5) + 4),
                  (std::vector<float>{t, t / 4, t / 8, t / 16}))
            << "frame " << frame;
    }
}

TEST(CliEndToEndTest, AKeyedRenderDiffersFromConstantOnesOnlyWhereItsValueDoes) {
    // Three target-coloured discs that the effect joins with lines.
    const FileImage scene = clitest::makeImage(128, 96, 4, [](int x, int y, int c) {
        const int centres[3][2] = {{30, 30}, {90, 40}, {50, 75}};
        for (const auto& centre : centres) {
            if (std::hypot(static_cast<float>(x - centre[0]), static_cast<float>(y - centre[1])) <
                6.0f) {
                return c == 0 || c == 3 ? 1.0f : 100.0f / 255.0f;
            }
        }
        return c == 3 ? 1.0f : 0.1f;
    });
    const ScratchDir dir;
    for (int frame = 0; frame <= 2; ++frame) {
        // The same picture is used for each frame, so a difference between renders can come from
        // the line width but not from the input.
        clitest::writeFile(dir / named("in", frame, ".exr"), scene);
    }
    // Renders the three frames with the given arguments and names the results after `name`:
    // "keyed" writes keyed0.exr to keyed2.exr, which the pixels helper reads back.
    auto renderWith = [&](const std::string& name, const std::vector<std::string>& values) {
        std::vector<std::string> args{"-q"};
        args.insert(args.end(), values.begin(), values.end());
        args.insert(args.end(), {dir / "in%d.exr", dir / (name + "%d.exr")});
        const clitest::Run run = clitest::render(args);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
    };
    // Keys of 1 at frame 0 and 5 at frame 2 blend to 3 at frame 1, so the keyed frames have to
    // equal the constant renders of width 1, 3 and 5 in turn.
    renderWith("keyed", {"--key", "LineWidth@0=1", "--key", "LineWidth@2=5"});
    for (const char* width : {"1", "3", "5"}) {
        renderWith(std::string("w") + width, {"--set", std::string("LineWidth=") + width});
    }
    auto pixels = [&](const std::string& name, int frame) {
        return clitest::readFile(dir / named(name, frame, ".exr")).pixels;
    };
    for (int frame = 0; frame <= 2; ++frame) {
        const std::string constant = frame == 0 ? "w1" : frame == 1 ? "w3" : "w5";
        EXPECT_EQ(pixels("keyed", frame), pixels(constant, frame)) << "frame " << frame;
    }
    // Guards the comparisons above: if the width had no effect on the picture, they would all hold
    // without proving anything.
    EXPECT_NE(pixels("w1", 2), pixels("w5", 2)) << "the line width shows";
}

TEST(CliEndToEndTest, MoviesAreReadFromFrameZeroAndWrittenThroughFfmpeg) {
    const ScratchDir dir;
    for (int frame = 1; frame <= 3; ++frame) {
        clitest::writeFile(dir / named("s", frame, ".png"), frameImage(frame, 32, 16),
                           OIIO::TypeDesc::UINT8);
    }
    const std::string probe = clitest::kProbeBundle;
    // The stills are numbered 1 to 3, but the movie made from them counts from 0, so it has frames
    // 0 to 2.
    clitest::Run run = clitest::render(
        {"--plugin", probe, "--path", "cpu", "-q", dir / "s%d.png", dir / "clip.mp4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Reads the movie just written, so the first render has to succeed before this one can mean
    // anything.
    run = clitest::render({"--plugin", probe, "--path", "cpu", "-q", "--frames", "1-2",
                           dir / "clip.mp4", dir / "m_%02d.exr"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int frame = 1; frame <= 2; ++frame) {
        const FileImage out = clitest::readFile(dir / named("m_0", frame, ".exr"));
        EXPECT_EQ(out.width, 32);
        // The first channel of pixel 1 in the bottom row is the time that the probe was given. It
        // has to be the movie's own frame number, not a count from the start of the requested
        // range.
        EXPECT_EQ(out.at(1, 15)[0], static_cast<float>(frame)) << "render time of movie frame";
    }
    EXPECT_FALSE(dir.files().count("m_00.exr"));
    // The range starts inside the movie and ends one frame past it, which has to be an error
    // rather than a shorter output.
    run = clitest::render({"--plugin", probe, "--path", "cpu", "--frames", "2-3", dir / "clip.mp4",
                           dir / "n_%02d.exr"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("the input movie has frames 0-2, not 2-3"), std::string::npos)
        << run.err;
}

TEST(CliEndToEndTest, AParentIgnoringChildSignalsStillGetsItsMovie) {
    // SIGCHLD ignored by the parent stays ignored in the renderer, and would let the system
    // reap ffmpeg before the renderer learns whether the movie is whole.
    const ScratchDir dir;
    clitest::writeFile(dir / "in.exr", frameImage(0, 16, 16));
    // perl ignores the signal and then replaces itself with the renderer. An ignored signal stays
    // ignored across exec, so the renderer starts in the state under test.
    const clitest::Run run =
        clitest::render({"--path", "cpu", "-q", dir / "in.exr", dir / "out.mp4"}, {},
                        {"perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or die"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both the exit status and the finished name matter: a renderer that could not learn how
    // ffmpeg ended might report a failure or leave the movie under another name.
    EXPECT_EQ(dir.files(), (std::set<std::string>{"in.exr", "out.mp4"}));
}

TEST(CliEndToEndTest, AMovieTheDiskCannotHoldIsAnOutputErrorAndLeavesNoFile) {
    // ffmpeg may exit successfully after failing to write a movie's end (mp4's index).
    const ScratchDir dir;
    const std::string disk = dir / "disk";
    std::filesystem::create_directory(disk);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{disk};
    // Noise: a few hundred kilobytes of movie.
    std::minstd_rand noise(7);
    clitest::writeFile(
        dir / "in.png",
        clitest::makeImage(
            640, 360, 3, [&](int, int, int) { return static_cast<float>(noise() % 256) / 255.0f; }),
        OIIO::TypeDesc::UINT8);
    for (const char* movie : {"out.mp4", "out.gif"}) {
        const clitest::Run run =
            clitest::render({"--plugin", clitest::kProbeBundle, "--path", "cpu", "-q", "--frames",
                             "0-29", dir / "in.png", disk + "/" + movie});
        EXPECT_EQ(run.exitCode, 4) << movie << "\n" << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_TRUE(oneErrorLine(run.err)) << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(disk)) << movie;
    }
}

TEST(CliEndToEndTest, ProgressIsOneLinePerFrameWhenPipedAndNothingWhenQuiet) {
    const ScratchDir dir;
    for (int frame = 1; frame <= 3; ++frame) {
        clitest::writeFile(dir / named("in", frame, ".exr"), frameImage(frame));
    }
    const std::vector<std::string> args{"--plugin", clitest::kProbeBundle, "--path",
                                        "cpu",      dir / "in%d.exr",      dir / "out%d.exr"};
    const clitest::Run loud = clitest::render(args);
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    // Progress belongs on the error stream, so the standard output stays empty even without
    // --quiet.
    EXPECT_EQ(loud.out, "");
    std::vector<std::string> lines;
    std::istringstream text(loud.err);
    // The search for a digit starts after the first " fr", so the frame numbers before it are
    // kept: "frame 1 done, 1/3 frames  " stays and the timing after it is cut off. The closing
    // line is cut the same way after "3 frame(s) in ".
    for (std::string line; std::getline(text, line);) {
        // Up to the first number that depends on the machine's speed.
        lines.push_back(line.substr(0, line.find_first_of("0123456789", line.find(" fr") + 3)));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"frame 1 done, 1/3 frames  ", "frame 2 done, 2/3 frames  ",
                                        "frame 3 done, 3/3 frames  ", "3 frame(s) in "}))
        << loud.err;
    // The same arguments with --quiet added. The outputs of the first run still exist, so this run
    // also has to replace them without a word.
    std::vector<std::string> quietArgs = args;
    quietArgs.push_back("--quiet");
    const clitest::Run quiet = clitest::render(quietArgs);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

/// The bytes of a file.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CliEndToEndTest, ThreadsChangeTheSpeedNotTheBytes) {
    // Target discs drifting from frame to frame: the overlay follows them, so every frame's
    // picture depends on the frames rendered before it.
    const ScratchDir dir;
    constexpr int kFrames = 10;
    for (int frame = 1; frame <= kFrames; ++frame) {
        const FileImage image = clitest::makeImage(160, 96, 3, [frame](int x, int y, int c) {
            for (int disc = 0; disc < 3; ++disc) {
                // Each disc moves by 3 pixels across and 1.5 down per frame; disc 0 goes from (23,
                // 21.5) in frame 1 to (50, 35) in frame 10.
                const float cx =
                    20.0f + 45.0f * static_cast<float>(disc) + 3.0f * static_cast<float>(frame);
                const float cy =
                    20.0f + 25.0f * static_cast<float>(disc) + 1.5f * static_cast<float>(frame);
                if (std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) < 6) {
                    return c == 0 ? 1.0f : 100.0f / 255.0f;
                }
            }
            return 0.05f * static_cast<float>(c + 1);
        });
        // A compression other than the library's default, which the output is to keep.
        const std::string path = dir / named("in_", frame, ".exr");
        auto out = OIIO::ImageOutput::create(path);
        OIIO::ImageSpec header(image.width, image.height, image.channels, OIIO::TypeDesc::HALF);
        header.attribute("compression", "piz");
        ASSERT_TRUE(out && out->open(path, header) &&
                    out->write_image(OIIO::TypeDesc::FLOAT, image.pixels.data()) && out->close());
    }
    // The order matters: the last row reads the movie that the third row writes with one thread,
    // so it has to come after it.
    const std::vector<std::pair<std::string, std::string>> renders{
        {dir / "in_%d.exr", "exr_%02d.exr"},
        {dir / "in_%d.exr", "png_%02d.png"},
        {dir / "in_%d.exr", "clip.mp4"},
        {dir / "t1_clip.mp4", "movie_%02d.exr"}, // the movie the first thread count wrote
    };
    for (const auto& [input, output] : renders) {
        for (const char* threads : {"1", "3"}) {
            // The output name gets a prefix with the thread count, such as t1_exr_%02d.exr and
            // t3_exr_%02d.exr, so both runs can share one folder and be paired up below.
            const clitest::Run run =
                clitest::render({"-q", "--threads", threads, input,
                                 dir / named("t", std::stoi(threads), ("_" + output).c_str())});
            ASSERT_EQ(run.exitCode, 0) << output << " on " << threads << ": " << run.err;
        }
    }
    int compared = 0;
    for (const std::string& name : dir.files()) {
        // Going through the files of one thread count is enough, as the partner's name follows
        // from each. Inputs and t3_ files are skipped.
        if (name.rfind("t1_", 0) != 0) {
            continue;
        }
        const std::string one = dir / name;
        // Skipping two characters drops "t1", so t1_png_04.png leads to t3_png_04.png.
        const std::string three = dir / named("t", 3, name.c_str() + 2);
        // Whole files are compared, not just pixels, so headers and the encoded movie must not
        // depend on the thread count either.
        EXPECT_EQ(contents(one), contents(three)) << name;
        if (name.find(".exr") != std::string::npos) {
            const auto in = OIIO::ImageInput::open(one);
            ASSERT_TRUE(in);
            // Frames made from the EXR sequence keep its "piz" compression. Those made from the
            // movie have no EXR source to follow and are expected to use "zip".
            EXPECT_EQ(in->spec().get_string_attribute("compression"),
                      name.rfind("t1_exr", 0) == 0 ? "piz" : "zip")
                << name;
        }
        ++compared;
    }
    // 10 EXR files, 10 PNG files, the movie and its 10 frames make 31. The count fails if a render
    // left files out, which the loop by itself would not notice.
    EXPECT_EQ(compared, 3 * kFrames + 1); // two sequences, a movie and its frames
    // The overlay is drawn, and differs from frame to frame.
    const FileImage first = clitest::readFile(dir / "t1_exr_01.exr");
    // Equal files would also result if no overlay were drawn, or if it never moved; this check and
    // the next one rule that out.
    EXPECT_NE(first.pixels, clitest::readFile(dir / "in_1.exr").pixels);
    EXPECT_NE(contents(dir / "t1_png_01.png"), contents(dir / "t1_png_02.png"));
}

TEST(CliEndToEndTest, AFailureAtFrameKKeepsTheFramesBeforeItAndNothingMore) {
    constexpr int kFrames = 9;
    constexpr int kFailing = 4;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
        bool keepsFrameK; ///< rendered before the stop, so finished
    };
    const Case cases[] = {
        {"reading", {}, 3, "cannot read", false},
        {"rendering", {"--set", "FailAtFrame=4"}, 6, "failed to render frame 4", false},
        {"writing", {}, 4, "cannot move the finished", false},
        {"Ctrl-C", {"--set", "InterruptAtFrame=4"}, 130, "interrupted", true},
        // The first failure decides the status and leads the message.
        {"rendering, then ending the sequence",
         {"--set", "FailAtFrame=4", "--set", "FailEndSequence=1"},
         6,
         "failed to render frame 4: kOfxStatErrMemory; then the plug-in answered "
         "OfxImageEffectActionEndSequenceRender with kOfxStatFailed",
         false},
    };
    for (const Case& row : cases) {
        for (const char* threads : {"1", "3"}) {
            const ScratchDir in;
            const ScratchDir out;
            for (int frame = 1; frame <= kFrames; ++frame) {
                clitest::writeFile(in / named("in_", frame, ".exr"), frameImage(frame));
            }
            std::set<std::string> left;
            if (row.name == std::string("reading")) {
                std::ofstream(in / named("in_", kFailing, ".exr")) << "not an image";
            } else if (row.name == std::string("writing")) {
                // A folder in the way of frame k's file: the move into place fails.
                std::filesystem::create_directory(out / named("o_", kFailing, ".exr"));
                left.insert(named("o_", kFailing, ".exr"));
            }
            // The plug-in is told the sequence ended, whatever ended it.
            const std::string actions = in / "actions.log";
            std::vector<std::string> args{"--plugin", clitest::kProbeBundle, "--path",
                                          "cpu",      "--threads",           threads,
                                          "--set",    "ActionLog=" + actions};
            args.insert(args.end(), row.args.begin(), row.args.end());
            args.push_back(in / "in_%d.exr");
            args.push_back(out / "o_%d.exr");
            const clitest::Run run = clitest::render(args);
            std::string where = row.name;
            where += " on ";
            where += threads;
            EXPECT_EQ(run.exitCode, row.exitCode) << where << "\n" << run.err;
            EXPECT_NE(run.err.find(row.message), std::string::npos) << where << "\n" << run.err;
            EXPECT_TRUE(oneErrorLine(run.err)) << where << "\n" << run.err;
            EXPECT_EQ(contents(actions), "begin\nend\n") << where;
            const int kept = row.keepsFrameK ? kFailing : kFailing - 1;
            for (int frame = 1; frame <= kept; ++frame) {
                const std::string name = named("o_", frame, ".exr");
                left.insert(name);
                // Complete: the probe's report of the frame's time, and the picture above it.
                const FileImage image = clitest::readFile(out / name);
                EXPECT_EQ(image.at(1, 5)[0], static_cast<float>(frame)) << where;
                EXPECT_EQ(
                    std::memcmp(image.at(0, 0), frameImage(frame).at(0, 0), 4 * sizeof(float)), 0)
                    << where;
            }
            EXPECT_EQ(out.files(), left) << where;
        }
    }
}

TEST(CliEndToEndTest, WorkersThatCannotStartAreOneErrorLineAndNoFile) {
    // Root is exempt from RLIMIT_NPROC: the run is a user's, who may start a dozen threads.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the renderer as another user";
    }
    const ScratchDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    clitest::writeFile(dir / "in.exr", frameImage(0));
    const clitest::Run run = clitest::render(
        {"--plugin", clitest::kProbeBundle, "--path", "cpu", "--threads", "64", "--frames", "1-64",
         dir / "in.exr", dir / "o_%d.exr"},
        {},
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", "--nproc=12"});
    EXPECT_EQ(run.killedBy, 0) << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot start worker thread"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Resource temporarily unavailable"), std::string::npos) << run.err;
    EXPECT_TRUE(oneErrorLine(run.err)) << run.err;
    EXPECT_EQ(dir.files(), std::set<std::string>{"in.exr"});
}

TEST(CliEndToEndTest, InformationalOptionsPrintAndSucceed) {
    const clitest::Run list = clitest::render({"--list-params"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The expected lines below are written with single spaces, so the table is squeezed before the
    // search.
    const std::string table = squeezeSpaces(list.out);
    // Most entries begin and end with a line break, so they match whole lines of the table and not
    // just a part of a longer one.
    for (const char* line : {"\nTrackingEngineGroup group Tracking Engine\n",
                             "\n ColorTolerance double 80 0 .. 255 yes Color Tolerance\n",
                             "\n Linecolor rgb 1,1,1 0 .. 1 yes Line Color\n",
                             " options: 0 \"Lines\", 1 \"Dotted\", 2 \"None\"\n"}) {
        EXPECT_NE(table.find(line), std::string::npos) << line << "\nin:\n" << list.out;
    }
    const clitest::Run help = clitest::render({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--set"), std::string::npos);
    const clitest::Run version = clitest::render({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the version number open.
    EXPECT_EQ(version.out.rfind("vextrel-render ", 0), 0u) << version.out;
}

/// A deep EXR of 4 x 3 pixels, one sample each.
void writeDeepExr(const std::string& path) {
    OIIO::ImageSpec header(4, 3, 5, OIIO::TypeDesc::FLOAT);
    header.channelnames = {"R", "G", "B", "A", "Z"};
    header.alpha_channel = 3;
    header.z_channel = 4;
    header.deep = true;
    OIIO::DeepData deep(header);
    for (int pixel = 0; pixel < 12; ++pixel) {
        deep.set_samples(pixel, 1);
        for (int channel = 0; channel < 5; ++channel) {
            deep.set_deep_value(pixel, channel, 0, 0.5f);
        }
    }
    const auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, header) && out->write_deep_image(deep) && out->close());
}

TEST(CliEndToEndTest, AFailureElsewhereGetsNoLibraryLineOfAFrameReadAhead) {
    const ScratchDir dir;
    for (int frame = 0; frame < 8; ++frame) {
        writeDamagedPng(dir / named("in_", frame, ".png"), "truncated");
    }
    // The frames are read ahead while the plug-in loads; libpng prints of each. The error is
    // the output folder's, which has nothing to do with them.
    for (int round = 0; round < 3; ++round) {
        const clitest::Run run = clitest::render(
            {"--threads", "8", "--path", "cpu", dir / "in_%d.png", dir / "none/o_%d.png"});
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("no folder"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
        EXPECT_TRUE(oneErrorLine(run.err)) << run.err;
    }
}

TEST(CliEndToEndTest, BadInputsGetAOneLineErrorAnExitStatusAndNoOutputFile) {
    const ScratchDir inputs;
    const std::string good = inputs / "good.exr";
    clitest::writeFile(good, frameImage(0));
    for (int frame = 1; frame <= 3; ++frame) {
        clitest::writeFile(inputs / named("s_000", frame, ".exr"), frameImage(frame));
    }
    const std::string sequence = inputs / "s_%04d.exr";
    std::ofstream(inputs / "junk.png") << "not an image";
    writeDamagedPng(inputs / "misordered.png", "misordered");
    writeDamagedPng(inputs / "truncated.png", "truncated");
    std::filesystem::create_directories(inputs.path() / "no-icd");
    writeDeepExr(inputs / "deep.exr");
    const std::string probe = clitest::kProbeBundle;

    struct Case {
        std::vector<std::string> args; ///< "OUT/" names a file in the row's output folder
        int exitCode;
        std::string message;
        std::map<std::string, std::string> env = {};
        std::set<std::string> left = {}; ///< complete files a failure may leave
    };
    const Case cases[] = {
        {{"--bogus", good, "OUT/o.exr"}, 2, "--bogus"},
        {{good}, 2, "INPUT and OUTPUT are required"},
        {{"--path", "gpu", good, "OUT/o.exr"}, 2, "--path"},
        {{"--threads", "0", good, "OUT/o.exr"}, 2, "--threads"},
        // Not CLI11's "not in range 0.000000 to 1797693134862315…", all 309 digits.
        {{"--device", "-1", good, "OUT/o.exr"},
         2,
         "--device: expects a device number, 0 or more, not -1 (see --help)"},
        {{"--frames", "5-2", good, "OUT/o.exr"}, 2, "--frames expects FIRST-LAST"},
        {{"--set", "linecolor=#FFFFFF", good, "OUT/o.exr"},
         2,
         "unknown parameter \"linecolor\"; did you mean \"Linecolor\"?"},
        {{"--set", "ColorTolerance=300", good, "OUT/o.exr"}, 2, "out of range 0 .. 255"},
        {{"--set", "MaxObjects=2.5", good, "OUT/o.exr"}, 2, "expected whole numbers"},
        {{"--set", "NodeShape=Square", good, "OUT/o.exr"}, 2, "unknown option \"Square\""},
        {{"--set", "TriToneColors=maybe", good, "OUT/o.exr"}, 2, "0, 1, true or false"},
        {{"--set", "TargetColor=#FF00", good, "OUT/o.exr"}, 2, "or #RRGGBB"},
        {{"--key", "LineWidth=4", good, "OUT/o.exr"}, 2, "--key expects NAME@FRAME=VALUE"},
        {{"--key", "LineWidth@first=4", good, "OUT/o.exr"}, 2, "must be a frame number"},
        {{"--key", "LineWidth@7=4", sequence, "OUT/o_%d.exr"},
         2,
         "at frame 7: outside the clip's frames 1-3"},
        {{"--set", "LineWidth=2", "--key", "LineWidth@2=4", sequence, "OUT/o_%d.exr"},
         2,
         "\"LineWidth\" has both --set and --key"},
        {{sequence, "OUT/o.exr"}, 2, "has no frame field for 3 frames (1-3)"},
        {{"--frames", "1-3", good, "OUT/o.exr"}, 2, "has no frame field"},
        {{good, "OUT/o_%d_%d.exr"}, 2, "more than one"},
        {{inputs / "missing.exr", "OUT/o.exr"}, 3, "missing.exr: no such file"},
        {{inputs / "junk.png", "OUT/o.exr"}, 3, "cannot read " + inputs / "junk.png"},
        {{inputs / "misordered.png", "OUT/o.exr"}, 3, "IEND: out of place"},
        {{inputs / "truncated.png", "OUT/o.exr"}, 3, "cannot read " + inputs / "truncated.png"},
        // OpenEXR's reader says "read_native_scanlines without an open file".
        {{inputs / "deep.exr", "OUT/o.exr"},
         3,
         "cannot read " + inputs / "deep.exr" + ": a deep image (several samples per pixel)"},
        {{"--frames", "1-5", sequence, "OUT/o_%d.exr"}, 3, "input frame 4 is missing"},
        {{inputs / "none_%04d.exr", "OUT/o_%d.exr"}, 3, "no input files match"},
        {{good, "OUT/sub/o.exr"}, 4, "no folder"},
        {{good, "OUT/o.xyz"}, 4, "no image writer for \".xyz\" files"},
        {{good, "OUT/o.mp4"}, 4, "the ffmpeg program is not installed", {{"PATH", "/nonexistent"}}},
        {{"--plugin", inputs / "None.ofx.bundle", good, "OUT/o.exr"}, 5, "no file"},
        {{"--device", "9", good, "OUT/o.exr"}, 5, "no OpenCL device for this render"},
        {{good, "OUT/o.exr"}, 5, "no OpenCL platform", {{"OCL_ICD_VENDORS", inputs / "no-icd"}}},
        {{"--plugin", probe, "--set", "FailAtFrame=0", good, "OUT/o.exr"},
         6,
         "the plug-in failed to render frame 0: kOfxStatErrMemory"},
        {{"--plugin", probe, "--set", "FailAtFrame=2", sequence, "OUT/o.mp4"},
         6,
         "failed to render frame 2: kOfxStatErrMemory"},
        {{"--plugin", probe, "--set", "FailAtFrame=3", sequence, "OUT/o_%d.exr"},
         6,
         "failed to render frame 3",
         {},
         {"o_1.exr", "o_2.exr"}},
    };
    for (const Case& row : cases) {
        const ScratchDir out;
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& arg : row.args) {
            args.push_back(arg.rfind("OUT/", 0) == 0 ? out / arg.substr(4) : arg);
            shown += " " + arg;
        }
        const clitest::Run run = clitest::render(args, row.env);
        EXPECT_EQ(run.exitCode, row.exitCode) << shown << "\n" << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << shown << "\n" << run.err;
        EXPECT_TRUE(oneErrorLine(run.err)) << shown << "\n" << run.err;
        EXPECT_EQ(out.files(), row.left) << shown;
    }
}

} // namespace

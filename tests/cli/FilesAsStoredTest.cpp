// Files rendered through the effect set to change nothing come back as they were stored:
// pixels, windows, channels, alpha, frame count and order; or are refused with one line.
// Fixtures are made here with OpenImageIO and ffmpeg.

#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using clitest::ScratchDir;

const std::vector<std::string> kPassThrough{
    "--set", "NodeShape=None",   "--set",  "ShowLines=false",
    "--set", "ShowLabels=false", "--path", "cpu",
    "-q"};

clitest::Run passThrough(const std::vector<std::string>& args) {
    std::vector<std::string> all = kPassThrough;
    all.insert(all.end(), args.begin(), args.end());
    return clitest::render(all);
}

/// An image file's header and samples as stored (no association of alpha), as float.
struct Stored {
    OIIO::ImageSpec header;
    std::vector<float> pixels;
};

OIIO::ImageSpec straightAlpha() {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

Stored readStored(const std::string& path) {
    const OIIO::ImageSpec config = straightAlpha();
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
    }
    Stored stored{in->spec(), {}};
    stored.pixels.resize(stored.header.image_pixels() *
                         static_cast<std::size_t>(stored.header.nchannels));
    if (!in->read_image(0, 0, 0, stored.header.nchannels, OIIO::TypeDesc::FLOAT,
                        stored.pixels.data())) {
        throw std::runtime_error("cannot read " + path + ": " + in->geterror());
    }
    return stored;
}

/// Writes samples (channels packed, top row first) under `header` as given, alpha straight
/// unless the header says "oiio:UnassociatedAlpha" 0.
void writeStored(const std::string& path, OIIO::ImageSpec header) {
    if (!header.find_attribute("oiio:UnassociatedAlpha")) {
        header.attribute("oiio:UnassociatedAlpha", 1);
    }
    std::vector<float> pixels(header.image_pixels() * static_cast<std::size_t>(header.nchannels));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Exact in 8 and 16 bits and in half; 0 and 128/255 alpha show up in 8-bit rows.
        pixels[i] = static_cast<float>((i * 37) % 256) / 255.0f;
    }
    auto out = OIIO::ImageOutput::create(path);
    if (!out || !out->open(path, header) ||
        !out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) || !out->close()) {
        throw std::runtime_error("cannot write test image " + path);
    }
}

OIIO::ImageSpec windowed(int x, int y, int width, int height, int fullX, int fullY, int fullWidth,
                         int fullHeight) {
    OIIO::ImageSpec header(width, height, 4, OIIO::TypeDesc::FLOAT);
    header.x = x;
    header.y = y;
    header.full_x = fullX;
    header.full_y = fullY;
    header.full_width = fullWidth;
    header.full_height = fullHeight;
    return header;
}

OIIO::ImageSpec named(std::vector<std::string> channels, OIIO::TypeDesc type,
                      const char* compression = nullptr) {
    OIIO::ImageSpec header(12, 7, static_cast<int>(channels.size()), type);
    header.channelnames = std::move(channels);
    header.alpha_channel = -1;
    for (int c = 0; c < header.nchannels; ++c) {
        const std::string& name = header.channelnames[static_cast<std::size_t>(c)];
        if (name == "A" || name.ends_with(".A")) {
            header.alpha_channel = c;
        }
    }
    if (compression) {
        header.attribute("compression", compression);
    }
    return header;
}

/// The input's channel that the output channel `name` carries, by name or after a layer.
int sourceOf(const OIIO::ImageSpec& input, const std::string& name) {
    int layered = -1;
    for (int c = 0; c < input.nchannels; ++c) {
        const std::string& have = input.channelnames[static_cast<std::size_t>(c)];
        if (have == name) {
            return c;
        }
        if (layered < 0 && have.ends_with("." + name)) {
            layered = c;
        }
    }
    return layered;
}

TEST(FilesAsStoredTest, AnImagePassedThroughKeepsItsWindowsChannelsAndSamples) {
    OIIO::ImageSpec aspect = windowed(0, 0, 9, 5, 0, 0, 9, 5);
    aspect.attribute("PixelAspectRatio", 2.0f);
    OIIO::ImageSpec straight(7, 5, 4, OIIO::TypeDesc::UINT8);
    OIIO::ImageSpec associated(7, 5, 4, OIIO::TypeDesc::UINT16);
    associated.attribute("oiio:UnassociatedAlpha", 0);
    OIIO::ImageSpec tiffOrigin(6, 4, 3, OIIO::TypeDesc::UINT16);
    tiffOrigin.x = 3;
    tiffOrigin.y = 2;
    struct Case {
        const char* name;
        OIIO::ImageSpec input;
        std::vector<std::string> outputChannels;
        const char* compression; ///< the output's, for an EXR
    };
    const Case cases[] = {
        {"cropped.exr", windowed(10, 5, 40, 20, 0, 0, 64, 36), {"R", "G", "B", "A"}, "zip"},
        {"negative_origin.exr",
         windowed(-6, -4, 30, 20, 0, 0, 16, 12),
         {"R", "G", "B", "A"},
         "zip"},
        {"offset_display.exr", windowed(8, 9, 10, 6, 5, 7, 20, 10), {"R", "G", "B", "A"}, "zip"},
        {"aspect.exr", aspect, {"R", "G", "B", "A"}, "zip"},
        {"rg.exr", named({"R", "G"}, OIIO::TypeDesc::FLOAT), {"R", "G", "B"}, "zip"},
        {"rgbz.exr", named({"R", "G", "B", "Z"}, OIIO::TypeDesc::FLOAT), {"R", "G", "B"}, "zip"},
        {"layered.exr",
         named({"rgba.R", "rgba.G", "rgba.B", "rgba.A"}, OIIO::TypeDesc::HALF),
         {"R", "G", "B", "A"},
         "zip"},
        {"grey_alpha.exr", named({"Y", "A"}, OIIO::TypeDesc::FLOAT), {"R", "G", "B", "A"}, "zip"},
        {"dwaa.exr", named({"R", "G", "B"}, OIIO::TypeDesc::HALF, "dwaa"), {"R", "G", "B"}, "zip"},
        {"piz.exr", named({"R", "G", "B"}, OIIO::TypeDesc::HALF, "piz"), {"R", "G", "B"}, "piz"},
        {"straight.png", straight, {"R", "G", "B", "A"}, nullptr},
        {"straight.tif", straight, {"R", "G", "B", "A"}, nullptr},
        {"associated.tif", associated, {"R", "G", "B", "A"}, nullptr},
        {"origin.tif", tiffOrigin, {"R", "G", "B"}, nullptr},
        {"origin.dpx", tiffOrigin, {"R", "G", "B"}, nullptr},
    };
    const ScratchDir dir;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string input = dir / row.name;
        const std::string output = dir / (std::string("out_") + row.name);
        writeStored(input, row.input);
        const Stored in = readStored(input);
        const clitest::Run run = passThrough({input, output});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Stored out = readStored(output);
        const OIIO::ImageSpec& a = in.header;
        const OIIO::ImageSpec& b = out.header;
        EXPECT_EQ((std::vector{b.x, b.y, b.width, b.height}),
                  (std::vector{a.x, a.y, a.width, a.height}))
            << "data window";
        if (std::string_view(row.name).ends_with(".exr")) {
            // TIFF and DPX store the data window's origin, no display window.
            EXPECT_EQ((std::vector{b.full_x, b.full_y, b.full_width, b.full_height}),
                      (std::vector{a.full_x, a.full_y, a.full_width, a.full_height}))
                << "display window";
        }
        EXPECT_EQ(b.get_float_attribute("PixelAspectRatio", 1.0f),
                  a.get_float_attribute("PixelAspectRatio", 1.0f));
        EXPECT_EQ(b.channelnames, row.outputChannels);
        EXPECT_EQ(b.get_int_attribute("oiio:UnassociatedAlpha", 0),
                  a.get_int_attribute("oiio:UnassociatedAlpha", 0))
            << "alpha straight or associated";
        if (row.compression) {
            EXPECT_EQ(b.get_string_attribute("compression"), row.compression);
        }
        ASSERT_EQ(b.image_pixels(), a.image_pixels());
        // Output channel c is the input's channel of its name; B of a file without one is 0.
        std::size_t differing = 0;
        for (int c = 0; c < b.nchannels; ++c) {
            int from = sourceOf(a, b.channelnames[static_cast<std::size_t>(c)]);
            if (from < 0 && a.channelnames.front() == "Y" && c < 3) {
                from = 0; // grey spread to R, G and B
            }
            for (std::size_t p = 0; p < b.image_pixels(); ++p) {
                const float want = from < 0 ? 0.0f
                                            : in.pixels[p * static_cast<std::size_t>(a.nchannels) +
                                                        static_cast<std::size_t>(from)];
                differing += out.pixels[p * static_cast<std::size_t>(b.nchannels) +
                                        static_cast<std::size_t>(c)] != want;
            }
        }
        EXPECT_EQ(differing, 0u);
    }
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

/// A small movie made by ffmpeg from its test pattern; `args` go before the file name.
void makeMovie(const std::string& path, int frames, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-v",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc2=size=48x32:rate=24",
                                 "-frames:v",
                                 std::to_string(frames)};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(path);
    const clitest::Run made = clitest::runProgram("ffmpeg", all);
    if (made.exitCode != 0) {
        throw std::runtime_error("cannot make " + path + ": " + made.err);
    }
}

/// Every frame as ffmpeg itself decodes it, 16 bits per sample, little-endian.
std::vector<std::string> decodedFrames(const std::string& movie, int channels, int width,
                                       int height) {
    const clitest::Run run = clitest::runProgram(
        "ffmpeg", {"-v", "error", "-i", movie, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                   "rawvideo", "-pix_fmt", channels == 4 ? "rgba64le" : "rgb48le", "pipe:1"});
    const std::size_t size = static_cast<std::size_t>(width) * height * channels * 2;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + size <= run.out.size(); at += size) {
        frames.push_back(run.out.substr(at, size));
    }
    return frames;
}

/// A 16-bit output frame as the same little-endian bytes.
std::string rawFrame(const std::string& path) {
    const OIIO::ImageSpec config = straightAlpha();
    auto in = OIIO::ImageInput::open(path, &config);
    const OIIO::ImageSpec& header = in->spec();
    std::vector<std::uint16_t> samples(header.image_pixels() *
                                       static_cast<std::size_t>(header.nchannels));
    in->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::UINT16, samples.data());
    std::string bytes;
    for (const std::uint16_t s : samples) {
        bytes += static_cast<char>(s & 0xff);
        bytes += static_cast<char>(s >> 8);
    }
    return bytes;
}

TEST(FilesAsStoredTest, AMovieGivesEveryFrameFfmpegDecodesOnceAndInOrder) {
    const ScratchDir dir;
    const std::vector<std::string> h264{"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    makeMovie(dir / "m24.mp4", 24, h264);
    makeMovie(dir / "m5.mp4", 5, h264);
    makeMovie(dir / "m2.mp4", 2, h264);
    makeMovie(dir / "m1.mp4", 1, h264);
    // Frames 0.04 s apart, then further and further: a variable frame rate.
    makeMovie(dir / "vfr.mkv", 6, {"-vf", "setpts=N*N*0.04/TB", "-fps_mode", "vfr"});
    // The program's own movies, read back.
    for (const char* own : {"own.mkv", "own.webm", "own.gif"}) {
        const clitest::Run made = passThrough({dir / "m5.mp4", dir / own});
        ASSERT_EQ(made.exitCode, 0) << own << ": " << made.err;
    }
    struct Case {
        const char* movie;
        int frames;
        std::vector<std::string> range; ///< --frames and its value, or nothing
        int first;                      ///< the first frame rendered
    };
    const Case cases[] = {
        {"m24.mp4", 24, {}, 0},
        {"m5.mp4", 5, {}, 0},
        {"m2.mp4", 2, {}, 0},
        {"m1.mp4", 1, {}, 0},
        {"vfr.mkv", 6, {}, 0},
        {"own.mkv", 5, {}, 0},
        {"own.webm", 5, {}, 0},
        {"own.gif", 5, {}, 0},
        {"m24.mp4", 2, {"--frames", "20-21"}, 20},
        {"m5.mp4", 1, {"--frames", "4"}, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.movie + (row.range.empty() ? "" : " " + row.range.back()));
        const std::string prefix = "out_" + std::string(row.movie) + "_";
        auto output = [&](int frame) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", frame);
            return dir / (prefix + number + ".png");
        };
        std::vector<std::string> args = row.range;
        args.insert(args.end(), {dir / row.movie, dir / (prefix + "%02d.png")});
        const clitest::Run run = passThrough(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const OIIO::ImageSpec first = readStored(output(row.first)).header;
        EXPECT_EQ(first.format, OIIO::TypeDesc::UINT16);
        const std::vector<std::string> decoded =
            decodedFrames(dir / row.movie, first.nchannels, first.width, first.height);
        ASSERT_EQ(decoded.size(),
                  static_cast<std::size_t>(row.range.empty() ? row.frames : decoded.size()));
        ASSERT_GE(decoded.size(), static_cast<std::size_t>(row.first + row.frames));
        for (int f = row.first; f < row.first + row.frames; ++f) {
            EXPECT_TRUE(rawFrame(output(f)) == decoded[static_cast<std::size_t>(f)])
                << "frame " << f;
        }
        std::size_t files = 0;
        for (const std::string& name : dir.files()) {
            if (name.starts_with(prefix)) {
                ++files;
                std::filesystem::remove(dir.path() / name);
            }
        }
        EXPECT_EQ(files, static_cast<std::size_t>(row.frames)) << "no frame more or less";
    }
}

TEST(FilesAsStoredTest, DamagedOrUnusableInputsAreRefusedWithOneLine) {
    const ScratchDir dir;
    writeStored(dir / "alpha.exr", named({"A"}, OIIO::TypeDesc::HALF));
    writeStored(dir / "depth.exr", named({"Z", "depth.Z"}, OIIO::TypeDesc::FLOAT));
    for (const char* name : {"whole.jpg", "whole.tif"}) {
        writeStored(dir / name, OIIO::ImageSpec(64, 48, 3, OIIO::TypeDesc::UINT8));
        const std::string bytes = bytesOf(dir / name);
        writeBytes(dir / ("cut_" + std::string(name)), bytes.substr(0, bytes.size() * 2 / 3));
    }
    makeMovie(dir / "whole.mp4", 24,
              {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
    const std::string movie = bytesOf(dir / "whole.mp4");
    writeBytes(dir / "cut_early.mp4", movie.substr(0, 2000));
    writeBytes(dir / "cut_late.mp4", movie.substr(0, movie.size() * 3 / 5));
    for (const int frame : {-2, -1, 0, 1}) {
        char name[32];
        std::snprintf(name, sizeof name, "n_%04d.png", frame);
        writeStored(dir / name, OIIO::ImageSpec(4, 4, 3, OIIO::TypeDesc::UINT8));
    }
    struct Case {
        std::string input;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {dir / "alpha.exr", 3, "no colour channel (R, G, B or Y); it has A"},
        {dir / "depth.exr", 3, "no colour channel (R, G, B or Y); it has Z, depth.Z"},
        {dir / "cut_whole.jpg", 3, "Premature end of JPEG file"},
        {dir / "cut_whole.tif", 3, "cannot read " + dir / "cut_whole.tif"},
        {dir / "cut_early.mp4", 3, "partial file"},
        {dir / "cut_late.mp4", 3, "partial file"},
        {dir / "n_%04d.png", 2, "frame numbers below 0 are not rendered: n_-002.png, n_-001.png"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.input);
        const clitest::Run run = passThrough({row.input, dir / "out_%04d.exr"});
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("vextrel-render: error: ", 0), 0u) << run.err;
        for (const std::string& name : dir.files()) {
            EXPECT_FALSE(name.starts_with("out_")) << name;
        }
    }
}

TEST(FilesAsStoredTest, ExtraChannelsAreNamedOnceUnlessQuiet) {
    const ScratchDir dir;
    for (const char* name : {"f_0000.exr", "f_0001.exr", "f_0002.exr"}) {
        writeStored(dir / name, named({"R", "G", "B", "Z"}, OIIO::TypeDesc::FLOAT));
    }
    std::vector<std::string> args = kPassThrough;
    args.pop_back(); // not quiet
    args.insert(args.end(), {dir / "f_%04d.exr", dir / "o_%04d.exr"});
    const clitest::Run loud = clitest::render(args);
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    const std::string note =
        "vextrel-render: note: channels Z of " + dir / "f_0000.exr" + " are not read";
    EXPECT_NE(loud.err.find(note), std::string::npos) << loud.err;
    EXPECT_EQ(loud.err.find("note:"), loud.err.rfind("note:")) << "once per run";
    const clitest::Run quiet = passThrough({dir / "f_%04d.exr", dir / "q_%04d.exr"});
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

} // namespace

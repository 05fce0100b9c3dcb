// Every sample type and compression of every image format vextrel-render writes: what is
// allowed writes a file of that type and compression whose samples are the documented
// quantisation of the frame, what is not is refused before anything renders.

#include "CliError.h"
#include "CliTestSupport.h"
#include "ImageFiles.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using ofxhost::ImageBuffer;

/// A compression a format takes: its name, its levels (none when maxLevel < minLevel), the
/// name its files read back with, and the depths it loses detail at.
struct Coding {
    Coding(std::string name_, int minLevel_ = 1, int maxLevel_ = 0, std::string inHeader_ = {},
           std::vector<std::string> lossyAt_ = {})
        : name(std::move(name_)), minLevel(minLevel_), maxLevel(maxLevel_),
          inHeader(std::move(inHeader_)), lossyAt(std::move(lossyAt_)) {}
    std::string name;
    int minLevel;
    int maxLevel;
    std::string inHeader;
    std::vector<std::string> lossyAt;
};

struct Format {
    std::string extension;
    std::string label;
    std::vector<std::string> depths;
    std::vector<Coding> codings;
};

const std::vector<std::string> kAll{"uint8", "uint16", "half", "float"};

const std::vector<Format> kFormats{
    {"bmp", "BMP", {"uint8"}, {{"none"}}},
    {"dpx", "DPX", {"uint8", "uint16", "float"}, {{"none"}}},
    {"fits", "FITS", {"uint8", "float"}, {{"none"}}},
    {"hdr", "HDR", {"float"}, {{"rle", 1, 0, "", kAll}}},
    {"heic", "HEIF", {"uint8"}, {{"heic", 1, 100, "", kAll}, {"avif", 1, 100, "", kAll}}},
    {"ico", "ICO", {"uint8"}, {{"none"}}},
    {"iff", "IFF", {"uint8", "uint16"}, {{"none"}, {"rle", 1, 0, "rle"}}},
    {"jpg", "JPEG", {"uint8"}, {{"jpeg", 1, 100, "", kAll}}},
    {"exr",
     "EXR",
     {"half", "float"},
     {{"none", 1, 0, "none"},
      {"rle", 1, 0, "rle"},
      {"zip", 1, 9, "zip"},
      {"zips", 1, 9, "zips"},
      {"piz", 1, 0, "piz"},
      {"pxr24", 1, 0, "pxr24", {"float"}},
      {"b44", 1, 0, "b44", {"half"}},
      {"b44a", 1, 0, "b44a", {"half"}},
      {"dwaa", 1, 1000, "dwaa", kAll},
      {"dwab", 1, 1000, "dwab", kAll}}},
    {"png", "PNG", {"uint8", "uint16"}, {{"zip", 0, 9}}},
    {"ppm", "PNM", {"uint8"}, {{"none"}}},
    {"rla", "RLA", {"uint8", "uint16", "float"}, {{"rle", 1, 0, "rle"}}},
    {"sgi", "SGI", {"uint8", "uint16"}, {{"none"}}},
    {"tga", "Targa", {"uint8"}, {{"none"}, {"rle", 1, 0, "rle"}}},
    {"tif", "TIFF", kAll, {{"none", 1, 0, "none"}, {"lzw", 1, 0, "lzw"}, {"zip", 1, 9, "zip"}}},
    {"webp", "WebP", {"uint8"}, {{"webp", 1, 100, "", kAll}}},
};

bool holds(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

/// The values quantisation is about, then a ramp over and beyond 0..1.
ImageBuffer testFrame() {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> special{std::nanf(""),
                                     inf,
                                     -inf,
                                     -0.0f,
                                     -1e-8f,
                                     0.0f,
                                     1.0f,
                                     1.5f,
                                     65504.0f,
                                     65519.0f,
                                     65520.0f,
                                     70000.0f,
                                     -70000.0f,
                                     6e-8f,
                                     1e-10f,
                                     0.5f / 255.0f,
                                     127.5f / 255.0f,
                                     254.5f / 255.0f,
                                     0.5f / 65535.0f,
                                     32767.5f / 65535.0f,
                                     1.0f / 3.0f,
                                     std::nextafter(1.0f, 0.0f)};
    ImageBuffer frame({0, 0, 16, 8});
    std::size_t next = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        if (i % 4 == 3) {
            frame.pixels[i] = 1.0f;
        } else {
            frame.pixels[i] = next < special.size()
                                  ? special[next]
                                  : -0.25f + 1.5f * static_cast<float>(next) / 384.0f;
            ++next;
        }
    }
    return frame;
}

/// The frame's RGB, top row first, as the documented quantisation gives it in `type`: the
/// bytes a file of that type holds.
std::vector<unsigned char> quantised(const ImageBuffer& frame, OIIO::TypeDesc type) {
    std::vector<unsigned char> bytes;
    auto put = [&](const auto& value) {
        const auto* raw = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), raw, raw + sizeof value);
    };
    for (int row = 0; row < frame.height(); ++row) {
        for (int x = 0; x < frame.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                const float v = frame.at(x, frame.height() - 1 - row)[c];
                // Round to nearest after clamping; NaN fails both tests and gives 0.
                const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
                if (type == OIIO::TypeDesc::UINT8) {
                    put(static_cast<std::uint8_t>(clamped * 255.0f + 0.5f));
                } else if (type == OIIO::TypeDesc::UINT16) {
                    put(static_cast<std::uint16_t>(clamped * 65535.0f + 0.5f));
                } else if (type == OIIO::TypeDesc::HALF) {
                    put(Imath::half(v).bits());
                } else {
                    put(v);
                }
            }
        }
    }
    return bytes;
}

struct Stored {
    OIIO::TypeDesc type;
    int channels = 0;
    std::string compression;
    std::vector<unsigned char> bytes; ///< samples as stored, top row first
    bool stamped = false;             ///< with a time of writing other than FITS's zero
};

Stored readStored(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
        return {};
    }
    const OIIO::ImageSpec& header = in->spec();
    const std::string written = header.get_string_attribute("DateTime");
    Stored stored{header.format,
                  header.nchannels,
                  header.get_string_attribute("compression"),
                  {},
                  !written.empty() && written != "0000:00:00 00:00:00"};
    stored.bytes.resize(header.image_pixels() * 3 * header.format.size());
    EXPECT_TRUE(in->read_image(0, 0, 0, 3, header.format, stored.bytes.data())) << path;
    return stored;
}

/// A file of `samples` (of `type`, three channels) written by OpenImageIO alone, with the
/// compression named as the writer takes it: what a lossy codec makes of the quantisation.
Stored reference(const std::string& path, OIIO::TypeDesc type, int width, int height,
                 const std::string& compression, const std::vector<unsigned char>& samples) {
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec header(width, height, 3, type);
    if (!compression.empty()) {
        header.attribute("compression", compression);
    }
    // OpenImageIO's HEIF writer reads up to four times a row past the rows it is given in its
    // own sample type: room for that, as the frame has more than four rows.
    std::vector<unsigned char> padded = samples;
    padded.resize(2 * samples.size());
    EXPECT_TRUE(out && out->open(path, header) && out->write_image(type, padded.data()) &&
                out->close())
        << path;
    return readStored(path);
}

OIIO::TypeDesc typeNamed(const std::string& depth) {
    return depth == "uint8"    ? OIIO::TypeDesc::UINT8
           : depth == "uint16" ? OIIO::TypeDesc::UINT16
           : depth == "half"   ? OIIO::TypeDesc::HALF
                               : OIIO::TypeDesc::FLOAT;
}

/// The texts of --compression to try for `coding`: its name alone and at its extreme levels.
std::vector<std::string> codingTexts(const Coding& coding) {
    std::vector<std::string> texts{coding.name};
    if (coding.maxLevel >= coding.minLevel) {
        texts.push_back(coding.name + ":" + std::to_string(coding.minLevel));
        texts.push_back(coding.name + ":" + std::to_string(coding.maxLevel));
    }
    return texts;
}

TEST(OutputFormTest, EveryAllowedFormWritesItsTypeCompressionAndQuantisation) {
    const ImageBuffer frame = testFrame();
    const clitest::ScratchDir dir;
    int serial = 0;
    for (const Format& format : kFormats) {
        for (const std::string& depth : format.depths) {
            const OIIO::TypeDesc type = typeNamed(depth);
            for (const Coding& coding : format.codings) {
                for (const std::string& text : codingTexts(coding)) {
                    const std::string row = format.extension + " " + depth + " " + text;
                    const std::string path =
                        dir / (std::to_string(serial++) + "." + format.extension);
                    rendercli::OutputRequest request{rendercli::sampleTypeNamed(depth), text};
                    rendercli::writeImageFile(path, frame, {false, 32, {}, {}, 1.0f, false},
                                              request);
                    const Stored stored = readStored(path);
                    EXPECT_EQ(stored.type, type) << row;
                    EXPECT_EQ(stored.compression, coding.inHeader) << row;
                    // No time of writing: the same frame always gives the same bytes.
                    // RLA's writer stamps the minute whatever it is asked.
                    EXPECT_EQ(stored.stamped, format.extension == "rla") << row;
                    // ICO files are always RGBA.
                    ASSERT_EQ(stored.channels, format.extension == "ico" ? 4 : 3) << row;
                    const std::vector<unsigned char> want = quantised(frame, type);
                    if (!holds(coding.lossyAt, depth)) {
                        EXPECT_EQ(stored.bytes, want) << row;
                    } else {
                        // The codec's loss, from the same samples, is all that may differ.
                        EXPECT_EQ(stored.bytes,
                                  reference(dir / ("ref." + format.extension), type, frame.width(),
                                            frame.height(), format.extension == "hdr" ? "" : text,
                                            want)
                                      .bytes)
                            << row;
                    }
                }
            }
        }
    }
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputFormTest, ZipLevelsReachTheWriters) {
    // Rows of a short repeating pattern: deflate finds more of it the harder it looks.
    ImageBuffer frame({0, 0, 128, 64});
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = static_cast<float>((i * 2654435761u) % 23u) / 22.0f;
    }
    const clitest::ScratchDir dir;
    for (const char* extension : {"png", "tif", "exr"}) {
        const bool png = std::string(extension) == "png";
        std::vector<std::uintmax_t> sizes;
        for (const char* text : {png ? "zip:0" : "zip:1", "zip:1", "zip:9"}) {
            const std::string path = dir / (std::string("f.") + extension);
            rendercli::writeImageFile(path, frame, {true, 8, {}, {}, 1.0f, false},
                                      {std::nullopt, text});
            sizes.push_back(std::filesystem::file_size(path));
        }
        EXPECT_LT(sizes[2], sizes[1]) << extension;
        if (png) {
            // Level 0 stores the rows as they are.
            EXPECT_GT(sizes[0], 128u * 64u * 4u);
        }
    }
    // Without --compression PNG is written at zip:3.
    rendercli::writeImageFile(dir / "g.png", frame, {true, 8, {}, {}, 1.0f, false},
                              {std::nullopt, "zip:3"});
    rendercli::writeImageFile(dir / "h.png", frame, {true, 8, {}, {}, 1.0f, false});
    EXPECT_EQ(slurp(dir.path() / "g.png"), slurp(dir.path() / "h.png"));
}

/// Every form the table does not allow: each depth a format does not hold, and compressions
/// it does not take: unknown names, a name of another format, levels beyond either end or
/// not a number, a level on a name that takes none.
struct Refused {
    std::string extension;
    std::vector<std::string> args;
    std::string message;
};

std::vector<Refused> refusedForms() {
    std::vector<Refused> refused;
    for (const Format& format : kFormats) {
        for (const std::string& depth : kAll) {
            if (!holds(format.depths, depth)) {
                std::string allowed;
                for (const std::string& held : format.depths) {
                    allowed += (allowed.empty() ? "" : ", ") + held;
                }
                refused.push_back(
                    {format.extension,
                     {"--depth", depth},
                     "--depth " + depth + ": " + format.label + " files hold " + allowed});
            }
        }
        std::vector<std::string> bad{"bogus", format.extension == "jpg" ? "webp:90" : "jpeg:90"};
        for (const Coding& coding : format.codings) {
            if (coding.maxLevel < coding.minLevel) {
                bad.push_back(coding.name + ":1");
            } else {
                for (const std::string& level :
                     {std::to_string(coding.minLevel - 1), std::to_string(coding.maxLevel + 1),
                      std::string("x"), std::string()}) {
                    bad.push_back(coding.name + ":" + level);
                }
            }
        }
        for (const std::string& text : bad) {
            refused.push_back({format.extension,
                               {"--compression", text},
                               "--compression " + text + ": " + format.label + " files take " +
                                   format.codings.front().name});
        }
    }
    return refused;
}

TEST(OutputFormTest, EveryRefusedFormIsABadUsageBeforeAnythingIsWritten) {
    const clitest::ScratchDir dir;
    const std::string input = dir / "in.exr";
    clitest::writeFile(input, clitest::makeImage(8, 6, 3, [](int x, int y, int c) {
                           return static_cast<float>(x + y + c) / 16.0f;
                       }));
    for (const Refused& row : refusedForms()) {
        std::vector<std::string> args{"--plugin", clitest::kProbeBundle, "--path", "cpu"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.insert(args.end(), {input, dir / ("out." + row.extension)});
        const clitest::Run run = clitest::render(args);
        const std::string name = row.extension + " " + row.args[0] + " " + row.args[1];
        EXPECT_EQ(run.exitCode, 2) << name << ": " << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << name << ": " << run.err;
        EXPECT_EQ(run.err.find("frame 0"), std::string::npos) << name << ": rendered";
        EXPECT_EQ(dir.files(), std::set<std::string>{"in.exr"}) << name;
    }
    // Movies keep their codec's settings; a format outside the table takes neither option.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--depth", "uint16", input, dir / "out.mp4"},
          std::vector<std::string>{"--compression", "none", input, dir / "out.jp2"}}) {
        std::vector<std::string> full{"--plugin", clitest::kProbeBundle, "--path", "cpu"};
        full.insert(full.end(), args.begin(), args.end());
        const clitest::Run run = clitest::render(full);
        EXPECT_EQ(run.exitCode, 2) << args.back() << ": " << run.err;
        EXPECT_EQ(dir.files(), std::set<std::string>{"in.exr"}) << args.back();
    }
}

TEST(OutputFormTest, AnyThreadCountWritesTheSameBytes) {
    const clitest::ScratchDir dir;
    for (int frame = 1; frame <= 4; ++frame) {
        clitest::writeFile(dir / ("in_" + std::to_string(frame) + ".exr"),
                           clitest::makeImage(96, 64, 3, [frame](int x, int y, int c) {
                               return static_cast<float>((x * 5 + y * 3 + c + frame * 7) % 97) /
                                      80.0f;
                           }));
    }
    const std::vector<std::vector<std::string>> forms{
        {"png", "--depth", "uint16", "--compression", "zip:1"},
        {"exr", "--depth", "half", "--compression", "dwaa:100"},
        {"tif", "--depth", "float", "--compression", "lzw"},
        {"jpg", "--compression", "jpeg:40"},
        {"heic", "--compression", "heic:50"},
        {"webp", "--compression", "webp:60"},
    };
    for (const std::vector<std::string>& form : forms) {
        std::vector<std::string> outputs;
        for (const std::string threads : {"1", ""}) {
            const std::string folder = form[0] + "_" + threads;
            std::filesystem::create_directory(dir.path() / folder);
            std::vector<std::string> args{"--plugin", clitest::kVextrelBundle, "--path", "cpu",
                                          "-q"};
            if (!threads.empty()) {
                args.insert(args.end(), {"--threads", threads});
            }
            args.insert(args.end(), form.begin() + 1, form.end());
            args.insert(args.end(), {dir / "in_%d.exr", dir / (folder + "/out_%d." + form[0])});
            const clitest::Run run = clitest::render(args);
            ASSERT_EQ(run.exitCode, 0) << form[0] << ": " << run.err;
            std::string all;
            for (int frame = 1; frame <= 4; ++frame) {
                all +=
                    slurp(dir.path() / folder / ("out_" + std::to_string(frame) + "." + form[0]));
            }
            outputs.push_back(all);
        }
        EXPECT_FALSE(outputs[0].empty()) << form[0];
        EXPECT_EQ(outputs[0], outputs[1]) << form[0];
    }
}

} // namespace

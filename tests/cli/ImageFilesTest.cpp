#include "ImageFiles.h"
#include "CliError.h"
#include "CliTestSupport.h"
#include "MovieReader.h"
#include "MovieWriter.h"
#include "PendingFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

namespace {

using clitest::FileImage;
using ofxhost::ImageBuffer;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A sample that differs per position and channel, exact in float, 8 and 16 bits.
float distinct(int x, int rowFromTop, int channel) {
    // A value k / 255 is also k * 257 / 65535, so it has an exact code in both integer depths. At
    // x 4, row 2, channel 1 the sum is 28 + 62 + 3 = 93, giving 93 / 255.
    return static_cast<float>((x * 7 + rowFromTop * 31 + channel * 3) % 256) / 255.0f;
}

TEST(ImageReaderTest, ReadsFilesBottomRowFirstAsRgba) {
    struct Case {
        int channels;
        bool hasAlpha;
        /// The expected RGBA of the file's pixel (x, rowFromTop).
        std::array<float, 4> (*expected)(int, int);
    };
    const Case cases[] = {
        {1, false,
         [](int x, int r) {
             float v = distinct(x, r, 0);
             return std::array{v, v, v, 1.0f};
         }},
        {2, true,
         [](int x, int r) {
             float v = distinct(x, r, 0);
             return std::array{v, v, v, distinct(x, r, 1)};
         }},
        {3, false,
         [](int x, int r) {
             return std::array{distinct(x, r, 0), distinct(x, r, 1), distinct(x, r, 2), 1.0f};
         }},
        {4, true,
         [](int x, int r) {
             return std::array{distinct(x, r, 0), distinct(x, r, 1), distinct(x, r, 2),
                               distinct(x, r, 3)};
         }},
        {5, true,
         [](int x, int r) {
             return std::array{distinct(x, r, 0), distinct(x, r, 1), distinct(x, r, 2),
                               distinct(x, r, 3)};
         }},
    };
    const clitest::ScratchDir dir;
    for (const Case& row : cases) {
        const std::string path = dir / ("in" + std::to_string(row.channels) + ".exr");
        FileImage image = clitest::makeImage(5, 3, row.channels, distinct);
        if (row.channels == 2) {
            image.channelNames = {"Y", "A"}; // grey and alpha, as image files name them
        }
        clitest::writeFile(path, image);
        ImageBuffer frame({0, 0, 1, 1}, -1.0f);
        rendercli::ImageReader reader(path);
        const rendercli::FrameInfo info = reader.read(frame);
        EXPECT_EQ(info.hasAlpha, row.hasAlpha) << row.channels;
        EXPECT_EQ(info.bitsPerSample, 32);
        ASSERT_EQ(frame.bounds.x2, 5);
        ASSERT_EQ(frame.bounds.y2, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                // Row y of the frame counts from the bottom: the file's row 2 - y.
                const std::array<float, 4> want = row.expected(x, 2 - y);
                EXPECT_EQ((std::array{frame.at(x, y)[0], frame.at(x, y)[1], frame.at(x, y)[2],
                                      frame.at(x, y)[3]}),
                          want)
                    << row.channels << " channels at " << x << "," << y;
            }
        }
    }
}

TEST(ImageReaderTest, UnreadableFilesAreInputErrors) {
    const clitest::ScratchDir dir;
    std::ofstream(dir / "junk.png") << "not an image";
    // A file that is not there, one whose contents are no image, and a folder.
    for (const std::string& path : {dir / "missing.exr", dir / "junk.png", dir.path().string()}) {
        try {
            rendercli::ImageReader reader(path);
            // The constructor has to throw, before any read. Reporting the failure without leaving
            // the test lets the remaining paths be tried.
            ADD_FAILURE() << path << " opened";
        } catch (const rendercli::CliError& error) {
            EXPECT_EQ(error.code(), rendercli::ExitCode::Input);
            EXPECT_NE(std::string(error.what()).find("cannot read " + path), std::string::npos);
        }
    }
}

TEST(ImageWriterTest, WritesTopRowFirstInTheFormatsDepth) {
    ImageBuffer translucent({0, 0, 6, 4});
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-2.0f, 3.0f);
    for (float& value : translucent.pixels) {
        value = sample(random);
    }
    ImageBuffer opaque = translucent;
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) {
        opaque.pixels[i] = 1.0f;
    }
    struct Case {
        const char* name;
        const ImageBuffer& frame;
        rendercli::FrameInfo info;
        OIIO::TypeDesc format;
        int channels;
        const char* exrCompression; ///< expected in the file; null when not an EXR
    };
    const Case cases[] = {
        {"f.exr", translucent, {true, 8, {}, {}, 1.0f, false}, OIIO::TypeDesc::FLOAT, 4, "zip"},
        {"g.exr", opaque, {false, 16, "piz", {}, 1.0f, false}, OIIO::TypeDesc::FLOAT, 3, "piz"},
        {"h.exr",
         translucent,
         {false, 16, "none", {}, 1.0f, false},
         OIIO::TypeDesc::FLOAT,
         4,
         "none"},
        {"a.png", opaque, {true, 8, {}, {}, 1.0f, false}, OIIO::TypeDesc::UINT8, 4, nullptr},
        {"b.png", opaque, {false, 32, {}, {}, 1.0f, false}, OIIO::TypeDesc::UINT16, 3, nullptr},
        {"c.tif", translucent, {true, 16, {}, {}, 1.0f, false}, OIIO::TypeDesc::UINT16, 4, nullptr},
        {"d.jpg", translucent, {true, 32, {}, {}, 1.0f, false}, OIIO::TypeDesc::UINT8, 3, nullptr},
    };
    const clitest::ScratchDir dir;
    for (const Case& row : cases) {
        const ImageBuffer& frame = row.frame;
        rendercli::writeImageFile(dir / row.name, frame, row.info);
        const FileImage file = clitest::readFile(dir / row.name);
        EXPECT_EQ(file.format, row.format) << row.name;
        ASSERT_EQ(file.channels, row.channels) << row.name;
        if (row.exrCompression) {
            const auto in = OIIO::ImageInput::open(dir / row.name);
            ASSERT_TRUE(in) << row.name;
            EXPECT_EQ(in->spec().get_string_attribute("compression"), row.exrCompression);
            // No time of writing: the same frame written again gives the same bytes.
            EXPECT_EQ(in->spec().find_attribute("DateTime"), nullptr) << row.name;
            rendercli::writeImageFile(dir / "again.exr", frame, row.info);
            EXPECT_EQ(slurp(dir / "again.exr"), slurp(dir / row.name)) << row.name;
            std::filesystem::remove(dir / "again.exr");
        }
        if (row.format == OIIO::TypeDesc::FLOAT) {
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 6; ++x) {
                    for (int c = 0; c < row.channels; ++c) {
                        ASSERT_EQ(file.at(x, 3 - y)[c], frame.at(x, y)[c]) << row.name;
                    }
                }
            }
        }
    }
    // Only the finished files, no temporaries.
    EXPECT_EQ(dir.files(), (std::set<std::string>{"a.png", "b.png", "c.tif", "d.jpg", "f.exr",
                                                  "g.exr", "h.exr"}));
}

// A worker reads and writes frames while the main thread loads the plug-in, and pocl and LLVM
// with it, under the dynamic loader's lock: nothing in reading or writing may wait for it.
TEST(ImageWriterTest, FramesAreReadAndWrittenWhileAModuleLoads) {
    const clitest::ScratchDir dir;
    const std::string input = dir / "in.exr";
    ImageBuffer frame({0, 0, 96, 80});
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = static_cast<float>(i % 97) / 97.0f;
    }
    rendercli::writeImageFile(input, frame, {true, 32, "zip", {}, 1.0f, false});

    int started[2];
    int release[2];
    ASSERT_EQ(::pipe(started), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::string pipes = std::to_string(started[1]) + "," + std::to_string(release[0]);
    ASSERT_EQ(::setenv("VEXTREL_TEST_LOADER_PIPES", pipes.c_str(), 1), 0);

    // The worker exists before the lock is taken, as the pipeline's workers do.
    std::promise<void> go;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&, start = go.get_future()]() mutable {
        start.wait();
        try {
            rendercli::ImageReader reader(input);
            ImageBuffer read;
            const rendercli::FrameInfo info = reader.read(read);
            rendercli::writeImageFile(dir / "out.exr", read, info);
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // The module says 1 from inside its loading; a module that fails to load says 0 here, so
    // that the test fails rather than waits.
    std::thread loader([&] {
        if (void* module = ::dlopen(LOADER_LOCK_HOLD_MODULE, RTLD_NOW | RTLD_LOCAL)) {
            ::dlclose(module);
        } else {
            const char failed = 0;
            EXPECT_EQ(::write(started[1], &failed, 1), 1);
        }
    });
    char byte = 0;
    const bool held = ::read(started[0], &byte, 1) == 1 && byte == 1;
    go.set_value();
    const bool inTime = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_EQ(::write(release[1], &byte, 1), 1);
    loader.join();
    worker.join();
    ::unsetenv("VEXTREL_TEST_LOADER_PIPES");
    for (const int fd : {started[0], started[1], release[0], release[1]}) {
        ::close(fd);
    }
    ASSERT_TRUE(held) << "the module did not load";
    EXPECT_TRUE(inTime) << "the frame waited for the module's loading";
    finished.get();
    EXPECT_EQ(clitest::readFile(dir / "out.exr").pixels, clitest::readFile(input).pixels);
}

TEST(PendingFileTest, OnlyACommittedFileAppearsUnderItsName) {
    const clitest::ScratchDir dir;
    {
        // The temporary name keeps the extension, for code that picks the format by it, and its
        // leading dot hides it from ordinary listings.
        rendercli::PendingFile pending(dir.path() / "out.exr");
        EXPECT_EQ(pending.temporary().parent_path(), dir.path());
        EXPECT_EQ(pending.temporary().extension(), ".exr");
        EXPECT_EQ(pending.temporary().filename().string().front(), '.');
        std::ofstream(pending.temporary()) << "half";
    }
    // The block ended without commit, so the destructor has to have removed the half-written file.
    EXPECT_TRUE(dir.files().empty());
    {
        rendercli::PendingFile pending(dir.path() / "out.exr");
        std::ofstream(pending.temporary()) << "whole";
        pending.commit();
    }
    EXPECT_EQ(dir.files(), std::set<std::string>{"out.exr"});
}

/// True when `text` is whole UTF-8 characters: no sequence cut short.
bool wholeUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead >= 0x80 && lead < 0xC0) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

TEST(PendingFileTest, TemporariesOfTheLongestNamesFitTheNameLimit) {
    auto repeated = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += piece;
        }
        return text;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"short", "out.exr"},
        {"250 bytes", repeated("a", 246) + ".png"},
        {"255 bytes, the most", repeated("b", 251) + ".exr"},
        {"two-byte characters", repeated("\xc3\xa9", 125) + ".png"},      // é
        {"three-byte characters", repeated("\xe2\x82\xac", 83) + ".tif"}, // €
        {"four-byte characters", repeated("\xf0\x9f\x8e\xac", 62) + ".exr"},
    };
    for (const auto& [name, file] : cases) {
        const clitest::ScratchDir dir;
        rendercli::PendingFile pending(dir.path() / file);
        const std::string temporary = pending.temporary().filename().string();
        EXPECT_LE(temporary.size(), 255u) << name;
        EXPECT_EQ(temporary.front(), '.') << name;
        EXPECT_EQ(pending.temporary().extension(), std::filesystem::path(file).extension()) << name;
        EXPECT_TRUE(wholeUtf8(temporary)) << name;
        if (file == "out.exr") {
            EXPECT_EQ(temporary.rfind(".out.part", 0), 0u) << temporary;
        }
        ASSERT_TRUE(std::ofstream(pending.temporary()) << "whole") << name;
        pending.commit();
        EXPECT_EQ(dir.files(), std::set<std::string>{file}) << name;
    }
}

TEST(MovieWriterTest, EncodesFramesThatReadBackAsAMovie) {
    const clitest::ScratchDir dir;
    for (const char* name : {"clip.mp4", "clip.gif", "clip.mov"}) {
        rendercli::MovieWriter writer(dir.path() / name, 33, 17, 12.0);
        // Frames differ: encoders may merge repeated ones.
        for (int i = 0; i < 4; ++i) {
            writer.write(ImageBuffer({0, 0, 33, 17}, 0.2f * static_cast<float>(i)));
        }
        writer.finish();
        const rendercli::MovieReader reader(dir.path() / name);
        EXPECT_EQ(reader.frameCount(), 4) << name;
    }
    const rendercli::MovieReader mp4(dir.path() / "clip.mp4");
    EXPECT_EQ(mp4.framesPerSecond(), 12.0);
    EXPECT_EQ(dir.files(), (std::set<std::string>{"clip.gif", "clip.mov", "clip.mp4"}));
}

TEST(MovieWriterTest, AFailedMovieLeavesNoFile) {
    const clitest::ScratchDir dir;
    {
        rendercli::MovieWriter writer(dir.path() / "a.mp4", 16, 16, 24.0);
        writer.write(ImageBuffer({0, 0, 16, 16}));
        // The frame is 8x8 in a 16x16 movie. The writer is then destroyed at the end of the block,
        // after one good frame and a refused one.
        EXPECT_THROW(writer.write(ImageBuffer({0, 0, 8, 8})), rendercli::CliError);
    }
    {
        // Abandoned without finish(), as when a later frame fails to render.
        rendercli::MovieWriter writer(dir.path() / "b.mp4", 16, 16, 24.0);
        writer.write(ImageBuffer({0, 0, 16, 16}));
    }
    // Checked after both blocks, because the cleaning up happens in the writers' destructors.
    EXPECT_TRUE(dir.files().empty());
}

TEST(MovieWriterTest, AFfmpegThatCannotBeWaitedForIsAFailedMovie) {
    const clitest::ScratchDir dir;
    // With SIGCHLD ignored the system reaps ffmpeg itself and waitpid fails (ECHILD).
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // The setting holds for the whole process, so the previous one is kept to be put back.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    // The error is kept for later instead of being checked in the handler. A fatal check that
    // returned before the signal setting is restored would leave SIGCHLD ignored for the tests
    // that follow.
    std::optional<rendercli::CliError> failure;
    try {
        rendercli::MovieWriter writer(dir.path() / "c.mp4", 16, 16, 24.0);
        writer.write(ImageBuffer({0, 0, 16, 16}, 0.5f));
        writer.finish();
    } catch (const rendercli::CliError& error) {
        failure = error;
    }
    ASSERT_EQ(::sigaction(SIGCHLD, &previous, nullptr), 0);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), rendercli::ExitCode::Output);
    EXPECT_NE(std::string(failure->what()).find("cannot wait for ffmpeg"), std::string::npos)
        << failure->what();
    // ffmpeg may have done its work, but without its exit status the movie counts as failed and
    // must not appear.
    EXPECT_TRUE(dir.files().empty());
}

} // namespace

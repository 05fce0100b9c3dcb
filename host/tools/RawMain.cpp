// vextrel-raw: turns images into the raw frames of vextrel-frames and back. Images are read
// and written by vextrel-render's own code, so a raw frame holds exactly the samples that
// vextrel-render would hand to the effect, and an image made from one holds what the effect
// rendered (EXR keeps the floats exactly).
//
//   vextrel-raw [--frames F-L] IMAGES RAW             prints WIDTHxHEIGHT of the frames
//   vextrel-raw --size WxH [--frames F-L] RAW IMAGES

#include "ChildProcess.h"
#include "CliError.h"
#include "Frames.h"
#include "LibraryMessages.h"
#include "PendingFile.h"
#include "RawFrames.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace rendercli;

std::string sizeText(const ofxhost::ImageBuffer& frame) {
    return std::to_string(frame.width()) + "x" + std::to_string(frame.height());
}

/// Images to raw frames, all of one size, which is printed.
void toRaw(const std::string& images, const std::string& raw, std::optional<FrameRange> range) {
    const std::unique_ptr<FrameSource> source = openSource(images);
    const FrameRange frames = range.value_or(source->available());
    source->check(frames);
    const FramePattern output(raw);
    if (!output.hasField() && frames.count() > 1) {
        throw CliError(ExitCode::Usage, "OUTPUT " + raw + " has no frame field for " +
                                            std::to_string(frames.count()) + " frames");
    }
    ofxhost::ImageBuffer frame;
    std::string size;
    for (int number = frames.first; number <= frames.last; ++number) {
        source->read(number, frame);
        if (size.empty()) {
            size = sizeText(frame);
        } else if (sizeText(frame) != size) {
            throw CliError(ExitCode::Input, "input frame " + std::to_string(number) + " is " +
                                                sizeText(frame) + ", the first was " + size);
        }
        writeRawFrame(output.path(number), frame);
    }
    std::cout << size << '\n';
}

/// Raw frames to images. The frames count as 32-bit samples with alpha written where it is
/// not 1, so an EXR keeps them exactly.
void fromRaw(const std::string& raw, const std::string& images, FrameSize size,
             std::optional<FrameRange> range) {
    const FramePattern input(raw);
    FrameRange frames{0, 0};
    if (range) {
        frames = *range;
    } else if (input.hasField()) {
        const std::vector<int> existing = input.existingFrames();
        if (existing.empty()) {
            throw CliError(ExitCode::Input, "no input files match " + raw);
        }
        frames = {existing.front(), existing.back()};
    }
    const std::unique_ptr<FrameSink> sink = openSink(images, frames, 24.0);
    FrameInfo info;
    info.bitsPerSample = 32;
    ofxhost::ImageBuffer frame;
    for (int number = frames.first; number <= frames.last; ++number) {
        readRawFrame(input.path(number), size, frame);
        if (const std::unique_ptr<PendingFile> file = sink->write(number, frame, info)) {
            file->commit();
        }
    }
    sink->finish();
}

} // namespace

int main(int argc, char** argv) {
    const LibraryMessages libraryMessages;
    try {
        waitForChildPrograms();
        CLI::App app{"Turns images into raw frames (float RGBA, little-endian, bottom row first) "
                     "as vextrel-render reads them, and raw frames of --size back into images.",
                     "vextrel-raw"};
        std::string input;
        std::string output;
        std::string size;
        std::string frames;
        app.add_option("INPUT", input, "images (or raw frames with --size)")->required();
        app.add_option("OUTPUT", output, "raw frames (or images with --size)")->required();
        app.add_option("--size", size, "WIDTHxHEIGHT of the raw INPUT frames");
        app.add_option("--frames", frames, "FIRST-LAST, inclusive (default: all INPUT has)");
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            std::cout << app.help();
            return 0;
        } catch (const CLI::ParseError& error) {
            throw CliError(ExitCode::Usage, std::string(error.what()) + " (see --help)");
        }
        const std::optional<FrameRange> range =
            frames.empty() ? std::nullopt : std::optional(parseFrameRange(frames));
        if (size.empty()) {
            toRaw(input, output, range);
        } else {
            fromRaw(input, output, parseFrameSize(size), range);
        }
        return 0;
    } catch (...) {
        const CliError failure = currentFailure();
        std::cerr << "vextrel-raw: error: " << failure.what() << '\n';
        return static_cast<int>(failure.code());
    }
}

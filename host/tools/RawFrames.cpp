#include "RawFrames.h"

#include "CliError.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>

namespace rendercli {

// The raw form is little-endian and read and written as the frame's own bytes.
static_assert(std::endian::native == std::endian::little);

namespace {

/// One side of "WIDTHxHEIGHT": digits only, 1 to kMaxRawSide; 0 when malformed.
int parseSide(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text, so "1080x3" and "12a" fail. A value too large for int
    // is reported through the error code, and a minus sign, which from_chars accepts, falls to the
    // lower limit.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > kMaxRawSide) {
        return 0;
    }
    return value;
}

} // namespace

FrameSize parseFrameSize(std::string_view text) {
    // Splits at the first "x". A missing "x" leaves both sides 0, the same mark parseSide() gives
    // a malformed side, so one test below catches every case.
    const std::size_t x = text.find('x');
    const FrameSize size = x == std::string_view::npos ? FrameSize{}
                                                       : FrameSize{parseSide(text.substr(0, x)),
                                                                   parseSide(text.substr(x + 1))};
    if (size.width == 0 || size.height == 0) {
        throw CliError(ExitCode::Usage, "bad frame size " + inQuotes(text) +
                                            ": expected WIDTHxHEIGHT, each 1 to " +
                                            std::to_string(kMaxRawSide));
    }
    return size;
}

std::uint64_t rawFrameBytes(FrameSize size) noexcept {
    // No file is that long: a size beyond any count matches none.
    return ofxhost::frameBytes(size.width, size.height)
        .value_or(std::numeric_limits<std::uint64_t>::max());
}

void readRawFrame(const std::filesystem::path& path, FrameSize size, ofxhost::ImageBuffer& frame) {
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(path, error);
    if (error) {
        throw CliError(ExitCode::Input, "cannot read " + path.string() + ": " + error.message());
    }
    const std::uint64_t expected = rawFrameBytes(size);
    // A different size with the same pixel count passes this test: 200x100 and 100x200 have equal
    // lengths.
    if (length != expected) {
        throw CliError(ExitCode::Input,
                       "cannot read " + path.string() + ": the file has " + std::to_string(length) +
                           " bytes, a raw frame of " + std::to_string(size.width) + "x" +
                           std::to_string(size.height) + " has " + std::to_string(expected));
    }
    frame.bounds = OfxRectI{0, 0, size.width, size.height};
    // The vector counts floats, not bytes. The frame is already changed here, so a read that fails
    // below leaves it with the new bounds and incomplete samples.
    frame.pixels.resize(static_cast<std::size_t>(expected / sizeof(float)));
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(frame.pixels.data()), static_cast<std::streamsize>(expected));
    if (!file || file.gcount() != static_cast<std::streamsize>(expected)) {
        throw CliError(ExitCode::Input, "cannot read " + path.string() + ": reading failed");
    }
}

void writeRawFrame(const std::filesystem::path& path, const ofxhost::ImageBuffer& frame) {
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) of "." + a temporary string.
    std::string name = ".";
    name += path.filename().string();
    name += ".part";
    const std::filesystem::path temporary = path.parent_path() / name;
    std::error_code error;
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(frame.pixels.data()),
                   static_cast<std::streamsize>(frame.byteSize()));
        // Closing flushes buffered data, and a failure there sets the stream's state. Left to the
        // destructor, that error would go unnoticed. The test below also covers a failed open or
        // write.
        file.close();
        if (!file) {
            std::filesystem::remove(temporary, error);
            throw CliError(ExitCode::Output, "cannot write " + path.string());
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // Saved first because the removal below overwrites the error code.
        const std::string reason = error.message();
        std::filesystem::remove(temporary, error);
        throw CliError(ExitCode::Output,
                       "cannot move the finished " + path.string() + " into place: " + reason);
    }
}

std::string frameChecksum(const ofxhost::ImageBuffer& frame) {
    // The starting value is also the result for a frame without pixels. Only sample bytes are
    // hashed, not the bounds, and 0.0 and -0.0 count as different.
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame.pixels.data());
    for (std::size_t i = 0; i < frame.byteSize(); ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    // Sixteen digits, padded with leading zeros, and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace rendercli

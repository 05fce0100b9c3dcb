#pragma once

#include "ofxhost/ImageBuffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rendercli {

/// Frames as raw files: float RGBA, little-endian, row 0 (the bottom of the picture) first,
/// nothing before or after the samples. Such a file does not state its size; the command line
/// does, as WIDTHxHEIGHT.
struct FrameSize {
    int width = 0;
    int height = 0;
};

/// The longest side a raw frame may have.
inline constexpr int kMaxRawSide = 100000;

/// Parses "WIDTHxHEIGHT", each side 1 to kMaxRawSide. Throws CliError(Usage) naming the text.
FrameSize parseFrameSize(std::string_view text);

/// Bytes of a raw frame of `size`: 16 per pixel (the largest count for a size no frame has).
std::uint64_t rawFrameBytes(FrameSize size) noexcept;

/// Reads the raw frame at `path` into `frame`, bounds (0, 0, width, height). Throws
/// CliError(Input) when the file cannot be read or its length is not that of a frame of
/// `size`; the length is checked before any memory is taken.
void readRawFrame(const std::filesystem::path& path, FrameSize size, ofxhost::ImageBuffer& frame);

/// Writes `frame` as a raw frame under a temporary name beside `path` and renames it to
/// `path` when complete; nothing is left under either name when writing fails. Throws
/// CliError(Output).
void writeRawFrame(const std::filesystem::path& path, const ofxhost::ImageBuffer& frame);

/// The FNV-1a hash (64 bits) of the frame's bytes, as 16 lower-case hexadecimal digits.
std::string frameChecksum(const ofxhost::ImageBuffer& frame);

} // namespace rendercli

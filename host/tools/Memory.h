#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rendercli {

/// Bytes this process can use: the machine's available memory ("MemAvailable", else its free
/// physical memory), bounded by the process's address-space and data-size limits.
std::uint64_t availableMemory();

/// Parses a --max-memory size: a number of bytes with an optional unit K, M, G or T (powers
/// of 1000, "B" may follow: "512M", "1.5GB", "8G"). Throws CliError(Usage).
std::uint64_t parseMemorySize(std::string_view text);

/// "14.4 GB", "512 MB", "900 bytes": three significant digits, powers of 1000.
std::string formatBytes(double bytes);

/// Throws CliError(Input) naming the frame's size and what it needs when the buffers a render
/// holds for a `width` x `height` frame (float RGBA, input and output at least) exceed
/// `limit` bytes. `where` names the file. Decided from the size alone, before allocating.
void checkFrameMemory(const std::string& where, int width, int height, std::uint64_t limit);

/// Frames a render keeps in flight: `wanted`, fewer when their buffers (one more than the
/// frames in flight, `frameBytes` each) would take more than `limit` bytes, and never fewer
/// than 1. `frameBytes` 0 (not known) leaves `wanted`.
unsigned framesInFlight(std::uint64_t frameBytes, std::uint64_t limit, unsigned wanted);

} // namespace rendercli

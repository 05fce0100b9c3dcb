#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rendercli {

/// Bytes this process can use: the least of the machine's available memory ("MemAvailable",
/// else its free physical memory), the process's address-space and data-size limits, and the
/// memory limit of its cgroup (cgroupMemoryLimit()).
std::uint64_t availableMemory();

/// The tightest memory limit on the cgroup this process is in and its ancestors: "memory.max"
/// (cgroup v2) or "memory.limit_in_bytes" (v1), found through `cgroups` (the text of
/// /proc/self/cgroup) and `mounts` (that of /proc/self/mountinfo). None when no limit is set
/// or none can be read.
std::optional<std::uint64_t> cgroupMemoryLimit(const std::string& cgroups,
                                               const std::string& mounts);

/// Parses a --max-memory size: a number of bytes with an optional unit K, M, G or T (powers
/// of 1000, "B" may follow: "512M", "1.5GB", "8G"). Throws CliError(Usage).
std::uint64_t parseMemorySize(std::string_view text);

/// "14.4 GB", "512 MB", "900 bytes": three significant digits, powers of 1000.
std::string formatBytes(double bytes);

/// Frame buffers (float RGBA) every render holds: the frame it reads and the frame it writes.
inline constexpr unsigned kRenderBuffers = 2;

/// Frame-sized buffers a render holds besides those of its frames in flight: `cached` copies
/// its source keeps (a still's decoded image), one the effect may keep of its own (as
/// Vextrel's OpenCL round trip keeps a host copy), and on an OpenCL path the host's device
/// buffers of input and output, counted whatever the device: whether it works in host memory
/// (and so takes no buffers of its own) is known only once it opens.
unsigned otherFrameBuffers(unsigned cached, bool openCl);

/// Throws CliError(Input) naming the frame's size and what it needs when `buffers` frame
/// buffers of a `width` x `height` frame (float RGBA) exceed `limit` bytes. `where` names
/// the file. Decided from the size alone, before allocating; no size overflows.
void checkFrameMemory(const std::string& where, int width, int height, std::uint64_t limit,
                      unsigned buffers = kRenderBuffers);

/// Frames a render keeps in flight: `wanted`, fewer when their buffers (one more than the
/// frames in flight, `frameBytes` each) and `heldBytes` besides would take more than `limit`
/// bytes, and never fewer than 1. `frameBytes` 0 (not known) leaves `wanted`.
unsigned framesInFlight(std::uint64_t frameBytes, std::uint64_t limit, unsigned wanted,
                        std::uint64_t heldBytes = 0);

} // namespace rendercli

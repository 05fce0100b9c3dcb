/*
 * Turns a memory limit into decisions about frames. The limit comes from what the system reports
 * or from a size given as text; one check rejects a frame too large for it, and another
 * calculation lowers the number of frames in flight until their buffers fit. Nothing is kept
 * between calls.
 */
#include "Memory.h"

#include "CliError.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

namespace rendercli {

namespace {

/// A render holds at least the frame it reads and the frame it writes.
constexpr int kBuffersPerRender = 2;
constexpr double kBytesPerPixel = 4 * sizeof(float);

// Reads each line as name, number and unit; a line of another shape ends the loop, and the free
// physical pages are used instead. With neither figure known, the largest value stands for "no
// bound".
std::uint64_t meminfoAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : std::numeric_limits<std::uint64_t>::max();
}

} // namespace

std::uint64_t availableMemory() {
    std::uint64_t bytes = meminfoAvailable();
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
        }
    }
    return bytes;
}

std::uint64_t parseMemorySize(std::string_view text) {
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
    double scale = 1.0;
    if (!unit.empty()) {
        const std::string_view units = "KMGT";
        if (const std::size_t at = units.find(static_cast<char>(std::toupper(unit.front())));
            at != std::string_view::npos) {
            // The place in "KMGT" gives the power: in "1.5GB" the G is at 2, so 1.5 is scaled by
            // 1000^3 to 1,500,000,000 bytes.
            scale = std::pow(1000.0, static_cast<double>(at + 1));
            unit.remove_prefix(1);
        }
        if (unit == "B" || unit == "b") {
            unit.remove_prefix(1);
        }
    }
    const double bytes = number * scale;
    // Anything still in `unit` is trailing junk. The upper bound lies just below 2^64, so the cast
    // to an integer cannot overflow; "inf" and "nan", which from_chars accepts, fail isfinite().
    if (error != std::errc() || !unit.empty() || !std::isfinite(bytes) || bytes < 1.0 ||
        bytes >= 1.8e19) {
        throw CliError(ExitCode::Usage,
                       "--max-memory expects a size such as 512M or 8G, not " + inQuotes(text));
    }
    return static_cast<std::uint64_t>(bytes);
}

std::string formatBytes(double bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    std::size_t unit = 0;
    // From 999.5 up, %.3g would round to 1000 and print 1e+03, so the next unit is taken: 999,700
    // bytes becomes 999.7 KB, then "1 MB".
    while (bytes >= 999.5 && unit + 1 < std::size(units)) {
        bytes /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.3g %s", bytes, units[unit]);
    return text;
}

void checkFrameMemory(const std::string& where, int width, int height, std::uint64_t limit) {
    // Worked out in double because the product can overflow int. A 3840 x 2160 frame takes
    // 132,710,400 bytes per buffer, about 265 MB for two.
    const double perBuffer = static_cast<double>(width) * height * kBytesPerPixel;
    const double needed = perBuffer * kBuffersPerRender;
    if (needed <= static_cast<double>(limit)) {
        return;
    }
    throw CliError(ExitCode::Input,
                   "cannot read " + where + ": frame of " + std::to_string(width) + "×" +
                       std::to_string(height) + " needs " + formatBytes(perBuffer) +
                       " per buffer; a render holds at least " + std::to_string(kBuffersPerRender) +
                       " (" + formatBytes(needed) + "), more than the " +
                       formatBytes(static_cast<double>(limit)) +
                       " of memory available (--max-memory sets the limit)");
}

unsigned framesInFlight(std::uint64_t frameBytes, std::uint64_t limit, unsigned wanted) {
    if (frameBytes == 0) {
        return std::max(1u, wanted);
    }
    const std::uint64_t buffers = limit / frameBytes;
    // One buffer is set aside: a limit of 1 GB holds 7 buffers of 132,710,400 bytes, which allows
    // 6 frames. The test for 0 stops the subtraction from wrapping, and std::max keeps the clamp
    // range valid when `wanted` is 0.
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(buffers > 0 ? buffers - 1 : 0, 1, std::max(1u, wanted)));
}

} // namespace rendercli

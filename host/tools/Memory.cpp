#include "Memory.h"

#include "CliError.h"
#include "ofxhost/ImageBuffer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace rendercli {

namespace {

constexpr double kBytesPerPixel = 4 * sizeof(float);
/// The effect's own frame, and the host's OpenCL buffers of input and output.
constexpr unsigned kEffectBuffers = 1;
constexpr unsigned kDeviceBuffers = 2;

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

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool listed(std::string_view list, std::string_view item) {
    const std::vector<std::string_view> items = split(list, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

/// A limit file's number; none for "max" (v2's "no limit") or anything else.
std::optional<std::uint64_t> limitIn(const std::filesystem::path& file) {
    const std::string text = fileText(file);
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return bytes;
}

/// A cgroup hierarchy with a memory controller that this process is in.
struct Hierarchy {
    std::string_view path; ///< the process's cgroup within the hierarchy
    bool v2 = false;
};

} // namespace

std::optional<std::uint64_t> cgroupMemoryLimit(const std::string& cgroups,
                                               const std::string& mounts) {
    std::vector<Hierarchy> hierarchies;
    for (const std::string_view line : split(cgroups, '\n')) {
        // "ID:CONTROLLERS:PATH"; v2 is "0::PATH".
        const std::vector<std::string_view> fields = split(line, ':');
        if (fields.size() >= 3 && (fields[1].empty() || listed(fields[1], "memory"))) {
            hierarchies.push_back({line.substr(fields[0].size() + fields[1].size() + 2),
                                   fields[0] == "0" && fields[1].empty()});
        }
    }
    std::optional<std::uint64_t> least;
    for (const std::string_view line : split(mounts, '\n')) {
        // "ID PARENT DEV ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS"
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) {
            continue;
        }
        const std::vector<std::string_view> fields = split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
        if (fields.size() < 5 || after.size() < 3) {
            continue;
        }
        const bool v2 = after[0] == "cgroup2";
        if (!v2 && !(after[0] == "cgroup" && listed(after[2], "memory"))) {
            continue;
        }
        const std::string_view root = fields[3];
        const std::filesystem::path mountPoint(fields[4]);
        for (const Hierarchy& hierarchy : hierarchies) {
            const std::string_view below =
                hierarchy.path.substr(std::min(root.size(), hierarchy.path.size()));
            if (hierarchy.v2 != v2 || hierarchy.path.substr(0, root.size()) != root ||
                (root != "/" && !below.empty() && below.front() != '/')) {
                continue;
            }
            // From the process's own cgroup up to the mount's root: every ancestor's limit binds.
            std::filesystem::path dir = mountPoint / std::filesystem::path(below).relative_path();
            for (;;) {
                if (const std::optional<std::uint64_t> limit =
                        limitIn(dir / (v2 ? "memory.max" : "memory.limit_in_bytes"))) {
                    least = std::min(least.value_or(*limit), *limit);
                }
                if (dir == mountPoint || dir == dir.parent_path()) {
                    break;
                }
                dir = dir.parent_path();
            }
        }
    }
    return least;
}

std::uint64_t availableMemory() {
    std::uint64_t bytes = meminfoAvailable();
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
        }
    }
    if (const std::optional<std::uint64_t> cgroup =
            cgroupMemoryLimit(fileText("/proc/self/cgroup"), fileText("/proc/self/mountinfo"))) {
        bytes = std::min(bytes, *cgroup);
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
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    while (bytes >= 999.5 && unit + 1 < std::size(units)) {
        bytes /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.3g %s", bytes, units[unit]);
    return text;
}

unsigned otherFrameBuffers(unsigned cached, bool openCl) {
    return cached + kEffectBuffers + (openCl ? kDeviceBuffers : 0);
}

void checkFrameMemory(const std::string& where, int width, int height, std::uint64_t limit,
                      unsigned buffers) {
    const std::optional<std::uint64_t> perBuffer = ofxhost::frameBytes(width, height);
    if (perBuffer && *perBuffer <= limit / std::max(1u, buffers)) {
        return;
    }
    // Shown only: the decision above is exact.
    const double shownBuffer = static_cast<double>(std::max(0, width)) *
                               static_cast<double>(std::max(0, height)) * kBytesPerPixel;
    throw CliError(ExitCode::Input,
                   "cannot read " + where + ": frame of " + std::to_string(width) + "×" +
                       std::to_string(height) + " needs " + formatBytes(shownBuffer) +
                       " per buffer; a render holds at least " + std::to_string(buffers) + " (" +
                       formatBytes(shownBuffer * buffers) + "), more than the " +
                       formatBytes(static_cast<double>(limit)) +
                       " of memory available (--max-memory sets the limit)");
}

unsigned framesInFlight(std::uint64_t frameBytes, std::uint64_t limit, unsigned wanted,
                        std::uint64_t heldBytes) {
    if (frameBytes == 0) {
        return std::max(1u, wanted);
    }
    const std::uint64_t buffers = limit > heldBytes ? (limit - heldBytes) / frameBytes : 0;
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(buffers > 0 ? buffers - 1 : 0, 1, std::max(1u, wanted)));
}

} // namespace rendercli

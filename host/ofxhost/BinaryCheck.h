#pragma once

// The structure of a plug-in binary checked against its file before the system loader maps it:
// a loader that maps a segment reaching past the end of a cut-off file hands the process a
// SIGBUS when the missing page is touched, long after the load seemed to succeed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace ofxhost {

enum class BinaryFormat {
    Elf64, ///< a 64-bit little-endian ELF shared object (Linux x86-64)
    Pe64,  ///< a PE32+ DLL (64-bit Windows)
};

/// The format the system loader of this build loads.
BinaryFormat nativeBinaryFormat() noexcept;

/// Reads `bytes` bytes at `offset` of the file into `out`; false when they are not all there.
using ReadBytes = std::function<bool(std::uint64_t offset, std::size_t bytes, void* out)>;

/// Why a `format` binary of `fileSize` bytes, read through `read`, cannot be loaded safely: its
/// header is not one of the format, or a header table, segment or section lies beyond the
/// end of the file. Empty when every part the loader maps is inside the file.
std::string binaryDamage(BinaryFormat format, std::uint64_t fileSize, const ReadBytes& read);

/// binaryDamage() of the file at `path`; a file that cannot be read says so.
std::string binaryDamage(BinaryFormat format, const std::filesystem::path& path);

} // namespace ofxhost

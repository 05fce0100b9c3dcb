#include "ofxhost/BinaryCheck.h"

#include <array>
#include <cstring>
#include <fstream>
#include <optional>

namespace ofxhost {

namespace {

/// A little-endian unsigned field of `N` bytes at `offset` of `bytes`.
template <std::size_t N, std::size_t Size>
std::uint64_t field(const std::array<unsigned char, Size>& bytes, std::size_t offset) {
    static_assert(N <= 8);
    std::uint64_t value = 0;
    for (std::size_t i = N; i-- > 0;) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

/// "what lies at bytes first..first+length-1, beyond the file's N bytes", or empty when inside.
/// Overflow-safe: a length near 2^64 is beyond any file.
std::string beyondFile(const std::string& what, std::uint64_t first, std::uint64_t length,
                       std::uint64_t fileSize) {
    if (first <= fileSize && length <= fileSize - first) {
        return {};
    }
    return what + " reaches byte " +
           (length > UINT64_MAX - first ? std::string("2^64 or more") : std::to_string(first + length)) +
           ", beyond the file's " + std::to_string(fileSize) + " bytes (cut off or damaged)";
}

/// Bytes of `count` entries of `entry` bytes, or 2^64 - 1 (beyond any file) when that does not
/// fit: section 0 may claim any 64-bit count.
std::uint64_t tableBytes(std::uint64_t count, std::uint64_t entry) {
    return count > UINT64_MAX / entry ? UINT64_MAX : count * entry;
}

template <std::size_t Size>
std::optional<std::array<unsigned char, Size>> readAt(const ReadBytes& read, std::uint64_t offset) {
    std::array<unsigned char, Size> bytes{};
    if (!read(offset, Size, bytes.data())) {
        return std::nullopt;
    }
    return bytes;
}

constexpr std::size_t kElfHeader = 64;
constexpr std::size_t kElfProgramHeader = 56;
constexpr std::size_t kElfSectionHeader = 64;
constexpr std::uint64_t kElfNoBits = 8;           // SHT_NOBITS: takes no room in the file
constexpr std::uint64_t kElfManyHeaders = 0xffff; // PN_XNUM: the count is in section 0

std::string elfDamage(std::uint64_t fileSize, const ReadBytes& read) {
    if (fileSize < kElfHeader) {
        return "it has " + std::to_string(fileSize) + " bytes, fewer than an ELF header's 64";
    }
    const auto header = readAt<kElfHeader>(read, 0);
    if (!header) {
        return "its ELF header cannot be read";
    }
    if (std::memcmp(header->data(),
                    "\x7f"
                    "ELF",
                    4) != 0) {
        return "it is not an ELF binary";
    }
    if ((*header)[4] != 2 || (*header)[5] != 1) {
        return "it is not a 64-bit little-endian ELF binary";
    }
    const std::uint64_t programOffset = field<8>(*header, 32);
    const std::uint64_t sectionOffset = field<8>(*header, 40);
    std::uint64_t programCount = field<2>(*header, 56);
    std::uint64_t sectionCount = field<2>(*header, 60);
    if (programCount > 0 && field<2>(*header, 54) != kElfProgramHeader) {
        return "its program headers are not of the 64-bit size";
    }
    if ((sectionCount > 0 || sectionOffset != 0) && field<2>(*header, 58) != kElfSectionHeader) {
        return "its section headers are not of the 64-bit size";
    }
    if (sectionOffset != 0) {
        // Section 0 carries the true counts when they do not fit the header's fields.
        if (std::string damage =
                beyondFile("section header 0", sectionOffset, kElfSectionHeader, fileSize);
            !damage.empty()) {
            return damage;
        }
        const auto first = readAt<kElfSectionHeader>(read, sectionOffset);
        if (!first) {
            return "its section header 0 cannot be read";
        }
        if (sectionCount == 0) {
            sectionCount = field<8>(*first, 32);
        }
        if (programCount == kElfManyHeaders) {
            programCount = field<4>(*first, 44);
        }
    }
    if (std::string damage = beyondFile("the program header table", programOffset,
                                        tableBytes(programCount, kElfProgramHeader), fileSize);
        !damage.empty()) {
        return damage;
    }
    if (std::string damage = beyondFile("the section header table", sectionOffset,
                                        tableBytes(sectionCount, kElfSectionHeader), fileSize);
        !damage.empty()) {
        return damage;
    }
    for (std::uint64_t i = 0; i < programCount; ++i) {
        const auto segment = readAt<kElfProgramHeader>(read, programOffset + i * kElfProgramHeader);
        if (!segment) {
            return "its program header " + std::to_string(i) + " cannot be read";
        }
        if (std::string damage = beyondFile("segment " + std::to_string(i), field<8>(*segment, 8),
                                            field<8>(*segment, 32), fileSize);
            !damage.empty()) {
            return damage;
        }
    }
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const auto section = readAt<kElfSectionHeader>(read, sectionOffset + i * kElfSectionHeader);
        if (!section) {
            return "its section header " + std::to_string(i) + " cannot be read";
        }
        if (field<4>(*section, 4) == kElfNoBits) {
            continue;
        }
        if (std::string damage = beyondFile("section " + std::to_string(i), field<8>(*section, 24),
                                            field<8>(*section, 32), fileSize);
            !damage.empty()) {
            return damage;
        }
    }
    return {};
}

constexpr std::size_t kDosHeader = 64;
constexpr std::size_t kPeHeaders =
    24 + 64; // signature, file header, optional header to SizeOfHeaders
constexpr std::size_t kPeSection = 40;
constexpr std::uint64_t kPe32PlusMagic = 0x20b;

std::string peDamage(std::uint64_t fileSize, const ReadBytes& read) {
    if (fileSize < kDosHeader) {
        return "it has " + std::to_string(fileSize) + " bytes, fewer than a DOS header's 64";
    }
    const auto dos = readAt<kDosHeader>(read, 0);
    if (!dos) {
        return "its DOS header cannot be read";
    }
    if ((*dos)[0] != 'M' || (*dos)[1] != 'Z') {
        return "it is not a PE binary";
    }
    const std::uint64_t peOffset = field<4>(*dos, 0x3c);
    if (std::string damage = beyondFile("the PE header", peOffset, kPeHeaders, fileSize);
        !damage.empty()) {
        return damage;
    }
    const auto pe = readAt<kPeHeaders>(read, peOffset);
    if (!pe) {
        return "its PE header cannot be read";
    }
    if (std::memcmp(pe->data(), "PE\0\0", 4) != 0) {
        return "it is not a PE binary";
    }
    if (field<2>(*pe, 24) != kPe32PlusMagic) {
        return "it is not a 64-bit (PE32+) binary";
    }
    const std::uint64_t sectionCount = field<2>(*pe, 6);
    const std::uint64_t optionalSize = field<2>(*pe, 20);
    if (std::string damage = beyondFile("the header block", 0, field<4>(*pe, 24 + 60), fileSize);
        !damage.empty()) {
        return damage;
    }
    const std::uint64_t table = peOffset + 24 + optionalSize;
    if (std::string damage =
            beyondFile("the section table", table, tableBytes(sectionCount, kPeSection), fileSize);
        !damage.empty()) {
        return damage;
    }
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const auto section = readAt<kPeSection>(read, table + i * kPeSection);
        if (!section) {
            return "its section header " + std::to_string(i) + " cannot be read";
        }
        if (std::string damage = beyondFile("section " + std::to_string(i), field<4>(*section, 20),
                                            field<4>(*section, 16), fileSize);
            !damage.empty()) {
            return damage;
        }
    }
    return {};
}

} // namespace

BinaryFormat nativeBinaryFormat() noexcept {
#ifdef _WIN32
    return BinaryFormat::Pe64;
#else
    return BinaryFormat::Elf64;
#endif
}

std::string binaryDamage(BinaryFormat format, std::uint64_t fileSize, const ReadBytes& read) {
    return format == BinaryFormat::Elf64 ? elfDamage(fileSize, read) : peDamage(fileSize, read);
}

std::string binaryDamage(BinaryFormat format, const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!file || error) {
        return "it cannot be read";
    }
    return binaryDamage(format, size, [&](std::uint64_t offset, std::size_t bytes, void* out) {
        file.clear();
        return offset <= size && bytes <= size - offset &&
               file.seekg(static_cast<std::streamoff>(offset)) &&
               file.read(static_cast<char*>(out), static_cast<std::streamsize>(bytes));
    });
}

} // namespace ofxhost

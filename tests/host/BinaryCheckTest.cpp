// Plug-in binaries checked against their files before the loader maps them: the real bundle's
// binary cut and damaged, and a PE file built here.

#include "ofxhost/BinaryCheck.h"
#include "ofxhost/Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes readAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

void writeAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

template <class T> void put(Bytes& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value); // little-endian, as both formats
}

std::string damage(ofxhost::BinaryFormat format, const Bytes& bytes) {
    return ofxhost::binaryDamage(format, bytes.size(),
                                 [&](std::uint64_t offset, std::size_t size, void* out) {
                                     if (offset > bytes.size() || size > bytes.size() - offset) {
                                         return false;
                                     }
                                     std::memcpy(out, bytes.data() + offset, size);
                                     return true;
                                 });
}

void expectDamage(ofxhost::BinaryFormat format, const Bytes& bytes, const std::string& says,
                  const char* name) {
    const std::string found = damage(format, bytes);
    if (says.empty()) {
        EXPECT_EQ(found, "") << name;
    } else {
        EXPECT_NE(found.find(says), std::string::npos) << name << ": " << found;
    }
}

class ScratchFolder {
public:
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ofxhost-binary-" + std::to_string(::getpid()));
};

TEST(HostBinaryCheckTest, CutOffBundleBinaryIsRefusedNamingTheFileAtEveryCut) {
    const Bytes whole = readAll(VEXTREL_BINARY);
    ASSERT_GT(whole.size(), 150000u);
    const ScratchFolder scratch;
    const std::filesystem::path cut = scratch.path / "Cut.ofx";
    ofxhost::Host host;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{1000}, std::size_t{4096},
          std::size_t{70000}, std::size_t{140896}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(size);
        writeAll(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        try {
            host.load(cut);
            ADD_FAILURE() << "loaded";
        } catch (const ofxhost::HostError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("cannot load OpenFX plug-in \"" + cut.string() + "\""),
                      std::string::npos)
                << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    writeAll(cut, whole);
    EXPECT_NO_THROW(host.load(cut));
}

TEST(HostBinaryCheckTest, ElfTablesSegmentsAndSectionsMustLieInTheFile) {
    const Bytes whole = readAll(VEXTREL_BINARY);
    ASSERT_TRUE(damage(ofxhost::BinaryFormat::Elf64, whole).empty());
    // Without its section headers (as a stripped file may be) a cut still shows in a segment.
    Bytes stripped = whole;
    put<std::uint64_t>(stripped, 40, 0);
    put<std::uint16_t>(stripped, 60, 0);
    put<std::uint16_t>(stripped, 62, 0);
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* says; ///< empty: loadable
    };
    const Case cases[] = {
        {"stripped", [&] { return stripped; }, ""},
        {"stripped and cut", [&] { return Bytes(stripped.begin(), stripped.begin() + 100000); },
         "segment"},
        {"program headers far away",
         [&] {
             Bytes bytes = whole;
             put<std::uint64_t>(bytes, 32, UINT64_MAX - 8);
             return bytes;
         },
         "the program header table reaches byte 2^64"},
        {"section count of section 0 beyond any file",
         [&] {
             Bytes bytes = whole;
             std::uint64_t sections = 0;
             std::memcpy(&sections, bytes.data() + 40, sizeof sections);
             put<std::uint16_t>(bytes, 60, 0); // the count is then section 0's size
             put<std::uint64_t>(bytes, sections + 32, UINT64_MAX / 3);
             return bytes;
         },
         "the section header table reaches byte"},
        {"a section past the end",
         [&] {
             Bytes bytes = whole;
             std::uint64_t sections = 0;
             std::memcpy(&sections, bytes.data() + 40, sizeof sections);
             put<std::uint64_t>(bytes, sections + 64 * 12 + 32, bytes.size()); // its size
             return bytes;
         },
         "section 12 reaches byte"},
        {"32-bit",
         [&] {
             Bytes bytes = whole;
             bytes[4] = 1;
             return bytes;
         },
         "not a 64-bit little-endian ELF"},
        {"not ELF", [] { return Bytes(64, 'x'); }, "not an ELF binary"},
    };
    for (const Case& row : cases) {
        expectDamage(ofxhost::BinaryFormat::Elf64, row.make(), row.says, row.name);
    }
}

/// A PE32+ file of two sections (0x200 bytes of headers, then 0x200 bytes of each section).
Bytes smallPe() {
    Bytes bytes(0x600, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put<std::uint32_t>(bytes, 0x3c, 64);
    std::memcpy(bytes.data() + 64, "PE\0\0", 4);
    put<std::uint16_t>(bytes, 64 + 4, 0x8664);
    put<std::uint16_t>(bytes, 64 + 6, 2);
    put<std::uint16_t>(bytes, 64 + 20, 240);
    put<std::uint16_t>(bytes, 64 + 24, 0x20b);
    put<std::uint32_t>(bytes, 64 + 24 + 60, 0x200);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t section = 64 + 24 + 240 + i * 40;
        std::memcpy(bytes.data() + section, i == 0 ? ".text" : ".data", 5);
        put<std::uint32_t>(bytes, section + 16, 0x200);
        put<std::uint32_t>(bytes, section + 20, static_cast<std::uint32_t>(0x200 * (i + 1)));
    }
    return bytes;
}

TEST(HostBinaryCheckTest, PeHeadersSectionTableAndSectionsMustLieInTheFile) {
    const Bytes pe = smallPe();
    auto changed = [&](std::size_t offset, std::uint32_t value) {
        Bytes bytes = pe;
        put<std::uint32_t>(bytes, offset, value);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says; ///< empty: loadable
    };
    const Case cases[] = {
        {"whole", pe, ""},
        {"last byte cut", Bytes(pe.begin(), pe.end() - 1), "section 1 reaches byte 1536"},
        {"cut in the section table", Bytes(pe.begin(), pe.begin() + 340),
         "the header block reaches byte 512"},
        {"cut in the DOS header", Bytes(pe.begin(), pe.begin() + 40), "fewer than a DOS header"},
        {"PE header far away", changed(0x3c, 0xfffffff0), "the PE header reaches"},
        {"section data far away", changed(64 + 24 + 240 + 20, 0xffffff00), "section 0 reaches"},
        {"PE32", changed(64 + 24, 0x10b), "not a 64-bit (PE32+)"},
        {"not PE", Bytes(0x600, 'x'), "not a PE binary"},
    };
    for (const Case& row : cases) {
        expectDamage(ofxhost::BinaryFormat::Pe64, row.bytes, row.says, row.name);
    }
}

} // namespace

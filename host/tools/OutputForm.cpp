#include "OutputForm.h"

#include "CliError.h"
#include "ImageFiles.h"

#include <array>
#include <charconv>

namespace rendercli {

namespace {

/// One compression a writer takes, as OpenImageIO names it.
struct Coding {
    constexpr Coding() = default;
    constexpr Coding(std::string_view name_, int minLevel_ = 1, int maxLevel_ = 0,
                     std::string_view levelAttribute_ = {}, bool nameWritten_ = true,
                     int defaultLevel_ = -1)
        : name(name_), minLevel(minLevel_), maxLevel(maxLevel_), levelAttribute(levelAttribute_),
          nameWritten(nameWritten_), defaultLevel(defaultLevel_) {}

    std::string_view name;
    int minLevel = 1;
    int maxLevel = 0;                ///< below minLevel: the name takes no level
    std::string_view levelAttribute; ///< empty: the level follows the name, "NAME:LEVEL"
    bool nameWritten = true;         ///< false: the writer knows the level attribute alone
    int defaultLevel = -1;           ///< the level when none is given; -1: the writer's
};

constexpr unsigned bit(SampleType type) {
    return 1u << static_cast<unsigned>(type);
}
constexpr unsigned kUint8 = bit(SampleType::Uint8);
constexpr unsigned kUint16 = bit(SampleType::Uint16);
constexpr unsigned kHalf = bit(SampleType::Half);
constexpr unsigned kFloat = bit(SampleType::Float);

/// What an image writer stores. `depths` are the types it writes as asked, found by writing
/// each and reading it back: the others it converts (BMP to 8 bits, FITS 16 bits to signed,
/// DPX half to float...), so they are refused rather than written as another type.
struct Format {
    std::string_view name; ///< OpenImageIO's
    std::string_view label;
    unsigned depths;
    std::array<Coding, 10> codings; ///< the first without a name ends the list
    std::string_view halfAttribute; ///< set to 1 for half samples, which it otherwise widens
    std::string_view defaultCoding; ///< empty: the writer's own
    bool dateless = false;          ///< leaves out an empty time of writing (FITS would misread it)
};

constexpr std::string_view kPngLevel = "png:compressionLevel";

constexpr std::array kFormats{
    Format{"bmp", "BMP", kUint8, {{{"none"}}}, {}, {}},
    Format{"dpx", "DPX", kUint8 | kUint16 | kFloat, {{{"none"}}}, {}, {}},
    Format{"fits", "FITS", kUint8 | kFloat, {{{"none"}}}, {}, {}},
    Format{"hdr", "HDR", kFloat, {{{"rle"}}}, {}, {}},
    Format{"heif", "HEIF", kUint8, {{{"heic", 1, 100}, {"avif", 1, 100}}}, {}, {}},
    Format{"ico", "ICO", kUint8, {{{"none"}}}, {}, {}},
    Format{"iff", "IFF", kUint8 | kUint16, {{{"none"}, {"rle"}}}, {}, {}},
    Format{"jpeg", "JPEG", kUint8, {{{"jpeg", 1, 100}}}, {}, {}},
    Format{"openexr",
           "EXR",
           kHalf | kFloat,
           {{{"none"},
             {"rle"},
             {"zip", 1, 9},
             {"zips", 1, 9},
             {"piz"},
             {"pxr24"},
             {"b44"},
             {"b44a"},
             {"dwaa", 1, 1000},
             {"dwab", 1, 1000}}},
           {},
           {},
           true},
    Format{"png",
           "PNG",
           kUint8 | kUint16,
           {{{"zip", 0, 9, kPngLevel, false, kPngDefaultLevel}}},
           {},
           "zip"},
    Format{"pnm", "PNM", kUint8, {{{"none"}}}, {}, {}},
    Format{"rla", "RLA", kUint8 | kUint16 | kFloat, {{{"rle"}}}, {}, {}},
    Format{"sgi", "SGI", kUint8 | kUint16, {{{"none"}}}, {}, {}},
    Format{"targa", "Targa", kUint8, {{{"none"}, {"rle"}}}, {}, {}},
    Format{"tiff",
           "TIFF",
           kUint8 | kUint16 | kHalf | kFloat,
           {{{"none"}, {"lzw"}, {"zip", 1, 9, "tiff:zipquality"}}},
           "tiff:half",
           {},
           true},
    Format{"webp", "WebP", kUint8, {{{"webp", 1, 100}}}, {}, {}},
};

OIIO::TypeDesc typeOf(SampleType type) {
    switch (type) {
    case SampleType::Uint8:
        return OIIO::TypeDesc::UINT8;
    case SampleType::Uint16:
        return OIIO::TypeDesc::UINT16;
    case SampleType::Half:
        return OIIO::TypeDesc::HALF;
    case SampleType::Float:
        break;
    }
    return OIIO::TypeDesc::FLOAT;
}

const Format* formatNamed(std::string_view name) {
    for (const Format& format : kFormats) {
        if (format.name == name) {
            return &format;
        }
    }
    return nullptr;
}

std::string heldTypes(const Format& format) {
    std::string text;
    for (std::size_t i = 0; i < kSampleTypeNames.size(); ++i) {
        if (format.depths & (1u << i)) {
            text += (text.empty() ? "" : ", ") + std::string(kSampleTypeNames[i]);
        }
    }
    return text;
}

std::string codingList(const Format& format) {
    std::string text;
    for (const Coding& coding : format.codings) {
        if (coding.name.empty()) {
            break;
        }
        text += (text.empty() ? "" : ", ") + std::string(coding.name);
        if (coding.maxLevel >= coding.minLevel) {
            text += "[:" + std::to_string(coding.minLevel) + "-" + std::to_string(coding.maxLevel) +
                    "]";
        }
    }
    return text;
}

/// Adds the attributes of compression `text` ("NAME" or "NAME:LEVEL") to `attributes`.
void addCoding(const Format& format, std::string_view text, OIIO::ParamValueList& attributes) {
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const Coding* coding = nullptr;
    for (const Coding& candidate : format.codings) {
        if (!candidate.name.empty() && candidate.name == name) {
            coding = &candidate;
        }
    }
    int level = coding ? coding->defaultLevel : -1;
    if (coding && colon != std::string_view::npos) {
        const std::string_view digits = text.substr(colon + 1);
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, level);
        if (digits.empty() || error != std::errc() || stop != end || level < coding->minLevel ||
            level > coding->maxLevel) {
            coding = nullptr;
        }
    }
    if (!coding) {
        throw CliError(ExitCode::Usage, "--compression " + std::string(text) + ": " +
                                            std::string(format.label) + " files take " +
                                            codingList(format));
    }
    if (coding->levelAttribute.empty()) {
        const std::string named =
            level >= 0 ? std::string(name) + ":" + std::to_string(level) : std::string(name);
        attributes.attribute("compression", named);
        return;
    }
    if (coding->nameWritten) {
        attributes.attribute("compression", name);
    }
    if (level >= 0) {
        attributes.attribute(coding->levelAttribute, level);
    }
}

/// EXR compressions that change float samples.
bool lossyExrCompression(std::string_view compression) {
    const std::string_view method = compression.substr(0, compression.find(':'));
    for (std::string_view lossy : {"dwaa", "dwab", "b44", "b44a", "pxr24"}) {
        if (method == lossy) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<SampleType> sampleTypeNamed(std::string_view name) {
    for (std::size_t i = 0; i < kSampleTypeNames.size(); ++i) {
        if (kSampleTypeNames[i] == name) {
            return static_cast<SampleType>(i);
        }
    }
    return std::nullopt;
}

bool writesFiles(std::string_view format) {
    return formatNamed(format) != nullptr;
}

OutputForm outputForm(std::string_view formatName, const OutputRequest& request,
                      const FrameInfo& info) {
    OutputForm form;
    const bool exr = formatName == "openexr";
    const Format* format = formatNamed(formatName);
    if (!format) {
        if (request.depth || !request.compression.empty()) {
            throw CliError(ExitCode::Usage, std::string(formatName) + " files take no " +
                                                (request.depth ? "--depth" : "--compression"));
        }
        // The writer converts to what it holds.
        form.type = info.bitsPerSample > 8 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8;
        return form;
    }
    SampleType type = SampleType::Float; // EXR's by default: the rendered samples exactly
    if (request.depth) {
        type = *request.depth;
        if (!(format->depths & bit(type))) {
            throw CliError(
                ExitCode::Usage,
                "--depth " + std::string(kSampleTypeNames[static_cast<std::size_t>(type)]) + ": " +
                    std::string(format->label) + " files hold " + heldTypes(*format));
        }
    } else if (!exr) {
        const SampleType wanted = info.bitsPerSample > 8 ? SampleType::Uint16 : SampleType::Uint8;
        for (const SampleType held : {wanted, SampleType::Uint8, SampleType::Float}) {
            if (format->depths & bit(held)) {
                type = held;
                break;
            }
        }
    }
    form.type = typeOf(type);
    if (format->dateless) {
        // Present but empty, the time of writing is left out rather than stamped, so that the
        // same frame always gives the same bytes.
        form.attributes.attribute("DateTime", "");
    }
    if (type == SampleType::Half && !format->halfAttribute.empty()) {
        form.attributes.attribute(format->halfAttribute, 1);
    }
    if (!request.compression.empty()) {
        addCoding(*format, request.compression, form.attributes);
    } else if (exr && !info.exrCompression.empty()) {
        // The input's, unless it loses precision: the rendered floats are kept exactly.
        form.attributes.attribute("compression", lossyExrCompression(info.exrCompression)
                                                     ? std::string("zip")
                                                     : info.exrCompression);
    } else if (!format->defaultCoding.empty()) {
        addCoding(*format, format->defaultCoding, form.attributes);
    }
    return form;
}

} // namespace rendercli

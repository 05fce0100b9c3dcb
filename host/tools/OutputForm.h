#pragma once

#include <OpenImageIO/paramlist.h>
#include <OpenImageIO/typedesc.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace rendercli {

struct FrameInfo;

/// The sample types --depth names.
enum class SampleType { Uint8, Uint16, Half, Float };

/// Their names, in the order of SampleType.
inline constexpr std::array<std::string_view, 4> kSampleTypeNames{"uint8", "uint16", "half",
                                                                  "float"};

/// "uint8", "uint16", "half" or "float"; empty for any other text.
std::optional<SampleType> sampleTypeNamed(std::string_view name);

/// What --depth and --compression ask of image files; empty: the form they get by default.
struct OutputRequest {
    std::optional<SampleType> depth;
    std::string compression; ///< "NAME" or "NAME:LEVEL", as given
};

/// The form an image file is written in: its sample type, and the writer's attributes that
/// choose its compression.
struct OutputForm {
    OIIO::TypeDesc type;
    OIIO::ParamValueList attributes;
};

/// True for the writers whose --depth and --compression outputForm() knows: they all write
/// files, also those that open their files themselves rather than through a stream.
bool writesFiles(std::string_view format);

/// zlib level of PNG files written without --compression.
inline constexpr int kPngDefaultLevel = 3;

/// The form of an image file written by OpenImageIO's writer `format` ("openexr", "png"...)
/// for `request`, from a frame whose file held `info`. By default EXR holds float samples and
/// the input's EXR compression (zip for a lossy one); other formats 16 bits when the input had more
/// than 8 and the format holds them, else 8 (a format that holds neither, its one type), with their
/// writer's default compression, PNG zlib level kPngDefaultLevel. Throws CliError(Usage) naming
/// what the format holds when it holds no such type or takes no such compression.
OutputForm outputForm(std::string_view format, const OutputRequest& request, const FrameInfo& info);

} // namespace rendercli

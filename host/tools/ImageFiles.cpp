#include "ImageFiles.h"

#include "CliError.h"
#include "FramePattern.h"
#include "PendingFile.h"

#include <OpenImageIO/filesystem.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>

namespace rendercli {

namespace {

using ofxhost::ImageBuffer;

int bitsOf(OIIO::TypeDesc type) {
    if (type.basetype == OIIO::TypeDesc::UINT8 || type.basetype == OIIO::TypeDesc::INT8) {
        return 8;
    }
    if (type.basetype == OIIO::TypeDesc::UINT16 || type.basetype == OIIO::TypeDesc::INT16) {
        return 16;
    }
    return 32;
}

/// Start of row `fromTop` of the picture counted from its top, and (below) the negative
/// step to the row under it, for OpenImageIO to read or write rows top first while memory
/// holds the bottom row first.
template <class Frame> auto* rowFromTop(Frame& frame, int fromTop) {
    return frame.pixels.data() + static_cast<std::size_t>(frame.height() - 1 - fromTop) *
                                     static_cast<std::size_t>(frame.width()) *
                                     ImageBuffer::kChannels;
}

/// Rows read or written per call. Pixels pass between the file and the frame through a strip
/// of the file's own layout (its sample type, channels packed, top row first), which
/// OpenImageIO reads and writes as is. Given the frame's layout instead, it would convert
/// through a temporary of its own per call: for reading, one of about 64 MB, mapped afresh
/// and faulted in on every call.
constexpr int kStripRows = 64;

OIIO::stride_t downStride(const ImageBuffer& frame) {
    return -static_cast<OIIO::stride_t>(frame.rowBytes());
}

constexpr OIIO::stride_t kFramePixelBytes = ImageBuffer::kChannels * sizeof(float);

/// Strips kept from frame to frame: as many as frames were ever read or written at once. Not
/// thread_local: a thread's first use of one registers its destructor under the dynamic
/// loader's lock, and so waits out the plug-in's loading, which holds that lock throughout.
std::mutex gShelfMutex;
std::vector<std::vector<std::byte>> gShelf;

/// A strip taken from the shelf for one frame, and put back after it.
class Strip {
public:
    Strip() {
        const std::lock_guard<std::mutex> lock(gShelfMutex);
        if (!gShelf.empty()) {
            bytes_ = std::move(gShelf.back());
            gShelf.pop_back();
        }
    }
    ~Strip() {
        if (bytes_.empty()) {
            return;
        }
        try {
            const std::lock_guard<std::mutex> lock(gShelfMutex);
            gShelf.push_back(std::move(bytes_));
        } catch (const std::bad_alloc&) {
            // Not kept: the next frame makes a strip of its own.
        }
    }
    Strip(const Strip&) = delete;
    Strip& operator=(const Strip&) = delete;

    /// Room for `bytes` bytes.
    std::byte* room(std::size_t bytes) {
        if (bytes_.size() < bytes) {
            bytes_.resize(bytes);
        }
        return bytes_.data();
    }

private:
    std::vector<std::byte> bytes_;
};

/// Reads `count` rows of the picture from row `y` (counted from its top) into `frame`, the
/// first `channels` channels as float. Channels of different sample types are left to
/// OpenImageIO to convert.
bool readRows(OIIO::ImageInput& input, int subimage, const OIIO::ImageSpec& header, int channels,
              int y, int count, ImageBuffer& frame, Strip& strip) {
    const int first = header.y + y;
    if (!header.channelformats.empty()) {
        return input.read_scanlines(subimage, 0, first, first + count, 0, 0, channels,
                                    OIIO::TypeDesc::FLOAT, rowFromTop(frame, y), kFramePixelBytes,
                                    downStride(frame));
    }
    std::byte* const rows =
        strip.room(static_cast<std::size_t>(header.width) * header.format.size() *
                   static_cast<std::size_t>(channels) * kStripRows);
    return input.read_scanlines(subimage, 0, first, first + count, 0, 0, channels,
                                OIIO::TypeUnknown, rows) &&
           OIIO::convert_image(channels, header.width, count, 1, rows, header.format,
                               OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride,
                               rowFromTop(frame, y), OIIO::TypeDesc::FLOAT, kFramePixelBytes,
                               downStride(frame), OIIO::AutoStride);
}

/// Writes `count` rows of `frame` from row `y` (counted from the top), its first `channels`
/// channels, to the open `output`.
bool writeRows(OIIO::ImageOutput& output, int channels, int y, int count, const ImageBuffer& frame,
               Strip& strip) {
    // The writer may store another sample type than asked for (JPEG: 8 bits only).
    const OIIO::ImageSpec& stored = output.spec();
    if (!stored.channelformats.empty() || stored.nchannels != channels) {
        return output.write_scanlines(y, y + count, 0, OIIO::TypeDesc::FLOAT, rowFromTop(frame, y),
                                      kFramePixelBytes, downStride(frame));
    }
    std::byte* const rows =
        strip.room(static_cast<std::size_t>(frame.width()) * stored.format.size() *
                   static_cast<std::size_t>(channels) * kStripRows);
    return OIIO::convert_image(channels, frame.width(), count, 1, rowFromTop(frame, y),
                               OIIO::TypeDesc::FLOAT, kFramePixelBytes, downStride(frame),
                               OIIO::AutoStride, rows, stored.format, OIIO::AutoStride,
                               OIIO::AutoStride, OIIO::AutoStride) &&
           output.write_scanlines(y, y + count, 0, OIIO::TypeUnknown, rows);
}

/// True when every alpha sample is 1: then a source without alpha needs none written.
bool opaque(const ImageBuffer& frame) {
    for (std::size_t i = 3; i < frame.pixels.size(); i += ImageBuffer::kChannels) {
        if (frame.pixels[i] != 1.0f) {
            return false;
        }
    }
    return true;
}

/// Completes pixels of which only the first `channels` samples were read.
void completeChannels(ImageBuffer& frame, int channels) {
    const std::size_t count = frame.pixels.size();
    for (std::size_t i = 0; i < count; i += ImageBuffer::kChannels) {
        float* pixel = frame.pixels.data() + i;
        if (channels <= 2) {
            pixel[3] = channels == 2 ? pixel[1] : 1.0f;
            pixel[1] = pixel[0];
            pixel[2] = pixel[0];
        } else {
            pixel[3] = 1.0f;
        }
    }
}

/// OpenImageIO's error text as one line: its lines joined by "; ", without empty lines and
/// lines that a later, fuller line repeats; `fallback` when nothing is left.
std::string oneLine(const std::string& text, std::string_view fallback) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool repeated =
            std::any_of(lines.begin(), lines.end(), [&](const std::string& other) {
                return &other != &lines[i] && other.find(lines[i]) != std::string::npos &&
                       (other != lines[i] || &other < &lines[i]);
            });
        if (!repeated) {
            joined += (joined.empty() ? "" : "; ") + lines[i];
        }
    }
    return joined.empty() ? std::string(fallback) : joined;
}

template <class File> std::string readerError(File& file, std::string_view fallback) {
    return oneLine(file.geterror(), fallback);
}

} // namespace

void shapeFrame(ImageBuffer& frame, const OfxRectI& bounds) {
    const std::size_t floats = static_cast<std::size_t>(std::max(0, bounds.x2 - bounds.x1)) *
                               static_cast<std::size_t>(std::max(0, bounds.y2 - bounds.y1)) *
                               ImageBuffer::kChannels;
    frame.bounds = bounds;
    if (floats > frame.pixels.capacity()) {
        std::vector<float>().swap(frame.pixels);
        frame.pixels.reserve(floats);
        // Only whole huge pages inside the block can be marked; the advice is a hint.
        constexpr std::uintptr_t kHugePage = 2u << 20;
        const auto begin = reinterpret_cast<std::uintptr_t>(frame.pixels.data());
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + floats * sizeof(float)) & ~(kHugePage - 1);
        if (last > first) {
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
    }
    frame.pixels.resize(floats);
}

ImageReader::ImageReader(const std::filesystem::path& path, std::uint64_t memoryLimit)
    : path_(path), memoryLimit_(memoryLimit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw CliError(
            ExitCode::Input,
            "cannot read " + path.string() +
                (std::filesystem::exists(path, error) ? ": not a file" : ": no such file"));
    }
    input_ = OIIO::ImageInput::open(path.string());
    if (!input_) {
        throw CliError(ExitCode::Input, "cannot read " + path.string() + ": " +
                                            oneLine(OIIO::geterror(), "unknown format"));
    }
    const OIIO::ImageSpec& header = input_->spec();
    checkFrameMemory(path.string(), header.width, header.height, memoryLimit_);
    movie_ = header.get_int_attribute("oiio:Movie", 0) != 0;
    frames_ = movie_ ? header.get_int_attribute("oiio:subimages", 0) : 1;
    if (frames_ <= 0) {
        // Readers of animated formats (GIF) may not state the count: count by seeking.
        while (input_->seek_subimage(frames_, 0)) {
            ++frames_;
        }
        input_->geterror(); // the failed seek past the last frame is no error
        if (frames_ == 0 || !input_->seek_subimage(0, 0)) {
            throw CliError(ExitCode::Input, "cannot read " + path.string() + ": " +
                                                readerError(*input_, "no frame can be read"));
        }
    }
    if (const OIIO::ParamValue* rate = header.find_attribute("FramesPerSecond");
        rate && rate->type() == OIIO::TypeRational) {
        const int* ratio = static_cast<const int*>(rate->data());
        fps_ = ratio[1] != 0 ? static_cast<double>(ratio[0]) / ratio[1] : 0.0;
    }
}

std::uint64_t ImageReader::frameBytes() const {
    // The constructor checked that two such buffers fit in a 64-bit count of bytes.
    const OIIO::ImageSpec header = input_->spec_dimensions(0, 0);
    return header.width > 0 && header.height > 0 ? static_cast<std::uint64_t>(header.width) *
                                                       static_cast<std::uint64_t>(header.height) *
                                                       ImageBuffer::kChannels * sizeof(float)
                                                 : 0;
}

FrameInfo ImageReader::read(int index, ImageBuffer& frame) {
    const std::string where =
        movie_ ? "frame " + std::to_string(index) + " of " + path_.string() : path_.string();
    if (index < 0 || index >= frames_) {
        throw CliError(ExitCode::Input, "cannot read " + where + ": the file has " +
                                            std::to_string(frames_) + " frame(s)");
    }
    if (!input_->seek_subimage(index, 0)) {
        throw CliError(ExitCode::Input, "cannot read " + where + ": " +
                                            readerError(*input_, "damaged or unreadable file"));
    }
    const OIIO::ImageSpec& header = input_->spec();
    if (header.width <= 0 || header.height <= 0 || header.depth > 1 || header.nchannels < 1) {
        throw CliError(ExitCode::Input, "cannot read " + where + ": not a 2D image");
    }
    checkFrameMemory(where, header.width, header.height, memoryLimit_);
    shapeFrame(frame, {0, 0, header.width, header.height});
    const int channels = std::min(header.nchannels, ImageBuffer::kChannels);
    auto readFrame = [&](int subimage) {
        if (header.tile_width > 0) {
            return input_->read_image(subimage, 0, 0, channels, OIIO::TypeDesc::FLOAT,
                                      rowFromTop(frame, 0), kFramePixelBytes, downStride(frame));
        }
        bool read = true;
        Strip strip;
        for (int y = 0; read && y < header.height; y += kStripRows) {
            read = readRows(*input_, subimage, header, channels, y,
                            std::min(kStripRows, header.height - y), frame, strip);
        }
        return read;
    };
    bool read = readFrame(index);
    if (!read && movie_ && index > 0) {
        // FFmpeg's seek can miss near the start of a short movie; decoding from the first
        // frame onwards always reaches it.
        read = true;
        for (int i = 0; i <= index && read; ++i) {
            read = readFrame(i);
        }
    }
    if (!read) {
        throw CliError(ExitCode::Input, "cannot read " + where + ": " +
                                            readerError(*input_, "damaged or unreadable file"));
    }
    if (channels < ImageBuffer::kChannels) {
        completeChannels(frame, channels);
    }
    FrameInfo info{channels == 2 || channels == 4, bitsOf(header.format), {}};
    if (std::string_view(input_->format_name()) == "openexr") {
        info.exrCompression = header.get_string_attribute("compression");
    }
    return info;
}

void checkImageFormat(const std::filesystem::path& path) {
    if (!OIIO::ImageOutput::create(path.string())) {
        throw CliError(ExitCode::Output, "cannot write " + path.string() +
                                             ": no image writer for " +
                                             inQuotes("." + lowerExtension(path)) + " files");
    }
}

namespace {

/// Opens `output` on `target` with the header the file of `frame` gets (see encodeImageFile)
/// and writes the frame; a PNG at zlib level `pngLevel` when it is not negative.
bool writeFrame(OIIO::ImageOutput& output, const std::string& target, bool exr,
                const ImageBuffer& frame, const FrameInfo& info, int pngLevel = -1) {
    const OIIO::TypeDesc type = exr                      ? OIIO::TypeDesc::FLOAT
                                : info.bitsPerSample > 8 ? OIIO::TypeDesc::UINT16
                                                         : OIIO::TypeDesc::UINT8;
    const int channels = (info.hasAlpha || !opaque(frame)) && output.supports("alpha") ? 4 : 3;
    OIIO::ImageSpec header(frame.width(), frame.height(), channels, type);
    if (channels == 4) {
        header.alpha_channel = 3;
    }
    if (exr) {
        if (!info.exrCompression.empty()) {
            header.attribute("compression", info.exrCompression);
        }
        // Present but empty, the time of writing is left out rather than stamped.
        header.attribute("DateTime", "");
    }
    if (pngLevel >= 0) {
        header.attribute("png:compressionLevel", pngLevel);
        header.attribute("png:filter", 8); // PNG_FILTER_NONE: the filter search costs more time
    }
    bool written = output.open(target, header);
    Strip strip;
    for (int y = 0; written && y < frame.height(); y += kStripRows) {
        written =
            writeRows(output, channels, y, std::min(kStripRows, frame.height() - y), frame, strip);
    }
    return written && output.close();
}

} // namespace

std::unique_ptr<PendingFile> encodeImageFile(const std::filesystem::path& path,
                                             const ImageBuffer& frame, const FrameInfo& info) {
    auto output = OIIO::ImageOutput::create(path.string());
    if (!output) {
        throw CliError(ExitCode::Output, "cannot write " + path.string() + ": " +
                                             oneLine(OIIO::geterror(), "no image writer"));
    }
    auto pending = std::make_unique<PendingFile>(path);
    if (!writeFrame(*output, pending->temporary().string(), lowerExtension(path) == "exr", frame,
                    info)) {
        throw CliError(ExitCode::Output, "cannot write " + path.string() + ": " +
                                             readerError(*output, "the image writer failed"));
    }
    return pending;
}

std::vector<unsigned char> encodePng(const ImageBuffer& frame, const FrameInfo& info, int level) {
    auto output = OIIO::ImageOutput::create("png");
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    if (!output || !output->set_ioproxy(&memory) ||
        !writeFrame(*output, "frame.png", false, frame, info, level)) {
        throw CliError(ExitCode::Output,
                       "cannot encode a PNG: " +
                           (output ? readerError(*output, "the image writer failed")
                                   : oneLine(OIIO::geterror(), "no PNG writer")));
    }
    return bytes;
}

void writeImageFile(const std::filesystem::path& path, const ImageBuffer& frame,
                    const FrameInfo& info) {
    encodeImageFile(path, frame, info)->commit();
}

} // namespace rendercli

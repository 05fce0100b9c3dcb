#include "ImageFiles.h"

#include "CliError.h"
#include "FramePattern.h"
#include "PendingFile.h"

#include <OpenImageIO/filesystem.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
bool readRows(OIIO::ImageInput& input, const OIIO::ImageSpec& header, int channels, int y,
              int count, ImageBuffer& frame, Strip& strip) {
    const int first = header.y + y;
    if (!header.channelformats.empty()) {
        return input.read_scanlines(0, 0, first, first + count, 0, 0, channels,
                                    OIIO::TypeDesc::FLOAT, rowFromTop(frame, y), kFramePixelBytes,
                                    downStride(frame));
    }
    std::byte* const rows =
        strip.room(static_cast<std::size_t>(header.width) * header.format.size() *
                   static_cast<std::size_t>(channels) * kStripRows);
    return input.read_scanlines(0, 0, first, first + count, 0, 0, channels, OIIO::TypeUnknown,
                                rows) &&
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
    const int first = stored.y + y;
    if (!stored.channelformats.empty() || stored.nchannels != channels) {
        return output.write_scanlines(first, first + count, 0, OIIO::TypeDesc::FLOAT,
                                      rowFromTop(frame, y), kFramePixelBytes, downStride(frame));
    }
    std::byte* const rows =
        strip.room(static_cast<std::size_t>(frame.width()) * stored.format.size() *
                   static_cast<std::size_t>(channels) * kStripRows);
    return OIIO::convert_image(channels, frame.width(), count, 1, rowFromTop(frame, y),
                               OIIO::TypeDesc::FLOAT, kFramePixelBytes, downStride(frame),
                               OIIO::AutoStride, rows, stored.format, OIIO::AutoStride,
                               OIIO::AutoStride, OIIO::AutoStride) &&
           output.write_scanlines(first, first + count, 0, OIIO::TypeUnknown, rows);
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

/// The file's channel for each of the frame's R, G, B and A, -1 where it has none.
struct Channels {
    std::array<int, ImageBuffer::kChannels> source{-1, -1, -1, -1};
    /// The first channels of the file, in the frame's order (R, G, B, A; or Y, A spread
    /// later), as the fast path reads them; 0 when the channels must be picked one by one.
    int leading = 0;
    int first = 0; ///< the range of channels holding every one picked
    int end = 0;
};

/// The channel named `name`, or else one named "<layer>." + name; -1 when there is none.
int channelNamed(const std::vector<std::string>& names, std::string_view name) {
    int layered = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view n = names[i];
        if (n == name) {
            return static_cast<int>(i);
        }
        if (layered < 0 && n.size() > name.size() && n.ends_with(name) &&
            n[n.size() - name.size() - 1] == '.') {
            layered = static_cast<int>(i);
        }
    }
    return layered;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

/// Picks the channels by name. Throws CliError(Input) naming the file's channels when it has
/// no colour channel.
Channels pickChannels(const OIIO::ImageSpec& header, const std::string& where) {
    const std::vector<std::string>& names = header.channelnames;
    Channels picked;
    bool colour = false;
    constexpr std::array<std::string_view, 3> kColourNames{"R", "G", "B"};
    for (std::size_t c = 0; c < kColourNames.size(); ++c) {
        picked.source[c] = channelNamed(names, kColourNames[c]);
        colour = colour || picked.source[c] >= 0;
    }
    const int grey = channelNamed(names, "Y");
    if (!colour && grey >= 0) {
        picked.source = {grey, grey, grey, -1};
    } else if (!colour) {
        throw CliError(ExitCode::Input, "cannot read " + where +
                                            ": no colour channel (R, G, B or Y); it has " +
                                            joined(names));
    }
    picked.source[3] = channelNamed(names, "A");
    if (picked.source[3] < 0 && header.alpha_channel >= 0 &&
        std::find(picked.source.begin(), picked.source.end(), header.alpha_channel) ==
            picked.source.end()) {
        picked.source[3] = header.alpha_channel;
    }
    const std::array<int, 4>& s = picked.source;
    if (!colour && s[0] == 0 && (s[3] < 0 || s[3] == 1)) {
        picked.leading = s[3] < 0 ? 1 : 2;
    } else if (colour && s[0] == 0 && s[1] == 1 && s[2] == 2 && (s[3] < 0 || s[3] == 3)) {
        picked.leading = s[3] < 0 ? 3 : 4;
    }
    picked.first = header.nchannels;
    for (const int c : s) {
        if (c >= 0) {
            picked.first = std::min(picked.first, c);
            picked.end = std::max(picked.end, c + 1);
        }
    }
    return picked;
}

/// Scatters rows of `count` channels (from `picked.first`) read as float into the frame's
/// RGBA: a missing colour channel is 0, a missing alpha 1.
void scatterChannels(const float* rows, std::size_t pixels, const Channels& picked, float* out) {
    const int count = picked.end - picked.first;
    for (std::size_t i = 0; i < pixels; ++i, rows += count, out += ImageBuffer::kChannels) {
        for (int c = 0; c < ImageBuffer::kChannels; ++c) {
            const int from = picked.source[static_cast<std::size_t>(c)];
            out[c] = from >= 0 ? rows[from - picked.first] : (c == 3 ? 1.0f : 0.0f);
        }
    }
}

/// A file's data window as OpenFX bounds whose origin is the display window's bottom-left
/// corner (rows counted upwards); nullopt when they do not fit 32-bit coordinates.
std::optional<OfxRectI> boundsOf(const OIIO::ImageSpec& header) {
    const std::int64_t x1 = std::int64_t{header.x} - header.full_x;
    const std::int64_t y1 = (std::int64_t{header.full_y} + header.full_height) -
                            (std::int64_t{header.y} + header.height);
    const std::int64_t x2 = x1 + header.width;
    const std::int64_t y2 = y1 + header.height;
    constexpr std::int64_t kMin = std::numeric_limits<int>::min();
    constexpr std::int64_t kMax = std::numeric_limits<int>::max();
    if (std::min(x1, y1) < kMin || std::max(x2, y2) > kMax) {
        return std::nullopt;
    }
    return OfxRectI{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                    static_cast<int>(y2)};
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

/// The file an image writer writes into, every write checked to its end. A failure is kept
/// for finish() instead of being told to the codec, which may answer it by ending the process
/// (libjpeg's error exit calls exit()); later writes then go nowhere, the file being lost.
class CheckedFile final : public OIIO::Filesystem::IOProxy {
public:
    explicit CheckedFile(const std::filesystem::path& path)
        : IOProxy(path.string(), Write),
          fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
        if (fd_ < 0) {
            keep(errno);
        }
    }
    ~CheckedFile() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    const char* proxytype() const override { return "vextrel-checked-file"; }
    size_t write(const void* data, size_t size) override {
        pwrite(data, size, m_pos);
        m_pos += static_cast<std::int64_t>(size);
        return size;
    }
    size_t pwrite(const void* data, size_t size, std::int64_t offset) override {
        const auto* bytes = static_cast<const char*>(data);
        for (size_t done = 0; failure_.empty() && done < size;) {
            const ssize_t wrote = ::pwrite(fd_, bytes + done, size - done,
                                           static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (wrote > 0) {
                done += static_cast<size_t>(wrote);
            } else if (wrote == 0) {
                failure_ = "the file system took no more bytes";
            } else if (errno != EINTR) {
                keep(errno);
            }
        }
        end_ = std::max(end_, static_cast<std::uint64_t>(offset) + size);
        return size;
    }
    size_t read(void* data, size_t size) override {
        const size_t got = pread(data, size, m_pos);
        m_pos += static_cast<std::int64_t>(got);
        return got;
    }
    size_t pread(void* data, size_t size, std::int64_t offset) override {
        ssize_t got = -1;
        do {
            got = ::pread(fd_, data, size, static_cast<off_t>(offset));
        } while (got < 0 && errno == EINTR);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    size_t size() const override { return static_cast<size_t>(end_); }

    /// Closes the file; empty when every byte written is in it, else why not.
    std::string finish() {
        struct stat written {};
        if (failure_.empty() && ::fstat(fd_, &written) != 0) {
            keep(errno);
        }
        if (failure_.empty() && static_cast<std::uint64_t>(written.st_size) != end_) {
            failure_ = "the file holds " + std::to_string(written.st_size) + " of the " +
                       std::to_string(end_) + " bytes written";
        }
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0 && failure_.empty()) {
            keep(errno);
        }
        return failure_;
    }

private:
    void keep(int error) {
        if (failure_.empty()) {
            failure_ = std::generic_category().message(error);
        }
    }

    int fd_;
    std::uint64_t end_ = 0;
    std::string failure_; ///< the first failure
};

/// Empty when the file a writer opened itself is there with something in it, else why not:
/// all that can be checked of writes we do not see, beside the writer's own report.
std::string writtenByName(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? error.message() : size == 0 ? "the writer left the file empty" : std::string();
}

/// A writer for files named like `path`: one that writes through a stream, so that every byte
/// it writes is checked, or a writer of a format known to write files (outputForm()'s) that
/// opens them itself. Throws CliError(Output) for names no such writer takes (terminal and
/// display writers).
std::unique_ptr<OIIO::ImageOutput> fileWriter(const std::filesystem::path& path) {
    auto output = OIIO::ImageOutput::create(path.string());
    if (!output) {
        OIIO::geterror(); // "could not find a format writer": said in our words
        throw CliError(ExitCode::Output, "cannot write " + path.string() +
                                             ": no image writer for " +
                                             inQuotes("." + lowerExtension(path)) + " files");
    }
    if (!output->supports("ioproxy") && !writesFiles(output->format_name())) {
        // A terminal or display writer.
        throw CliError(ExitCode::Output, "cannot write " + path.string() + ": OpenImageIO's " +
                                             inQuotes(output->format_name()) +
                                             " writer writes no file");
    }
    return output;
}

} // namespace

void shapeFrame(ImageBuffer& frame, const OfxRectI& bounds) {
    const std::optional<std::uint64_t> bytes =
        ofxhost::frameBytes(std::max(0, bounds.x2 - bounds.x1), std::max(0, bounds.y2 - bounds.y1));
    if (!bytes || *bytes / sizeof(float) > frame.pixels.max_size()) {
        throw std::bad_alloc();
    }
    const std::size_t floats = static_cast<std::size_t>(*bytes / sizeof(float));
    frame.bounds = bounds;
    if (floats > frame.pixels.capacity()) {
        std::vector<float>().swap(frame.pixels);
        frame.pixels.reserve(floats);
        // Only whole huge pages inside the block can be marked; the advice is a hint.
        constexpr std::uintptr_t kHugePage = 2u << 20;
        const auto begin = reinterpret_cast<std::uintptr_t>(frame.pixels.data());
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + *bytes) & ~(kHugePage - 1);
        if (last > first) {
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
    }
    frame.pixels.resize(floats);
}

std::uint64_t stripBytes(int width) {
    // Float RGBA is the widest layout a strip holds.
    return ofxhost::frameBytes(width, kStripRows).value_or(0);
}

void requireInputFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw CliError(
            ExitCode::Input,
            "cannot read " + path.string() +
                (std::filesystem::exists(path, error) ? ": not a file" : ": no such file"));
    }
}

ImageReader::ImageReader(const std::filesystem::path& path, std::uint64_t memoryLimit)
    : path_(path), memoryLimit_(memoryLimit) {
    requireInputFile(path);
    // Straight alpha as stored: associated on read, a pass-through would divide it again.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    input_ = OIIO::ImageInput::open(path.string(), &config);
    if (!input_) {
        throw CliError(ExitCode::Input, "cannot read " + path.string() + ": " +
                                            oneLine(OIIO::geterror(), "unknown format"));
    }
    // The reading thread does all the work: the threads are the pipeline's (--threads).
    input_->threads(1);
    const OIIO::ImageSpec& header = input_->spec();
    checkFrameMemory(path.string(), header.width, header.height, memoryLimit_);
}

FrameSize ImageReader::frameSize() const {
    const OIIO::ImageSpec header = input_->spec_dimensions(0, 0);
    return {header.width, header.height};
}

FrameInfo ImageReader::read(ImageBuffer& frame) {
    const std::string& where = path_.string();
    const OIIO::ImageSpec& header = input_->spec();
    if (header.width <= 0 || header.height <= 0 || header.depth > 1 || header.nchannels < 1) {
        throw CliError(ExitCode::Input, "cannot read " + where + ": not a 2D image");
    }
    if (header.deep) {
        // Read as flat scanlines, OpenEXR's reader only says it has no open file.
        throw CliError(ExitCode::Input,
                       "cannot read " + where + ": a deep image (several samples per pixel)");
    }
    const Channels picked = pickChannels(header, where);
    const std::optional<OfxRectI> bounds = boundsOf(header);
    if (!bounds) {
        throw CliError(ExitCode::Input,
                       "cannot read " + where + ": its data window lies beyond 32-bit coordinates");
    }
    shapeFrame(frame, *bounds);
    bool read = true;
    if (picked.leading > 0 && header.tile_width > 0) {
        read = input_->read_image(0, 0, 0, picked.leading, OIIO::TypeDesc::FLOAT,
                                  rowFromTop(frame, 0), kFramePixelBytes, downStride(frame));
    } else if (picked.leading > 0) {
        Strip strip;
        for (int y = 0; read && y < header.height; y += kStripRows) {
            read = readRows(*input_, header, picked.leading, y,
                            std::min(kStripRows, header.height - y), frame, strip);
        }
    } else {
        // Channels picked by name, read as float and placed one by one.
        const int rows = header.tile_width > 0 ? header.height : kStripRows;
        const std::size_t rowFloats = static_cast<std::size_t>(header.width) *
                                      static_cast<std::size_t>(picked.end - picked.first);
        std::vector<float> strip(rowFloats * static_cast<std::size_t>(rows));
        for (int y = 0; read && y < header.height; y += rows) {
            const int count = std::min(rows, header.height - y);
            read = header.tile_width > 0
                       ? input_->read_image(0, 0, picked.first, picked.end, OIIO::TypeDesc::FLOAT,
                                            strip.data())
                       : input_->read_scanlines(0, 0, header.y + y, header.y + y + count, 0,
                                                picked.first, picked.end, OIIO::TypeDesc::FLOAT,
                                                strip.data());
            for (int row = 0; read && row < count; ++row) {
                scatterChannels(strip.data() + rowFloats * static_cast<std::size_t>(row),
                                static_cast<std::size_t>(header.width), picked,
                                rowFromTop(frame, y + row));
            }
        }
    }
    // A decoder that reaches the end of a truncated file early may still deliver rows (libjpeg
    // fills them with grey) and only complain.
    if (!read || input_->has_error()) {
        throw CliError(ExitCode::Input, "cannot read " + where + ": " +
                                            readerError(*input_, "damaged or unreadable file"));
    }
    if (picked.leading > 0 && picked.leading < ImageBuffer::kChannels) {
        completeChannels(frame, picked.leading);
    }
    FrameInfo info;
    info.hasAlpha = picked.source[3] >= 0;
    info.bitsPerSample = bitsOf(header.format);
    if (std::string_view(input_->format_name()) == "openexr") {
        info.exrCompression = header.get_string_attribute("compression");
    }
    info.display = {header.full_x, header.full_y, header.full_width, header.full_height};
    info.pixelAspect = header.get_float_attribute("PixelAspectRatio", 1.0f);
    // Set by the readers that kept straight alpha as asked.
    info.straightAlpha = header.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    return info;
}

void setImageLibraryThreads(unsigned spare) {
    // Not OpenImageIO's global "threads": setting it makes its pool, one thread per core, at
    // once (and hangs when those cannot start). Each file works on its caller's thread
    // instead (threads(1) below). -1: no OpenEXR pool at all; OpenImageIO caps the count.
    OIIO::attribute("exr_threads", spare > 0 ? static_cast<int>(std::min(spare, 256u)) : -1);
}

std::string ImageReader::droppedChannels() const {
    const OIIO::ImageSpec& header = input_->spec();
    if (header.deep) {
        return {}; // refused by read(), channels and all
    }
    Channels picked;
    try {
        picked = pickChannels(header, path_.string());
    } catch (const CliError&) {
        return {}; // read() says so
    }
    std::vector<std::string> dropped;
    for (int c = 0; c < header.nchannels; ++c) {
        if (std::find(picked.source.begin(), picked.source.end(), c) == picked.source.end()) {
            dropped.push_back(header.channelnames[static_cast<std::size_t>(c)]);
        }
    }
    return joined(dropped);
}

void checkImageFormat(const std::filesystem::path& path, const OutputRequest& request) {
    const std::unique_ptr<OIIO::ImageOutput> output = fileWriter(path);
    outputForm(output->format_name(), request, FrameInfo{});
    if (!output->supports("ioproxy")) {
        return; // a writer of files that opens them itself (fileWriter)
    }
    // A writer may take a stream and put nothing in it (OpenImageIO's null writer): one
    // pixel written to memory shows it.
    OIIO::Filesystem::IOVecOutput memory;
    const unsigned char pixel[3] = {0, 0, 0};
    const bool written =
        output->set_ioproxy(&memory) &&
        output->open(path.string(), OIIO::ImageSpec(1, 1, 3, OIIO::TypeDesc::UINT8)) &&
        output->write_image(OIIO::TypeDesc::UINT8, pixel) && output->close();
    if (!written || memory.buffer().empty()) {
        throw CliError(ExitCode::Output, "cannot write " + path.string() + ": OpenImageIO's " +
                                             inQuotes(output->format_name()) +
                                             " writer writes no file");
    }
}

namespace {

/// Opens `output` on `target` with the header of a file of `frame` in `form` (see
/// encodeImageFile) and writes the frame; closes it whatever happened. False when the writer
/// failed. `where` names the file in messages.
bool writeFrame(OIIO::ImageOutput& output, const std::string& target, const ImageBuffer& frame,
                const FrameInfo& info, const OutputForm& form, const std::string& where) {
    const int channels = output.supports("alpha") && (info.hasAlpha || !opaque(frame)) ? 4 : 3;
    OIIO::ImageSpec header(frame.width(), frame.height(), channels, form.type);
    if (channels == 4) {
        header.alpha_channel = 3;
    }
    if (info.display.width > 0 && info.display.height > 0) {
        const std::int64_t x = std::int64_t{info.display.x} + frame.bounds.x1;
        const std::int64_t y = std::int64_t{info.display.y} + info.display.height - frame.bounds.y2;
        if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max() ||
            y < std::numeric_limits<int>::min() || y > std::numeric_limits<int>::max()) {
            throw CliError(ExitCode::Output, "cannot write " + where +
                                                 ": its data window lies beyond 32-bit "
                                                 "coordinates");
        }
        header.x = static_cast<int>(x);
        header.y = static_cast<int>(y);
        header.full_x = info.display.x;
        header.full_y = info.display.y;
        header.full_width = info.display.width;
        header.full_height = info.display.height;
    }
    if (info.pixelAspect != 1.0f) {
        header.attribute("PixelAspectRatio", info.pixelAspect);
    }
    for (const OIIO::ParamValue& attribute : form.attributes) {
        header.attribute(attribute.name(), attribute.type(), attribute.data());
    }
    if (info.straightAlpha && std::string_view(output.format_name()) != "openexr") {
        // Written as stored, as read: not divided by alpha.
        header.attribute("oiio:UnassociatedAlpha", 1);
    }
    bool written = output.open(target, header);
    // A writer that stores tiles only (IFF) takes no rows: the whole frame at once.
    const bool tiled = written && output.spec().tile_width > 0;
    if (tiled) {
        written = output.write_image(OIIO::TypeDesc::FLOAT, rowFromTop(frame, 0), kFramePixelBytes,
                                     downStride(frame));
    }
    Strip strip;
    for (int y = 0; written && !tiled && y < frame.height(); y += kStripRows) {
        written =
            writeRows(output, channels, y, std::min(kStripRows, frame.height() - y), frame, strip);
    }
    // Closed whatever happened: the codec writes its last bytes here, into the file still open.
    return output.close() && written;
}

} // namespace

std::unique_ptr<PendingFile> encodeImageFile(const std::filesystem::path& path,
                                             const ImageBuffer& frame, const FrameInfo& info,
                                             const OutputRequest& request) {
    auto pending = std::make_unique<PendingFile>(path);
    std::optional<CheckedFile> file;
    // After the file: a writer left open by an exception closes into it as it goes.
    const std::unique_ptr<OIIO::ImageOutput> output = fileWriter(path);
    const bool streamed = output->supports("ioproxy");
    if (streamed) {
        file.emplace(pending->temporary());
    }
    output->threads(1); // as for reading
    const OutputForm form = outputForm(output->format_name(), request, info);
    const bool written =
        (!streamed || output->set_ioproxy(&*file)) &&
        writeFrame(*output, pending->temporary().string(), frame, info, form, path.string());
    // A failed write comes first: what the codec says after it only follows from it.
    const std::string failure = streamed ? file->finish() : writtenByName(pending->temporary());
    if (!failure.empty()) {
        output->geterror();
        throw CliError(ExitCode::Output, "cannot write " + path.string() + ": " + failure);
    }
    if (!written) {
        throw CliError(ExitCode::Output, "cannot write " + path.string() + ": " +
                                             readerError(*output, "the image writer failed"));
    }
    return pending;
}

std::vector<unsigned char> encodePng(const ImageBuffer& frame, const FrameInfo& info, int level) {
    auto output = OIIO::ImageOutput::create("png");
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    OutputForm form;
    if (output) {
        output->threads(1);
        form =
            outputForm(output->format_name(), {std::nullopt, "zip:" + std::to_string(level)}, info);
        form.attributes.attribute("png:filter", 8); // PNG_FILTER_NONE: its search costs more time
    }
    if (!output || !output->set_ioproxy(&memory) ||
        !writeFrame(*output, "frame.png", frame, info, form, "a PNG")) {
        throw CliError(ExitCode::Output,
                       "cannot encode a PNG: " +
                           (output ? readerError(*output, "the image writer failed")
                                   : oneLine(OIIO::geterror(), "no PNG writer")));
    }
    return bytes;
}

void writeImageFile(const std::filesystem::path& path, const ImageBuffer& frame,
                    const FrameInfo& info, const OutputRequest& request) {
    encodeImageFile(path, frame, info, request)->commit();
}

} // namespace rendercli

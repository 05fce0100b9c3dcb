#include "MovieReader.h"

#include "CliError.h"
#include "FramePattern.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace rendercli {

namespace {

using ofxhost::ImageBuffer;

constexpr int kSampleBytes = 2; // rgb48le, rgba64le

/// A whole number from ffprobe, nullopt for "N/A" and anything else.
std::optional<long long> number(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

/// A rate "N/D" as frames per second, 0 when it is not a positive ratio.
double rate(const std::string& text) {
    const std::size_t slash = text.find('/');
    const auto num = number(text.substr(0, slash));
    const auto den =
        slash == std::string::npos ? std::optional<long long>(1) : number(text.substr(slash + 1));
    return num && den && *num > 0 && *den > 0
               ? static_cast<double>(*num) / static_cast<double>(*den)
               : 0.0;
}

/// Whether ffmpeg's pixel format `name` carries alpha (yuva420p, rgba, gbrap, ya16le,
/// pal8: GIF's palettes have a transparent entry).
bool formatHasAlpha(std::string_view name) {
    for (std::string_view prefix : {"yuva", "gbrap", "ya", "rgba", "bgra", "argb", "abgr"}) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return name == "pal8";
}

/// ffmpeg's message without the "[h264 @ 0x55d3…] " tags naming its components by address,
/// which differ from run to run.
std::string withoutTags(std::string text) {
    for (std::size_t open = text.find('['); open != std::string::npos;
         open = text.find('[', open)) {
        const std::size_t close = text.find(']', open);
        if (close == std::string::npos || text.find(" @ 0x", open) > close) {
            ++open;
            continue;
        }
        const std::size_t end =
            close + 1 < text.size() && text[close + 1] == ' ' ? close + 2 : close + 1;
        text.erase(open, end - open);
    }
    return text;
}

/// Reads `fd` to its end.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

/// A pipe whose ends are closed on every way out; empty ends when none could be made.
struct Pipe {
    Fd read;
    Fd write;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read.reset(ends[0]);
            write.reset(ends[1]);
        }
    }
};

} // namespace

bool isMovieInput(const std::filesystem::path& path) {
    if (isMovieFile(path)) {
        return true;
    }
    // "tiff:tif,tiff;...;ffmpeg:avi,mov,qt,mp4,...;..."
    const std::string list = OIIO::get_string_attribute("extension_list");
    const std::size_t start = list.find("ffmpeg:");
    if (start == std::string::npos) {
        return false;
    }
    const std::size_t end = std::min(list.find(';', start), list.size());
    const std::string ext = lowerExtension(path);
    std::string_view extensions(list.data() + start + 7, end - start - 7);
    while (!ext.empty() && !extensions.empty()) {
        const std::size_t comma = extensions.find(',');
        if (extensions.substr(0, comma) == ext) {
            return true;
        }
        extensions =
            comma == std::string_view::npos ? std::string_view() : extensions.substr(comma + 1);
    }
    return false;
}

MovieReader::MovieReader(const std::filesystem::path& path, std::uint64_t memoryLimit)
    : path_(path) {
    requireInputFile(path);
    const std::string reading = "read movie " + path.string();
    const std::filesystem::path ffprobe = requireProgram("ffprobe", ExitCode::Input, reading);
    ffmpeg_ = requireProgram("ffmpeg", ExitCode::Input, reading);
    // Packets are counted by reading the whole stream, without decoding it: an index that
    // promises frames the file does not hold shows as fewer packets.
    std::vector<std::string> args{"ffprobe", "-hide_banner", "-loglevel", "error",
                                  "-select_streams", "v:0", "-count_packets", "-show_entries",
                                  "stream=width,height,pix_fmt,avg_frame_rate,r_frame_rate,"
                                  "nb_frames,nb_read_packets",
                                  "-of", "default=noprint_wrappers=1",
                                  // Never a protocol or device: the name is a file's.
                                  "file:" + path.string()};
    Pipe out;
    if (out.read.get() < 0) {
        fail(-1, std::string("no pipe for ffprobe: ") + std::strerror(errno));
    }
    ChildProcess probe;
    if (const std::string why = probe.start(ffprobe, std::move(args), -1, out.write.get());
        !why.empty()) {
        fail(-1, why);
    }
    out.write.reset();
    const std::string text = readAll(out.read.get());
    if (const std::string why = probe.wait(); !why.empty()) {
        fail(-1, why);
    }
    std::map<std::string, std::string> fields;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            fields.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
        at = end + 1;
    }
    const auto width = number(fields["width"]);
    const auto height = number(fields["height"]);
    const auto packets = number(fields["nb_read_packets"]);
    if (!width || !height || !packets || *width <= 0 || *height <= 0) {
        const std::string said = probe.lastMessage();
        fail(-1, said.empty() ? "no video stream" : "no readable video stream: " + said);
    }
    if (*width > std::numeric_limits<int>::max() || *height > std::numeric_limits<int>::max()) {
        fail(-1, "frame of " + fields["width"] + "x" + fields["height"] + " is too large");
    }
    width_ = static_cast<int>(*width);
    height_ = static_cast<int>(*height);
    checkFrameMemory(path.string(), width_, height_, memoryLimit);
    if (const auto indexed = number(fields["nb_frames"]); indexed && *packets < *indexed) {
        const std::string said = probe.lastMessage();
        fail(-1, "damaged movie: its index lists " + std::to_string(*indexed) +
                     " frames, its data holds " + std::to_string(*packets) +
                     (said.empty() ? "" : " (" + said + ")"));
    }
    if (*packets <= 0 || *packets >= std::numeric_limits<int>::max()) {
        fail(-1, *packets <= 0 ? "the movie has no frame" : "the movie has too many frames");
    }
    frames_ = static_cast<int>(*packets);
    fps_ = rate(fields["avg_frame_rate"]);
    if (fps_ == 0.0) {
        fps_ = rate(fields["r_frame_rate"]);
    }
    alpha_ = formatHasAlpha(fields["pix_fmt"]);
    row_.resize(static_cast<std::size_t>(width_) * (alpha_ ? 4 : 3) * kSampleBytes);
}

FrameSize MovieReader::frameSize() const noexcept {
    return {width_, height_};
}

void MovieReader::fail(int index, const std::string& why) {
    const std::string where = index < 0
                                  ? "movie " + path_.string()
                                  : "frame " + std::to_string(index) + " of " + path_.string();
    throw CliError(ExitCode::Input, "cannot read " + where + ": " + withoutTags(why));
}

void MovieReader::start(int first) {
    decoder_.kill();
    stream_.reset();
    std::vector<std::string> args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                  // A decoding error ends the decode: a damaged movie is
                                  // refused, not rendered with broken frames.
                                  "-xerror",
                                  // Frames as stored: the size ffprobe gives.
                                  "-noautorotate", "-i", "file:" + path_.string(), "-map", "0:v:0",
                                  // Every frame once: none repeated or dropped for a rate.
                                  "-fps_mode", "passthrough"};
    if (first > 0) {
        args.insert(args.end(), {"-vf", "trim=start_frame=" + std::to_string(first)});
    }
    args.insert(args.end(),
                {"-f", "rawvideo", "-pix_fmt", alpha_ ? "rgba64le" : "rgb48le", "pipe:1"});
    Pipe out;
    if (out.read.get() < 0) {
        fail(first, std::string("no pipe for ffmpeg: ") + std::strerror(errno));
    }
    if (const std::string why = decoder_.start(ffmpeg_, std::move(args), -1, out.write.get());
        !why.empty()) {
        fail(first, why);
    }
    stream_.reset(out.read.release());
    next_ = first;
}

bool MovieReader::receive(ImageBuffer* frame) {
    const int channels = alpha_ ? 4 : 3;
    for (int fromTop = 0; fromTop < height_; ++fromTop) {
        std::size_t got = 0;
        while (got < row_.size()) {
            const ssize_t n = ::read(stream_.get(), row_.data() + got, row_.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        if (frame == nullptr) {
            continue;
        }
        float* out = frame->pixels.data() + static_cast<std::size_t>(height_ - 1 - fromTop) *
                                                static_cast<std::size_t>(width_) *
                                                ImageBuffer::kChannels;
        const unsigned char* in = row_.data();
        for (int x = 0; x < width_; ++x, out += ImageBuffer::kChannels) {
            for (int c = 0; c < channels; ++c, in += kSampleBytes) {
                const unsigned sample = in[0] | (static_cast<unsigned>(in[1]) << 8);
                out[c] = static_cast<float>(sample) / 65535.0f;
            }
            if (channels == 3) {
                out[3] = 1.0f;
            }
        }
    }
    ++next_;
    return true;
}

FrameInfo MovieReader::read(int index, ImageBuffer& frame) {
    if (index < 0 || index >= frames_) {
        fail(index, "the movie has " + std::to_string(frames_) + " frame(s)");
    }
    if (!decoder_.running() || index < next_) {
        start(index);
    }
    shapeFrame(frame, {0, 0, width_, height_});
    while (next_ < index && receive(nullptr)) {
    }
    if (next_ != index || !receive(&frame)) {
        stream_.reset();
        const std::string why = decoder_.wait();
        fail(index,
             why.empty() ? "the movie ended after " + std::to_string(next_) + " frame(s)" : why);
    }
    FrameInfo info;
    info.hasAlpha = alpha_;
    info.bitsPerSample = 16;
    info.straightAlpha = true; // as video codecs store it
    return info;
}

} // namespace rendercli

#include "MovieWriter.h"

#include "CliError.h"
#include "FramePattern.h"
#include "ParamText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/socket.h>

namespace rendercli {

namespace {

constexpr int kBytesPerPixel = 6; // rgb48le

// `ext` is matched in lower case and without its dot; an extension not listed here gets H.264. The
// pad expression rounds up to even: a width of 1919 gives ceil(959.5) * 2 = 1920.
std::vector<std::string> codecArguments(const std::string& ext) {
    // yuv420p and ProRes need even sizes; padding adds at most one black row or column.
    const std::string even = "pad=ceil(iw/2)*2:ceil(ih/2)*2";
    if (ext == "mov") {
        return {"-vf", even, "-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"};
    }
    // For VP9, a bit rate of 0 makes -crf a pure quality target instead of a quality bound under a
    // rate limit.
    if (ext == "webm") {
        return {"-vf", even,   "-c:v", "libvpx-vp9", "-crf",
                "30",  "-b:v", "0",    "-pix_fmt",   "yuv420p"};
    }
    if (ext == "avi") {
        return {"-c:v", "mjpeg", "-q:v", "2"};
    }
    // A GIF holds few colours, so one copy of the frames yields a palette and the other is drawn
    // with it.
    if (ext == "gif") {
        return {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse"};
    }
    std::vector<std::string> args{"-vf",  even, "-c:v",     "libx264",
                                  "-crf", "18", "-pix_fmt", "yuv420p"};
    // faststart moves the index to the front of the file, so playback can start before all of it
    // has arrived.
    if (ext == "mp4" || ext == "m4v") {
        args.insert(args.end(), {"-movflags", "+faststart"});
    }
    return args;
}

} // namespace

MovieWriter::MovieWriter(const std::filesystem::path& path, int width, int height, double fps)
    : pending_(path), width_(width), height_(height),
      row_(static_cast<std::size_t>(width) * kBytesPerPixel) {
    const std::filesystem::path ffmpeg =
        requireProgram("ffmpeg", ExitCode::Output, "write movie " + path.string());
    std::vector<std::string> args{"ffmpeg",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "rawvideo",
                                  "-pix_fmt",
                                  "rgb48le",
                                  "-video_size",
                                  std::to_string(width) + "x" + std::to_string(height),
                                  "-framerate",
                                  formatNumber(fps),
                                  "-i",
                                  "pipe:0"};
    for (std::string& arg : codecArguments(lowerExtension(path))) {
        args.push_back(std::move(arg));
    }
    args.push_back(pending_.temporary().string());

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        fail(std::string("no socket for ffmpeg: ") + std::strerror(errno));
    }
    stream_.reset(sockets[0]);
    const Fd childEnd(sockets[1]);
    if (const std::string why = ffmpeg_.start(ffmpeg, std::move(args), childEnd.get(), -1);
        !why.empty()) {
        fail(why);
    }
}

MovieWriter::~MovieWriter() {
    ffmpeg_.kill();
}

std::string MovieWriter::reap(const std::atomic<bool>* stop) {
    stream_.reset();
    return ffmpeg_.wait(stop);
}

// Always throws, so code after a call to it does not run.
void MovieWriter::fail(const std::string& what) {
    throw CliError(ExitCode::Output,
                   "cannot write movie " + pending_.finalPath().string() + ": " + what);
}

// The stream has no frame boundaries: ffmpeg cuts it by the size given at the start, so a frame of
// another size would shift every later one. Rows go out from the last to the first because row 0
// is the bottom of the picture and raw video starts at the top. Alpha is not sent.
void MovieWriter::write(const ofxhost::ImageBuffer& frame) {
    if (frame.width() != width_ || frame.height() != height_) {
        fail("frame of " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
             " in a movie of " + std::to_string(width_) + "x" + std::to_string(height_));
    }
    for (int y = height_ - 1; y >= 0; --y) {
        const float* pixel = frame.pixels.data() +
                             static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
        unsigned char* out = row_.data();
        for (int x = 0; x < width_; ++x, pixel += 4) {
            for (int c = 0; c < 3; ++c, out += 2) {
                // Written as (v > 0 ? ...) so that NaN becomes 0.
                const float v = pixel[c] > 0.0f ? std::min(pixel[c], 1.0f) : 0.0f;
                // Adding 0.5 rounds to nearest, and 1.0 gives 65535.5, cut to 65535, so the sample
                // fits 16 bits. A value of 0.5 gives 32768, sent low byte first as 00 80.
                const auto sample = static_cast<unsigned>(v * 65535.0f + 0.5f);
                out[0] = static_cast<unsigned char>(sample & 0xffu);
                out[1] = static_cast<unsigned char>(sample >> 8);
            }
        }
        // send() may accept part of a row, so the rest is sent from where it stopped. It blocks
        // while the socket is full, which holds rendering to ffmpeg's pace.
        for (std::size_t sent = 0; sent < row_.size();) {
            const ssize_t n =
                ::send(stream_.get(), row_.data() + sent, row_.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // The send error only says that the connection broke; ffmpeg's exit status and log
                // hold the cause. An empty answer means it exited normally before taking all the
                // frames.
                const std::string why = reap();
                fail(why.empty() ? "ffmpeg stopped reading frames" : why);
            }
            sent += static_cast<std::size_t>(n);
        }
    }
}

void MovieWriter::finish(const std::atomic<bool>* stop) {
    if (const std::string why = reap(stop); !why.empty()) {
        fail(why);
    }
    // ffmpeg logs errors only (-loglevel error): any line means the movie is not whole.
    if (const std::string said = ffmpeg_.lastMessage(); !said.empty()) {
        fail("ffmpeg reported an error: " + said);
    }
    pending_.commit();
}

} // namespace rendercli

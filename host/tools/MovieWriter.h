#pragma once

#include "PendingFile.h"
#include "ofxhost/ImageBuffer.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace rendercli {

/// The executable `name` as a shell would find it on PATH; empty when there is none.
std::filesystem::path findProgram(std::string_view name);

/// Encodes frames into a movie file by piping raw 16-bit RGB frames to the ffmpeg program
/// (started with an argument vector, never through a shell). The codec follows the
/// extension: H.264 for mp4, m4v and mkv, ProRes 422 HQ for mov, VP9 for webm, Motion JPEG
/// for avi, a palette-optimised GIF for gif. Alpha is not kept.
class MovieWriter {
public:
    /// Starts ffmpeg writing to a temporary beside `path`. Throws CliError(Output) when
    /// ffmpeg is not installed or does not start.
    MovieWriter(const std::filesystem::path& path, int width, int height, double fps);
    /// Without a successful finish(), stops ffmpeg and removes the temporary.
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    /// Sends one frame (row 0 at the bottom) of the size given at construction; samples are
    /// clamped to 0..1 and quantised to 16 bits. Throws CliError(Output) with ffmpeg's last
    /// message when it stopped.
    void write(const ofxhost::ImageBuffer& frame);
    /// Ends the stream, waits for ffmpeg and moves the movie into place. Throws
    /// CliError(Output), leaving no file, when ffmpeg failed or cannot be waited for.
    void finish();

private:
    /// A file descriptor closed on destruction.
    class Fd {
    public:
        explicit Fd(int fd = -1) noexcept : fd_(fd) {}
        ~Fd() { reset(); }
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        int get() const noexcept { return fd_; }
        void reset(int fd = -1) noexcept;

    private:
        int fd_;
    };

    /// Ends the stream and waits for ffmpeg: empty when it exited successfully, else why the
    /// movie failed (ffmpeg's last message, or why it could not be waited for).
    std::string reap();
    [[noreturn]] void fail(const std::string& what);

    PendingFile pending_;
    int width_;
    int height_;
    Fd stream_; ///< our end of the socket ffmpeg reads its frames from
    Fd log_;    ///< unlinked file receiving ffmpeg's messages
    pid_t child_ = -1;
    std::vector<unsigned char> row_;
};

} // namespace rendercli

#pragma once

#include "ChildProcess.h"
#include "PendingFile.h"
#include "ofxhost/ImageBuffer.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace rendercli {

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
    /// CliError(Output), leaving no file, when ffmpeg failed, reported an error (it may exit
    /// successfully with a container it could not complete: a full disk while writing the
    /// trailer) or cannot be waited for; CliError(Interrupted), leaving no file, when `stop`
    /// turns true before ffmpeg is done.
    void finish(const std::atomic<bool>* stop = nullptr);

private:
    /// Ends the stream and waits for ffmpeg: empty when it exited successfully, else why the
    /// movie failed (ffmpeg's last message, or why it could not be waited for).
    std::string reap(const std::atomic<bool>* stop = nullptr);
    [[noreturn]] void fail(const std::string& what);

    PendingFile pending_;
    int width_;
    int height_;
    Fd stream_; ///< our end of the socket ffmpeg reads its frames from
    ChildProcess ffmpeg_;
    std::vector<unsigned char> row_;
};

} // namespace rendercli

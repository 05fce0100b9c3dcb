#pragma once

#include "ChildProcess.h"
#include "ImageFiles.h"
#include "Memory.h"
#include "ofxhost/ImageBuffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rendercli {

/// True for a file to read as a movie through ffmpeg: a container we write (isMovieFile) or
/// one that OpenImageIO would hand to its own FFmpeg reader, which is never used.
bool isMovieInput(const std::filesystem::path& path);

/// Decodes the first video stream of a movie through the ffmpeg program (any container it
/// reads), started with an argument vector, never through a shell. ffprobe counts the
/// stream's frames from its packets and gives its size and rate; ffmpeg decodes every frame
/// once, in presentation order (no frame repeated or dropped to keep a rate, so variable
/// frame rates lose nothing), to 16-bit RGB, or RGBA when the stream carries alpha, through
/// a pipe. Frames are read in ascending order; one that lies ahead is reached by decoding
/// and dropping the frames before it.
class MovieReader {
public:
    /// Probes the movie. Throws CliError(Input) when ffprobe is not installed, the file is
    /// missing, it has no video stream, its index promises more frames than its data holds,
    /// or its frames are too large for `memoryLimit` bytes (checkFrameMemory()), with
    /// ffprobe's reason.
    explicit MovieReader(const std::filesystem::path& path,
                         std::uint64_t memoryLimit = availableMemory());

    int frameCount() const noexcept { return frames_; }
    /// The stream's average frame rate, else its base rate; 0 when it states neither.
    double framesPerSecond() const noexcept { return fps_; }
    /// The size of its frames.
    FrameSize frameSize() const noexcept;
    /// Reads frame `index` (0-based) as float RGBA with row 0 at the bottom, bounds (0, 0,
    /// width, height), alpha 1 where the stream has none. Throws CliError(Input) with
    /// ffmpeg's reason when the frame cannot be decoded (a damaged movie).
    FrameInfo read(int index, ofxhost::ImageBuffer& frame);

private:
    /// Starts ffmpeg decoding from frame `first`.
    void start(int first);
    /// Reads one decoded frame into `frame`, or drops it when `frame` is null; false at the
    /// end of the stream.
    bool receive(ofxhost::ImageBuffer* frame);
    [[noreturn]] void fail(int index, const std::string& why);

    std::filesystem::path path_;
    int width_ = 0;
    int height_ = 0;
    int frames_ = 0;
    double fps_ = 0.0;
    bool alpha_ = false;
    std::filesystem::path ffmpeg_;
    Fd stream_; ///< our end of the pipe ffmpeg writes its frames to
    ChildProcess decoder_;
    int next_ = 0; ///< the frame the running decoder delivers next
    std::vector<unsigned char> row_;
};

} // namespace rendercli

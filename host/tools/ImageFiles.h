#pragma once

#include "Memory.h"
#include "PendingFile.h"
#include "ofxhost/ImageBuffer.h"

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rendercli {

/// What a frame's file held besides its pixels; it decides the form of the output.
struct FrameInfo {
    bool hasAlpha = false;
    int bitsPerSample = 8;      ///< 8, 16 or 32 (half and float samples count as 32)
    std::string exrCompression; ///< the file's compression when it is an EXR, else empty
};

/// Gives `frame` the size of `bounds` (RGBA), reusing its storage when large enough. New
/// storage is marked for transparent huge pages before it is first touched: the first
/// touch of a 4K frame's 130 MB is then several times cheaper.
void shapeFrame(ofxhost::ImageBuffer& frame, const OfxRectI& bounds);

/// An image file or movie opened with OpenImageIO (movies through its FFmpeg reader), whose
/// subimages are its frames. Pixels pass through as stored, with no colour conversion.
class ImageReader {
public:
    /// Throws CliError(Input) with OpenImageIO's reason when the file cannot be opened, and
    /// when its frames are too large for `memoryLimit` bytes (checkFrameMemory()).
    explicit ImageReader(const std::filesystem::path& path,
                         std::uint64_t memoryLimit = availableMemory());

    /// True for a movie (OpenImageIO's "oiio:Movie").
    bool isMovie() const noexcept { return movie_; }
    /// Frames of a movie, 1 for a still image.
    int frameCount() const noexcept { return frames_; }
    /// The movie's frame rate, 0 when the file states none.
    double framesPerSecond() const noexcept { return fps_; }
    /// Bytes of the float RGBA buffer the first frame is read into, from the header.
    std::uint64_t frameBytes() const;
    /// Reads frame `index` (0-based) as float RGBA with row 0 at the bottom of the picture,
    /// bounds (0, 0, width, height); grey is spread to red, green and blue, and alpha is 1
    /// where the file has none. Reuses `frame`'s storage. Throws CliError(Input), also for a
    /// frame too large for the memory limit, before allocating it.
    FrameInfo read(int index, ofxhost::ImageBuffer& frame);

private:
    std::filesystem::path path_;
    std::uint64_t memoryLimit_;
    std::unique_ptr<OIIO::ImageInput> input_;
    bool movie_ = false;
    int frames_ = 1;
    double fps_ = 0.0;
};

/// Throws CliError(Output) when no OpenImageIO writer takes files named like `path`.
void checkImageFormat(const std::filesystem::path& path);

/// Writes `frame` (row 0 at the bottom) for `path`, top row first as image files store it,
/// under a temporary name, and returns that file for the caller to move into place. EXR
/// keeps 32-bit float samples and the source's EXR compression, and carries no time of
/// writing, so the same frame always gives the same bytes; other formats get 16 bits when
/// the source had more than 8 (8 where the format holds no more) and 8 bits otherwise, and
/// their writer's default compression. Alpha is written when the format can store it and
/// the source had it or the frame's alpha is not 1 everywhere. Safe to call on several
/// threads at once. Throws CliError(Output).
std::unique_ptr<PendingFile> encodeImageFile(const std::filesystem::path& path,
                                             const ofxhost::ImageBuffer& frame,
                                             const FrameInfo& info);

/// The PNG bytes of `frame` with the samples encodeImageFile() gives a .png file (same sample
/// type, same quantisation, same channels), at zlib `level` (0..9). Throws CliError(Output).
std::vector<unsigned char> encodePng(const ofxhost::ImageBuffer& frame, const FrameInfo& info,
                                     int level);

/// encodeImageFile, then the file moved into place. Throws CliError(Output).
void writeImageFile(const std::filesystem::path& path, const ofxhost::ImageBuffer& frame,
                    const FrameInfo& info);

} // namespace rendercli

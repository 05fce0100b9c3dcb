#pragma once

#include "Memory.h"
#include "OutputForm.h"
#include "PendingFile.h"
#include "RawFrames.h"
#include "ofxhost/ImageBuffer.h"

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rendercli {

/// A rectangle as image files state it: origin (x, y) with y growing downwards.
struct FileWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// What a frame's file held besides its pixels; it decides the form of the output.
struct FrameInfo {
    bool hasAlpha = false;
    int bitsPerSample = 8;      ///< 8, 16 or 32 (half and float samples count as 32)
    std::string exrCompression; ///< the file's compression when it is an EXR, else empty
    /// The file's display window. The frame's bounds are its data window placed in it, in
    /// OpenFX pixel coordinates whose origin is the display window's bottom-left corner.
    /// Empty (no file): the frame is the whole picture.
    FileWindow display;
    float pixelAspect = 1.0f;
    /// True when the samples carry straight (unassociated) alpha, as PNG and movies do.
    bool straightAlpha = false;
};

/// Gives `frame` the size of `bounds` (RGBA), reusing its storage when large enough. New
/// storage is marked for transparent huge pages before it is first touched: the first
/// touch of a 4K frame's 130 MB is then several times cheaper.
void shapeFrame(ofxhost::ImageBuffer& frame, const OfxRectI& bounds);

/// The most one frame's strip of rows takes while a file of frames `width` pixels wide is
/// read or written (one strip per file being read or written at a time).
std::uint64_t stripBytes(int width);

/// Throws CliError(Input) when `path` is not a file there is to read.
void requireInputFile(const std::filesystem::path& path);

/// An image file opened with OpenImageIO (subimage 0; movies are MovieReader's). Pixels
/// pass through as stored, with no colour conversion; straight alpha stays straight.
/// Channels are taken by name: R, G, B and A, or Y for grey, also after a layer prefix
/// ("rgba.R") when no channel has the bare name; others are dropped.
class ImageReader {
public:
    /// Throws CliError(Input) with OpenImageIO's reason when the file cannot be opened, and
    /// when its frames are too large for `memoryLimit` bytes (checkFrameMemory()).
    explicit ImageReader(const std::filesystem::path& path,
                         std::uint64_t memoryLimit = availableMemory());

    /// The size of the frame, from the header (its data window).
    FrameSize frameSize() const;
    /// The channels the file has beside those read (comma-separated), empty when none.
    std::string droppedChannels() const;
    /// Reads the image as float RGBA with row 0 at the bottom of the picture, bounds the data
    /// window (FrameInfo::display); grey is spread to red, green and blue, a missing colour
    /// channel is 0 and alpha is 1 where the file has none. Reuses `frame`'s storage. Throws
    /// CliError(Input) for a file without colour channels (naming those it has) and a decoder's
    /// complaint (a truncated file); a frame too large for the memory limit the constructor
    /// refused already.
    FrameInfo read(ofxhost::ImageBuffer& frame);

private:
    std::filesystem::path path_;
    std::uint64_t memoryLimit_;
    std::unique_ptr<OIIO::ImageInput> input_;
};

/// Gives the image libraries' own pools `spare` threads beyond those that call them: the
/// files read and written here let OpenImageIO work on the calling thread alone, and
/// OpenEXR's pool gets `spare` threads (none for 0). Takes effect for files opened afterwards.
void setImageLibraryThreads(unsigned spare);

/// Throws CliError(Output) when no OpenImageIO writer takes files named like `path`, and
/// what outputForm() throws when it cannot write them as `request` asks: before rendering.
void checkImageFormat(const std::filesystem::path& path, const OutputRequest& request = {});

/// Writes `frame` (row 0 at the bottom) for `path`, top row first as image files store it,
/// under a temporary name, and returns that file for the caller to move into place, in the
/// form outputForm() gives for `request` and `info`. The data and display windows (from the
/// frame's bounds and `info`) and the pixel aspect are kept where the format stores them;
/// straight alpha is written as it is (associated alpha is divided for a format that stores
/// it straight). Integer samples are the frame's rounded to nearest (ties up) after clamping
/// to 0..1, NaN as 0; half samples are converted as OpenEXR converts them (to nearest even,
/// beyond the range infinite, NaN kept). Files carry no time of writing, so the same frame
/// always gives the same bytes. Alpha is written when the format can store it and the source
/// had it or the frame's alpha is not 1 everywhere. Safe to call on several threads at once.
/// Throws CliError(Output), and CliError(Usage) for a request the format cannot take.
std::unique_ptr<PendingFile> encodeImageFile(const std::filesystem::path& path,
                                             const ofxhost::ImageBuffer& frame,
                                             const FrameInfo& info,
                                             const OutputRequest& request = {});

/// The PNG bytes of `frame` with the samples encodeImageFile() gives a .png file (same sample
/// type, same quantisation, same channels), at zlib `level` (0..9). Throws CliError(Output).
std::vector<unsigned char> encodePng(const ofxhost::ImageBuffer& frame, const FrameInfo& info,
                                     int level);

/// encodeImageFile, then the file moved into place. Throws what encodeImageFile throws.
void writeImageFile(const std::filesystem::path& path, const ofxhost::ImageBuffer& frame,
                    const FrameInfo& info, const OutputRequest& request = {});

} // namespace rendercli

#pragma once

#include "FramePattern.h"
#include "ImageFiles.h"
#include "Memory.h"
#include "ofxhost/ImageBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace rendercli {

/// Where the frames of a render come from: a still image (any frame number gives the image),
/// an image sequence (frame N is the file the pattern names for N) or a movie (frame N is
/// its N-th frame, counting from 0).
class FrameSource {
public:
    virtual ~FrameSource() = default;
    /// The frames rendered when no range is given: a still is frame 0.
    virtual FrameRange available() const = 0;
    /// Throws CliError(Input) naming the first frame of `range` that is not there, so a
    /// render fails before it writes anything.
    virtual void check(const FrameRange& range) const = 0;
    /// Reads `frame` as float RGBA, row 0 at the bottom, reusing `pixels`' storage. Several
    /// frames may be read at once on different threads unless sequential().
    virtual FrameInfo read(int frame, ofxhost::ImageBuffer& pixels) = 0;
    /// True when frames must be read one at a time in ascending order (one decoder).
    virtual bool sequential() const { return false; }
    /// The rate a movie output plays at: the input movie's, else 24.
    virtual double framesPerSecond() const { return 24.0; }
    /// What the user should hear of before the render, once: channels of the (first) input
    /// file that are not read. Empty when there is nothing to say.
    virtual std::string notice() const { return {}; }
    /// The size of `frame`, from its file's header; 0 x 0 when not known before reading.
    /// Throws what read() throws for a file it cannot open.
    virtual FrameSize frameSize(int) const { return {}; }
    /// Frame buffers the source keeps besides those it reads into.
    virtual unsigned cachedFrames() const { return 0; }
};

/// Where rendered frames go. Every file is complete under its final name or absent.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    /// Writes frame number `frame` and returns the file to move into place once every
    /// earlier frame is in place, or null when the frame went into a stream. Several frames
    /// may be written at once on different threads unless sequential().
    virtual std::unique_ptr<PendingFile> write(int frame, const ofxhost::ImageBuffer& pixels,
                                               const FrameInfo& info) = 0;
    /// True when frames must be written one at a time in ascending order (one stream).
    virtual bool sequential() const { return false; }
    /// Completes the output; a sink destroyed without it leaves no partial file.
    virtual void finish() = 0;
};

/// Opens INPUT: a path with a frame field is a sequence, a file isMovieInput() names a movie
/// is a movie (read through ffmpeg), anything else a still. Frames larger than `memoryLimit`
/// bytes allow are refused (ImageReader, MovieReader). Throws CliError(Usage or Input).
std::unique_ptr<FrameSource> openSource(const std::string& input,
                                        std::uint64_t memoryLimit = availableMemory());

/// Frames in flight for a render of `range` from `source` (named `input`) within `limit`
/// bytes on `threads` threads: as many as fit beside every other frame-sized buffer the
/// render holds (otherFrameBuffers(), `openCl` for an OpenCL path) and a strip per thread.
/// Throws CliError(Input) when the first frame's buffers do not fit at all.
unsigned plannedFramesInFlight(const FrameSource& source, const std::string& input,
                               const FrameRange& range, std::uint64_t limit, unsigned threads,
                               bool openCl);

/// Opens OUTPUT for `frames` at `fps`: a movie for a movie extension (through ffmpeg), a
/// sequence for a path with a frame field, else a single image, its files written in the
/// form `request` asks for (movies take none). Checks the folder, the format and the request,
/// the frame field (needed for more than one frame) and ffmpeg before anything is rendered.
/// A movie's finish gives up, stopping ffmpeg, when `stop` turns true. Throws
/// CliError(Usage or Output).
std::unique_ptr<FrameSink> openSink(const std::string& output, const FrameRange& frames, double fps,
                                    const OutputRequest& request = {},
                                    const std::atomic<bool>* stop = nullptr);

} // namespace rendercli

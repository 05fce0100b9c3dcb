#include "Frames.h"

#include "ChildProcess.h"
#include "CliError.h"
#include "LibraryMessages.h"
#include "MovieReader.h"
#include "MovieWriter.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace rendercli {

namespace {

using ofxhost::ImageBuffer;

std::string droppedNotice(const ImageReader& reader, const std::filesystem::path& path) {
    const std::string dropped = reader.droppedChannels();
    return dropped.empty() ? dropped
                           : "channels " + dropped + " of " + path.string() +
                                 " are not read (only R, G, B, A or Y are)";
}

class StillSource : public FrameSource {
public:
    StillSource(const std::filesystem::path& path, std::uint64_t memoryLimit)
        : reader_(path, memoryLimit), notice_(droppedNotice(reader_, path)) {}
    FrameRange available() const override { return {0, 0}; }
    // Made before any read: the reader is not to be asked while a worker reads with it.
    std::string notice() const override { return notice_; }
    void check(const FrameRange&) const override {}
    FrameSize frameSize(int) const override { return reader_.frameSize(); }
    unsigned cachedFrames() const override { return 1; }
    FrameInfo read(int, ImageBuffer& pixels) override {
        // Read once: a still rendered over many frames need not be decoded again.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!info_) {
            info_ = withLibraryMessages([&] { return reader_.read(still_); });
        }
        pixels.bounds = still_.bounds;
        pixels.pixels.assign(still_.pixels.begin(), still_.pixels.end());
        return *info_;
    }

private:
    std::mutex mutex_;
    ImageReader reader_;
    std::string notice_;
    ImageBuffer still_;
    std::optional<FrameInfo> info_;
};

class MovieSource : public FrameSource {
public:
    MovieSource(const std::filesystem::path& path, std::uint64_t memoryLimit)
        : reader_(path, memoryLimit) {}
    FrameRange available() const override { return {0, reader_.frameCount() - 1}; }
    void check(const FrameRange& range) const override {
        if (range.last >= reader_.frameCount()) {
            throw CliError(ExitCode::Input, "the input movie has frames 0-" +
                                                std::to_string(reader_.frameCount() - 1) +
                                                ", not " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last));
        }
    }
    FrameInfo read(int frame, ImageBuffer& pixels) override {
        return withLibraryMessages([&] { return reader_.read(frame, pixels); });
    }
    bool sequential() const override { return true; }
    FrameSize frameSize(int) const override { return reader_.frameSize(); }
    double framesPerSecond() const override {
        return reader_.framesPerSecond() > 0.0 ? reader_.framesPerSecond() : 24.0;
    }

private:
    MovieReader reader_;
};

class SequenceSource : public FrameSource {
public:
    SequenceSource(FramePattern pattern, std::uint64_t memoryLimit)
        : pattern_(std::move(pattern)), memoryLimit_(memoryLimit) {
        const std::vector<int> frames = pattern_.existingFrames();
        if (frames.empty()) {
            throw CliError(ExitCode::Input, "no input files match " + pattern_.text());
        }
        available_ = {frames.front(), frames.back()};
    }
    FrameRange available() const override { return available_; }
    void check(const FrameRange& range) const override {
        for (int frame = range.first; frame <= range.last; ++frame) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(pattern_.path(frame), error)) {
                throw CliError(ExitCode::Input, "input frame " + std::to_string(frame) +
                                                    " is missing: no file " +
                                                    pattern_.path(frame).string());
            }
        }
    }
    FrameInfo read(int frame, ImageBuffer& pixels) override {
        return withLibraryMessages(
            [&] { return ImageReader(pattern_.path(frame), memoryLimit_).read(pixels); });
    }
    FrameSize frameSize(int frame) const override {
        return withLibraryMessages(
            [&] { return ImageReader(pattern_.path(frame), memoryLimit_).frameSize(); });
    }
    std::string notice() const override {
        const std::filesystem::path first = pattern_.path(available_.first);
        try {
            return droppedNotice(ImageReader(first, memoryLimit_), first);
        } catch (const CliError&) {
            return {}; // reading it says why, if it is rendered at all
        }
    }

private:
    FramePattern pattern_;
    std::uint64_t memoryLimit_;
    FrameRange available_;
};

class ImageSink : public FrameSink {
public:
    ImageSink(FramePattern pattern, OutputRequest request)
        : pattern_(std::move(pattern)), request_(std::move(request)) {}
    std::unique_ptr<PendingFile> write(int frame, const ImageBuffer& pixels,
                                       const FrameInfo& info) override {
        return withLibraryMessages(
            [&] { return encodeImageFile(pattern_.path(frame), pixels, info, request_); });
    }
    void finish() override {}

private:
    FramePattern pattern_;
    OutputRequest request_;
};

class MovieSink : public FrameSink {
public:
    MovieSink(std::filesystem::path path, double fps, const std::atomic<bool>* stop)
        : path_(std::move(path)), fps_(fps), stop_(stop) {}
    std::unique_ptr<PendingFile> write(int, const ImageBuffer& pixels, const FrameInfo&) override {
        if (!writer_) {
            writer_.emplace(path_, pixels.width(), pixels.height(), fps_);
        }
        writer_->write(pixels);
        return nullptr;
    }
    bool sequential() const override { return true; }
    void finish() override {
        if (writer_) {
            writer_->finish(stop_);
        }
    }

private:
    std::filesystem::path path_;
    double fps_;
    const std::atomic<bool>* stop_;
    std::optional<MovieWriter> writer_;
};

void checkFolder(const std::filesystem::path& path) {
    // A bare name such as out.exr has an empty parent path, which stands for the current folder.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw CliError(ExitCode::Output,
                       "cannot write " + path.string() + ": no folder " + folder.string());
    }
}

} // namespace

std::unique_ptr<FrameSource> openSource(const std::string& input, std::uint64_t memoryLimit) {
    FramePattern pattern(input);
    if (pattern.hasField()) {
        return std::make_unique<SequenceSource>(std::move(pattern), memoryLimit);
    }
    if (isMovieInput(pattern.path(0))) {
        return std::make_unique<MovieSource>(pattern.path(0), memoryLimit);
    }
    return withLibraryMessages(
        [&] { return std::make_unique<StillSource>(pattern.path(0), memoryLimit); });
}

unsigned plannedFramesInFlight(const FrameSource& source, const std::string& input,
                               const FrameRange& range, std::uint64_t limit, unsigned threads,
                               bool openCl) {
    const FrameSize size = source.frameSize(range.first);
    const std::optional<std::uint64_t> frameBytes = ofxhost::frameBytes(size.width, size.height);
    if (!frameBytes) {
        return std::max(1u, threads);
    }
    const unsigned others = otherFrameBuffers(source.cachedFrames(), openCl);
    checkFrameMemory(input, size.width, size.height, limit, kRenderBuffers + others);
    // Files are read and written on at most `threads` threads at once, each through a strip.
    const std::uint64_t held = *frameBytes * others + stripBytes(size.width) * threads;
    return framesInFlight(*frameBytes, limit, threads, held);
}

std::unique_ptr<FrameSink> openSink(const std::string& output, const FrameRange& frames, double fps,
                                    const OutputRequest& request, const std::atomic<bool>* stop) {
    FramePattern pattern(output);
    const std::filesystem::path first = pattern.path(frames.first);
    checkFolder(first);
    if (isMovieFile(first)) {
        if (pattern.hasField()) {
            throw CliError(ExitCode::Usage,
                           "OUTPUT " + output + " is a movie and takes no frame field");
        }
        if (request.depth || !request.compression.empty()) {
            throw CliError(ExitCode::Usage, "OUTPUT " + output + " is a movie and takes no " +
                                                (request.depth ? "--depth" : "--compression") +
                                                " (its codec's settings are fixed)");
        }
        requireProgram("ffmpeg", ExitCode::Output, "write movie " + output);
        return std::make_unique<MovieSink>(first, fps, stop);
    }
    if (!pattern.hasField() && frames.count() > 1) {
        throw CliError(ExitCode::Usage, "OUTPUT " + output + " has no frame field for " +
                                            std::to_string(frames.count()) + " frames (" +
                                            std::to_string(frames.first) + "-" +
                                            std::to_string(frames.last) +
                                            "); name it like out_%04d.exr");
    }
    checkImageFormat(first, request);
    return std::make_unique<ImageSink>(std::move(pattern), request);
}

} // namespace rendercli

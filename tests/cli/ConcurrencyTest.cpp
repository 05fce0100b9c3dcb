// Two clips rendered at the same time by two instances in one process, as a host with two
// effect instances on different threads renders them; and one clip through the frame
// pipeline, whose frames in flight and buffers stay within their bound.

#include "CliTestSupport.h"
#include "ClipRenderer.h"
#include "FramePipeline.h"
#include "ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using ofxhost::ImageBuffer;

constexpr int kWidth = 480;
constexpr int kHeight = 160;
constexpr int kFrames = 12;

/// A clip of target-coloured discs drifting within columns x0..x1, alpha varying.
class MemorySource : public rendercli::FrameSource {
public:
    MemorySource(float x0, float x1) {
        for (int frame = 0; frame < kFrames; ++frame) {
            ImageBuffer image({0, 0, kWidth, kHeight});
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    float* pixel = image.at(x, y);
                    pixel[0] = pixel[1] = pixel[2] = 0.1f;
                    pixel[3] = 0.5f + 0.05f * static_cast<float>((x + y) % 10);
                    for (int disc = 0; disc < 3; ++disc) {
                        const float cx = x0 + (x1 - x0) * (0.2f + 0.3f * static_cast<float>(disc)) +
                                         2.0f * static_cast<float>(frame);
                        const float cy = 30.0f + 45.0f * static_cast<float>(disc);
                        if (std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) <
                            6) {
                            pixel[0] = 1.0f;
                            pixel[1] = pixel[2] = 100.0f / 255.0f;
                        }
                    }
                }
            }
            frames.push_back(std::move(image));
        }
    }
    rendercli::FrameRange available() const override { return {0, kFrames - 1}; }
    void check(const rendercli::FrameRange&) const override {}
    rendercli::FrameInfo read(int frame, ImageBuffer& pixels) override {
        pixels = frames[static_cast<std::size_t>(frame)];
        return {true, 32, {}, {}, 1.0f, false};
    }

    std::vector<ImageBuffer> frames;
};

class MemorySink : public rendercli::FrameSink {
public:
    std::unique_ptr<rendercli::PendingFile> write(int frame, const ImageBuffer& pixels,
                                                  const rendercli::FrameInfo&) override {
        written[frame] = pixels;
        return nullptr;
    }
    void finish() override { finished = true; }

    std::map<int, ImageBuffer> written;
    bool finished = false;
};

TEST(ConcurrencyTest, TwoInstancesRenderTwoClipsAtOnceWithoutCrossTalk) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(clitest::kVextrelBundle);
    ASSERT_EQ(plugin.describeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    struct Clip {
        MemorySource source;
        float drawnFrom, drawnTo; ///< the columns its overlay may touch
        MemorySink sink;
        std::string error;
    };
    // The tracking list is shared by every instance: a frame may pair with the other clip's
    // last objects. At full tracking speed an object still lands on its own detection, so
    // each overlay stays on its own side.
    Clip clips[2] = {{MemorySource(20, 100), 0, 220, {}, {}},
                     {MemorySource(380, 460), 260, kWidth, {}, {}}};
    std::vector<std::unique_ptr<rendercli::ClipRenderer>> renderers;
    for (int i = 0; i < 2; ++i) {
        renderers.push_back(std::make_unique<rendercli::ClipRenderer>(
            host, plugin, kOfxImageEffectContextFilter, ofxhost::RenderPath::OpenCl,
            std::vector<rendercli::ParamSetting>{}));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            try {
                rendercli::FramePipeline frames(clips[i].source, {0, kFrames - 1}, 1, 1);
                renderers[static_cast<std::size_t>(i)]->render(frames, clips[i].sink);
            } catch (const std::exception& error) {
                clips[i].error = error.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Clip& clip : clips) {
        ASSERT_EQ(clip.error, "");
        ASSERT_TRUE(clip.sink.finished);
        ASSERT_EQ(clip.sink.written.size(), static_cast<std::size_t>(kFrames));
        for (const auto& [frame, output] : clip.sink.written) {
            const ImageBuffer& input = clip.source.frames[static_cast<std::size_t>(frame)];
            int changed = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const float* was = input.at(x, y);
                    const float* now = output.at(x, y);
                    ASSERT_EQ(now[3], was[3]) << "alpha, frame " << frame;
                    if (std::memcmp(was, now, 3 * sizeof(float)) != 0) {
                        ++changed;
                        ASSERT_GE(static_cast<float>(x), clip.drawnFrom) << "frame " << frame;
                        ASSERT_LT(static_cast<float>(x), clip.drawnTo) << "frame " << frame;
                    }
                }
            }
            EXPECT_GT(changed, 50) << "frame " << frame;
        }
    }
}

/// Frames of 64x32 whose every sample tells the frame, counting the frames between the
/// start of their reading and the end of their writing, and the buffers they came in.
class CountingClip : public rendercli::FrameSource, public rendercli::FrameSink {
public:
    rendercli::FrameRange available() const override { return {0, 39}; }
    void check(const rendercli::FrameRange&) const override {}
    rendercli::FrameInfo read(int frame, ImageBuffer& pixels) override {
        enter(pixels);
        rendercli::shapeFrame(pixels, {0, 0, 64, 32});
        std::fill(pixels.pixels.begin(), pixels.pixels.end(), static_cast<float>(frame));
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            buffers_.insert(pixels.pixels.data());
        }
        return {true, 32, {}, {}, 1.0f, false};
    }
    std::unique_ptr<rendercli::PendingFile> write(int frame, const ImageBuffer& pixels,
                                                  const rendercli::FrameInfo&) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        buffers_.insert(pixels.pixels.data());
        // The probe writes its report into the first pixels; the last one is the input's.
        if (pixels.pixels.back() != static_cast<float>(frame)) {
            wrong_.push_back(frame);
        }
        --inFlight_;
        return nullptr;
    }
    void finish() override {}

    std::size_t buffers() const { return buffers_.size(); }
    int mostInFlight() const { return mostInFlight_; }
    const std::vector<int>& wrong() const { return wrong_; }

private:
    void enter(const ImageBuffer&) {
        const std::lock_guard<std::mutex> lock(mutex_);
        mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
    }

    std::mutex mutex_;
    std::set<const float*> buffers_;
    int inFlight_ = 0;
    int mostInFlight_ = 0;
    std::vector<int> wrong_;
};

TEST(ConcurrencyTest, FramesInFlightAndTheirBuffersStayWithinTheBound) {
    ofxhost::Host host;
    ofxhost::Plugin plugin = host.load(clitest::kProbeBundle);
    ASSERT_EQ(plugin.describeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    // Threads and the frames in flight asked for; memory may allow fewer frames than threads.
    const std::pair<unsigned, unsigned> cases[] = {{1, 1}, {2, 2}, {5, 5}, {5, 2}, {3, 9}};
    for (const auto& [threads, inFlight] : cases) {
        rendercli::ClipRenderer renderer(host, plugin, kOfxImageEffectContextFilter,
                                         ofxhost::RenderPath::HostMemory, {});
        CountingClip clip;
        std::vector<int> reported;
        rendercli::FramePipeline frames(clip, {0, 39}, threads, inFlight);
        rendercli::RenderControls controls;
        controls.onFrame = [&](int frame) { reported.push_back(frame); };
        const rendercli::Timings timings = renderer.render(frames, clip, controls);
        EXPECT_EQ(timings.frames, 40);
        std::vector<int> inOrder(40);
        std::iota(inOrder.begin(), inOrder.end(), 0);
        EXPECT_EQ(reported, inOrder) << threads;
        EXPECT_EQ(clip.wrong(), std::vector<int>{}) << threads;
        // At most the frames in flight asked for and never more than threads, each in one
        // buffer, and one more buffer for the output of the frame being rendered.
        const unsigned bound = std::min(threads, inFlight);
        EXPECT_LE(clip.mostInFlight(), static_cast<int>(bound)) << threads << "/" << inFlight;
        EXPECT_LE(clip.buffers(), bound + 1) << threads << "/" << inFlight;
    }
}

/// Frames whose reading waits at a gate until it opens, counting the reads begun.
class GatedSource : public rendercli::FrameSource {
public:
    rendercli::FrameRange available() const override { return {0, 39}; }
    void check(const rendercli::FrameRange&) const override {}
    rendercli::FrameInfo read(int, ImageBuffer& pixels) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++begun_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        rendercli::shapeFrame(pixels, {0, 0, 4, 4});
        return {true, 32, {}, {}, 1.0f, false};
    }
    void waitForReads(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return begun_ >= count; });
    }
    void open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int begun() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return begun_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int begun_ = 0;
    bool open_ = false;
};

// The command line makes the pipeline before it loads the plug-in, so that decoding overlaps
// the loading; when the plug-in then fails, the pipeline goes without ever running.
TEST(ConcurrencyTest, PipelinedFramesAreReadAheadOfTheRenderAndDroppedWhenItNeverComes) {
    for (const unsigned threads : {1u, 3u}) {
        GatedSource source;
        {
            rendercli::FramePipeline frames(source, {0, 39}, threads, threads);
            if (threads == 1) {
                // One thread reads each frame when the render wants it, never before.
                EXPECT_EQ(source.begun(), 0);
            } else {
                source.waitForReads(static_cast<int>(threads));
            }
            source.open();
        }
        EXPECT_EQ(source.begun(), threads == 1 ? 0 : static_cast<int>(threads)) << threads;
    }
}

/// Frames whose reading takes a while (but for the first), counting the reads under way.
class SlowSource : public rendercli::FrameSource {
public:
    rendercli::FrameRange available() const override { return {0, 9}; }
    void check(const rendercli::FrameRange&) const override {}
    rendercli::FrameInfo read(int frame, ImageBuffer& pixels) override {
        ++active;
        std::this_thread::sleep_for(std::chrono::milliseconds(frame == 0 ? 0 : 100));
        rendercli::shapeFrame(pixels, {0, 0, 4, 4});
        --active;
        return {true, 32, {}, {}, 1.0f, false};
    }
    std::atomic<int> active{0};
};

/// Writes each frame as a (pending) file of `dir`.
class FileSink : public rendercli::FrameSink {
public:
    explicit FileSink(const clitest::ScratchDir& dir) : dir_(dir) {}
    std::unique_ptr<rendercli::PendingFile> write(int frame, const ImageBuffer&,
                                                  const rendercli::FrameInfo&) override {
        auto file = std::make_unique<rendercli::PendingFile>(dir_ / std::to_string(frame));
        std::ofstream(file->temporary()) << frame;
        return file;
    }
    void finish() override {}

private:
    const clitest::ScratchDir& dir_;
};

TEST(ConcurrencyTest, RunEndsItsJobsAndDropsTheirFilesWhateverEndsIt) {
    // An exception that does not come from a frame's read, render or write: the caller may
    // destroy the source and sink as soon as it has it.
    const clitest::ScratchDir dir;
    SlowSource source;
    FileSink sink(dir);
    rendercli::FramePipeline frames(source, {0, 9}, 3, 3);
    rendercli::RenderControls controls;
    controls.onFrame = [](int) { throw std::runtime_error("the progress display failed"); };
    EXPECT_THROW(frames.run(sink, controls,
                            [](int, ImageBuffer& input, ImageBuffer& output) { output = input; }),
                 std::runtime_error);
    EXPECT_EQ(source.active, 0) << "reads still under way";
    EXPECT_EQ(dir.files(), std::set<std::string>{"0"});
}

/// Threads of this process.
int threadCount() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

/// Another source's frames, noting the most threads the process had while reading them.
class ThreadCountingSource : public rendercli::FrameSource {
public:
    explicit ThreadCountingSource(rendercli::FrameSource& source) : source_(source) {}
    rendercli::FrameRange available() const override { return source_.available(); }
    void check(const rendercli::FrameRange& range) const override { source_.check(range); }
    rendercli::FrameSize frameSize(int frame) const override { return source_.frameSize(frame); }
    rendercli::FrameInfo read(int frame, ImageBuffer& pixels) override {
        const rendercli::FrameInfo info = source_.read(frame, pixels);
        most = std::max(most.load(), threadCount());
        return info;
    }
    std::atomic<int> most{0};

private:
    rendercli::FrameSource& source_;
};

TEST(ConcurrencyTest, ThreadsIsTheWholeBudgetOfTheWorkersAndTheImageLibraries) {
    // No library threads while the fixture is written: those counted are the pipeline's.
    OIIO::attribute("threads", 1);
    OIIO::attribute("exr_threads", -1);
    // EXR files of many chunks, which OpenEXR's pool decodes and encodes when it has threads.
    const clitest::ScratchDir dir;
    const clitest::FileImage image = clitest::makeImage(
        256, 256, 4, [](int x, int y, int c) { return static_cast<float>(x ^ (y + c)) / 512.0f; });
    for (int frame = 1; frame <= 6; ++frame) {
        clitest::writeFile(dir / ("in_" + std::to_string(frame) + ".exr"), image);
    }
    const int before = threadCount();
    constexpr unsigned kThreads = 2;
    const std::uint64_t frameBytes = 256 * 256 * 16;
    // Memory for every frame in flight at once, and for one (beside the effect's own frame and
    // a strip per thread): a worker then, and a thread of OpenEXR's pool.
    for (const std::uint64_t memory :
         {std::uint64_t{1} << 30, 3 * frameBytes + kThreads * rendercli::stripBytes(256)}) {
        const std::unique_ptr<rendercli::FrameSource> files =
            rendercli::openSource(dir / "in_%d.exr");
        ThreadCountingSource source(*files);
        const std::unique_ptr<rendercli::FrameSink> sink =
            rendercli::openSink(dir / "out_%d.exr", {1, 6}, 24.0);
        const std::unique_ptr<rendercli::FramePipeline> frames =
            rendercli::startPipeline(source, "in_%d.exr", {1, 6}, kThreads, memory, false);
        frames->run(*sink, {},
                    [](int, ImageBuffer& input, ImageBuffer& output) { output = input; });
        // The caller's thread renders; the budget is for the rest.
        EXPECT_LE(std::max(source.most.load(), threadCount()), before + static_cast<int>(kThreads))
            << memory;
    }
}

} // namespace

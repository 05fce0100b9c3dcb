#include "FramePipeline.h"

#include "CliError.h"
#include "ImageFiles.h"
#include "Memory.h"
#include "StopSignals.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <csignal>
#include <pthread.h>

namespace rendercli {

namespace {

using Clock = std::chrono::steady_clock;
using ofxhost::ImageBuffer;

/// How long one stage's work took, and what it threw, if anything.
struct Timed {
    double seconds = 0.0;
    std::exception_ptr error;
};

// Catches whatever `work` throws, so that a failed job can still do its bookkeeping and no
// exception leaves a worker thread, which would end the program. The time is taken on failure too.
template <typename Work> Timed timed(Work&& work) {
    const Clock::time_point start = Clock::now();
    Timed result;
    try {
        work();
    } catch (...) {
        result.error = std::current_exception();
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

/// Threads running posted jobs. Urgent jobs (writes, which free buffers and complete frames)
/// go before the others (reads).
class Workers {
public:
    explicit Workers(unsigned count) {
        // Interruptions belong to the thread that started the render: blocked here, they
        // never break a worker's system calls. The mask is restored on every way out.
        const sigset_t blocked = stopSignalSet();
        struct MaskRestorer {
            sigset_t previous;
            ~MaskRestorer() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
        } restorer{};
        pthread_sigmask(SIG_BLOCK, &blocked, &restorer.previous);
        threads_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error& error) {
                stop();
                throw std::system_error(
                    error.code(), "cannot start worker thread " + std::to_string(i + 1) + " of " +
                                      std::to_string(count) + " (fewer --threads may do)");
            }
        }
    }
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    bool none() const noexcept { return threads_.empty(); }
    void post(std::function<void()> job, bool urgent) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            (urgent ? urgent_ : others_).push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    /// Ends and joins the threads: jobs still queued are dropped.
    void stop() noexcept {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock,
                            [&] { return stopping_ || !urgent_.empty() || !others_.empty(); });
                // Jobs still queued at the end belong to frames no one will render.
                if (stopping_) {
                    return;
                }
                // Each queue is first in, first out; a read is picked only when no write is
                // waiting.
                std::deque<std::function<void()>>& queue = urgent_.empty() ? others_ : urgent_;
                job = std::move(queue.front());
                queue.pop_front();
            }
            // Runs without the mutex, so other workers can take jobs meanwhile. Nothing catches
            // here, so a job must not throw.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> urgent_;
    std::deque<std::function<void()>> others_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

ThreadShare shareThreads(unsigned threads, unsigned framesInFlight, const FrameRange& range) {
    threads = std::max(1u, threads);
    if (threads == 1) {
        return {};
    }
    const auto frames = static_cast<unsigned>(std::max(1, range.count()));
    // No more frames can be read or written at once than are in flight.
    const unsigned workers = std::min({std::clamp(framesInFlight, 1u, threads), frames});
    return {workers, threads - workers};
}

class FramePipeline::Impl {
public:
    Impl(FrameSource& source, const FrameRange& range, unsigned threads, unsigned framesInFlight)
        : source_(source), range_(range), threads_(std::max(1u, threads)),
          limit_(std::clamp(framesInFlight, 1u, threads_)), nextRead_(range.first),
          nextRender_(range.first), nextWrite_(range.first), nextPlaced_(range.first),
          workers_(shareThreads(threads_, framesInFlight, range).workers) {
        if (!workers_.none()) {
            std::unique_lock<std::mutex> lock(mutex_);
            startReads(lock);
        }
    }

    const FrameRange& range() const noexcept { return range_; }

    Timings run(FrameSink& sink, const RenderControls& controls, const RenderStep& render) {
        std::unique_lock<std::mutex> lock(mutex_);
        sink_ = &sink;
        controls_ = &controls;
        render_ = &render;
        // Whatever ends the loop (a failure, or an exception from outside fail(): memory,
        // onFrame), the jobs it started end first: they use the sink and the controls.
        const DrainOnExit drain{*this, lock};
        for (;;) {
            bool progressed = place(lock);
            progressed |= startWrites(lock);
            progressed |= startReads(lock);
            progressed |= renderNext(lock);
            const int end = std::min(range_.last + 1, failedAt_);
            if (running_ == 0 && nextPlaced_ >= end) {
                break;
            }
            if (!progressed) {
                changed_.wait(lock);
            }
        }
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        timings_.threads = threads_;
        return timings_;
    }

private:
    // While a flight is Reading or Writing its job uses the pixels; in the other stages they
    // belong to the render loop.
    enum class Stage { Reading, Read, Rendered, Writing, Written };

    /// A frame read (or being read) and not yet in place.
    struct Flight {
        Stage stage = Stage::Reading;
        std::unique_ptr<ImageBuffer> pixels; ///< the input until rendered, then the output
        FrameInfo info;
        std::unique_ptr<PendingFile> file;
    };

    /// Starts nothing more, waits for the running jobs and drops the frames in flight, which
    /// removes their temporaries.
    struct DrainOnExit {
        Impl& impl;
        std::unique_lock<std::mutex>& lock;
        ~DrainOnExit() {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            impl.failedAt_ = std::min(impl.failedAt_, impl.nextRender_);
            impl.changed_.wait(lock, [this] { return impl.running_ == 0; });
            impl.flights_.clear();
        }
    };

    void fail(int frame, std::exception_ptr error) {
        // Jobs may fail out of order, so the lowest frame wins: if 8 fails and then 6, the failure
        // of 6 is thrown. A second failure of the same frame is ignored.
        if (frame < failedAt_) {
            failedAt_ = frame;
            failure_ = std::move(error);
        }
    }

    // A reused buffer still has the shape and pixels of an earlier frame. One is made only when no
    // spare is left, so there are at most limit_ + 1: one per flight and one for the render
    // output.
    std::unique_ptr<ImageBuffer> takeBuffer() {
        if (spare_.empty()) {
            return std::make_unique<ImageBuffer>();
        }
        std::unique_ptr<ImageBuffer> buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }

    /// Runs `job` on a worker, or here and now when there are none (the lock is released
    /// meanwhile, as a worker would run it).
    void dispatch(std::unique_lock<std::mutex>& lock, std::function<void()> job, bool urgent) {
        if (workers_.none()) {
            ++running_;
            lock.unlock();
            job();
            lock.lock();
        } else {
            // Counted once posted: the job cannot end before the lock is released.
            workers_.post(std::move(job), urgent);
            ++running_;
        }
    }

    /// Ends a job: its bookkeeping under the lock, then the render loop woken.
    template <class Update> void finishJob(Update&& update) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Changes together with the frame's state under one lock, so the loop never sees the
            // job gone but its result missing.
            --running_;
            update();
        }
        changed_.notify_one();
    }

    bool startReads(std::unique_lock<std::mutex>& lock) {
        bool started = false;
        // Stops at the end of the range, at a failed frame, when enough frames are in flight, or
        // while a sequential source is still reading.
        while (nextRead_ <= range_.last && nextRead_ < failedAt_ && flights_.size() < limit_ &&
               !(reading_ && source_.sequential())) {
            const int frame = nextRead_++;
            // A map keeps references to its elements valid while others come and go, and a flight
            // is erased only once written, so the job may hold on to this one.
            Flight& flight = flights_[frame];
            flight.pixels = takeBuffer();
            reading_ = true;
            started = true;
            dispatch(
                lock,
                [this, frame, &flight] {
                    FrameInfo info;
                    const Timed job = timed([&] { info = source_.read(frame, *flight.pixels); });
                    finishJob([&] {
                        timings_.read += job.seconds;
                        // With several reads at once this turns false when the first of them ends.
                        // That does no harm, as the flag counts only for sequential sources, which
                        // have one read at a time.
                        reading_ = false;
                        if (job.error) {
                            fail(frame, job.error);
                        } else {
                            flight.info = std::move(info);
                            flight.stage = Stage::Read;
                        }
                    });
                },
                false);
        }
        return started;
    }

    bool renderNext(std::unique_lock<std::mutex>& lock) {
        if (nextRender_ > range_.last || nextRender_ >= failedAt_) {
            return false;
        }
        // Comes after the range check, so a stop raised once the last frame is rendered changes
        // nothing.
        if (controls_->stop && controls_->stop->load()) {
            // Recorded as a failure of the next frame to render, so the frames already rendered
            // are still written and placed.
            fail(nextRender_, std::make_exception_ptr(CliError(
                                  ExitCode::Interrupted, "interrupted; nothing more was written")));
            // Counts as progress, so that the loop works out its new end instead of waiting for a
            // wake that may not come.
            return true;
        }
        const auto found = flights_.find(nextRender_);
        // Renders keep strictly to frame order: a later frame that is already read waits for this
        // one.
        if (found == flights_.end() || found->second.stage != Stage::Read) {
            return false;
        }
        const int frame = nextRender_++;
        Flight& flight = found->second;
        std::unique_ptr<ImageBuffer> output = takeBuffer();
        // Workers can finish their jobs during the render. This flight has no job of its own at
        // stage Read, so its pixels can be used without the lock.
        lock.unlock();
        const Timed job = timed([&] { (*render_)(frame, *flight.pixels, *output); });
        lock.lock();
        timings_.render += job.seconds;
        if (job.error) {
            fail(frame, job.error);
            spare_.push_back(std::move(output));
        } else {
            // The input buffer becomes spare at once and the output takes its place, so each
            // waiting frame holds a single buffer.
            spare_.push_back(std::move(flight.pixels));
            flight.pixels = std::move(output);
            flight.stage = Stage::Rendered;
        }
        return true;
    }

    bool startWrites(std::unique_lock<std::mutex>& lock) {
        bool started = false;
        // Every frame below nextRender_ has finished rendering here, because the same thread
        // renders and starts writes; one whose render failed is held back by failedAt_.
        while (nextWrite_ < nextRender_ && nextWrite_ < failedAt_ &&
               !(writing_ && sink_->sequential())) {
            const int frame = nextWrite_++;
            Flight& flight = flights_.at(frame);
            flight.stage = Stage::Writing;
            writing_ = true;
            started = true;
            dispatch(
                lock,
                [this, frame, &flight] {
                    std::unique_ptr<PendingFile> file;
                    const Timed job =
                        timed([&] { file = sink_->write(frame, *flight.pixels, flight.info); });
                    finishJob([&] {
                        timings_.write += job.seconds;
                        writing_ = false;
                        if (job.error) {
                            fail(frame, job.error);
                        } else {
                            flight.file = std::move(file);
                            flight.stage = Stage::Written;
                        }
                    });
                },
                true);
        }
        return started;
    }

    /// Moves written frames into place in frame order.
    bool place(std::unique_lock<std::mutex>&) {
        bool placed = false;
        while (nextPlaced_ < nextWrite_ && nextPlaced_ < failedAt_) {
            const auto found = flights_.find(nextPlaced_);
            // Later frames may be written already, but they wait until this one is, which keeps
            // the files appearing in frame order.
            if (found->second.stage != Stage::Written) {
                break;
            }
            try {
                // The sink may return no file for a frame, and then there is nothing to move.
                if (found->second.file) {
                    found->second.file->commit();
                }
            } catch (...) {
                // The failed frame stays in flight, and its pending file is dropped when run()
                // clears the flights.
                fail(nextPlaced_, std::current_exception());
                return true;
            }
            spare_.push_back(std::move(found->second.pixels));
            flights_.erase(found);
            const int frame = nextPlaced_++;
            ++timings_.frames;
            placed = true;
            if (controls_->onFrame) {
                // Called with the pipeline's lock held, so workers cannot finish a job until it
                // returns; it should be brief and must not call run() again.
                controls_->onFrame(frame);
            }
        }
        return placed;
    }

    FrameSource& source_;
    const FrameRange range_;
    const unsigned threads_;
    const std::size_t limit_;   ///< frames in flight
    FrameSink* sink_ = nullptr; ///< the rest is known once run() starts
    const RenderControls* controls_ = nullptr;
    const RenderStep* render_ = nullptr;

    // Guards everything below it except workers_, which has its own mutex. That one may be taken
    // while this is held, and workers release it before running a job, so the two cannot deadlock.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Flight> flights_;
    std::vector<std::unique_ptr<ImageBuffer>> spare_;
    int nextRead_;
    int nextRender_;
    int nextWrite_;
    int nextPlaced_;
    // The lowest failed frame. INT_MAX stands for none, which works because parseFrameRange()
    // keeps LAST below it.
    int failedAt_ = INT_MAX;
    std::exception_ptr failure_;
    int running_ = 0;      ///< jobs dispatched and not ended
    bool reading_ = false; ///< a read job is running
    bool writing_ = false; ///< a write job is running
    Timings timings_;
    Workers workers_; // last: its threads end before the state they use goes
};

FramePipeline::FramePipeline(FrameSource& source, const FrameRange& range, unsigned threads,
                             unsigned framesInFlight)
    : impl_(std::make_unique<Impl>(source, range, threads, framesInFlight)) {}

// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
FramePipeline::~FramePipeline() = default;

const FrameRange& FramePipeline::range() const noexcept {
    return impl_->range();
}

Timings FramePipeline::run(FrameSink& sink, const RenderControls& controls,
                           const RenderStep& render) {
    return impl_->run(sink, controls, render);
}

std::unique_ptr<FramePipeline> startPipeline(FrameSource& source, const std::string& input,
                                             const FrameRange& range, unsigned threads,
                                             std::uint64_t memory, bool openCl) {
    const unsigned inFlight = plannedFramesInFlight(source, input, range, memory, threads, openCl);
    // Before the workers start: OpenEXR sizes its pool as each file opens.
    setImageLibraryThreads(shareThreads(threads, inFlight, range).spare);
    return std::make_unique<FramePipeline>(source, range, threads, inFlight);
}

} // namespace rendercli

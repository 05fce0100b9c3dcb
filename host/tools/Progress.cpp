/*
 * Counts finished frames and turns the count and the time since construction into a rate, an
 * estimate of the time left and, for terminals, a bar. The caller reports each frame to
 * frameDone() and calls finish() once at the end. Both write to the stream given at construction,
 * which must outlive the object.
 */
#include "Progress.h"

#include <cstdio>
#include <string>

namespace rendercli {

namespace {

// Rounds to the nearest second and has no hours field: 89.6 gives "1:30" and 3700 gives "61:40".
std::string clockText(double seconds) {
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

Progress::Progress(std::ostream& out, ProgressStyle style, int totalFrames)
    : out_(out), style_(style), total_(totalFrames), start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

void Progress::frameDone(int frame) {
    // Counted before the early returns, so frames that draw nothing still enter the next figures.
    ++done_;
    if (style_ == ProgressStyle::Quiet) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // A terminal redraw ten times a second is plenty; the last frame is always shown.
    if (style_ == ProgressStyle::Bar && done_ < total_ &&
        now - lastDrawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDrawn_ = now;
    // The estimate assumes the average rate so far: 30 of 120 frames in 10 s is 3 fps, so 90
    // frames need 30 s, and the bar fills 30 * 30 / 120 = 7 of its 30 cells.
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fps = elapsed > 0.0 ? done_ / elapsed : 0.0;
    const double left = fps > 0.0 ? (total_ - done_) / fps : 0.0;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%d/%d frames  %.2f fps  %s left", done_, total_, fps,
                  clockText(left).c_str());
    if (style_ == ProgressStyle::Lines) {
        out_ << "frame " << frame << " done, " << numbers << '\n' << std::flush;
        return;
    }
    constexpr int kWidth = 30;
    const int filled = total_ > 0 ? done_ * kWidth / total_ : kWidth;
    // The carriage return redraws over the old bar, and the closing escape sequence erases what a
    // longer previous line left behind.
    out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << numbers
         << "\x1b[K" << std::flush;
}

void Progress::finish(const Timings& timings) {
    if (style_ == ProgressStyle::Quiet) {
        return;
    }
    if (style_ == ProgressStyle::Bar) {
        // The bar is drawn without a newline, so the summary would otherwise start on its line.
        out_ << '\n';
    }
    char line[192];
    std::snprintf(line, sizeof line,
                  "%d frame(s) in %.2f s on %u thread(s); busy: read %.2f s, render %.2f s, "
                  "write %.2f s\n",
                  timings.frames, timings.total, timings.threads, timings.read, timings.render,
                  timings.write);
    out_ << line << std::flush;
}

} // namespace rendercli

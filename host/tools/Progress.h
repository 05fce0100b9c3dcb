#pragma once

#include "ClipRenderer.h"

#include <chrono>
#include <ostream>

namespace rendercli {

/// How progress is shown: a bar redrawn in place (terminals), one line per frame (logs and
/// pipes), or nothing.
enum class ProgressStyle { Bar, Lines, Quiet };

/// Reports frames done, frames per second and time left while a clip renders.
class Progress {
public:
    Progress(std::ostream& out, ProgressStyle style, int totalFrames);

    /// Frame `frame` is written.
    void frameDone(int frame);
    /// Ends the bar and prints where the time went.
    void finish(const Timings& timings);

private:
    std::ostream& out_;
    ProgressStyle style_;
    int total_;
    int done_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

} // namespace rendercli

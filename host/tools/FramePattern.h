#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rendercli {

/// An inclusive range of frame numbers; the render time of a frame is its number.
struct FrameRange {
    int first = 0;
    int last = 0;
    int count() const noexcept { return last - first + 1; }
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

/// Parses "FIRST-LAST" or a single "N" (non-negative integers, FIRST <= LAST, LAST below
/// INT_MAX). Throws CliError(Usage) naming the text otherwise.
FrameRange parseFrameRange(std::string_view text);

/// A file path with at most one printf-style frame field in its file name: "%d" or "%0Nd"
/// (N = 1..9); "%%" stands for a literal "%". The path is never passed to printf.
class FramePattern {
public:
    /// Throws CliError(Usage) for a second field, a field in the folder part, or any other
    /// "%" directive.
    explicit FramePattern(std::string text);

    const std::string& text() const noexcept { return text_; }
    bool hasField() const noexcept { return field_; }
    /// The path of frame `frame` (>= 0); without a field, the path itself.
    std::filesystem::path path(int frame) const;
    /// The frame number whose file name is `fileName`, if the pattern makes that name.
    std::optional<int> match(std::string_view fileName) const;
    /// Frame numbers of the files that exist for this pattern, ascending. Needs a field.
    /// Throws CliError(Usage) naming the files the pattern makes for negative numbers
    /// ("shot_-002.exr" for shot_%04d.exr), which are never rendered.
    std::vector<int> existingFrames() const;

private:
    /// Whether printf would make `fileName` from the pattern for a number below 0.
    bool isNegativeFrame(std::string_view fileName) const;

    std::string text_;
    std::filesystem::path folder_;
    std::string prefix_; ///< file name before the field, "%%" resolved
    std::string suffix_; ///< file name after the field (the whole name without one)
    int width_ = 0;
    bool field_ = false;
};

/// True when the extension names a movie container that ffmpeg writes (mp4, mov, mkv, webm,
/// avi, m4v, gif), compared case-insensitively.
bool isMovieFile(const std::filesystem::path& path);

/// The lower-case extension without its dot ("exr"), empty when there is none.
std::string lowerExtension(const std::filesystem::path& path);

} // namespace rendercli

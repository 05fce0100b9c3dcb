#include "FramePattern.h"

#include "CliError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <system_error>

namespace rendercli {

namespace {

/// A non-negative decimal number filling all of `text`.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    // from_chars would accept a leading minus, so the first character must be a digit: "-5" and ""
    // are refused here.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses numbers too large for an int, and text with anything after the digits, such as
    // "12a".
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Returns the error instead of throwing it, so that the `throw` stays visible where it is used.
CliError patternError(const std::string& text, const std::string& why) {
    return CliError(ExitCode::Usage, "bad frame field in " + inQuotes(text) + ": " + why +
                                         " (use one %d or %0Nd in the file name)");
}

} // namespace

FrameRange parseFrameRange(std::string_view text) {
    const auto bad = [&] {
        return CliError(ExitCode::Usage,
                        "--frames expects FIRST-LAST with 0 <= FIRST <= LAST < 2147483647, got " +
                            inQuotes(text));
    };
    // Cuts at the first dash. "5" has none and serves as both ends; "-5" leaves FIRST empty and
    // "3-7-9" leaves "7-9" as LAST, and both are refused.
    const std::size_t dash = text.find('-');
    const std::optional<int> first = wholeNumber(text.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : wholeNumber(text.substr(dash + 1));
    // The frame after LAST and the frame count must fit an int too: the render loops count
    // up to LAST + 1.
    if (!first || !last || *last < *first || *last == std::numeric_limits<int>::max()) {
        throw bad();
    }
    return {*first, *last};
}

FramePattern::FramePattern(std::string text) : text_(std::move(text)) {
    const std::filesystem::path whole(text_);
    const std::string folder = whole.parent_path().string();
    // Even "%%" is refused in the folder part, because only the file name is unescaped below.
    if (folder.find('%') != std::string::npos) {
        throw patternError(text_, "the folder part may not hold one");
    }
    folder_ = whole.parent_path();
    const std::string name = whole.filename().string();
    // Literal text goes to the prefix until a field is found, then to the suffix. "shot_%04d.exr"
    // gives "shot_", width 4 and ".exr".
    std::string* part = &prefix_;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            *part += name[i];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) {
            ++end;
        }
        const std::string_view digits(name.data() + i + 1, end - i - 1);
        // The digits must be none, or a 0 followed by 1 to 9: "%d" and "%04d" pass, while "%4d",
        // "%00d" and "%010d" do not.
        if (end >= name.size() || name[end] != 'd' ||
            (!digits.empty() &&
             (digits.front() != '0' || digits.size() != 2 || digits[1] == '0'))) {
            throw patternError(text_, inQuotes(name.substr(i, end + 1 - i)) + " is not %d or %0Nd");
        }
        if (field_) {
            throw patternError(text_, "there is more than one");
        }
        field_ = true;
        width_ = digits.empty() ? 0 : digits[1] - '0';
        part = &suffix_;
        // Leaves `i` on the 'd', which the loop's own increment then steps over.
        i = end;
    }
    // Without a field the whole name was gathered in the prefix; path() expects it in the suffix.
    if (!field_) {
        suffix_ = std::move(prefix_);
        prefix_.clear();
    }
}

std::filesystem::path FramePattern::path(int frame) const {
    if (!field_) {
        return folder_ / suffix_;
    }
    std::string number = std::to_string(frame);
    // The width is a minimum: with width 4, frame 7 becomes "0007" and frame 12345 keeps its five
    // digits.
    if (number.size() < static_cast<std::size_t>(width_)) {
        number.insert(0, static_cast<std::size_t>(width_) - number.size(), '0');
    }
    return folder_ / (prefix_ + number + suffix_);
}

std::optional<int> FramePattern::match(std::string_view fileName) const {
    // The name must be longer than prefix and suffix together, which leaves at least one character
    // for the number and keeps the two from overlapping.
    if (!field_ || fileName.size() <= prefix_.size() + suffix_.size() ||
        !fileName.starts_with(prefix_) || !fileName.ends_with(suffix_)) {
        return std::nullopt;
    }
    const std::optional<int> frame = wholeNumber(
        fileName.substr(prefix_.size(), fileName.size() - prefix_.size() - suffix_.size()));
    // The padding must be the pattern's own: "shot_01.exr" is not frame 1 of "shot_%04d.exr".
    if (!frame || path(*frame).filename() != fileName) {
        return std::nullopt;
    }
    return frame;
}

std::vector<int> FramePattern::existingFrames() const {
    std::vector<int> frames;
    std::vector<std::string> negative;
    std::error_code error;
    const std::filesystem::path folder = folder_.empty() ? "." : folder_;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (const auto frame = match(name)) {
            frames.push_back(*frame);
        } else if (isNegativeFrame(name)) {
            negative.push_back(name);
        }
    }
    if (!negative.empty()) {
        // In frame order: the longer of two names of one padding is the lower number.
        std::sort(negative.begin(), negative.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() > b.size() : a > b;
        });
        std::string names;
        for (const std::string& name : negative) {
            names += (names.empty() ? "" : ", ") + name;
        }
        throw CliError(ExitCode::Usage, "frame numbers below 0 are not rendered: " + names +
                                            " (number the frames of " + text_ + " from 0)");
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

bool FramePattern::isNegativeFrame(std::string_view fileName) const {
    if (!field_ || fileName.size() <= prefix_.size() + suffix_.size() + 1 ||
        !fileName.starts_with(prefix_) || !fileName.ends_with(suffix_)) {
        return false;
    }
    const std::string_view number =
        fileName.substr(prefix_.size(), fileName.size() - prefix_.size() - suffix_.size());
    const std::optional<int> magnitude =
        number.front() == '-' ? wholeNumber(number.substr(1)) : std::nullopt;
    if (!magnitude || *magnitude == 0) {
        return false;
    }
    // As printf pads it: the sign counts towards the width ("%04d" of -2 is "-002").
    std::string digits = std::to_string(*magnitude);
    if (digits.size() + 1 < static_cast<std::size_t>(width_)) {
        digits.insert(0, static_cast<std::size_t>(width_) - digits.size() - 1, '0');
    }
    return number == "-" + digits;
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // extension() includes the dot: "shot.tar.GZ" gives ".GZ" and ends as "gz". A name such as
    // ".exr" has no extension.
    if (!ext.empty()) {
        ext.erase(0, 1);
    }
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool isMovieFile(const std::filesystem::path& path) {
    constexpr std::array<std::string_view, 7> kMovies{"mp4", "mov", "mkv", "webm",
                                                      "avi", "m4v", "gif"};
    const std::string ext = lowerExtension(path);
    return std::find(kMovies.begin(), kMovies.end(), ext) != kMovies.end();
}

} // namespace rendercli

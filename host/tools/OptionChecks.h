#pragma once

#include <CLI/CLI.hpp>

#include <charconv>
#include <string>

namespace rendercli {

/// The check of --device: an OpenCL device number, 0 to INT_MAX, in a message of our own
/// (CLI11's non-negative check prints the largest double, all 309 digits of it).
inline CLI::Validator deviceNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            int number = -1;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), number);
            if (error == std::errc() && end == text.data() + text.size() && number >= 0) {
                return {};
            }
            return "expects a device number, 0 or more, not " + text;
        },
        "N");
}

} // namespace rendercli

#pragma once

#include <span>
#include <string_view>

namespace rendercli {

/// One file of the preview page, compiled into the program.
struct PageFile {
    const char* path; ///< where the server serves it
    const char* type; ///< its media type
    std::string_view text;
};

/// The page: its HTML, style sheet and script.
std::span<const PageFile> pageFiles();

} // namespace rendercli

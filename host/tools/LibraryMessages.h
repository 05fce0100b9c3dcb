#pragma once

#include <string>

namespace rendercli {

/// Points the C stream `stderr`, where image and codec libraries print on their own (libpng's
/// "libpng error: ...", libav's log), at a buffer that keeps the last few lines, so that
/// they reach the user only through the program's one error line. std::cerr keeps writing
/// to the terminal (it holds the original stream); so do the sanitizers, which write to the
/// file descriptor. Call once, first thing in main.
void captureLibraryMessages();

/// `error` followed by the lines the libraries printed since the capture began, leaving out
/// those whose text `error` already contains ("libpng error: IEND: out of place" when the
/// error says "PNG read error: IEND: out of place"). One line.
std::string withLibraryMessages(const std::string& error);

} // namespace rendercli

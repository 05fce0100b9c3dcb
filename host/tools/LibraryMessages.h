#pragma once

#include "CliError.h"

#include <cstdint>
#include <string>
#include <thread>

namespace rendercli {

/// Keeps what image and codec libraries print on their own to the standard error (libpng's
/// "libpng error: ...", libav's log) off the terminal, so that it reaches the user only
/// through the program's one error line (LibraryMessageScope). File descriptor 2 becomes a
/// pipe that a thread drains, keeping the last few lines; std::cerr, and the sanitizers'
/// reports where the runtime lets them be sent, write to the original standard error. The
/// C stream `stderr` stays what it is. Destroying it puts file descriptor 2 back and joins
/// the thread. One at a time, made first thing in main; when it cannot be set up, nothing
/// is captured.
class LibraryMessages {
public:
    LibraryMessages();
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    /// The original standard error (2 when nothing is captured), for checks such as isatty().
    /// Async-signal-safe once a LibraryMessages was made.
    static int errorFd() noexcept;

private:
    /// Ends the thread that drains the pipe.
    void stopDrain();

    int stop_ = -1; ///< written to end the thread
    std::thread drain_;
};

/// One file's reading or writing. What the libraries printed while it ran belongs to it when
/// nothing else was read or written meanwhile; otherwise no line can be told to be its own,
/// and none is added.
class LibraryMessageScope {
public:
    LibraryMessageScope();
    ~LibraryMessageScope();
    LibraryMessageScope(const LibraryMessageScope&) = delete;
    LibraryMessageScope& operator=(const LibraryMessageScope&) = delete;

    /// `error` followed by this scope's own library lines, leaving out those whose text
    /// `error` already contains ("libpng error: IEND: out of place" when the error says
    /// "PNG read error: IEND: out of place"). One line.
    std::string withMessages(const std::string& error) const;

private:
    std::uint64_t firstLine_; ///< number of the first line printed after the scope began
    std::uint64_t ticket_;    ///< scopes begun before this one, and this one
    bool alone_;              ///< no other scope was open when this one began
};

/// Runs `work` in a LibraryMessageScope: a CliError it throws gains the scope's lines.
template <class Work> decltype(auto) withLibraryMessages(Work&& work) {
    const LibraryMessageScope scope;
    try {
        return work();
    } catch (const CliError& error) {
        throw CliError(error.code(), scope.withMessages(error.what()));
    }
}

} // namespace rendercli

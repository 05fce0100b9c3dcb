/*
 * Swaps the C library's `stderr` for a custom stream whose write callback splits the incoming
 * bytes into lines and keeps the newest ones in a shared store guarded by a mutex. When an error
 * is reported, those lines are read back and joined to its text. Only output printed after the
 * swap can be found there.
 */
#include "LibraryMessages.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include <sys/types.h>

namespace rendercli {

namespace {

constexpr std::size_t kKeptLines = 4;
constexpr std::size_t kLongestLine = 500;

struct Captured {
    std::mutex mutex;
    std::string partial;
    std::deque<std::string> lines;
};

/// Never destroyed: libraries may still print while static objects are torn down.
Captured& captured() {
    static Captured* const kCaptured = new Captured;
    return *kCaptured;
}

// A message may arrive in pieces, so text waits in `partial` until a newline or carriage return
// ends it. A line past the length cap loses its tail.
ssize_t keep(void*, const char* data, std::size_t size) {
    Captured& c = captured();
    const std::lock_guard lock(c.mutex);
    for (std::size_t i = 0; i < size; ++i) {
        const char ch = data[i];
        if (ch == '\n' || ch == '\r') {
            if (!c.partial.empty()) {
                c.lines.push_back(std::move(c.partial));
                c.partial.clear();
                if (c.lines.size() > kKeptLines) {
                    c.lines.pop_front();
                }
            }
        } else if (c.partial.size() < kLongestLine) {
            // The cast keeps UTF-8 bytes, negative where char is signed, from passing for control
            // characters.
            c.partial += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
        }
    }
    return static_cast<ssize_t>(size);
}

} // namespace

void captureLibraryMessages() {
    const cookie_io_functions_t io{nullptr, keep, nullptr, nullptr};
    if (FILE* buffer = ::fopencookie(nullptr, "w", io)) {
        // Unbuffered, so a message reaches keep() at once instead of sitting in the stream while
        // the error is built.
        std::setvbuf(buffer, nullptr, _IONBF, 0);
        stderr = buffer;
    }
}

std::string withLibraryMessages(const std::string& error) {
    Captured& c = captured();
    const std::lock_guard lock(c.mutex);
    std::deque<std::string> lines = c.lines;
    if (!c.partial.empty()) {
        lines.push_back(c.partial);
    }
    std::string out = error;
    for (const std::string& line : lines) {
        // The text after a library's own prefix ("libpng error: ") is what it told us too.
        const std::size_t colon = line.find(": ");
        const std::string said = colon == std::string::npos ? line : line.substr(colon + 2);
        // Searching `out` rather than `error` also drops a line the library repeated.
        if (out.find(said) == std::string::npos) {
            out += "; " + line;
        }
    }
    return out;
}

} // namespace rendercli

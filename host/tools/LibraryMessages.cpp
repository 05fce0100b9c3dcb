#include "LibraryMessages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

// The sanitizers' runtimes, when linked, can send their reports to another descriptor.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace rendercli {

namespace {

constexpr std::size_t kKeptLines = 8;
constexpr std::size_t kLongestLine = 500;

/// The lines drained from the pipe, numbered from 0, and the scopes open on them.
struct Captured {
    std::atomic<int> terminal{-1}; ///< the original standard error while fd 2 is the pipe
    std::mutex mutex;
    int pipe = -1; ///< read end, non-blocking; -1 when nothing is captured
    std::string partial;
    std::deque<std::string> lines; ///< the last kKeptLines complete lines
    std::uint64_t completed = 0;   ///< complete lines ever
    unsigned open = 0;             ///< scopes open now
    std::uint64_t begun = 0;       ///< scopes ever begun
};

/// Never destroyed: scopes may end while static objects are torn down.
Captured& captured() {
    static Captured* const kCaptured = new Captured;
    return *kCaptured;
}

/// Reads what is in the pipe now. Under c.mutex.
void drainLocked(Captured& c) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(c.pipe, buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char ch = buffer[i];
            if (ch == '\n' || ch == '\r') {
                if (!c.partial.empty()) {
                    c.lines.push_back(std::move(c.partial));
                    c.partial.clear();
                    ++c.completed;
                    if (c.lines.size() > kKeptLines) {
                        c.lines.pop_front();
                    }
                }
            } else if (c.partial.size() < kLongestLine) {
                c.partial += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
            }
        }
    }
}

/// A stream buffer writing straight to a file descriptor, for std::cerr.
class FdBuffer : public std::streambuf {
public:
    void use(int fd) noexcept { fd_ = fd; }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        const char byte = traits_type::to_char_type(ch);
        return xsputn(&byte, 1) == 1 ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        std::streamsize done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(fd_, data + done, static_cast<std::size_t>(size - done));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                break;
            }
            done += wrote;
        }
        return done;
    }

private:
    int fd_ = 2;
};

FdBuffer& cerrBuffer() {
    static FdBuffer* const kBuffer = new FdBuffer; // std::cerr may write after main returns
    return *kBuffer;
}

} // namespace

LibraryMessages::LibraryMessages() {
    // Made here, on the main thread: errorFd() reads it from signal handlers too.
    Captured& c = captured();
    int pipe[2] = {-1, -1};
    int stop[2] = {-1, -1};
    const auto closeAll = [&] {
        for (const int fd : {pipe[0], pipe[1], stop[0], stop[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if (::pipe2(pipe, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0 ||
        ::fcntl(pipe[0], F_SETFL, O_NONBLOCK) != 0) {
        closeAll();
        return;
    }
    {
        const std::lock_guard lock(c.mutex);
        c.pipe = pipe[0];
    }
    // Signals are for the program's own threads, not this one. The thread starts before
    // anything is redirected: when it cannot start, nothing is captured.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        drain_ = std::thread([&c, wake = stop[0]] {
            pollfd watched[2] = {{c.pipe, POLLIN, 0}, {wake, POLLIN, 0}};
            while (::poll(watched, 2, -1) >= 0 || errno == EINTR) {
                if (watched[1].revents != 0) {
                    break;
                }
                const std::lock_guard lock(c.mutex);
                drainLocked(c);
                if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    break; // nothing more can arrive
                }
            }
            ::close(wake);
        });
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        c.pipe = -1;
        closeAll();
        return;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    stop_ = stop[1];
    const int terminal = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (terminal < 0 || ::dup2(pipe[1], 2) < 0) {
        if (terminal >= 0) {
            ::close(terminal);
        }
        ::close(pipe[1]);
        stopDrain();
        const std::lock_guard lock(c.mutex);
        ::close(c.pipe);
        c.pipe = -1;
        return;
    }
    ::close(pipe[1]);
    cerrBuffer().use(terminal);
    std::cerr.rdbuf(&cerrBuffer());
    if (__sanitizer_set_report_fd) {
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(terminal)));
    }
    c.terminal = terminal;
}

int LibraryMessages::errorFd() noexcept {
    const int terminal = captured().terminal;
    return terminal >= 0 ? terminal : 2;
}

void LibraryMessages::stopDrain() {
    const char end = 0;
    while (::write(stop_, &end, 1) < 0 && errno == EINTR) {
    }
    drain_.join();
    ::close(stop_);
    stop_ = -1;
}

LibraryMessages::~LibraryMessages() {
    if (stop_ < 0) {
        return;
    }
    stopDrain();
    Captured& c = captured();
    const std::lock_guard lock(c.mutex);
    // Whatever is printed from here on (static objects torn down) reaches the terminal.
    const int terminal = c.terminal.exchange(-1);
    ::dup2(terminal, 2);
    ::close(c.pipe);
    c.pipe = -1;
    if (__sanitizer_set_report_fd) {
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(2)));
    }
    cerrBuffer().use(2);
    ::close(terminal);
}

LibraryMessageScope::LibraryMessageScope() {
    Captured& c = captured();
    const std::lock_guard lock(c.mutex);
    if (c.pipe >= 0) {
        drainLocked(c);
    }
    // A line begun before the scope is not its own either.
    firstLine_ = c.completed + (c.partial.empty() ? 0 : 1);
    alone_ = c.open == 0;
    ++c.open;
    ticket_ = ++c.begun;
}

LibraryMessageScope::~LibraryMessageScope() {
    Captured& c = captured();
    const std::lock_guard lock(c.mutex);
    --c.open;
}

std::string LibraryMessageScope::withMessages(const std::string& error) const {
    Captured& c = captured();
    const std::lock_guard lock(c.mutex);
    if (c.pipe >= 0) {
        drainLocked(c);
    }
    std::string out = error;
    if (!alone_ || c.begun != ticket_) {
        return out;
    }
    std::deque<std::string> lines;
    const std::uint64_t firstKept = c.completed - c.lines.size();
    for (std::uint64_t n = std::max(firstLine_, firstKept); n < c.completed; ++n) {
        lines.push_back(c.lines[static_cast<std::size_t>(n - firstKept)]);
    }
    if (!c.partial.empty() && c.completed >= firstLine_) {
        lines.push_back(c.partial);
    }
    for (const std::string& line : lines) {
        // The text after a library's own prefix ("libpng error: ") is what it told us too.
        const std::size_t colon = line.find(": ");
        const std::string said = colon == std::string::npos ? line : line.substr(colon + 2);
        if (out.find(said) == std::string::npos) {
            out += "; " + line;
        }
    }
    return out;
}

} // namespace rendercli

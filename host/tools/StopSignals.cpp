#include "StopSignals.h"

#include "LibraryMessages.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

namespace rendercli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The handler reads these, so they are lock-free atomics and nothing else.
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::atomic<bool> gStop{false};
std::atomic<int> gFirstSignal{0};
std::atomic<bool> gSilent{false};

// A slot is owned by whoever takes its value out with exchange(): the object that
// registered it, or the handler, which then never gives it back (the process ends).
// Files: a frame in flight per thread at most (--threads is at most 1024) and a movie.
std::array<std::atomic<char*>, 2048> gFiles{};
std::array<std::atomic<pid_t>, 64> gGroups{};

void writeAll(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        // The terminal's descriptor: fd 2 may be the pipe of library messages, which no one
        // reads once the process ends.
        const ssize_t n = ::write(LibraryMessages::errorFd(), text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

/// Async-signal-safe throughout: atomics, kill, waitpid, unlink, write, _exit.
extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    // Every later write to the broken pipe raises SIGPIPE again: only the first one counts.
    if (gFirstSignal.compare_exchange_strong(none, signal) || signal == SIGPIPE) {
        gStop = true;
        errno = savedErrno;
        return;
    }
    gStop = true;
    // The children first: a file they still write would come back after its removal.
    for (std::atomic<pid_t>& slot : gGroups) {
        if (const pid_t group = slot.exchange(0); group > 0) {
            ::kill(-group, SIGKILL);
            while (::waitpid(group, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    for (std::atomic<char*>& slot : gFiles) {
        if (const char* path = slot.exchange(nullptr)) {
            ::unlink(path);
        }
    }
    if (!gSilent) {
        writeAll("vextrel-render: error: interrupted again; stopped at once, temporaries "
                 "removed\n");
    }
    ::_exit(128 + gFirstSignal.load());
}

} // namespace

void installStopHandlers() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    // System calls a signal breaks into carry on; the stop flag is looked at between them.
    stop.sa_flags = SA_RESTART;
    // One handler at a time: a second signal never breaks into the first one's work.
    stop.sa_mask = stopSignalSet();
    for (const int signal : kStopSignals) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) != 0 ||
            (before.sa_handler != SIG_IGN && sigaction(signal, &stop, nullptr) != 0)) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot catch signal " + std::to_string(signal));
        }
    }
}

sigset_t stopSignalSet() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

const std::atomic<bool>& stopFlag() noexcept {
    return gStop;
}

void requestStop(int signal) noexcept {
    int none = 0;
    gFirstSignal.compare_exchange_strong(none, signal);
    gStop = true;
}

void silenceSecondSignal() noexcept {
    gSilent = true;
}

int stopExitStatus() noexcept {
    const int signal = gFirstSignal.load();
    return 128 + (signal != 0 ? signal : SIGINT);
}

RemovedOnSecondSignal::RemovedOnSecondSignal(const std::filesystem::path& path) {
    const std::string& text = path.native();
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    for (std::size_t i = 0; i < gFiles.size(); ++i) {
        char* empty = nullptr;
        if (gFiles[i].compare_exchange_strong(empty, copy)) {
            slot_ = static_cast<int>(i);
            return;
        }
    }
    delete[] copy;
}

void RemovedOnSecondSignal::release() noexcept {
    if (slot_ >= 0) {
        // Null when the handler took it: it is ending the process and keeps the copy.
        delete[] gFiles[static_cast<std::size_t>(slot_)].exchange(nullptr);
        slot_ = -1;
    }
}

KilledOnSecondSignal::KilledOnSecondSignal(pid_t group) noexcept {
    for (std::size_t i = 0; i < gGroups.size(); ++i) {
        pid_t empty = 0;
        if (gGroups[i].compare_exchange_strong(empty, group)) {
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

void KilledOnSecondSignal::release() noexcept {
    if (slot_ >= 0) {
        gGroups[static_cast<std::size_t>(slot_)].exchange(0);
        slot_ = -1;
    }
}

} // namespace rendercli

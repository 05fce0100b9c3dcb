#pragma once

#include <atomic>
#include <csignal>
#include <filesystem>

#include <sys/types.h>

namespace rendercli {

/// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE (each one not ignored when the program
/// started: nohup's SIGHUP stays ignored). The first of them turns stopFlag() true and the
/// program winds down as after a failure. A second one (SIGPIPE aside: each write to a broken
/// pipe raises it again) ends the process at once: the process groups and files registered
/// below are killed and removed first, then it exits with stopExitStatus(). Call first thing
/// in main, before any thread that takes signals is started (LibraryMessages' blocks them all).
void installStopHandlers();

/// The signals installStopHandlers() catches, for threads that leave them to the main one.
sigset_t stopSignalSet() noexcept;

/// True once a stop was asked for.
const std::atomic<bool>& stopFlag() noexcept;

/// Asks for a stop as `signal` would, for a cause seen without a signal (EPIPE on a stderr
/// whose SIGPIPE is ignored). The first cause counts.
void requestStop(int signal) noexcept;

/// Called once the program's own error line is out: a second signal then ends the process
/// without a line of its own.
void silenceSecondSignal() noexcept;

/// The exit status of a stopped run: 128 + the first signal, 130 (SIGINT's) when none came.
int stopExitStatus() noexcept;

/// A temporary file that a second signal removes, as long as this object lives and
/// release() is not called. Registers nothing when the table is full (the ordinary
/// clean-up still runs).
class RemovedOnSecondSignal {
public:
    explicit RemovedOnSecondSignal(const std::filesystem::path& path);
    ~RemovedOnSecondSignal() { release(); }
    RemovedOnSecondSignal(const RemovedOnSecondSignal&) = delete;
    RemovedOnSecondSignal& operator=(const RemovedOnSecondSignal&) = delete;
    void release() noexcept;

private:
    int slot_ = -1;
};

/// A child's process group that a second signal kills (SIGKILL) and waits for before any
/// file is removed, as long as this object lives and release() is not called.
class KilledOnSecondSignal {
public:
    explicit KilledOnSecondSignal(pid_t group) noexcept;
    ~KilledOnSecondSignal() { release(); }
    KilledOnSecondSignal(const KilledOnSecondSignal&) = delete;
    KilledOnSecondSignal& operator=(const KilledOnSecondSignal&) = delete;
    void release() noexcept;

private:
    int slot_ = -1;
};

} // namespace rendercli
